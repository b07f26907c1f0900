// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/HelperThreads.h"
#include "engine/MediaDownloadThread.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace clipvane
{

// The threads of one task: its download thread, its cover thread and its media-information
// thread. The host's observer hears when a helper has ended. Everything started is waited for,
// and the lock is never held while waiting for a thread.
class CTaskThreads : public CHelperThreadOwner
{
public:
    CTaskThreads() = default;
    ~CTaskThreads() override;
    CTaskThreads(const CTaskThreads&) = delete;
    CTaskThreads& operator=(const CTaskThreads&) = delete;

    std::unique_ptr<CMediaDownloadThread_ST> m_download;
    std::unique_ptr<CThumbnailDownloadThread> m_cover;
    std::unique_ptr<CMediaInfoUpdateThread> m_mediaInfo;
    std::atomic<CMediaDownloadObserver*> m_observer{nullptr};
    std::mutex m_lock;

    // Tells every thread to end and waits for them.
    void StopAll(int32_t command);
    // Waits for the download thread to end and lets it go.
    void JoinDownload();
    bool DownloadRunning();
    // Whether the cover or the media-information thread still works.
    bool HelpersRunning();
    // Tells the download thread to end and waits for it; the helper threads go on.
    void StopDownload(int32_t command);
    void JoinCover();
    void JoinMediaInfo();

    void OnHelperEnded(CMDHelperThread& helper) override;

private:
    // Takes a thread object out under the lock, so that it is waited for outside it.
    template <typename T> std::unique_ptr<T> Take(std::unique_ptr<T>& slot)
    {
        const std::lock_guard lock(m_lock);
        return std::move(slot);
    }
};

} // namespace clipvane
