// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace clipvane
{

class CMediaDownloadManager;

// The download manager's background thread: asks for the schedule check every second, totals
// the speed twice a second, and writes the list every ten seconds while something downloads and
// soon after a save is asked for, so that no save blocks the user-interface thread.
class CMediaDownloadsWatchThread
{
public:
    explicit CMediaDownloadsWatchThread(CMediaDownloadManager& manager);
    ~CMediaDownloadsWatchThread();
    CMediaDownloadsWatchThread(const CMediaDownloadsWatchThread&) = delete;
    CMediaDownloadsWatchThread& operator=(const CMediaDownloadsWatchThread&) = delete;

    // 0, or -1 when the thread could not be started.
    int Start();
    // Ends the loop and waits for the thread; a save asked for and not yet made is dropped (the
    // caller saves at close).
    void Stop();
    // A save soon, from the thread; several requests close together make one save. An urgent
    // one does not wait for the gap after the last save.
    void RequestSave(bool urgent = false);

    static constexpr std::chrono::milliseconds kPass{500};
    static constexpr std::chrono::milliseconds kScheduleInterval{1000};
    static constexpr std::chrono::milliseconds kSaveInterval{10000};
    // Saves asked for after finished downloads come at most this often.
    static constexpr std::chrono::milliseconds kMinSaveGap{1000};

private:
    void Loop();

    CMediaDownloadManager& m_manager;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_saveRequested = false;
    bool m_urgentSave = false;
    std::thread m_thread;
};

} // namespace clipvane
