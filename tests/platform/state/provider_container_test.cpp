/*
 * Checks the container that makes provider values on demand, keeps them while they are in use and
 * recomputes them when something they watch changes. The providers below are shared constants
 * without state of their own: each test makes its own container, so a count or factor set in one
 * test does not reach the next. Plain values reach their watchers inside the call that changes
 * them, whereas dropping unused holders and finishing asynchronous runs need the event loop, which
 * is why some checks first settle or wait.
 */
#include "platform/state/provider_container.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lockwren::state {
namespace {

// Handles pending events in several rounds, as one round may post more. A holder nobody listens to
// is dropped when the loop runs, not at the end of the read, so tests call this before checking
// that it is gone.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct Failure {
    std::string provider;
    std::string text;
};

// Rethrows the stored exception to reach its message. The pointer must not be null, and an
// exception not derived from std::exception passes on to the caller.
std::string textOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

class Counter : public Notifier<int> {
public:
    int build(Ref&) override { return 0; }
    void increment() { setState(state() + 1); }
};

// Kept alive, so the count outlasts the label computed from it, which has no such lifetime and is
// dropped when unused.
const NotifierProvider<Counter> counterProvider{"counterProvider", [] { return std::make_unique<Counter>(); },
                                                Lifetime::keepAlive};
const Provider<std::string> labelProvider{
    "labelProvider", [](Ref& ref) { return "count " + std::to_string(ref.watch(counterProvider)); }};
const StateProvider<int> factorProvider{"factorProvider", [](Ref&) { return 2; }, Lifetime::keepAlive};
// The inner function takes base by value because it runs after this call has returned, and again
// whenever the factor changes. With base 3 it gives 6 for the initial factor 2, and 30 once the
// factor is 10.
const ProviderFamily<Provider<int>, int> scaledProvider{[](const int& base) {
    return Provider<int>("scaledProvider", [base](Ref& ref) { return base * ref.watch(factorProvider); });
}};
// A supplied provider has no way to make its value: reading it throws unless the container was
// given an override.
const Provider<std::string> deviceUuidProvider = Provider<std::string>::supplied("deviceUuidProvider");
const StateProvider<bool> showWarningProvider = StateProvider<bool>::supplied("showJailbreakWarningProvider");

TEST(ProviderContainer, WatchersFollowNotifierAndDerivedValuesUntilTheirOwnerDies)
{
    ProviderContainer container;
    auto owner = std::make_unique<QObject>();
    std::vector<std::string> labels;
    // The callback hears the current value at once, hence "count 0" before any increment.
    container.watch(labelProvider, owner.get(), [&](const std::string& label) { labels.push_back(label); });
    counterProvider.notifier(container).increment();
    counterProvider.notifier(container).increment();
    EXPECT_EQ(labels, (std::vector<std::string>{"count 0", "count 1", "count 2"}));

    owner.reset(); // the subscription ends with its owner; the derived holder is then dropped
    counterProvider.notifier(container).increment();
    settle();
    EXPECT_EQ(labels.size(), 3u);
    EXPECT_FALSE(container.contains(labelProvider));
    EXPECT_TRUE(container.contains(counterProvider)); // kept alive
    // The label was dropped, so this read makes it anew from the kept counter, which also counted
    // the increment nobody was told of.
    EXPECT_EQ(container.read(labelProvider), "count 3");
}

TEST(ProviderContainer, AutoDisposedHolderIsMadeAnewAndRunsItsCleanUp)
{
    int made = 0, cleaned = 0;
    // Each run returns the next number, so the value read tells which run made the holder.
    const Provider<int> probe{"probe", [&](Ref& ref) {
                                  ref.onDispose([&] { ++cleaned; });
                                  return ++made;
                              }};
    ProviderContainer container;
    EXPECT_EQ(container.read(probe), 1);
    EXPECT_EQ(container.read(probe), 1); // same turn: same holder
    settle();
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(container.read(probe), 2);

    QObject owner;
    // Listening starts before the loop runs again, so the second holder is still there and the
    // settle below does not drop it.
    auto* subscription = container.listen<int>(probe, &owner, [](int) {});
    settle();
    EXPECT_TRUE(container.contains(probe)); // listened to: kept
    container.invalidate(probe);
    EXPECT_EQ(container.read(probe), 3);
    EXPECT_EQ(cleaned, 2);
    subscription->cancel();
    settle();
    EXPECT_FALSE(container.contains(probe));
}

TEST(ProviderContainer, FamiliesKeepOneHolderPerArgumentAndFollowWhatTheyWatch)
{
    ProviderContainer container;
    QObject owner;
    std::vector<int> three;
    container.watch<int>(scaledProvider(3), &owner, [&](int v) { three.push_back(v); });
    // The same argument gives the very same provider object, while 3 and 5 have values of their
    // own.
    EXPECT_EQ(&scaledProvider(3), &scaledProvider(3));
    EXPECT_EQ(container.read(scaledProvider(5)), 10);
    factorProvider.set(container, 10);
    EXPECT_EQ(three, (std::vector<int>{6, 30}));
    EXPECT_EQ(container.read(scaledProvider(5)), 50);
}

TEST(ProviderContainer, SuppliedValuesFailWithTheirNameWhenNotSuppliedAndTheObserverHearsOnce)
{
    std::vector<Failure> failures;
    ProviderContainer bare({}, [&](const std::string& name, std::exception_ptr e) {
        failures.push_back({name, textOf(e)});
    });
    EXPECT_THROW(
        {
            try {
                bare.read(deviceUuidProvider);
            } catch (const UnimplementedProviderError& e) {
                EXPECT_STREQ(e.what(), "[deviceUuidProvider] should be overriden in provider scope");
                // Passed on after the message is checked, so that the enclosing EXPECT_THROW still
                // sees the exception.
                throw;
            }
        },
        UnimplementedProviderError);
    EXPECT_THROW(bare.read(showWarningProvider), UnimplementedProviderError);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].provider, "showJailbreakWarningProvider");
    EXPECT_EQ(failures[1].text, "[showJailbreakWarningProvider] should be overriden in provider scope");

    ProviderContainer supplied(
        {deviceUuidProvider.overrideWithValue("uuid-1"), showWarningProvider.overrideWithValue(true)});
    EXPECT_EQ(supplied.read(deviceUuidProvider), "uuid-1");
    EXPECT_TRUE(supplied.read(showWarningProvider));
    showWarningProvider.set(supplied, false); // a supplied writable state stays writable
    EXPECT_FALSE(supplied.read(showWarningProvider));
}

// Parameters are taken by value because the coroutine goes on after the caller's expression has
// ended. This also fixes fail when a run starts: changing failNext later does not touch a run
// under way.
QCoro::Task<int> after(int ms, int value, bool fail = false)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    if (fail) throw std::runtime_error("server unreachable");
    co_return value;
}

TEST(ProviderContainer, AsynchronousValuesGoThroughLoadingToDataOrErrorAndDropSupersededRuns)
{
    int runs = 0;
    bool failNext = false;
    // Not a coroutine itself: it watches the factor and counts the run right away, then returns
    // the task of after. Neither ref nor its captures are used once the wait has begun.
    const FutureProvider<int> remote{"remoteProvider", [&](Ref& ref) -> QCoro::Task<int> {
                                         const int factor = ref.watch(factorProvider);
                                         ++runs;
                                         // The first run takes 50 ms and later ones 5, so the
                                         // superseded run ends last. Were it not ignored, its 200
                                         // would follow the 300.
                                         return after(runs == 1 ? 50 : 5, factor * 100, failNext);
                                     }};
    std::vector<std::string> failures;
    ProviderContainer container(
        {}, [&](const std::string& name, std::exception_ptr) { failures.push_back(name); });
    QObject owner;
    std::vector<std::string> seen;
    container.watch<AsyncValue<int>>(remote, &owner, [&](const AsyncValue<int>& v) {
        seen.push_back(v.isLoading() ? "loading" : v.hasData() ? std::to_string(v.value()) : "error");
    });
    // The value is still loading when its run is replaced, so watchers hear no second "loading".
    factorProvider.set(container, 3); // the first, slower run is superseded
    ASSERT_TRUE(lockwren::testing::processEventsUntil([&] { return seen.size() >= 2; }));
    QTest::qWait(60); // the superseded run has ended too, and published nothing
    EXPECT_EQ(seen, (std::vector<std::string>{"loading", "300"}));

    failNext = true;
    container.invalidate(remote);
    EXPECT_TRUE(lockwren::testing::processEventsUntil([&] { return seen.back() == "error"; }));
    EXPECT_EQ(failures, (std::vector<std::string>{"remoteProvider"}));
}

// A value read again keeps the data it had as its last while the new run loads, and when that run
// fails: what counts the data does not fall back to "unknown" meanwhile. A watched provider that
// changed makes another value, which keeps none.
TEST(ProviderContainer, AValueReadAgainKeepsItsLastDataUntilTheNewRunEnds)
{
    int runs = 0;
    bool failNext = false;
    const FutureProvider<int> remote{"rereadProvider", [&](Ref& ref) -> QCoro::Task<int> {
                                         const int factor = ref.watch(factorProvider);
                                         ++runs;
                                         // Adding the run number makes every result distinct:
                                         // factor 2 gives 201 in run 1 and 202 in run 2, and
                                         // factor 3 gives 304 in run 4, as run 3 fails.
                                         return after(5, factor * 100 + runs, failNext);
                                     }};
    ProviderContainer container;
    QObject owner;
    std::vector<std::string> seen; // each value, then "/" and its last data
    container.watch<AsyncValue<int>>(remote, &owner, [&](const AsyncValue<int>& v) {
        const int* last = v.lastValueOrNull();
        seen.push_back(std::string(v.isLoading() ? "loading"
                                   : v.hasData() ? "data"
                                                 : "error") +
                       "/" + (last ? std::to_string(*last) : "-"));
    });
    const auto settled = [&] {
        return lockwren::testing::processEventsUntil(
            [&] { return !seen.empty() && !seen.back().starts_with("loading"); });
    };
    ASSERT_TRUE(settled());
    EXPECT_EQ(seen, (std::vector<std::string>{"loading/-", "data/201"}));

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> seen;
    };
    // The steps depend on their order. The failed run leaves 202 as the last data, and the changed
    // factor then clears it, so the third step starts from "loading/-".
    const Step steps[] = {
        {"read again", [&] { container.invalidate(remote); }, {"loading/201", "data/202"}},
        {"read again, failing",
         [&] {
             failNext = true;
             container.invalidate(remote);
         },
         {"loading/202", "error/202"}},
        {"a watched provider changed",
         [&] {
             failNext = false;
             factorProvider.set(container, 3);
         },
         {"loading/-", "data/304"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared before the step acts; otherwise the "data" or "error" entry of the step before
        // could end the wait at once.
        seen.clear();
        step.act();
        ASSERT_TRUE(settled());
        EXPECT_EQ(seen, step.seen);
    }
}

} // namespace
} // namespace lockwren::state
