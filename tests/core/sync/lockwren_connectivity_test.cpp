/*
 * Checks when the return of the network triggers the callback, and how raw network readings turn
 * into connectivity reports. A fake source hands its listener to the test, which then plays the
 * platform by calling it with chosen kinds while a small recorder notes after which report the
 * callback ran. Readings first pass through connectivityReportOf(), whose answer also depends on
 * whether a report came before. The last test uses the real platform source and has to run the
 * event loop until a report arrives.
 */
#include "core/sync/lockwren_connectivity.h"

#include "core/sync/network_reading.h"

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lockwren {
namespace {

// Instead of watching a network, listen() moves the listener into a variable of the test. The hook
// is not owned, so its target must be alive when listen() is called.
class FakeConnectivitySource : public ConnectivitySource {
public:
    explicit FakeConnectivitySource(Listener* hook) : hook_(hook) {}
    void listen(Listener listener) override { *hook_ = std::move(listener); }

private:
    Listener* hook_;
};

// A notifier over a fake source that notes after which report (1-based, counted by the test) it
// called back.
struct ObservedConnectivity {
    // Must be declared before connectivity: that member's source receives the address of this one
    // and stores the listener here. In the other order, the listener would be written into a
    // member not yet constructed.
    ConnectivitySource::Listener report;
    int reportsSoFar = 0;
    std::vector<int> callbackAfter;
    // The callback captures this and the source holds the address of report, so the object must
    // stay where it was built and not be copied or moved.
    LockWrenConnectivity connectivity{[this] { callbackAfter.push_back(reportsSoFar); },
                                      std::make_unique<FakeConnectivitySource>(&report)};
};

TEST(LockWrenConnectivity, OnlyAChangeFromOfflineToOnlineCallsBack)
{
    using K = ConnectivityKind;
    struct Case {
        const char* name;
        std::vector<K> reports;
        std::vector<int> callbackAfter; // 1-based report numbers after which the callback ran
    };
    // In the flapping case the reports are none, other, none, wifi, none. Reports 2 and 4 each
    // follow an offline one, which gives {2, 4}. A first report that is online has no offline
    // report before it and calls nothing back.
    const std::vector<Case> cases = {
        {"online, offline, online", {K::wifi, K::none, K::ethernet}, {3}},
        {"offline, online, online", {K::none, K::mobile, K::wifi}, {2}},
        {"first report online", {K::wifi}, {}},
        {"first report offline", {K::none}, {}},
        {"flapping", {K::none, K::other, K::none, K::wifi, K::none}, {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedConnectivity observed;
        // The value is already false before any report, while previousReport() is still empty.
        // That difference separates "not known yet" from "offline".
        EXPECT_FALSE(observed.connectivity.value());
        EXPECT_FALSE(observed.connectivity.previousReport().has_value());
        ASSERT_TRUE(observed.report);
        for (K kind : c.reports) {
            // Counted before the report is passed on, because the callback runs inside report()
            // and records the current number.
            ++observed.reportsSoFar;
            observed.report(kind);
            EXPECT_EQ(observed.connectivity.value(), kind != K::none);
        }
        EXPECT_EQ(observed.callbackAfter, c.callbackAfter);
    }
}

using Reach = QNetworkInformation::Reachability;
using Medium = QNetworkInformation::TransportMedium;

TEST(ConnectivityReportOf, OnlyTheInternetCountsAsOnlineAndAnUnknownStateOnlyAtFirst)
{
    using K = ConnectivityKind;
    struct Case {
        const char* name;
        NetworkReading reading;
        std::optional<K> first, later; // the report as the first one, and after one
    };
    // A site's network counts as online unless it is behind a captive portal. An unknown state
    // gives the kind of its link as the first report, but nothing once a report exists, so the
    // earlier state stands.
    const std::vector<Case> cases = {
        {"internet over Wi-Fi", {Reach::Online, Medium::WiFi, false}, K::wifi, K::wifi},
        {"internet over Ethernet", {Reach::Online, Medium::Ethernet, false}, K::ethernet, K::ethernet},
        {"internet over mobile data", {Reach::Online, Medium::Cellular, false}, K::mobile, K::mobile},
        {"internet over Bluetooth", {Reach::Online, Medium::Bluetooth, false}, K::other, K::other},
        {"internet, link unknown", {Reach::Online, Medium::Unknown, false}, K::other, K::other},
        {"a site's network", {Reach::Site, Medium::WiFi, false}, K::wifi, K::wifi},
        {"a captive portal", {Reach::Site, Medium::WiFi, true}, K::none, K::none},
        {"a local network", {Reach::Local, Medium::Ethernet, false}, K::none, K::none},
        {"disconnected", {Reach::Disconnected, Medium::Unknown, false}, K::none, K::none},
        {"connecting or asleep", {Reach::Unknown, Medium::WiFi, false}, K::wifi, std::nullopt},
        {"nothing known", {Reach::Unknown, Medium::Unknown, false}, K::other, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connectivityReportOf(c.reading, true), c.first);
        EXPECT_EQ(connectivityReportOf(c.reading, false), c.later);
    }
}

TEST(LockWrenConnectivity, TheNetworkCountsAsBackWhenTheInternetIs)
{
    struct Case {
        const char* name;
        std::vector<NetworkReading> readings;
        std::vector<bool> online;       // the notifier's value after each reading
        std::vector<int> callbackAfter; // 1-based reading numbers after which the callback ran
    };
    const NetworkReading disconnected{Reach::Disconnected, Medium::Unknown, false};
    const NetworkReading unknown{Reach::Unknown, Medium::WiFi, false};
    const NetworkReading local{Reach::Local, Medium::WiFi, false};
    const NetworkReading internet{Reach::Online, Medium::WiFi, false};
    const NetworkReading portal{Reach::Site, Medium::WiFi, true};
    // In the first case the readings give none, no report, none and wifi, so the callback runs
    // after reading 4. When the first reading is unknown it counts as online; going local then
    // gives offline, and the internet at reading 3 calls back.
    const std::vector<Case> cases = {
        {"connecting, local, then the internet",
         {disconnected, unknown, local, internet},
         {false, false, false, true},
         {4}},
        {"an unknown state while online", {internet, unknown, internet}, {true, true, true}, {}},
        {"an unknown state while offline", {disconnected, unknown, disconnected}, {false, false, false}, {}},
        {"first reading unknown", {unknown}, {true}, {}},
        {"first reading unknown, then offline and back",
         {unknown, local, internet},
         {true, false, true},
         {3}},
        {"a captive portal, then the internet", {portal, internet}, {false, true}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedConnectivity observed;
        ASSERT_TRUE(observed.report);
        std::vector<bool> online;
        for (const NetworkReading& reading : c.readings) {
            // Counts readings here, including those that lead to no report, so the recorded
            // numbers match positions in the case's list of readings.
            ++observed.reportsSoFar;
            // As the platform's source does: a reading without a report is not passed on.
            const bool first = !observed.connectivity.previousReport().has_value();
            if (const auto kind = connectivityReportOf(reading, first)) observed.report(*kind);
            online.push_back(observed.connectivity.value());
        }
        EXPECT_EQ(online, c.online);
        EXPECT_EQ(observed.callbackAfter, c.callbackAfter);
    }
}

TEST(LockWrenConnectivity, ThePlatformSourceReports)
{
    // With or without a network back-end on this machine, a first report arrives.
    std::vector<bool> values;
    int calls = 0;
    LockWrenConnectivity connectivity([&] { ++calls; }, makePlatformConnectivitySource());
    connectivity.addObserver([&](bool online) { values.push_back(online); });
    // The report may come through the event loop, so it is awaited and not expected right after
    // construction.
    ASSERT_TRUE(testing::processEventsUntil([&] { return connectivity.previousReport().has_value(); }));
    // A first report has no offline report before it, so even an online one must not call back.
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace lockwren
