#include "platform/runtime/observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lockwren {
namespace {

TEST(Observable, NotifiesOnlyWhenTheValueChanges)
{
    Observable<std::string> value{"DIRECT"};
    std::vector<std::string> seen;
    value.addObserver([&](const std::string& v) { seen.push_back(v); });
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
    Observable<int>::ObserverId second = 0;
    const auto first = value.addObserver([&](int v) {
        calls.push_back("first " + std::to_string(v));
        value.removeObserver(second); // removed before its turn: not called for this change
        value.addObserver([&](int w) { calls.push_back("late " + std::to_string(w)); });
    });
    second = value.addObserver([&](int v) { calls.push_back("second " + std::to_string(v)); });
    value.setValue(1);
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

} // namespace
} // namespace lockwren
