#pragma once

#include "base/CommandWord.h"
#include "engine/MediaDownloadThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace clipvane
{

// The threads of one task: its download thread with its command word, the cover thread and
// the media-information thread, each with its own stop word. Everything started is joined.
class CTaskThreads
{
public:
    CTaskThreads() = default;
    ~CTaskThreads();
    CTaskThreads(const CTaskThreads&) = delete;
    CTaskThreads& operator=(const CTaskThreads&) = delete;

    std::unique_ptr<CMediaDownloadThread_ST> m_download;

    CommandWord m_coverStop{kCommandRun};
    std::thread m_cover;
    CommandWord m_helperStop{kCommandRun};
    std::thread m_helper;
    std::atomic<bool> m_helperBusy{false};

    std::mutex m_lock; // guards the thread objects; never held while waiting for a thread

    // Tells every thread to end and waits for them.
    void StopAll(int32_t command);
    // Waits for one of the threads above to end.
    void Join(std::thread CTaskThreads::*thread);
    // Waits for the download thread to end and lets it go.
    void JoinDownload();
    bool DownloadRunning();
    // Tells the download thread to end and waits for it; the helper threads go on.
    void StopDownload(int32_t command);
};

} // namespace clipvane
