/*
 * Calls methods on one end of an in-process message channel and checks what the other end's
 * handler receives and what the awaiting caller gets back. Both ends share one BinaryMessenger and
 * meet through the channel name alone. A test installs the handler first, then runTask runs the
 * call until it ends with a value or an exception. The plugin test goes through a registrar
 * instead, where a C function adds the object that installs the handler.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <thread>

#include "platform/channel/method_channel.h"
#include "platform/channel/plugin_registrar.h"
#include "tests/support/event_loop.h"

namespace lockwren::channel {
namespace {

using testing::processEventsUntil;
using testing::runTask;

class MethodChannelTest : public ::testing::Test {
protected:
    // Declared first so that it exists before the two channels built on it and is destroyed after
    // them.
    BinaryMessenger messenger;
    MethodChannel appSide{messenger, "lockwren_test"};
    MethodChannel platformSide{messenger, "lockwren_test"};
};

TEST_F(MethodChannelTest, DeliversArgumentsAndTheSuccessValue)
{
    std::optional<MethodCall> received;
    platformSide.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        received = call;
        result->success(EncodableMap{{"echo", call.arguments}});
    });
    const auto answer = runTask(appSide.invokeMethod("echo", std::int64_t{7}));
    // Stops the test here if the handler never ran, since the lines below dereference the
    // optional.
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "echo");
    // The 64-bit integer arrives as a 64-bit integer, not narrowed.
    EXPECT_TRUE(received->arguments.holds<std::int64_t>());
    EXPECT_EQ(answer, EncodableValue(EncodableMap{{"echo", std::int64_t{7}}}));
}

TEST_F(MethodChannelTest, ErrorAndNotImplementedRepliesAreRaised)
{
    platformSide.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "fail") {
            result->error("code", std::string("message"), "details");
        } else {
            result->notImplemented();
        }
    });
    try {
        runTask(appSide.invokeMethod("fail"));
        // Without this, a call that wrongly returned a value would pass, because the checks sit
        // only in the catch block.
        FAIL() << "no error raised";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), "code");
        EXPECT_EQ(e.message(), "message");
        EXPECT_EQ(e.details(), EncodableValue("details"));
    }
    EXPECT_THROW(runTask(appSide.invokeMethod("other")), MissingPluginException);
    // A channel nobody answers is not implemented either.
    MethodChannel unanswered(messenger, "nobody");
    EXPECT_THROW(runTask(unanswered.invokeMethod("anything")), MissingPluginException);
}

TEST_F(MethodChannelTest, AReplyFromAnotherThreadArrivesOnTheEventLoop)
{
    std::thread worker;
    platformSide.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        worker = std::thread([result = std::move(result)] { result->success("from a worker"); });
    });
    QThread* resumedOn = nullptr;
    // The wrapper notes the thread right after co_await, which the value returned by runTask could
    // not show. The lambda stays in a named variable because the coroutine reads its captures
    // through it.
    auto call = [&]() -> QCoro::Task<EncodableValue> {
        auto value = co_await appSide.invokeMethod("slow");
        resumedOn = QThread::currentThread();
        co_return value;
    };
    EXPECT_EQ(runTask(call()), EncodableValue("from a worker"));
    // Must come before worker leaves scope: destroying a joinable std::thread terminates the
    // program.
    worker.join();
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST_F(MethodChannelTest, ASecondAnswerIsDroppedAndCounted)
{
    platformSide.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
        result->success("first");
        result->error("late", std::string("second answer"));
        result->notImplemented();
    });
    // The counter is static and may already hold drops from earlier tests, so only the difference
    // counts: three answers less the accepted first one makes 2.
    const auto droppedBefore = MethodResult::droppedAnswerCount();
    EXPECT_EQ(runTask(appSide.invokeMethod("twice")), EncodableValue("first"));
    EXPECT_EQ(MethodResult::droppedAnswerCount() - droppedBefore, 2u);
}

TEST_F(MethodChannelTest, AResultDroppedWithoutAnAnswerFailsTheCall)
{
    // The unique_ptr is the handler's own parameter, so the result is destroyed unanswered as the
    // handler call ends.
    platformSide.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {});
    try {
        runTask(appSide.invokeMethod("forgotten"));
        FAIL() << "no error raised";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), MethodResult::kDroppedCode);
    }
}

TEST_F(MethodChannelTest, AnAnswerThatCannotBeEncodedStillEndsTheCall)
{
    platformSide.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
        result->success(std::string("\xFF not UTF-8"));
    });
    EXPECT_THROW(runTask(appSide.invokeMethod("bad")), PlatformException);
}

TEST_F(MethodChannelTest, AMalformedCallIsAnsweredWithAnError)
{
    // This handler would answer with success if it were reached, so an error reply shows that the
    // call was refused before it.
    platformSide.setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); });
    std::optional<MethodReply> reply;
    // Sent past appSide, since invokeMethod takes a string as the name. These bytes hold an int32
    // zero (0x03 and four bytes) where the method name belongs, then a null.
    messenger.send("lockwren_test", ByteMessage{0x03, 0, 0, 0, 0, 0x00},
                   [&](ByteMessage bytes) { reply = StandardMethodCodec::decodeReply(bytes); });
    ASSERT_TRUE(processEventsUntil([&] { return reply.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<ErrorReply>(*reply));
    EXPECT_EQ(std::get<ErrorReply>(*reply).code, "malformed_call");
}

// A plugin as a shared library would build it: one exported C function taking the registrar.
struct EchoPlugin : Plugin {
    explicit EchoPlugin(BinaryMessenger& messenger, bool& destroyed)
        : channel(messenger, "echo"), destroyed(destroyed)
    {
        channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            result->success(call.arguments);
        });
    }
    ~EchoPlugin() override { destroyed = true; }
    MethodChannel channel;
    bool& destroyed;
};

// At namespace scope because the C function's signature has room only for the registrar handle.
bool echoPluginDestroyed = false;

extern "C" void EchoPluginRegisterWithRegistrar(LockWrenPluginRegistrarRef handle)
{
    auto* registrar = PluginRegistrar::fromHandle(handle);
    registrar->addPlugin(std::make_unique<EchoPlugin>(registrar->messenger(), echoPluginDestroyed));
}

TEST_F(MethodChannelTest, APluginRegistersThroughItsExportedCFunction)
{
    echoPluginDestroyed = false; // a repeated run starts afresh
    {
        // The inner block ends the registrar while the fixture's messenger lives on, so the flag
        // can be read afterwards.
        PluginRegistrar registrar(messenger);
        const LockWrenPluginRegisterFunction exported = &EchoPluginRegisterWithRegistrar;
        registrar.registerPlugin(exported);
        MethodChannel echo(messenger, "echo");
        EXPECT_EQ(runTask(echo.invokeMethod("say", "hello")), EncodableValue("hello"));
        EXPECT_FALSE(echoPluginDestroyed);
    }
    // The registrar owned the plugin.
    EXPECT_TRUE(echoPluginDestroyed);
}

} // namespace
} // namespace lockwren::channel
