// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace clipvane
{

// Runs work on the host's main thread, the one that owns the download manager.
class CDispatcher
{
public:
    virtual ~CDispatcher() = default;
    virtual void Post(std::function<void()> work) = 0;
};

// A dispatcher with a loop of its own, for hosts without a window system: the main thread
// calls RunFor or RunUntil and the posted work runs there, in posting order.
class CLoopDispatcher : public CDispatcher
{
public:
    void Post(std::function<void()> work) override;
    // Runs posted work until `done` answers true (checked after each piece of work and at least
    // every 50 ms) or the time runs out; answers `done()`.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Runs what is posted for a while.
    void RunFor(std::chrono::milliseconds duration);
    // Runs everything posted so far, and what that posts, until nothing is left.
    void RunQueued();

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_queue;
};

} // namespace clipvane
