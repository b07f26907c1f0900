#include "net/RetryBudget.h"

#include <algorithm>

namespace clipvane
{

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
    if (m_rounds >= m_maxRounds)
    {
        return std::nullopt;
    }
    // The pause doubles each round; the shift stops early, long before it could overflow.
    std::chrono::milliseconds pause = m_firstPause;
    for (int32_t round = 1; round < m_rounds + 1 && pause < m_maxPause; ++round)
    {
        pause *= 2;
    }
    ++m_rounds;
    m_roundEnds = now + std::min(pause, m_maxPause);
    return m_roundEnds;
}

int CRetryBudget::WaitBeforeRetry(const CommandWord* command)
{
    const std::optional<Clock::time_point> at = BookRetry();
    if (!at)
    {
        return -1;
    }
    const auto pause = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now());
    if (pause.count() > 0 && WaitCancellable(command, pause) != kCommandRun)
    {
        return 1;
    }
    return command != nullptr && command->load() != kCommandRun ? 1 : 0;
}

void CRetryBudget::NoteProgress()
{
    const std::lock_guard lock(m_lock);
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
