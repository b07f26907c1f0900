// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <thread>

namespace clipvane
{

class CUpdateCheckJob;

// Runs an update check's fetch on a worker thread, so the window never waits for the network,
// and hands the end back to the window's thread as a queued call. Destroying it cancels a
// fetch still running and waits for its thread.
class CUpdateFetch
{
public:
    CUpdateFetch() = default;
    CUpdateFetch(const CUpdateFetch&) = delete;
    CUpdateFetch& operator=(const CUpdateFetch&) = delete;
    ~CUpdateFetch();

    // `ended` runs on `receiver`'s thread once the job is evaluated (not at all when the
    // receiver is gone by then).
    void Start(std::shared_ptr<CUpdateCheckJob> job, QObject* receiver,
               std::function<void()> ended);
    bool IsStarted() const { return m_thread.joinable(); }
    // Waits for the thread (at once after `ended` has run).
    void Join();

private:
    std::shared_ptr<CUpdateCheckJob> m_job;
    std::thread m_thread;
};

} // namespace clipvane
