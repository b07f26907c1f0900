// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/MediaSourceSearch.h"

namespace clipvane
{

int CMediaSourceSearch::FetchPage(const std::string& url)
{
    // A second call returns 1 without fetching, even for another address, so the first page stays
    // for the whole search.
    if (m_pageFetched)
    {
        return 1;
    }
    CPageAnswer answer;
    if (Fetch(url, answer) != 0)
    {
        // On failure nothing is stored and m_pageFetched stays false, so a later call tries again.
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

int CMediaSourceSearch::Fetch(const std::string& url, CPageAnswer& answer)
{
    const int result = DownloadPageOrMedia(answer, url, PageOptions(), m_cancel);
    // Only the first connection problem of the search is kept in the result.
    if (!answer.m_connectionProblem.empty() && m_result.m_connectionProblem.empty())
    {
        m_result.m_connectionProblem = answer.m_connectionProblem;
    }
    return result;
}

} // namespace clipvane
