// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MediaDownloadWatchThread.h"

#include "engine/Substreams.h"
#include "engine/TaskCovers.h"
#include "model/MediaDownloadTask.h"

#include <algorithm>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The speed is bytes gained since the window began divided by the seconds since then; the window
// restarts every ten seconds, so the figure follows changes without jumping on every sample.
constexpr auto kSpeedWindow = 10000ms;
constexpr auto kSpeedSample = 500ms;
constexpr auto kMediaInfoRefresh = 5000ms;
// The media information is not read from the partial file before this many bytes are in.
constexpr int64_t kMediaInfoMinimumBytes = 524288;

} // namespace

CMediaDownloadWatchThread::CMediaDownloadWatchThread(CMediaDownloadTask& task,
                                                     CMediaDownloadObserver* observer,
                                                     const CommandWord& command,
                                                     CAppFolders folders)
    : m_task(task), m_observer(observer), m_command(command), m_folders(std::move(folders)),
      m_lastRefresh(Clock::now())
{
    // m_thread is the last member, so every other member is initialised before Loop runs on it.
    m_thread = std::thread([this] { Loop(); });
}

CMediaDownloadWatchThread::~CMediaDownloadWatchThread()
{
    Stop();
}

void CMediaDownloadWatchThread::Stop()
{
    {
        // Set under the lock so that Loop, waiting on the same lock and predicate, cannot miss it;
        // Stop may be called again from the destructor because a joined thread is no longer
        // joinable.
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void CMediaDownloadWatchThread::SampleSpeed()
{
    const Clock::time_point now = Clock::now();
    const int64_t completed = m_task.m_completedSize;
    // The first call, with a default time point, or a window ten seconds old restarts the window
    // at the current byte count.
    if (m_windowStart == Clock::time_point() || now - m_windowStart >= kSpeedWindow)
    {
        m_windowStart = now;
        m_windowStartBytes = completed;
    }
    if (now - m_lastSample < kSpeedSample)
    {
        return;
    }
    m_lastSample = now;
    // Example: a window started 4 s ago at 2,000,000 bytes with 6,000,000 now gives 1,000,000
    // bytes a second; right after a restart the span is zero and no speed is set.
    const double seconds = std::chrono::duration<double>(now - m_windowStart).count();
    if (seconds > 0)
    {
        // Clamped to zero when the completed size falls below the window's start, and to the
        // largest int32_t.
        const auto speed = static_cast<int32_t>(std::clamp<double>(
            static_cast<double>(completed - m_windowStartBytes) / seconds, 0.0, 2147483647.0));
        if (speed != m_task.m_speed)
        {
            m_task.SetSpeed(speed);
        }
    }
}

void CMediaDownloadWatchThread::RefreshMediaInfo()
{
    const Clock::time_point now = Clock::now();
    if (now - m_lastRefresh < kMediaInfoRefresh || m_task.m_completedSize < kMediaInfoMinimumBytes)
    {
        return;
    }
    m_lastRefresh = now;
    std::string partial;
    {
        // Only the path is copied under the streams lock; the update starts after the lock is
        // released.
        const std::lock_guard streams(m_task.m_streamsLock);
        const auto& list = m_task.m_intermediates.m_streams;
        if (!list.empty() && !list.front()->m_substreams.empty())
        {
            partial = list.front()->m_substreams.front()->m_cacheFile;
        }
    }
    if (!partial.empty())
    {
        StartMediaInfoUpdate(m_task, m_folders, kMediaInfoDuration, partial, m_observer);
    }
}

void CMediaDownloadWatchThread::Loop()
{
    for (;;)
    {
        // The loop also ends once the command word leaves run or the task is no longer active.
        if (m_command.load() != kCommandRun || m_task.m_mainState != kMainStateActive)
        {
            break;
        }
        auto interval = 250ms;
        if (m_task.m_progressLength > 0)
        {
            if (m_task.IsMarquee())
            {
                m_task.SetMarquee(false);
                m_task.SetMarqueePosition(100, 0);
                if (m_observer != nullptr)
                {
                    m_observer->OnColumnsChanged(m_task, kColumnMaskProgress);
                }
            }
        }
        else
        {
            if (m_task.IsMarquee())
            {
                // Without a length the bar moves 2 every 100 ms pass: 0, 2, … 100, then back to 0.
                const int64_t next = m_task.m_marqueePos + 2;
                m_task.SetMarqueePosition(100, next > 100 ? 0 : next);
                if (m_observer != nullptr)
                {
                    m_observer->OnColumnsChanged(m_task, kColumnMaskProgress);
                }
            }
            else
            {
                // The first pass without a length only turns the marquee on at 0, without telling
                // the observer.
                m_task.SetMarquee(true);
                m_task.SetMarqueePosition(100, 0);
            }
            interval = 100ms;
        }
        if (m_task.m_subState == kSubStateDownloading)
        {
            bool transferring = false;
            {
                const std::lock_guard streams(m_task.m_streamsLock);
                for (const auto& stream : m_task.m_intermediates.m_streams)
                {
                    for (const auto& substream : stream->m_substreams)
                    {
                        transferring =
                            transferring || substream->m_state.m_mainState == kMainStateActive;
                    }
                }
                // Totals are recounted under the streams lock, and only while some piece is
                // active.
                if (transferring)
                {
                    TaskTotals(m_task);
                }
            }
            if (transferring)
            {
                SampleSpeed();
                RefreshMediaInfo();
                if (m_observer != nullptr)
                {
                    m_observer->OnProgressTick(m_task);
                }
            }
        }
        else if (m_task.m_speed != 0)
        {
            m_task.SetSpeed(0);
        }
        std::unique_lock lock(m_lock);
        // True only when Stop was called; a timeout returns false and the loop runs again.
        if (m_wake.wait_for(lock, interval, [this] { return m_stopping; }))
        {
            break;
        }
    }
    // However the loop ends, the task is left with no marquee and zero speed.
    m_task.SetMarquee(false);
    m_task.SetSpeed(0);
}

} // namespace clipvane
