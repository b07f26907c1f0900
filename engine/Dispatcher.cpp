// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dispatcher.h"

namespace clipvane
{

void CLoopDispatcher::Post(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(work));
    }
    m_posted.notify_one();
}

bool CLoopDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        if (done())
        {
            return true;
        }
        std::function<void()> work;
        {
            std::unique_lock lock(m_lock);
            const auto wake = std::min(deadline, std::chrono::steady_clock::now() +
                                                     std::chrono::milliseconds(50));
            m_posted.wait_until(lock, wake, [&] { return !m_queue.empty(); });
            if (!m_queue.empty())
            {
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (work)
        {
            work();
        }
        else if (std::chrono::steady_clock::now() >= deadline)
        {
            return done();
        }
    }
}

void CLoopDispatcher::RunFor(std::chrono::milliseconds duration)
{
    RunUntil([] { return false; }, duration);
}

void CLoopDispatcher::RunQueued()
{
    for (;;)
    {
        std::function<void()> work;
        {
            const std::lock_guard lock(m_lock);
            if (m_queue.empty())
            {
                return;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

} // namespace clipvane
