#include "core/sync/lockwren_connectivity.h"

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace lockwren {
namespace {

class FakeConnectivitySource : public ConnectivitySource {
public:
    explicit FakeConnectivitySource(Listener* hook) : hook_(hook) {}
    void listen(Listener listener) override { *hook_ = std::move(listener); }

private:
    Listener* hook_;
};

TEST(LockWrenConnectivity, OnlyAChangeFromOfflineToOnlineCallsBack)
{
    using K = ConnectivityKind;
    struct Case {
        const char* name;
        std::vector<K> reports;
        std::vector<int> callbackAfter; // 1-based report numbers after which the callback ran
    };
    const std::vector<Case> cases = {
        {"online, offline, online", {K::wifi, K::none, K::ethernet}, {3}},
        {"offline, online, online", {K::none, K::mobile, K::wifi}, {2}},
        {"first report online", {K::wifi}, {}},
        {"first report offline", {K::none}, {}},
        {"flapping", {K::none, K::other, K::none, K::wifi, K::none}, {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectivitySource::Listener report;
        int reportsSoFar = 0;
        std::vector<int> calls;
        LockWrenConnectivity connectivity([&] { calls.push_back(reportsSoFar); },
                                          std::make_unique<FakeConnectivitySource>(&report));
        EXPECT_FALSE(connectivity.value());
        EXPECT_FALSE(connectivity.previousReport().has_value());
        ASSERT_TRUE(report);
        for (K kind : c.reports) {
            ++reportsSoFar;
            report(kind);
            EXPECT_EQ(connectivity.value(), kind != K::none);
        }
        EXPECT_EQ(calls, c.callbackAfter);
    }
}

TEST(LockWrenConnectivity, ThePlatformSourceReports)
{
    // With or without a network back-end on this machine, a first report arrives.
    std::vector<bool> values;
    int calls = 0;
    LockWrenConnectivity connectivity([&] { ++calls; }, makePlatformConnectivitySource());
    connectivity.addObserver([&](bool online) { values.push_back(online); });
    ASSERT_TRUE(testing::processEventsUntil([&] { return connectivity.previousReport().has_value(); }));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace lockwren
