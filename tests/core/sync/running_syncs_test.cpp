/*
 * Checks that a closing waits until no synchronisation is running, and that none can begin while a
 * closing is held. Both go by lifetime: dropping the last copy of a ticket ends its run, and
 * dropping the last closing lets new tickets out. The closings run as detached coroutines so that
 * the test can go on while they wait.
 */
#include "core/sync/running_syncs.h"

#include "platform/runtime/fire_and_forget.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lockwren {
namespace {

// The coroutine's own copy of the shared pointer keeps the result slot alive while it is
// suspended. syncs is a plain pointer and must outlive the wait.
QCoro::Task<void> closeInto(RunningSyncs* syncs, std::shared_ptr<std::optional<RunningSyncs::Closing>> out)
{
    auto closing = co_await syncs->closeAndWait();
    out->emplace(std::move(closing));
}

std::shared_ptr<std::optional<RunningSyncs::Closing>> startClosing(RunningSyncs& syncs)
{
    auto out = std::make_shared<std::optional<RunningSyncs::Closing>>();
    fireAndForget(closeInto(&syncs, out));
    return out;
}

TEST(RunningSyncsTest, AClosingWaitsForTheLastCopyOfEveryTicketAndRefusesNewOnesUntilReleased)
{
    RunningSyncs syncs;
    auto first = syncs.tryBegin();
    auto second = syncs.tryBegin();
    ASSERT_TRUE(first && second);
    RunningSyncs::Ticket copy = *first; // a part of the first synchronisation
    EXPECT_EQ(syncs.running(), 2u);

    const auto closing = startClosing(syncs);
    EXPECT_TRUE(syncs.isClosing());
    EXPECT_FALSE(syncs.tryBegin());
    first.reset();
    second.reset();
    // The condition never holds, so the loop runs to its limit and a closing that ended too early
    // would show.
    testing::processEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(closing->has_value()); // the copy still runs
    copy = RunningSyncs::Ticket();
    ASSERT_TRUE(testing::processEventsUntil([&] { return closing->has_value(); }));
    EXPECT_EQ(syncs.running(), 0u);
    EXPECT_FALSE(syncs.tryBegin());

    closing->reset();
    EXPECT_FALSE(syncs.isClosing());
    EXPECT_TRUE(syncs.tryBegin());
}

TEST(RunningSyncsTest, TwoClosingsBothEndAndTicketsComeBackOnlyAfterBoth)
{
    RunningSyncs syncs;
    auto running = syncs.tryBegin();
    const auto a = startClosing(syncs);
    const auto b = startClosing(syncs);
    running.reset();
    ASSERT_TRUE(testing::processEventsUntil([&] { return a->has_value() && b->has_value(); }));
    a->reset();
    // One closing is still held; a plain flag cleared by the first release would fail here.
    EXPECT_FALSE(syncs.tryBegin());
    b->reset();
    EXPECT_TRUE(syncs.tryBegin());

    // Nothing running: the closing is there at once.
    const auto at0 = startClosing(syncs);
    // No events are processed in between, so closeAndWait() must finish without suspending.
    EXPECT_TRUE(at0->has_value());
}

} // namespace
} // namespace lockwren
