// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/MediaSourceExtractor.h"

namespace clipvane
{

CMediaSourceExtractor::CMediaSourceExtractor(uint32_t capabilities, std::string serviceDomain,
                                             std::string displayName, std::string homePage)
    : m_capabilities(capabilities), m_serviceDomain(std::move(serviceDomain)),
      m_displayName(std::move(displayName)), m_homePage(std::move(homePage))
{
}

int CMediaSourceExtractor::ExtractFromPage(CMediaSourceSearch& search, std::string_view page)
{
    // An empty page fails without calling ParsePage; a subclass that overrides only ParsePage gets
    // one media source per page.
    return page.empty() ? -1 : ExtractOneFromPage(search, page);
}

int CMediaSourceExtractor::ExtractOneFromPage(CMediaSourceSearch& search, std::string_view page)
{
    CMediaSource source(m_displayName);
    // On 1 or -1 the partly filled source is dropped, and the code is passed up unchanged.
    const int result = ParsePage(search, source, page);
    if (result == 0)
    {
        search.m_result.m_entries.push_back(std::move(source));
    }
    return result;
}

} // namespace clipvane
