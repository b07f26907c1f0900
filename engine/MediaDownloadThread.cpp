#include "engine/MediaDownloadThread.h"

#include <system_error>

namespace clipvane
{

CMediaDownloadThread_ST::CMediaDownloadThread_ST(CMediaDownloadTask& task, CDownloadContext context)
    : m_task(task), m_context(std::move(context))
{
}

CMediaDownloadThread_ST::~CMediaDownloadThread_ST()
{
    Wait();
}

int CMediaDownloadThread_ST::Start()
{
    m_ended = false;
    try
    {
        m_thread = std::thread(
            [this]
            {
                {
                    CMediaDownloadPipeline pipeline(m_task, m_context, m_command);
                    pipeline.Run();
                }
                m_ended = true;
                if (m_context.m_observer != nullptr)
                {
                    m_context.m_observer->OnThreadEnded(m_task);
                }
            });
    }
    catch (const std::system_error&)
    {
        m_ended = true;
        return -1;
    }
    return 0;
}

void CMediaDownloadThread_ST::Wait()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
    {
        m_thread.join();
    }
}

CMediaSubstreamDownloadThread::CMediaSubstreamDownloadThread(CMediaDownloadPipeline& pipeline,
                                                             CDownloadStream& stream,
                                                             CDownloadSubstream& substream,
                                                             int32_t connections,
                                                             std::function<void()> onEnded)
    : m_substream(substream)
{
    ++m_substream.m_workerCount;
    m_thread = std::thread(
        [this, &pipeline, &stream, connections, onEnded = std::move(onEnded)]
        {
            pipeline.DownloadOneSubstream(stream, m_substream, connections);
            m_ended = true;
            onEnded();
        });
}

CMediaSubstreamDownloadThread::~CMediaSubstreamDownloadThread()
{
    Wait();
}

void CMediaSubstreamDownloadThread::Wait()
{
    if (m_thread.joinable())
    {
        m_thread.join();
        --m_substream.m_workerCount;
    }
}

} // namespace clipvane
