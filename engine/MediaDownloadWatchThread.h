// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppFolders.h"
#include "base/CommandWord.h"
#include "model/MediaDownloadObserver.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace clipvane
{

class CMediaDownloadTask;

// Watches a running download: the moving bar while nothing has a length yet, the totals and
// the speed while bytes arrive, and a progress tick for the host about four times a second.
class CMediaDownloadWatchThread
{
public:
    CMediaDownloadWatchThread(CMediaDownloadTask& task, CMediaDownloadObserver* observer,
                              const CommandWord& command, CAppFolders folders);
    ~CMediaDownloadWatchThread();
    CMediaDownloadWatchThread(const CMediaDownloadWatchThread&) = delete;
    CMediaDownloadWatchThread& operator=(const CMediaDownloadWatchThread&) = delete;

    // Ends the loop and waits for the thread.
    void Stop();

private:
    void Loop();
    void SampleSpeed();
    // Every few seconds of downloading, the media information from the partial file.
    void RefreshMediaInfo();

    CMediaDownloadTask& m_task;
    CMediaDownloadObserver* m_observer;
    const CommandWord& m_command;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_windowStart;
    std::chrono::steady_clock::time_point m_lastSample;
    int64_t m_windowStartBytes = 0;
    CAppFolders m_folders;
    std::chrono::steady_clock::time_point m_lastRefresh;
    std::thread m_thread;
};

} // namespace clipvane
