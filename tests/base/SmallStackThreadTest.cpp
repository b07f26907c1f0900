// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/SmallStackThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>

namespace clipvane
{
namespace
{

size_t OwnStackSize()
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0)
    {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

// The body runs on a stack of the asked size, the thread can change owners, and Join waits for
// the body to end.
TEST(SmallStackThreadTest, RunsTheBodyOnAStackOfTheAskedSize)
{
    std::atomic<size_t> stackSize{0};
    CSmallStackThread moved;
    {
        CSmallStackThread thread([&] { stackSize = OwnStackSize(); });
        EXPECT_TRUE(thread.Joinable());
        moved = std::move(thread); // a moved-from thread that stayed joinable would end the test
    }
    ASSERT_TRUE(moved.Joinable());
    moved.Join();
    EXPECT_FALSE(moved.Joinable());
    EXPECT_EQ(stackSize.load(), CSmallStackThread::kTransferStackSize);
}

} // namespace
} // namespace clipvane
