#include "engine/CoverRowLoader.h"

#include "app/AppSettings.h"
#include "net/DataStream.h"
#include "net/HttpRequest.h"
#include "net/UserAgents.h"

#include <system_error>

namespace clipvane
{

CCoverRowLoader::CCoverRowLoader(std::vector<std::string> coverUrls, CoverCallback onCover)
    : m_urls(std::move(coverUrls)), m_onCover(std::move(onCover))
{
}

CCoverRowLoader::~CCoverRowLoader()
{
    StopAndWait();
}

int CCoverRowLoader::Start()
{
    m_stop = kCommandRun;
    try
    {
        for (size_t first = 0; first < 2; ++first)
        {
            m_threads[first] = std::thread([this, first] { LoadRows(first); });
        }
    }
    catch (const std::system_error&)
    {
        StopAndWait();
        return -1;
    }
    return 0;
}

void CCoverRowLoader::StopAndWait()
{
    m_stop = kCommandStop;
    Wait();
}

void CCoverRowLoader::Wait()
{
    for (std::thread& thread : m_threads)
    {
        if (thread.joinable())
        {
            thread.join();
        }
    }
}

void CCoverRowLoader::LoadRows(size_t first)
{
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    for (size_t row = first; row < m_urls.size() && m_stop.load() == kCommandRun; row += 2)
    {
        if (m_urls[row].empty())
        {
            continue;
        }
        CHttpRequest request;
        request.m_proxyMode = settings->m_connectionType;
        request.m_proxyServer = settings->m_proxyServer;
        request.m_proxyPort = settings->m_proxyPort;
        request.m_cancel = &m_stop;
        request.m_url = m_urls[row];
        request.m_options.m_userAgent = PickUserAgent();
        CMemoryStream body;
        CCoverImage cover;
        if (request.Get(&body) == 0 && DecodeImage(body.View(), cover))
        {
            m_onCover(row, std::move(cover));
        }
    }
}

} // namespace clipvane
