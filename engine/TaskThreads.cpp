// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TaskThreads.h"

#include "engine/TaskCovers.h"

#include "engine/Substreams.h"

namespace clipvane
{

// Defined here, where CTaskThreads is a complete type.
void CTaskThreadsDeleter::operator()(CTaskThreads* threads) const
{
    delete threads;
}

// Interrupts and joins every thread, so none outlives its holder.
CTaskThreads::~CTaskThreads()
{
    StopAll(kCommandInterrupt);
}

void CTaskThreads::JoinDownload()
{
    // Take empties the slot under the lock; the reset, and its wait, run outside it.
    Take(m_download).reset(); // its destructor waits for it
}

// An empty slot returns at once. Because Take empties the slot, a new cover thread can be placed
// while this one is still waited for.
void CTaskThreads::JoinCover()
{
    if (const auto cover = Take(m_cover))
    {
        cover->WaitDone(); // to its end: destroying it would stop it
    }
}

void CTaskThreads::JoinMediaInfo()
{
    if (const auto mediaInfo = Take(m_mediaInfo))
    {
        mediaInfo->WaitDone();
    }
}

// The observer is read atomically because the start functions may replace it from another thread.
// Nothing is reported without an observer or a task, and other helper kinds are ignored.
void CTaskThreads::OnHelperEnded(CMDHelperThread& helper)
{
    CMediaDownloadObserver* observer = m_observer.load();
    CMediaDownloadTask* task = helper.Task();
    if (observer == nullptr || task == nullptr)
    {
        return;
    }
    if (helper.Kind() == HelperKind::Cover)
    {
        observer->OnCoverReady(*task);
    }
    else if (helper.Kind() == HelperKind::MediaInfo)
    {
        observer->OnMediaInfoUpdated(*task);
    }
}

bool CTaskThreads::DownloadRunning()
{
    const std::lock_guard lock(m_lock);
    return m_download && !m_download->HasEnded();
}

bool CTaskThreads::HelpersRunning()
{
    const std::lock_guard lock(m_lock);
    return (m_cover && !m_cover->IsDone()) || (m_mediaInfo && !m_mediaInfo->IsDone());
}

// The command goes only to a download that has not ended, under the lock. The join follows outside
// it.
void CTaskThreads::StopDownload(int32_t command)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_download && !m_download->HasEnded())
        {
            m_download->SetCommand(command);
        }
    }
    JoinDownload();
}

void CTaskThreads::StopAll(int32_t command)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_download && !m_download->HasEnded())
        {
            m_download->SetCommand(command);
        }
    }
    {
        const std::lock_guard lock(m_lock);
        // Helpers are asked to stop through RequestStop rather than the command word; either slot
        // may be empty.
        for (CMDHelperThread* helper : {static_cast<CMDHelperThread*>(m_cover.get()),
                                        static_cast<CMDHelperThread*>(m_mediaInfo.get())})
        {
            if (helper != nullptr)
            {
                helper->RequestStop();
            }
        }
    }
    // Joins download, then cover, then media information, each waiting outside the lock.
    JoinDownload();
    JoinCover();
    JoinMediaInfo();
}

// Returns 1 when a download runs, -1 when the new thread fails to start, and 0 otherwise. The
// scheduled flag is cleared before the start.
int CMediaDownloadTask::StartThread(const CDownloadContext& context)
{
    if (!m_threads)
    {
        m_threads.reset(new CTaskThreads());
    }
    CTaskThreads& threads = *m_threads;
    if (threads.DownloadRunning())
    {
        return 1;
    }
    threads.JoinDownload(); // one that has ended
    {
        const std::lock_guard record(m_recordLock);
        m_options.m_flags &= ~kOptionScheduled;
    }
    const std::lock_guard lock(threads.m_lock);
    threads.m_observer = context.m_observer;
    threads.m_download = std::make_unique<CMediaDownloadThread_ST>(*this, context);
    if (threads.m_download->Start() != 0)
    {
        threads.m_download.reset();
        return -1;
    }
    return 0;
}

// Worker counts are zeroed because DownloadSubstreams only gives a piece a worker when its count
// is 0.
int CMediaDownloadTask::Start(const CDownloadContext& context)
{
    if (IsThreadRunning())
    {
        return 1;
    }
    ResetDisplay();
    {
        const std::lock_guard lock(m_streamsLock);
        for (const auto& stream : m_intermediates.m_streams)
        {
            for (const auto& substream : stream->m_substreams)
            {
                substream->m_workerCount = 0;
            }
        }
    }
    return StartThread(context);
}

// Helper threads start first and their results are ignored; only the download's result is
// returned, or 0 when no download was asked for.
int CMediaDownloadTask::StartWith(const CDownloadContext& context, int what)
{
    if ((what & kStartCover) != 0)
    {
        StartCoverDownload(*this, context);
    }
    if ((what & kStartMediaInfo) != 0)
    {
        StartMediaInfoUpdate(*this, context.m_folders, kMediaInfoFull, {}, context.m_observer);
    }
    return (what & kStartDownload) != 0 ? Start(context) : 0;
}

bool CMediaDownloadTask::IsThreadRunning() const
{
    return m_threads && m_threads->DownloadRunning();
}

void CMediaDownloadTask::JoinThread()
{
    if (m_threads)
    {
        m_threads->JoinDownload();
    }
}

// A queued task has no thread; it is only marked paused and finished.
void CMediaDownloadTask::Stop()
{
    if (m_mainState == kMainStateQueued)
    {
        m_result = kResultPaused;
        m_mainState = kMainStateFinished;
        return;
    }
    if (IsThreadRunning())
    {
        m_threads->StopDownload(kCommandStop);
    }
}

// Unlike Stop, this also stops the helper threads and marks a queued task as interrupted.
void CMediaDownloadTask::Interrupt()
{
    if (m_mainState == kMainStateQueued)
    {
        m_result = kResultPaused;
        m_error = kErrorInterrupted;
        m_mainState = kMainStateFinished;
        return;
    }
    if (m_threads)
    {
        m_threads->StopAll(kCommandInterrupt);
    }
}

// The states are read before any thread is stopped.
void CMediaDownloadTask::Cancel()
{
    const bool queued = m_mainState == kMainStateQueued;
    const bool paused = m_mainState == kMainStateFinished && m_result == kResultPaused;
    // A failed download keeps its bytes for another try; forgetting it drops them.
    const bool failed = m_mainState == kMainStateFinished && m_result == kResultFailed;
    // With a running download, this returns right after the stop, so work files and state are not
    // touched here.
    if (IsThreadRunning())
    {
        m_threads->StopAll(kCommandCancel);
        return;
    }
    if (m_threads)
    {
        m_threads->StopAll(kCommandCancel);
    }
    // Paused or failed tasks lose their work files, progress and intermediates, which are replaced
    // by an empty set.
    if (paused || failed)
    {
        DeleteWorkFiles();
        SetCompletedSize(0);
        SetCompletedDuration(0);
        SetProgress(0, 0, kProgressNone);
        const std::lock_guard lock(m_streamsLock);
        m_intermediates = CTaskIntermediates();
    }
    // Only queued, paused or failed tasks become canceled; a completed task keeps its result.
    if (queued || paused || failed)
    {
        m_result = kResultCanceled;
        m_mainState = kMainStateFinished;
    }
}

} // namespace clipvane
