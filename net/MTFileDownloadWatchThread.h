// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/SmallStackThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace clipvane
{

class CMTFileDownload;

// The speed meter of a file download: every 250 ms while bytes arrive it totals the segments,
// sets the substream's speed and tells the observer.
class CMTFileDownloadWatchThread
{
public:
    explicit CMTFileDownloadWatchThread(CMTFileDownload& coordinator);
    ~CMTFileDownloadWatchThread();
    CMTFileDownloadWatchThread(const CMTFileDownloadWatchThread&) = delete;
    CMTFileDownloadWatchThread& operator=(const CMTFileDownloadWatchThread&) = delete;

    void Start();
    // Sets the stop event and joins the thread.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    int64_t MeasureSpeed(int64_t completed);

    CMTFileDownload& m_coordinator;
    std::mutex m_lock;
    std::condition_variable m_stopEvent;
    bool m_stopping = false;
    CSmallStackThread m_thread;
    // Recent (time, completed bytes) samples; the speed is taken over about two seconds.
    std::deque<std::pair<Clock::time_point, int64_t>> m_samples;
};

} // namespace clipvane
