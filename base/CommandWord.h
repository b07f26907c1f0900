// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace clipvane
{

// The per-task stop signal that every long-running call polls.
using CommandWord = std::atomic<int32_t>;

enum : int32_t
{
    kCommandRun = 0,
    kCommandStop = 1,
    kCommandCancel = 2,
    kCommandInterrupt = 3,
};

// The step in which waits look at the command word.
inline constexpr std::chrono::milliseconds kCommandPollStep{100};

// Sleeps for `duration` in steps of 100 ms. Returns 0 when the time has passed, or the non-zero
// value of the command word that ended the wait early. A null command word just sleeps.
int32_t WaitCancellable(const CommandWord* command, std::chrono::milliseconds duration);

} // namespace clipvane
