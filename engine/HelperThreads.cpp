// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/HelperThreads.h"

#include "app/AppSettings.h"
#include "engine/TaskCovers.h"
#include "net/DataStream.h"
#include "net/HttpRequest.h"
#include "net/UserAgents.h"

#include <system_error>

namespace clipvane
{

CMDHelperThread::CMDHelperThread(CHelperThreadOwner* owner) : m_owner(owner)
{
}

int CMDHelperThread::Start()
{
    // Reset before the thread exists, so IsDone reads false for the whole run of a restarted
    // helper.
    m_done = false;
    try
    {
        // The std::thread constructor throws std::system_error when no thread can be made, which
        // the catch below turns into -1.
        m_thread = std::thread(
            [this]
            {
                if (m_owner != nullptr)
                {
                    m_owner->OnHelperStarted(*this);
                }
                Work();
                // m_done is set before OnHelperEnded, so an owner told of the end already sees
                // IsDone true.
                m_done = true;
                if (m_owner != nullptr)
                {
                    m_owner->OnHelperEnded(*this);
                }
            });
    }
    catch (const std::system_error&)
    {
        // No thread ran, so the helper counts as done and WaitDone finds nothing joinable.
        m_done = true;
        return -1;
    }
    return 0;
}

void CMDHelperThread::WaitDone()
{
    // joinable() makes a second wait, or a wait on a helper that never started, do nothing; the id
    // check keeps the thread from joining itself, which std::thread refuses with an exception.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
    {
        m_thread.join();
    }
}

void CMDHelperThread::StopAndWait()
{
    // Stopping first lets Work's stop polling end early, so the join does not wait for the whole
    // work.
    RequestStop();
    WaitDone();
}

CMediaInfoUpdateThread::CMediaInfoUpdateThread(CHelperThreadOwner* owner, CMediaDownloadTask& task,
                                               int steps, std::string path, CAppFolders folders)
    : CMDHelperThread(owner), m_task(task), m_steps(steps), m_path(std::move(path)),
      m_folders(std::move(folders))
{
}

void CMediaInfoUpdateThread::Work()
{
    // Stored in an atomic, so the owner may read Result from another thread once IsDone is true.
    m_result = UpdateMediaInfo(m_task, m_path, m_steps, m_folders, StopState());
}

CThumbnailDownloadThread::CThumbnailDownloadThread(CHelperThreadOwner* owner,
                                                   CMediaDownloadTask& task, CAppFolders folders)
    : CMDHelperThread(owner), m_task(task), m_folders(std::move(folders))
{
}

void CThumbnailDownloadThread::Work()
{
    DownloadCover(m_task, m_folders, StopState());
}

CMediaSelectThumbnailDownloadThread::CMediaSelectThumbnailDownloadThread(
    CHelperThreadOwner* owner, size_t startRow, const std::vector<std::string>& coverUrls,
    CoverCallback onCover)
    : CMDHelperThread(owner), m_startRow(startRow), m_urls(coverUrls), m_onCover(std::move(onCover))
{
}

void CMediaSelectThumbnailDownloadThread::Work()
{
    // One settings snapshot serves every request of this run, so all rows use the same proxy.
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    // Rows go up by two: helpers started at rows 0 and 1 share one list, e.g. start 1 over five
    // addresses fetches rows 1 and 3; a stop ends the loop before the next row.
    for (size_t row = m_startRow; row < m_urls.size() && StopState()->load() == kCommandRun;
         row += 2)
    {
        if (m_urls[row].empty())
        {
            continue;
        }
        CHttpRequest request;
        request.m_proxyMode = settings->m_connectionType;
        request.m_proxyServer = settings->m_proxyServer;
        request.m_proxyPort = settings->m_proxyPort;
        // The same stop word that ends the loop is handed to the request.
        request.m_cancel = StopState();
        request.m_url = m_urls[row];
        request.m_options.m_userAgent = PickUserAgent();
        CMemoryStream body;
        CCoverImage cover;
        // A row whose fetch or decode fails is skipped silently; the callback gets only decoded
        // covers, and it is called on this helper's thread.
        if (request.Get(&body) == 0 && DecodeImage(body.View(), cover))
        {
            m_onCover(row, std::move(cover));
        }
    }
}

} // namespace clipvane
