/*
 * Checks a value holder that tells its observers of changes: which calls reach them, what happens
 * when the list of observers changes in the middle of a notification, and how a handle ties an
 * observation to the life of its owner. Observers run inside the call that changes the value, so
 * the tests compare what was recorded right after it, with no event loop. The observers capture
 * local variables by reference, so those locals have to live as long as the observation does.
 */
#include "platform/runtime/observable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lockwren {
namespace {

TEST(Observable, NotifiesOnlyWhenTheValueChanges)
{
    Observable<std::string> value{"DIRECT"};
    std::vector<std::string> seen;
    value.addObserver([&](const std::string& v) { seen.push_back(v); });
    // Equal to the initial value, so the call returns false and the observer stays silent. Of the
    // four calls the second and the fourth change the value, which gives the two entries in seen.
    EXPECT_FALSE(value.setValue("DIRECT"));
    EXPECT_TRUE(value.setValue("PROXY a:1; DIRECT"));
    EXPECT_FALSE(value.setValue("PROXY a:1; DIRECT"));
    EXPECT_TRUE(value.setValue("DIRECT"));
    EXPECT_EQ(seen, (std::vector<std::string>{"PROXY a:1; DIRECT", "DIRECT"}));
    EXPECT_EQ(value.value(), "DIRECT");
}

TEST(Observable, PublishNotifiesEvenAnEqualValue)
{
    Observable<int> value{1};
    std::vector<int> seen;
    value.addObserver([&](int v) { seen.push_back(v); });
    value.publish(1);
    value.publish(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(value.value(), 2);
}

TEST(Observable, ObserversMayChangeTheListWhileBeingCalled)
{
    Observable<int> value{0};
    std::vector<std::string> calls;
    // Declared ahead of the first observer, which captures it by reference and reads it when
    // called; by then it holds the id assigned below.
    Observable<int>::ObserverId second = 0;
    const auto first = value.addObserver([&](int v) {
        calls.push_back("first " + std::to_string(v));
        value.removeObserver(second); // removed before its turn: not called for this change
        value.addObserver([&](int w) { calls.push_back("late " + std::to_string(w)); });
    });
    second = value.addObserver([&](int v) { calls.push_back("second " + std::to_string(v)); });
    value.setValue(1);
    // The observer added during this notification has to wait for the next change, so "late 1" is
    // absent too.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1"}));
    value.removeObserver(first);
    calls.clear();
    value.setValue(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"late 2"}));
    EXPECT_EQ(value.observerCount(), 1u);
}

TEST(Observable, PublishNotifiesEvenAnEqualValueAndValuesWithoutEquality)
{
    Observable<int> value{1};
    std::vector<int> seen;
    value.addObserver([&](int v) { seen.push_back(v); });
    value.publish(1);
    value.publish(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));

    // Without an operator==, this type compiles here as long as holding, observing and publishing
    // a value need no comparison.
    struct NoEquality {
        int n = 0;
    };
    Observable<NoEquality> plain;
    int calls = 0;
    plain.addObserver([&](const NoEquality& v) { calls += v.n; });
    plain.publish({2});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(plain.value().n, 2);
}

// An owner holding its observation as a handle: what a screen does.
struct HandleOwner {
    HandleOwner(Observable<int>& value, std::vector<int>& seen)
        : handle(value.observe([&seen](int v) { seen.push_back(v); }))
    {}
    ObserverHandle handle;
};

TEST(Observable, AHandleEndsItsObservationWithItsOwner)
{
    Observable<int> value{0};
    std::vector<int> seen;
    auto owner = std::make_unique<HandleOwner>(value, seen);
    value.setValue(1);
    EXPECT_TRUE(owner->handle.isObserving());
    // Moved on, the observation follows the handle; the moved-from handle removes nothing.
    ObserverHandle moved = std::move(owner->handle);
    // The owner dies with a moved-from handle, so the observation goes on: 2 is still recorded, 3
    // is not.
    owner.reset();
    value.setValue(2);
    EXPECT_EQ(value.observerCount(), 1u);
    moved = ObserverHandle(); // assigning over a handle ends what it held
    value.setValue(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(value.observerCount(), 0u);
}

TEST(Observable, AHandleEndedDuringAChangeStopsItsObserverAtOnce)
{
    Observable<int> value{0};
    std::vector<std::string> calls;
    ObserverHandle second;
    ObserverHandle first = value.observe([&](int) {
        calls.push_back("first");
        second.reset();
    });
    second = value.observe([&](int) { calls.push_back("second"); });
    value.setValue(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    EXPECT_FALSE(second.isObserving());
}

TEST(Observable, AHandleMayOutliveItsObservable)
{
    ObserverHandle handle;
    {
        // The observable dies at the end of this block while the handle still refers to it, so the
        // handle has to learn of that without being reset.
        Observable<int> value{0};
        handle = value.observe([](int) {});
    }
    EXPECT_FALSE(handle.isObserving());
    handle.reset(); // touches nothing of the gone observable (the sanitizer build checks it)
}

} // namespace
} // namespace lockwren
