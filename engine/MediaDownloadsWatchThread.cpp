// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MediaDownloadsWatchThread.h"

#include "engine/MediaDownloadManager.h"

#include <algorithm>
#include <pthread.h>
#include <system_error>
#include <utility>

namespace clipvane
{

CMediaDownloadsWatchThread::CMediaDownloadsWatchThread(CMediaDownloadManager& manager)
    : m_manager(manager)
{
}

CMediaDownloadsWatchThread::~CMediaDownloadsWatchThread()
{
    Stop();
}

int CMediaDownloadsWatchThread::Start()
{
    // An already running thread is kept; Start does not make a second one.
    if (m_thread.joinable())
    {
        return 0;
    }
    m_stop = false;
    try
    {
        m_thread = std::thread([this] { Loop(); });
        // The name has 15 characters, within the 16 bytes Linux allows with the terminator; a
        // failure to set it is ignored.
        pthread_setname_np(m_thread.native_handle(), "downloads-watch");
    }
    catch (const std::system_error&)
    {
        return -1;
    }
    return 0;
}

void CMediaDownloadsWatchThread::Stop()
{
    {
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void CMediaDownloadsWatchThread::RequestSave(bool urgent)
{
    {
        const std::lock_guard lock(m_lock);
        m_saveRequested = true;
        m_urgentSave = m_urgentSave || urgent;
    }
    m_wake.notify_all();
}

void CMediaDownloadsWatchThread::Loop()
{
    using Clock = std::chrono::steady_clock;
    m_manager.StoreTotalSpeed(0);
    // Both times are set back so that the first pass posts a schedule check and a requested save
    // need not wait for the gap.
    auto lastScheduleCheck = Clock::now() - kScheduleInterval;
    auto lastSave = Clock::now() - kMinSaveGap;
    bool savePending = false;
    bool urgent = false;
    std::unique_lock lock(m_lock);
    while (!m_stop)
    {
        // Requests are moved into local flags under the lock, which is then released so
        // RequestSave is not held up by a save.
        savePending = std::exchange(m_saveRequested, false) || savePending;
        urgent = std::exchange(m_urgentSave, false) || urgent;
        lock.unlock();
        const auto now = Clock::now();
        if (now - lastScheduleCheck >= kScheduleInterval)
        {
            lastScheduleCheck = now;
            m_manager.PostScheduleCheck();
        }
        const int downloading = m_manager.UpdateSpeed();
        const bool periodic = downloading > 0 && now - lastSave >= kSaveInterval;
        // Example: a request 300 ms after the last save waits another 700 ms, unless it is urgent.
        if (periodic || (savePending && (urgent || now - lastSave >= kMinSaveGap)))
        {
            m_manager.SaveListNow();
            lastSave = Clock::now();
            savePending = false;
            urgent = false;
        }
        std::chrono::milliseconds wait = kPass;
        if (savePending)
        {
            const auto gapLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                kMinSaveGap - (Clock::now() - lastSave));
            // The wait shrinks to the rest of the gap, kept between 1 ms and kPass.
            wait = std::clamp(gapLeft, std::chrono::milliseconds(1), wait);
        }
        lock.lock();
        // A repeated request while one is pending does not wake the loop, since the shortened wait
        // already covers it.
        m_wake.wait_for(lock, wait,
                        [&]
                        { return m_stop || m_urgentSave || (m_saveRequested && !savePending); });
    }
    lock.unlock();
    m_manager.StoreTotalSpeed(0);
}

} // namespace clipvane
