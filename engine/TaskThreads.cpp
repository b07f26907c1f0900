#include "engine/TaskThreads.h"

#include "engine/Substreams.h"

namespace clipvane
{

void CTaskThreadsDeleter::operator()(CTaskThreads* threads) const
{
    delete threads;
}

CTaskThreads::~CTaskThreads()
{
    StopAll(kCommandInterrupt);
}

void CTaskThreads::Join(std::thread CTaskThreads::*member)
{
    std::thread thread;
    {
        const std::lock_guard lock(m_lock);
        if ((this->*member).joinable() && (this->*member).get_id() == std::this_thread::get_id())
        {
            return; // a thread never waits for itself
        }
        thread = std::move(this->*member);
    }
    if (thread.joinable())
    {
        thread.join();
    }
}

void CTaskThreads::JoinDownload()
{
    std::unique_ptr<CMediaDownloadThread_ST> download;
    {
        const std::lock_guard lock(m_lock);
        download = std::move(m_download);
    }
    if (download)
    {
        download->Wait();
    }
}

bool CTaskThreads::DownloadRunning()
{
    const std::lock_guard lock(m_lock);
    return m_download && !m_download->HasEnded();
}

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
    m_coverStop = kCommandCancel;
    m_helperStop = kCommandCancel;
    JoinDownload();
    Join(&CTaskThreads::m_cover);
    Join(&CTaskThreads::m_helper);
}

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
    m_options.m_flags &= ~kOptionScheduled;
    const std::lock_guard lock(threads.m_lock);
    threads.m_coverStop = kCommandRun;
    threads.m_download = std::make_unique<CMediaDownloadThread_ST>(*this, context);
    if (threads.m_download->Start() != 0)
    {
        threads.m_download.reset();
        return -1;
    }
    return 0;
}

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

void CMediaDownloadTask::Cancel()
{
    const bool queued = m_mainState == kMainStateQueued;
    const bool paused = m_mainState == kMainStateFinished && m_result == kResultPaused;
    if (IsThreadRunning())
    {
        m_threads->StopAll(kCommandCancel);
        return;
    }
    if (m_threads)
    {
        m_threads->StopAll(kCommandCancel);
    }
    if (paused)
    {
        DeleteIntermediateFiles();
        DeleteDestinationFile();
        SetCompletedSize(0);
        SetCompletedDuration(0);
        SetProgress(0, 0, kProgressNone);
        const std::lock_guard lock(m_streamsLock);
        m_intermediates = CTaskIntermediates();
    }
    if (queued || paused)
    {
        m_result = kResultCanceled;
        m_mainState = kMainStateFinished;
    }
}

} // namespace clipvane
