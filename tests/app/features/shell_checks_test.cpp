/*
 * Checks the rules behind the update notice and the emergency banner, then the two pollers that
 * apply them. The rules are plain functions, so tables of inputs and expected results cover their
 * boundaries. The pollers run against a fake HTTP server and a fake clock: a test sets the
 * server's answer, starts the poller or advances the clock, lets the event loop carry the request
 * and its answer through, then reads the signals, the state and the delays still armed. Time moves
 * only by advance(), while network traffic needs real event processing, so a clock step must be
 * followed by a wait before its effects are checked.
 */
#include "app/features/app_update/app_update_check.h"
#include "app/features/emergency_message/emergency_message_poller.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "tests/app/features/fake_shell_clock.h"
#include "tests/app/qstring_print.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lockwren::testing::shell_checks_test {
namespace {

using namespace std::chrono_literals;
using app::AppUpdateCheck;
using app::AppUpdateVerdict;
using app::EmergencyMessage;
using app::EmergencyMessagePoller;
using app::PlatformName;
using Json = nlohmann::ordered_json;

// A fixed UTC instant that serves both as the fake clock's starting time and as the present moment
// in the banner rules, so the dates there are offsets from it.
const QDateTime kNoon(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// The server's interval in minutes, as whole seconds; a minute when it gives no usable wait (zero,
// less, NaN or below a second), and no more than a timer holds.
TEST(CheckInterval, IsTheServersMinutesInWholeSeconds)
{
    struct Case {
        double minutes;
        std::chrono::seconds expected;
    };
    // 2^31 - 1 ms is 2,147,483.647 s, cut down to whole seconds because rounding up would exceed
    // the limit.
    constexpr std::chrono::seconds kTimerMaximum{2'147'483}; // 2^31 - 1 ms
    // 90.75 minutes times 60 is 5445 s. 0.01 minutes is 0.6 s, which holds no whole second and so
    // falls back to a minute. The two infinities part ways: the negative one counts as unusable,
    // the positive one as too long.
    const Case cases[] = {{0.5, 30s},
                          {5, 300s},
                          {90.75, 5445s},
                          {2880, 172800s},
                          {0, 60s},
                          {-5, 60s},
                          {0.01, 60s},
                          {std::numeric_limits<double>::quiet_NaN(), 60s},
                          {-std::numeric_limits<double>::infinity(), 60s},
                          {1e9, kTimerMaximum},
                          {std::numeric_limits<double>::infinity(), kTimerMaximum}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(app::clampCheckInterval(c.minutes), c.expected);
    }
}

TEST(AppUpdateVerdictTest, FollowsThePublishedAndMinimumVersions)
{
    struct Case {
        const char* name;
        QString running;
        std::string minimum;
        std::optional<std::string> published;
        std::optional<AppUpdateVerdict> expected;
    };
    // The last verdict field marks a blocking update. Running 6.2.1 under a minimum of 6.2.5 names
    // 6.2.5 as the target, not the published 6.3.0. The minimum matters only once something newer
    // is published: 6.3.0 under a minimum of 7.0.0 gets no offer, because 6.3.0 is also the latest
    // version.
    const Case cases[] = {
        {"newer published", "6.2.1", "6.0.0", "6.3.0", AppUpdateVerdict{"6.2.1", "6.3.0", false}},
        {"below minimum", "6.2.1", "6.2.5", "6.3.0", AppUpdateVerdict{"6.2.1", "6.2.5", true}},
        {"up to date", "6.3.0", "7.0.0", "6.3.0", std::nullopt},
        {"ahead of published", "6.4.0", "0.0.0", "6.3.0", std::nullopt},
        {"platform published null", "1.0.0", "6.0.0", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppVersionInformationsDto information{.minimumAllowedAppVersion = c.minimum,
                                              .mostRecentVersionByPlatform = {{"linux", c.published}},
                                              .appVersionCheckIntervalInMinutes = 60};
        EXPECT_EQ(app::shouldShowAppUpdate(c.running, QStringLiteral("linux"), information), c.expected);
    }
    // A platform missing from the answer never gets an offer, not even below the minimum.
    const AppVersionInformationsDto windowsOnly{.minimumAllowedAppVersion = "9.0.0",
                                                .mostRecentVersionByPlatform = {{"windows", "9.0.0"}},
                                                .appVersionCheckIntervalInMinutes = 60};
    EXPECT_EQ(app::shouldShowAppUpdate("1.0.0", QStringLiteral("linux"), windowsOnly), std::nullopt);
    // Windows does have a published version here, so the call gets as far as reading the running
    // version, and the two-part "6.2" is rejected rather than padded with a zero.
    EXPECT_THROW(app::shouldShowAppUpdate("6.2", QStringLiteral("windows"), windowsOnly),
                 std::invalid_argument);
}

// Gives each test its own server, client and clock. The pollers are locals of the test bodies, so
// they are destroyed before the client and clock they refer to.
class ShellCheckTest : public ::testing::Test {
protected:
    static constexpr const char* kVersions = "/api2/get-app-versions";
    static constexpr const char* kEmergency = "/api2/get-emergency-message";

    // Lets the requests that a step started reach the server and their answers come back.
    void settle(const char* path, int expectedCount)
    {
        // The request count can rise before the client has handled the answer, so the wait also
        // asks for idle(). Without that, the checks that follow could read the state from before
        // the answer.
        EXPECT_TRUE(processEventsUntil([&] { return server.requestCount(path) >= expectedCount && idle(); }));
        // The condition never holds, so this runs the event loop for its full time and the result
        // is ignored. It gives an unwanted extra request the chance to arrive and break the exact
        // count below, which matters most when a step should send nothing.
        processEventsUntil([] { return false; }, 20);
        EXPECT_EQ(server.requestCount(path), expectedCount);
    }
    // Tests replace this with their poller's own busy flag. The replacement captures locals by
    // reference, so it must not be called once the test body has ended.
    std::function<bool()> idle = [] { return true; };

    FakePersonalServer server;
    // Built from the server's address, so the server has to stay declared above it.
    LockWrenApi api{"6.2.1", server.origin()};
    FakeShellClock clock{kNoon};
};

TEST_F(ShellCheckTest, UpdateCheckAnnouncesABlockingUpdateAndPausesWhileOutOfSight)
{
    server.state().setAppVersions(
        Json{{"minimumAllowedAppVersion", "6.2.5"},
             {"mostRecentVersionByPlatform", {{"linux", "6.3.0"}, {"windows", nullptr}}},
             {"appVersionCheckIntervalInMinutes", 0}});
    // The running version carries a build suffix, yet the verdict below reports plain 6.2.1: the
    // part from the plus sign on is dropped before comparing.
    AppUpdateCheck check([this] { return api.fetchAppVersionInformations(); }, clock, "6.2.1+215",
                         QStringLiteral("linux"));
    std::vector<AppUpdateVerdict> verdicts;
    QObject::connect(&check, &AppUpdateCheck::updateAvailable,
                     [&](const AppUpdateVerdict& verdict) { verdicts.push_back(verdict); });
    idle = [&] { return !check.checking(); };

    check.start();
    settle(kVersions, 1);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts.front(), (AppUpdateVerdict{"6.2.1", "6.2.5", true}));
    // An interval of 0 is held at a minute.
    EXPECT_EQ(clock.pendingDelays(), std::vector<std::chrono::milliseconds>{60s});

    // The server's answer has not changed, yet the second round announces the update again, so
    // receivers must cope with repeats.
    clock.advance(60s);
    settle(kVersions, 2);
    EXPECT_EQ(verdicts.size(), 2u);

    // Ten minutes is ten times the armed delay, and still no request goes out while hidden.
    // Becoming visible sends one without the clock moving, and a single timer remains afterwards,
    // so none is left over from before the pause.
    check.setVisible(false);
    clock.advance(10min);
    settle(kVersions, 2);
    check.setVisible(true);
    settle(kVersions, 3);
    EXPECT_EQ(clock.pendingDelays().size(), 1u);
}

TEST_F(ShellCheckTest, UpdateCheckThatCannotReachTheServerOffersNothingAndRetriesInAnHour)
{
    // The fault hits the first request; the second one, an hour later, gets the fake's normal
    // answer.
    server.injectFault(kVersions, FakeFault::withStatus(500, "Internal Server Error"));
    AppUpdateCheck check([this] { return api.fetchAppVersionInformations(); }, clock, "1.0.0",
                         QStringLiteral("windows"));
    int verdicts = 0;
    QObject::connect(&check, &AppUpdateCheck::updateAvailable, [&] { ++verdicts; });
    idle = [&] { return !check.checking(); };
    check.start();
    settle(kVersions, 1);
    EXPECT_EQ(verdicts, 0);
    // A failed request brings no interval from the server, so the check falls back on a fixed
    // hour.
    EXPECT_EQ(clock.pendingDelays(), std::vector<std::chrono::milliseconds>{60min});
    // The fake's default answer publishes 6.0.0 for Windows.
    clock.advance(60min);
    settle(kVersions, 2);
    EXPECT_EQ(verdicts, 1);
}

Json messageJson(const std::string& en, const std::string& fr = "")
{
    Json message{{"en", en}, {"link", "https://status.lockwren.com"}};
    // Without a French text the key is left out altogether, so adding one later makes a different
    // message.
    if (!fr.empty()) message["fr"] = fr;
    return message;
}

TEST(EmergencyMessageRules, DecideWhatTheBannerShows)
{
    EmergencyMessage base = EmergencyMessage::fromDTO(EmergencyMessageDto{.en = "Incident"});
    struct Case {
        const char* name;
        std::function<void(EmergencyMessage&)> change;
        QString running;
        PlatformName platform;
        bool expected;
    };
    // The display period includes its start and excludes its end, while both version bounds are
    // inclusive. Dates compare as instants: noon UTC moved to UTC+1 reads 13:00 but is the same
    // moment, so that message has expired. Comparing clock readings would still show it.
    const Case cases[] = {
        {"no bounds", [](auto&) {}, "6.2.1", PlatformName::linux, true},
        {"published later", [](auto& m) { m.publishDate = kNoon.addSecs(1); }, "6.2.1", PlatformName::linux,
         false},
        {"published now", [](auto& m) { m.publishDate = kNoon; }, "6.2.1", PlatformName::linux, true},
        {"expires now", [](auto& m) { m.expirationDate = kNoon; }, "6.2.1", PlatformName::linux, false},
        {"other time zone, expired", [](auto& m) { m.expirationDate = kNoon.toTimeZone(QTimeZone(3600)); },
         "6.2.1", PlatformName::linux, false},
        {"within versions", [](auto& m) { m.minVersion = "6.2.1", m.maxVersion = "6.2.1"; }, "6.2.1",
         PlatformName::linux, true},
        {"above max", [](auto& m) { m.maxVersion = "6.2.0"; }, "6.2.1", PlatformName::linux, false},
        {"below min", [](auto& m) { m.minVersion = "6.3.0"; }, "6.2.1", PlatformName::linux, false},
        {"hidden on windows, on windows", [](auto& m) { m.hideOnWindows = true; }, "6.2.1",
         PlatformName::windows, false},
        {"hidden on windows, on linux", [](auto& m) { m.hideOnWindows = true; }, "6.2.1", PlatformName::linux,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case's change from leaking into the next.
        EmergencyMessage message = base;
        c.change(message);
        EXPECT_EQ(app::shouldDisplayEmergencyMessage(message, c.running, kNoon, c.platform), c.expected);
    }
    EXPECT_THROW(EmergencyMessage::fromDTO(EmergencyMessageDto{.publishDate = "yesterday"}),
                 std::invalid_argument);
    // An unreadable date already fails in the conversion above. This version bound is set after
    // conversion, so it fails only when the rule comes to compare it.
    EmergencyMessage bad = base;
    bad.maxVersion = "6";
    EXPECT_THROW(app::shouldDisplayEmergencyMessage(bad, "6.2.1", kNoon, PlatformName::linux),
                 std::invalid_argument);

    // Texts: an empty French entry reads the English one; no text at all, the default sentence.
    EXPECT_EQ(app::emergencyBannerText(base, "fr"), "Incident");
    EXPECT_EQ(app::emergencyBannerText(std::nullopt, "fr"),
              QStringLiteral("L'équipe LockWren travaille sur la résolution d'un incident en cours."));
    EXPECT_EQ(app::emergencyBannerText(EmergencyMessage::fromDTO({}), "en"),
              "The LockWren team is currently working on the resolution of an incident.");
}

TEST_F(ShellCheckTest, BannerAppearsExpandedKeepsTheUsersChoiceAndReopensOnAChange)
{
    server.state().setEmergencyMessage(Json{{"emergencyMessage", messageJson("Maintenance tonight")},
                                            {"emergencyMessageCheckFrequencyMinutes", 5}});
    EmergencyMessagePoller poller([this] { return api.getEmergencyMessage(); }, clock, "6.2.1",
                                  PlatformName::linux);
    int published = 0;
    QObject::connect(&poller, &EmergencyMessagePoller::stateChanged, [&] { ++published; });
    idle = [&] { return !poller.fetching(); };

    poller.launchEmergencyMessagePeriodicFetch();
    settle(kEmergency, 1);
    ASSERT_TRUE(poller.state().emergencyMessageToDisplay);
    EXPECT_TRUE(poller.state().isExpanded);
    EXPECT_EQ(poller.state().emergencyMessageToDisplay->messageByLanguage.at("en"), "Maintenance tonight");
    EXPECT_EQ(clock.pendingDelays(), std::vector<std::chrono::milliseconds>{5min});

    // The user collapses the banner, and the next poll brings the same message, which must not
    // open it again.
    poller.toggleEmergencyMessageBanner();
    EXPECT_FALSE(poller.state().isExpanded);
    clock.advance(5min);
    settle(kEmergency, 2);
    EXPECT_FALSE(poller.state().isExpanded);
    EXPECT_TRUE(poller.state().emergencyMessageToDisplay);

    // The English text stays the same; the added French one is enough to count as a change and
    // reopen the banner.
    server.state().setEmergencyMessage(
        Json{{"emergencyMessage", messageJson("Maintenance tonight", "Maintenance")},
             {"emergencyMessageCheckFrequencyMinutes", 5}});
    clock.advance(5min);
    settle(kEmergency, 3);
    EXPECT_TRUE(poller.state().isExpanded);
    // Three fetches and one toggle add up to four signals.
    EXPECT_EQ(published, 4);

    // The server drops the message: the banner goes.
    server.state().setEmergencyMessage(
        Json{{"emergencyMessage", nullptr}, {"emergencyMessageCheckFrequencyMinutes", 5}});
    clock.advance(5min);
    settle(kEmergency, 4);
    // Comparing with a default state checks that the expansion flag is reset too, not just the
    // message.
    EXPECT_EQ(poller.state(), app::EmergencyMessageBannerState{});
}

TEST_F(ShellCheckTest, PollingStopsWhileOutOfSightAndFetchesAtOnceOnReturn)
{
    server.state().setEmergencyMessage(
        Json{{"emergencyMessage", messageJson("Incident")}, {"emergencyMessageCheckFrequencyMinutes", 0}});
    EmergencyMessagePoller poller([this] { return api.getEmergencyMessage(); }, clock, "6.2.1",
                                  PlatformName::linux);
    idle = [&] { return !poller.fetching(); };
    poller.launchEmergencyMessagePeriodicFetch();
    settle(kEmergency, 1);
    // An interval of 0 is held at a minute.
    EXPECT_EQ(clock.pendingDelays(), std::vector<std::chrono::milliseconds>{60s});

    // Three hours pass without a request, but the message already fetched stays on display:
    // pausing stops the polling and leaves the state alone.
    poller.pauseEmergencyMessagePeriodicFetch();
    clock.advance(3h);
    settle(kEmergency, 1);
    EXPECT_TRUE(poller.state().emergencyMessageToDisplay);

    poller.launchEmergencyMessagePeriodicFetch();
    settle(kEmergency, 2);
    EXPECT_EQ(clock.pendingDelays().size(), 1u);

    // A launch while a fetch runs starts no second request and leaves one timer.
    server.injectFault(kEmergency, FakeFault::held());
    clock.advance(60s);
    // Waiting until the server holds the request makes sure that the launch and the pause below
    // both fall while the fetch is running.
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    poller.launchEmergencyMessagePeriodicFetch();
    poller.pauseEmergencyMessagePeriodicFetch();
    server.releaseHeld();
    // The count of three covers the held request alone, so the launch made during it sent nothing.
    settle(kEmergency, 3);
    // Paused during the fetch: nothing armed.
    EXPECT_TRUE(clock.pendingDelays().empty());
}

TEST_F(ShellCheckTest, UnreachableServerTakesTheBannerAwayAndRetriesInAnHour)
{
    server.state().setEmergencyMessage(
        Json{{"emergencyMessage", messageJson("Incident")}, {"emergencyMessageCheckFrequencyMinutes", 5}});
    EmergencyMessagePoller poller([this] { return api.getEmergencyMessage(); }, clock, "6.2.1",
                                  PlatformName::linux);
    idle = [&] { return !poller.fetching(); };
    poller.launchEmergencyMessagePeriodicFetch();
    settle(kEmergency, 1);
    ASSERT_TRUE(poller.state().emergencyMessageToDisplay);
    // The server does answer here, with status 200 but a date that cannot be parsed. That is
    // handled like a failed fetch: the banner goes, and the next try comes after an hour instead
    // of the 5 minutes in the body.
    server.injectFault(kEmergency,
                       FakeFault::withStatus(200, "OK", R"({"emergencyMessage": {"publishDate": "soon"},
        "emergencyMessageCheckFrequencyMinutes": 5})"));
    clock.advance(5min);
    settle(kEmergency, 2);
    EXPECT_FALSE(poller.state().emergencyMessageToDisplay);
    EXPECT_EQ(clock.pendingDelays(), std::vector<std::chrono::milliseconds>{60min});
}

} // namespace
} // namespace lockwren::testing::shell_checks_test
