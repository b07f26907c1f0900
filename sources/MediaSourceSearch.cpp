#include "sources/MediaSourceSearch.h"

namespace clipvane
{

int CMediaSourceSearch::FetchPage(const std::string& url)
{
    if (m_pageFetched)
    {
        return 1;
    }
    CPageAnswer answer;
    if (DownloadPageOrMedia(answer, url, PageOptions(), m_cancel) != 0)
    {
        return -1;
    }
    m_pageText = std::move(answer.m_text);
    m_pageUrl = answer.m_finalUrl;
    m_pageUserAgent = answer.m_userAgent;
    m_pageIsMedia = answer.m_isMedia;
    m_mediaAnswer = std::move(answer);
    m_pageFetched = true;
    return 0;
}

} // namespace clipvane
