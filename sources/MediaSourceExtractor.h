// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/MediaSourceSearch.h"

#include <string>
#include <string_view>

namespace clipvane
{

// Capability flags of an extractor.
enum : uint32_t
{
    kExtractorFindsInPages = 0x10000,        // takes part in find in page over all extractors
    kExtractorExcludedFromFind = 0x40000000, // never does
};

// Result codes of extractor operations: 0 at least one media source added, 1 stopped (or the
// video was tried already), -1 nothing found or failure.
class CMediaSourceExtractor
{
public:
    CMediaSourceExtractor(uint32_t capabilities, std::string serviceDomain, std::string displayName,
                          std::string homePage);
    virtual ~CMediaSourceExtractor() = default;
    CMediaSourceExtractor(const CMediaSourceExtractor&) = delete;
    CMediaSourceExtractor& operator=(const CMediaSourceExtractor&) = delete;

    virtual int OnStartup() { return 0; }
    virtual int OnShutdown() { return 0; }
    virtual bool MatchesAddress(std::string_view) const { return false; }
    virtual bool MatchesPage(std::string_view) const { return false; }
    virtual int ExtractByPhrase(CMediaSourceSearch&) { return -1; }
    // Parses the page as one video; -1 for an empty page.
    virtual int ExtractFromPage(CMediaSourceSearch& search, std::string_view page);
    virtual int FindInPage(CMediaSourceSearch&, std::string_view) { return -1; }
    // Fills a new media source from the page and adds it to the result when that worked.
    virtual int ExtractOneFromPage(CMediaSourceSearch& search, std::string_view page);
    virtual int ParsePage(CMediaSourceSearch&, CMediaSource&, std::string_view) { return -1; }

    uint32_t Capabilities() const { return m_capabilities; }
    const std::string& ServiceDomain() const { return m_serviceDomain; }
    const std::string& DisplayName() const { return m_displayName; }
    const std::string& HomePage() const { return m_homePage; }

private:
    uint32_t m_capabilities;
    std::string m_serviceDomain;
    std::string m_displayName;
    std::string m_homePage;
};

} // namespace clipvane
