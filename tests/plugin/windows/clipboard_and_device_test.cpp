/*
 * Calls the plugin's clipboard, device and proxy functions directly, without a channel, and checks
 * both the recorded answer and what the simulated Windows services saw. Clipboard expiry runs on a
 * manual clock, so time moves only when a test advances it. The operating system version is the
 * asynchronous case: its answer comes from a continuation and has to be waited for before it is
 * read. Settings made on the simulated services persist within a test, so the order of steps
 * matters where one test covers several cases.
 */
#include <QCoreApplication>

#include "plugin/windows/windows_plugin_support.h"
#include "tests/plugin/windows/windows_plugin_test_support.h"

namespace lockwren::testing {
namespace {

using channel::EncodableValue;
using namespace windows_plugin;
using namespace std::chrono_literals;
using winapi::HResultError;

// Fixture that replaces the timer service with a manual clock. The clock goes in before a test
// makes its first copy, so that the expiry of each copy is scheduled on it and advance() can reach
// it.
class SensitiveClipboard : public WindowsStandInTest {
protected:
    void SetUp() override
    {
        WindowsStandInTest::SetUp();
        clock = std::make_shared<winapi::ManualTimerService>();
        windows().setTimers(clock);
    }

    // The answer is expected before the function returns, exactly once. EXPECT is used because an
    // ASSERT macro returns without a value and does not compile in a function that returns one.
    EncodableValue copy(EncodableValue arguments)
    {
        RecordedAnswer answer;
        CopySensitiveDataToClipboard(arguments, answer.result());
        EXPECT_EQ(answer.count(), 1);
        return answer.value();
    }

    // std::nullopt means that the clipboard holds no text, which differs from holding an empty
    // text. The test for empty text relies on this.
    std::optional<std::u16string> held() { return clipboard->text(); }

    std::shared_ptr<winapi::ManualTimerService> clock;
};

TEST_F(SensitiveClipboard, CopyStaysOutOfHistoryAndIsClearedAfterThirtySecondsByDefault)
{
    EXPECT_EQ(copy(map({{"textToCopy", "pässword"}})), EncodableValue(true));
    EXPECT_EQ(held(), u"pässword");
    EXPECT_FALSE(clipboard->lastAllowedInHistory());
    EXPECT_FALSE(clipboard->lastRoamable());
    // The default of 30 seconds is checked from both sides: still held at 29, gone at 30.
    clock->advance(29s);
    EXPECT_EQ(held(), u"pässword");
    clock->advance(1s);
    EXPECT_FALSE(held());
    EXPECT_EQ(clipboard->clearCount(), 1);
}

TEST_F(SensitiveClipboard, ZeroOrNegativeTimeToLiveNeverClears)
{
    for (const std::int32_t seconds : {0, -5}) {
        EXPECT_EQ(copy(map({{"textToCopy", "code"}, {"secondsToLive", seconds}})), EncodableValue(true));
        // No timer is scheduled at all for 0 or -5, so nothing is left that could fire later.
        EXPECT_EQ(clock->pendingCount(), 0u);
    }
    EXPECT_EQ(held(), u"code");

    // Nor does an earlier copy's time to live, though the text is the same.
    copy(map({{"textToCopy", "same"}, {"secondsToLive", 10}}));
    // The first copy is due at 10 seconds. The second, made at 5 seconds with no expiry, must
    // survive until 15, so comparing the clipboard text at expiry would not be enough: both copies
    // hold "same".
    clock->advance(5s);
    copy(map({{"textToCopy", "same"}, {"secondsToLive", 0}}));
    clock->advance(10s);
    EXPECT_EQ(held(), u"same");
}

TEST_F(SensitiveClipboard, OtherContentAtExpiryIsLeftAlone)
{
    copy(map({{"textToCopy", "secret"}, {"secondsToLive", 45}}));
    // At expiry the clipboard is cleared only if it still holds the copied text. Here the user has
    // replaced it, and in the second half there is no text to compare at all. The clear count of 0
    // at the end covers both.
    clipboard->setUserText(u"something else");
    clock->advance(45s);
    EXPECT_EQ(held(), u"something else");

    copy(map({{"textToCopy", "secret"}, {"secondsToLive", 45}}));
    clipboard->setNonTextContent();
    clock->advance(45s);
    EXPECT_TRUE(clipboard->hasContent());
    EXPECT_EQ(clipboard->clearCount(), 0);
}

TEST_F(SensitiveClipboard, AnEarlierCopysTimerNeverClearsANewerCopy)
{
    copy(map({{"textToCopy", "first"}, {"secondsToLive", 10}}));
    clock->advance(5s);
    // The second copy is made at 5 seconds and is due at 5 + 30 = 35. The steps below stop at 10,
    // where the first copy is due, then at 34 and at 35.
    copy(map({{"textToCopy", "second"}, {"secondsToLive", 30}}));
    clock->advance(5s); // the first copy's timer fires
    EXPECT_EQ(held(), u"second");
    clock->advance(24s);
    EXPECT_EQ(held(), u"second");
    clock->advance(1s); // 30 seconds after the second copy
    EXPECT_FALSE(held());

    // The same text copied twice: the later copy still gets its full time.
    copy(map({{"textToCopy", "same"}, {"secondsToLive", 10}}));
    clock->advance(8s);
    // Copied again at 8 seconds, the text is now due at 18. The first timer's moment at 10 must
    // pass without clearing, and another 8 seconds reach the new limit.
    copy(map({{"textToCopy", "same"}, {"secondsToLive", 10}}));
    clock->advance(2s);
    EXPECT_EQ(held(), u"same");
    clock->advance(8s);
    EXPECT_FALSE(held());
}

TEST_F(SensitiveClipboard, EmptyTextAndFailures)
{
    // A missing "textToCopy" is copied as an empty text and still answers true. Its expiry then
    // turns the empty text into no text.
    EXPECT_EQ(copy(map({{"secondsToLive", 5}})), EncodableValue(true));
    EXPECT_EQ(held(), u"");
    clock->advance(5s);
    EXPECT_FALSE(held());

    clipboard->setFailSet(true);
    // A failed copy answers false and leaves no timer, which could otherwise act later on content
    // the plugin did not put there.
    EXPECT_EQ(copy(map({{"textToCopy", "x"}, {"secondsToLive", 5}})), EncodableValue(false));
    EXPECT_EQ(clock->pendingCount(), 0u);
    clipboard->setFailSet(false);

    // A clipboard that cannot be read at expiry is left unchanged.
    copy(map({{"textToCopy", "y"}, {"secondsToLive", 5}}));
    clipboard->setFailRead(true);
    clock->advance(5s);
    clipboard->setFailRead(false);
    EXPECT_EQ(held(), u"y");
}

// ---- Device information ----

class DeviceInformation : public WindowsStandInTest,
                          public ::testing::WithParamInterface<winapi::Apartment> {};

// A plain TEST_F on a fixture that also takes parameters: it runs once without one, so it must not
// call GetParam().
TEST_F(DeviceInformation, DeviceTypeOrAnErrorReply)
{
    RecordedAnswer answer;
    GetDeviceType(answer.result());
    EXPECT_EQ(answer.value(), EncodableValue("Windows.Desktop"));

    // The system message ends in a line break, which the reply must drop.
    windows().system.failDeviceFamily = HResultError(winapi::E_FAIL, "Unspecified error\r\n");
    RecordedAnswer failed;
    GetDeviceType(failed.result());
    // The reply is kept in a local because get_if returns a pointer into it.
    const auto reply = failed.reply();
    const auto* error = std::get_if<channel::ErrorReply>(&reply);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "Unspecified error");
    EXPECT_TRUE(error->details.isNull());
}

// Runs once per apartment kind. The kind decides which thread the continuation answers on: the
// application's own for SingleThreaded, another one for MultiThreaded. Value and thread are read
// only after the wait has succeeded.
TEST_P(DeviceInformation, OperatingSystemVersionAnswersFromTheContinuation)
{
    windows().platformApartment = GetParam();
    RecordedAnswer answer;
    GetDeviceOSVersionAsync(answer.result());
    // On the platform thread's own apartment the answer waits for the event loop; a pool thread
    // may answer at any moment.
    if (GetParam() == winapi::Apartment::SingleThreaded) {
        EXPECT_FALSE(answer.answered());
    }
    ASSERT_TRUE(answer.waitForAnswer());
    EXPECT_EQ(answer.value(), EncodableValue("WINDOWS 10.0.19045.3803"));
    if (GetParam() == winapi::Apartment::SingleThreaded)
        EXPECT_EQ(answer.thread(), QCoreApplication::instance()->thread());
    else
        EXPECT_NE(answer.thread(), QCoreApplication::instance()->thread());

    // The ASSERT leaves only this lambda, so the remaining cases still run after one has failed.
    const auto expectError = [](const RecordedAnswer& failed) {
        ASSERT_TRUE(failed.waitForAnswer());
        const auto reply = failed.reply();
        EXPECT_TRUE(std::holds_alternative<channel::ErrorReply>(reply));
    };
    windows().system.osVersionFull.reset(); // the property is missing
    RecordedAnswer missing;
    GetDeviceOSVersionAsync(missing.result());
    expectError(missing);
    windows().system.failSystemProperties = HResultError(winapi::E_FAIL, "Unspecified error");
    RecordedAnswer failed;
    GetDeviceOSVersionAsync(failed.result());
    expectError(failed);
    // The failure is cleared first, so that the third call meets the cancellation and not the
    // error of the second.
    windows().system.failSystemProperties.reset();
    windows().system.cancelSystemProperties = true;
    RecordedAnswer cancelled;
    GetDeviceOSVersionAsync(cancelled.result());
    expectError(cancelled);
}

INSTANTIATE_TEST_SUITE_P(Apartments, DeviceInformation,
                         ::testing::Values(winapi::Apartment::SingleThreaded,
                                           winapi::Apartment::MultiThreaded));

// ---- Proxy discovery ----

class ProxyDiscovery : public WindowsStandInTest {
protected:
    // Runs one discovery and checks that the counts of open handles and unreleased texts are back
    // at zero. As each case goes through here, the early exits are held to the same cleanup as the
    // full path.
    EncodableValue discover()
    {
        RecordedAnswer answer;
        GetSystemProxyConfig(answer.result());
        EXPECT_EQ(answer.count(), 1);
        // Every handle is closed and every text released; nothing is sent.
        EXPECT_EQ(windows().winHttp.openHandles, 0);
        EXPECT_EQ(windows().winHttp.outstandingTexts, 0);
        EXPECT_EQ(windows().winHttp.requestsSent, 0);
        return answer.value();
    }
    winapi::WinHttpStandIn& http() { return windows().winHttp; }
};

TEST_F(ProxyDiscovery, TheFourCases)
{
    // A manual proxy is set from the start to show that it goes unused while discovery itself
    // works. It comes into play only once failOpen is set below.
    http().manualProxy = u"manual:8080";
    // No automatic configuration: success without a proxy, whatever the manual setting says.
    EXPECT_EQ(discover(), map({{"success", true}, {"proxyConfig", ""}}));
    EXPECT_EQ(http().lastAgent, u"LockWren AutoProxy/1.0");
    EXPECT_EQ(http().lastAccessType, 1u);
    EXPECT_EQ(http().lastHost, u"api.lockwren.com");
    EXPECT_EQ(http().lastPort, 80);
    EXPECT_EQ(http().lastVerb, u"GET");
    EXPECT_EQ(http().lastUrl, u"https://api.lockwren.com/");
    EXPECT_EQ(http().lastAutoProxyFlags, 1u);
    EXPECT_EQ(http().lastAutoDetectFlags, 3u);
    EXPECT_TRUE(http().lastAutoLogon);

    http().discovery = winapi::WinHttpStandIn::Discovery::Proxy;
    http().discoveredProxy = u"proxy.corp:3128";
    EXPECT_EQ(discover(), map({{"success", true}, {"proxyConfig", "proxy.corp:3128"}}));
    EXPECT_EQ(http().lastSetOption, 38u);

    // The discovered proxy of the previous case is still set, yet a direct result must answer with
    // an empty text.
    http().discovery = winapi::WinHttpStandIn::Discovery::Direct;
    EXPECT_EQ(discover(), map({{"success", true}, {"proxyConfig", ""}}));

    // This failure stays on for the rest of the test. Without a session the manual setting
    // decides: "manual:8080" is returned, and once it is reset the answer is success false.
    http().failOpen = true;
    EXPECT_EQ(discover(), map({{"success", true}, {"proxyConfig", "manual:8080"}}));
    http().manualProxy.reset();
    EXPECT_EQ(discover(), map({{"success", false}, {"proxyConfig", ""}}));
    // Settings that cannot be read give the same answer as settings without a proxy.
    http().failUserConfig = true;
    EXPECT_EQ(discover(), map({{"success", false}, {"proxyConfig", ""}}));
}

} // namespace
} // namespace lockwren::testing
