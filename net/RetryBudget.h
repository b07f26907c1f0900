// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace clipvane
{

// Spaces and bounds the retries of one download, shared by every loop that retries inside it:
// the connections of a file, the attempts of a file, its size probes and the pieces of a
// playlist. Failures are counted in rounds: the first failure opens a round and sets its pause,
// and failures that arrive while that pause runs join it, so sixteen connections that fail
// together are one round, not sixteen. Each round waits twice as long as the one before, up to a
// cap. Received bytes start the count over; after the last round without them, every loop is
// told to give up.
class CRetryBudget
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPauseCap{60000};

    CRetryBudget(std::chrono::milliseconds firstPause, std::chrono::milliseconds maxPause,
                 int32_t maxRounds);
    CRetryBudget(const CRetryBudget&) = delete;
    CRetryBudget& operator=(const CRetryBudget&) = delete;

    // Books a retry after a failure: answers when it may be made, or nothing when the rounds are
    // spent.
    std::optional<Clock::time_point> BookRetry();
    // Books a retry and waits for its time: 0 go on, 1 the command word ended the wait, -1 the
    // rounds are spent.
    int WaitBeforeRetry(const CommandWord* command);
    // Bytes arrived: the next failure opens the first round again.
    void NoteProgress();
    // The server asked for a pause (Retry-After): no retry is made before it is over, however
    // early the round would end, up to the longest pause of the budget.
    void AskedToWait(std::chrono::milliseconds wait);
    // Told, on the thread that waits, when a retry waits for a pause the server asked for (the
    // pause) and when that wait is over (zero).
    void SetServerWaitListener(std::function<void(std::chrono::milliseconds)> listener);

    int32_t Rounds() const;
    // Whether the last round has passed without bytes: the next retry would be refused.
    bool Spent() const;

private:
    const std::chrono::milliseconds m_firstPause;
    const std::chrono::milliseconds m_maxPause;
    const int32_t m_maxRounds;
    mutable std::mutex m_lock;
    int32_t m_rounds = 0; // since the last progress
    Clock::time_point m_roundEnds{};
    Clock::time_point m_serverWaitEnds{}; // the last pause the server asked for
    std::function<void(std::chrono::milliseconds)> m_serverWaitListener;
};

} // namespace clipvane
