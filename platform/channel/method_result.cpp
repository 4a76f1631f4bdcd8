#include "platform/channel/method_result.h"

#include <QtGlobal>

namespace lockwren::channel {

namespace {
std::atomic<std::uint64_t> droppedAnswers{0};
} // namespace

MethodResult::~MethodResult()
{
    if (!answered_.exchange(true)) {
        qWarning("A method result was destroyed without an answer; answering with an error.");
        send(StandardMethodCodec::encodeErrorReply(kDroppedCode, std::string(kDroppedMessage), {}));
    }
}

namespace {

// An answer that cannot be encoded (a text that is not UTF-8) still ends the call, as an error.
template <typename Encode> ByteMessage encodeOrFail(Encode encode)
{
    try {
        return encode();
    } catch (const CodecError& e) {
        return StandardMethodCodec::encodeErrorReply("codec_error", std::string(e.what()), {});
    }
}

} // namespace

void MethodResult::success(const EncodableValue& result)
{
    if (claim("success")) send(encodeOrFail([&] { return StandardMethodCodec::encodeSuccessReply(result); }));
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details)
{
    if (claim("error"))
        send(encodeOrFail([&] { return StandardMethodCodec::encodeErrorReply(code, message, details); }));
}

void MethodResult::notImplemented()
{
    if (claim("not implemented")) send(StandardMethodCodec::encodeNotImplementedReply());
}

std::uint64_t MethodResult::droppedAnswerCount()
{
    return droppedAnswers.load();
}

bool MethodResult::claim(const char* kind)
{
    if (!answered_.exchange(true)) return true;
    droppedAnswers.fetch_add(1);
    qWarning("A method call was answered more than once; the later answer (%s) is dropped.", kind);
    return false;
}

void MethodResult::send(ByteMessage bytes)
{
    try {
        reply_(std::move(bytes));
    } catch (...) {
        // Answering is the end of a call; nothing above us could handle a failure here.
    }
}

} // namespace lockwren::channel
