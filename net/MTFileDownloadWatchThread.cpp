// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/MTFileDownloadWatchThread.h"

#include "net/DownloadRecords.h"
#include "net/MTFileDownload.h"

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;

constexpr auto kTick = 250ms;
constexpr auto kSpeedWindow = 2s;

} // namespace

CMTFileDownloadWatchThread::CMTFileDownloadWatchThread(CMTFileDownload& coordinator)
    : m_coordinator(coordinator)
{
}

CMTFileDownloadWatchThread::~CMTFileDownloadWatchThread()
{
    Stop();
}

void CMTFileDownloadWatchThread::Start()
{
    // A second Start while the thread is joinable does nothing, so only one sampler runs.
    if (!m_thread.Joinable())
    {
        m_thread = CSmallStackThread([this] { Run(); });
    }
}

void CMTFileDownloadWatchThread::Stop()
{
    {
        const std::lock_guard lock(m_lock);
        // Set under the lock so that Run's wait predicate cannot miss it between its check and its
        // wait.
        m_stopping = true;
    }
    m_stopEvent.notify_all();
    if (m_thread.Joinable())
    {
        m_thread.Join();
    }
}

void CMTFileDownloadWatchThread::Run()
{
    CDownloadSubstream& substream = m_coordinator.Substream();
    substream.m_speed = 0;
    std::unique_lock lock(m_lock);
    // Runs until Stop, until the substream leaves the active state, or until its transfer is
    // flagged complete.
    while (!m_stopping && substream.m_state.m_mainState == kMainStateActive &&
           (substream.m_state.m_stateFlags & kTransferComplete) == 0)
    {
        if (substream.m_state.m_subState == kTransferReceiving)
        {
            // The lock is dropped around the observer call so that Stop is not held up by it.
            lock.unlock();
            m_coordinator.RecomputeCompleted();
            substream.m_speed = MeasureSpeed(substream.m_completedSize);
            m_coordinator.NotifyObserver();
            lock.lock();
        }
        m_stopEvent.wait_for(lock, kTick, [this] { return m_stopping; });
    }
    substream.m_speed = 0;
}

int64_t CMTFileDownloadWatchThread::MeasureSpeed(int64_t completed)
{
    const Clock::time_point now = Clock::now();
    m_samples.emplace_back(now, completed);
    // At least two samples stay. With samples every 250 ms, one that is 2250 ms old is dropped and
    // one that is 2000 ms old is kept.
    while (m_samples.size() > 2 && now - m_samples.front().first > kSpeedWindow)
    {
        m_samples.pop_front();
    }
    const auto& [then, before] = m_samples.front();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - then);
    if (elapsed.count() <= 0 || completed <= before)
    {
        return 0; // no time yet, or a range started over
    }
    // For example, 1,000,000 bytes over 2000 ms gives 500,000 B/s. The first call has a single
    // sample and returns 0.
    return (completed - before) * 1000 / elapsed.count();
}

} // namespace clipvane
