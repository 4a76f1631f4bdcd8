/*
 * Turns a method call into one message, and the reply to it back into a value or an exception. On
 * the calling side a coroutine encodes the call, hands the bytes to the messenger and suspends;
 * the reply callback stores the answer and resumes it, and only then is the reply decoded. On the
 * handling side an incoming message is decoded and passed to the installed handler with the object
 * that answers it.
 */
#include "platform/channel/method_channel.h"

#include <coroutine>

namespace lockwren::channel {

namespace {

// Suspends the calling coroutine until the messenger delivers the reply, which it always does
// from the event loop, never from inside `send`.
class ReplyAwaiter {
public:
    ReplyAwaiter(BinaryMessenger& messenger, std::string channel, ByteMessage message)
        : messenger_(messenger), channel_(std::move(channel)), message_(std::move(message))
    {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The callback works only on its own captures: resuming may run the coroutine to its end
        // and destroy this awaiter with its members.
        messenger_.send(channel_, std::move(message_), [reply = reply_, waiting](ByteMessage bytes) {
            *reply = std::move(bytes);
            waiting.resume();
        });
    }

    ByteMessage await_resume() { return std::move(*reply_); }

private:
    BinaryMessenger& messenger_;
    std::string channel_;
    ByteMessage message_;
    std::shared_ptr<ByteMessage> reply_ = std::make_shared<ByteMessage>();
};

} // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name))
{}

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(std::string method, EncodableValue arguments)
{
    auto message = StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)});
    const ByteMessage replyBytes = co_await ReplyAwaiter(*messenger_, name_, std::move(message));
    auto reply = StandardMethodCodec::decodeReply(replyBytes);
    if (auto* success = std::get_if<SuccessReply>(&reply)) co_return std::move(success->result);
    if (auto* failure = std::get_if<ErrorReply>(&reply))
        throw PlatformException(failure->code, failure->message, failure->details);
    // Only the not-implemented reply is left here. It arrives as empty bytes, which the messenger
    // also sends when the channel has no handler.
    throw MissingPluginException(method, name_);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    messenger_->setMessageHandler(name_,
                                  [handler = std::move(handler)](ByteMessage message, BinaryReply reply) {
                                      // Made before decoding, so that a malformed message can be
                                      // answered through it too.
                                      auto result = std::make_unique<MethodResult>(std::move(reply));
                                      MethodCall call;
                                      try {
                                          call = StandardMethodCodec::decodeMethodCall(message);
                                      } catch (const CodecError& e) {
                                          result->error("malformed_call", std::string(e.what()));
                                          return;
                                      }
                                      handler(call, std::move(result));
                                  });
}

} // namespace lockwren::channel
