// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/RetryBudget.h"

#include <algorithm>

namespace clipvane
{

// The clamps keep the doubling loop finite: a first pause of at least 1 ms, a longest pause no
// shorter than the first, and at least one round.
CRetryBudget::CRetryBudget(std::chrono::milliseconds firstPause, std::chrono::milliseconds maxPause,
                           int32_t maxRounds)
    : m_firstPause(std::max(firstPause, std::chrono::milliseconds(1))),
      m_maxPause(std::max(maxPause, m_firstPause)), m_maxRounds(std::max(1, maxRounds))
{
}

std::optional<CRetryBudget::Clock::time_point> CRetryBudget::BookRetry()
{
    const std::lock_guard lock(m_lock);
    const Clock::time_point now = Clock::now();
    if (m_rounds > 0 && now < m_roundEnds)
    {
        return m_roundEnds; // a failure of the round under way
    }
    // Rounds are refused only once the last one has run out; failures during it were answered
    // above.
    if (m_rounds >= m_maxRounds)
    {
        return std::nullopt;
    }
    // The pause doubles each round; the shift stops early, long before it could overflow.
    std::chrono::milliseconds pause = m_firstPause;
    // Round n waits the first pause times 2^(n-1), capped: first 1000 ms and cap 8000 ms give
    // 1000, 2000, 4000, 8000, 8000 ms.
    for (int32_t round = 1; round < m_rounds + 1 && pause < m_maxPause; ++round)
    {
        pause *= 2;
    }
    ++m_rounds;
    // A server wait still running pushes the round's end past it.
    m_roundEnds = std::max(now + std::min(pause, m_maxPause), m_serverWaitEnds);
    return m_roundEnds;
}

void CRetryBudget::AskedToWait(std::chrono::milliseconds wait)
{
    const std::lock_guard lock(m_lock);
    // A negative wait counts as zero and a long one is cut to the longest pause.
    const Clock::time_point until = Clock::now() + std::clamp(wait, {}, m_maxPause);
    m_serverWaitEnds = std::max(m_serverWaitEnds, until);
    if (m_rounds > 0 && Clock::now() < m_roundEnds)
    {
        m_roundEnds = std::max(m_roundEnds, m_serverWaitEnds);
    }
}

void CRetryBudget::SetServerWaitListener(std::function<void(std::chrono::milliseconds)> listener)
{
    const std::lock_guard lock(m_lock);
    m_serverWaitListener = std::move(listener);
}

int CRetryBudget::WaitBeforeRetry(const CommandWord* command)
{
    const std::optional<Clock::time_point> at = BookRetry();
    if (!at)
    {
        return -1;
    }
    // Rounded up so a fraction of a millisecond still waits.
    const auto pause = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now());
    std::function<void(std::chrono::milliseconds)> listener;
    {
        const std::lock_guard lock(m_lock);
        // The listener is told only when the server's wait, not the round's own pause, sets the
        // time; it is copied under the lock and called outside it.
        if (*at <= m_serverWaitEnds)
        {
            listener = m_serverWaitListener;
        }
    }
    if (listener && pause.count() > 0)
    {
        listener(pause);
    }
    const bool stopped = pause.count() > 0 && WaitCancellable(command, pause) != kCommandRun;
    if (listener && pause.count() > 0)
    {
        listener(std::chrono::milliseconds(0));
    }
    if (stopped)
    {
        return 1;
    }
    // Even with no wait, a command word that has left the run state ends the retry.
    return command != nullptr && command->load() != kCommandRun ? 1 : 0;
}

void CRetryBudget::NoteProgress()
{
    const std::lock_guard lock(m_lock);
    // m_roundEnds is kept, but with zero rounds BookRetry ignores it and opens a fresh round at
    // once.
    m_rounds = 0;
}

bool CRetryBudget::Spent() const
{
    const std::lock_guard lock(m_lock);
    return m_rounds >= m_maxRounds && Clock::now() >= m_roundEnds;
}

int32_t CRetryBudget::Rounds() const
{
    const std::lock_guard lock(m_lock);
    return m_rounds;
}

} // namespace clipvane
