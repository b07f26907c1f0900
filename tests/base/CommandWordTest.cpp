// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/CommandWord.h"
#include "base/UniqueName.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;

TEST(CommandWordTest, WaitEndsWhenTheTimePassesOrTheWordIsSet)
{
    // With the word left at kCommandRun, the wait lasts the full 150 ms and answers the word
    // unchanged. A null pointer just waits and answers kCommandRun.
    CommandWord command{kCommandRun};
    EXPECT_EQ(WaitCancellable(&command, 150ms), kCommandRun);
    EXPECT_EQ(WaitCancellable(nullptr, 10ms), kCommandRun);

    // The word is already set, so the wait must return at once; otherwise the hour-long timeout
    // would stall the test.
    command = kCommandInterrupt;
    EXPECT_EQ(WaitCancellable(&command, 1h), kCommandInterrupt);

    command = kCommandRun;
    const auto started = std::chrono::steady_clock::now();
    std::thread stopper(
        [&]
        {
            std::this_thread::sleep_for(50ms);
            command = kCommandCancel;
        });
    EXPECT_EQ(WaitCancellable(&command, 60s), kCommandCancel);
    stopper.join();
    // The other thread sets the word after about 50 ms. Ending well inside 10 s, far below the 60
    // s timeout, shows the wait noticed the change.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the wait did not end early";
}

TEST(UniqueNameTest, GuidNamesAreHexAndDistinct)
{
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string name = MakeGuidName();
        ASSERT_EQ(name.size(), 32u);
        // Each name must be 32 lowercase hex digits, and the set size below shows that all 1000
        // differ.
        ASSERT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 1000u);
}

} // namespace
} // namespace clipvane
