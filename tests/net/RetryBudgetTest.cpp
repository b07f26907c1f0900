// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/RetryBudget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using Clock = CRetryBudget::Clock;

// Whether the booked retry lies `expected` after now, give or take a scheduling hiccup.
bool BookedAfter(const std::optional<Clock::time_point>& at, std::chrono::milliseconds expected)
{
    return at.has_value() && std::chrono::abs(*at - Clock::now() - expected) <= 20ms;
}

void WaitUntil(const std::optional<Clock::time_point>& at)
{
    if (at)
    {
        std::this_thread::sleep_until(*at);
    }
}

TEST(RetryBudgetTest, RoundsDoubleUpToTheCapAndThenAreSpent)
{
    CRetryBudget budget(40ms, 200ms, 5);
    // Expected pause of each round: doubling from the first, held at the cap.
    const std::chrono::milliseconds pauses[] = {40ms, 80ms, 160ms, 200ms, 200ms};
    for (const auto expected : pauses)
    {
        const auto at = budget.BookRetry();
        EXPECT_TRUE(BookedAfter(at, expected)) << expected.count() << " ms";
        // Failures while the round's pause runs are that round, at the same moment.
        EXPECT_EQ(budget.BookRetry(), at);
        EXPECT_FALSE(budget.Spent());
        WaitUntil(at);
    }
    EXPECT_EQ(budget.Rounds(), 5);
    EXPECT_TRUE(budget.Spent());
    EXPECT_FALSE(budget.BookRetry().has_value());
    CommandWord run{kCommandRun};
    EXPECT_EQ(budget.WaitBeforeRetry(&run), -1);
}

TEST(RetryBudgetTest, ReceivedBytesStartTheRoundsOver)
{
    CRetryBudget budget(30ms, 1000ms, 2);
    WaitUntil(budget.BookRetry());
    WaitUntil(budget.BookRetry());
    EXPECT_TRUE(budget.Spent());
    budget.NoteProgress();
    EXPECT_FALSE(budget.Spent());
    EXPECT_TRUE(BookedAfter(budget.BookRetry(), 30ms)) << "the first pause again";
}

// A pause the server asks for is kept however early the round would end, up to the cap, and
// the waiting retry is told that it waits for the server.
TEST(RetryBudgetTest, APauseTheServerAsksForIsKeptUpToTheCap)
{
    CRetryBudget budget(10ms, 200ms, 4);
    budget.AskedToWait(120ms);
    EXPECT_TRUE(BookedAfter(budget.BookRetry(), 120ms));
    WaitUntil(budget.BookRetry());
    budget.AskedToWait(std::chrono::minutes(5));
    EXPECT_TRUE(BookedAfter(budget.BookRetry(), 200ms)) << "never past the longest pause";

    CRetryBudget told(10ms, 1000ms, 4);
    std::vector<std::chrono::milliseconds> heard;
    told.SetServerWaitListener([&](std::chrono::milliseconds pause) { heard.push_back(pause); });
    told.AskedToWait(60ms);
    ASSERT_EQ(told.WaitBeforeRetry(nullptr), 0);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_GE(heard[0], 50ms);
    EXPECT_EQ(heard[1], 0ms) << "and when the wait is over";
}

TEST(RetryBudgetTest, AWaitEndsWithTheCommandWord)
{
    CRetryBudget budget(10s, 10s, 3);
    CommandWord stop{kCommandStop};
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(budget.WaitBeforeRetry(&stop), 1);
    EXPECT_LT(Clock::now() - started, 1s);
}

} // namespace
} // namespace clipvane
