// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/CommandWord.h"

#include <algorithm>
#include <thread>

namespace clipvane
{

int32_t WaitCancellable(const CommandWord* command, std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;)
    {
        // The word is read before the deadline test, so a stop already set is returned even for a
        // zero duration.
        if (command != nullptr)
        {
            const int32_t value = command->load();
            if (value != kCommandRun)
            {
                return value;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
        {
            return kCommandRun;
        }
        // Sleeps at most 100 ms per turn and never past the deadline. steady_clock is unaffected
        // by changes to the wall clock.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, kCommandPollStep));
    }
}

} // namespace clipvane
