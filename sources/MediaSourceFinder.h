// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/Html5MediaScanner.h"
#include "sources/MediaSourceExtractor.h"

#include <memory>
#include <vector>

namespace clipvane
{

// Turns a search request into media sources: a playlist named by the request, extraction by
// phrase through the service's extractor, the HTML5 scan, extraction from the fetched page,
// and finding video links in the page, in that order.
class CMediaSourceFinder
{
public:
    CMediaSourceFinder() = default;
    virtual ~CMediaSourceFinder() = default;
    CMediaSourceFinder(const CMediaSourceFinder&) = delete;
    CMediaSourceFinder& operator=(const CMediaSourceFinder&) = delete;

    // Registers the extractors (the TikTok one) and starts them.
    virtual void Startup();
    virtual void Shutdown();
    // 0 when the result holds at least one media source, 1 when stopped, else -1.
    virtual int FindSource(const CSearchRequest& request, CSearchResult& result,
                           const CommandWord* cancel);
    virtual void RegisterExtractors();
    // Drops media sources without streams, except redirection entries.
    virtual void PruneResult(CSearchResult& result);

    void RegisterExtractor(std::unique_ptr<CMediaSourceExtractor> extractor);
    CMediaSourceExtractor* FindByService(std::string_view service) const;
    CMediaSourceExtractor* FindByAddress(std::string_view address) const;
    CMediaSourceExtractor* FindByPage(std::string_view page) const;
    const std::string& DefaultService() const { return m_defaultService; }

    // The phrase's page, fetched once per search: 0 now, 1 already, -1 failed or no address.
    static int FetchPage(CMediaSourceSearch& search);
    static int BuildHlsSource(CMediaSourceSearch& search);
    static int BuildDashSource(CMediaSourceSearch& search);

private:
    int RunStrategies(CMediaSourceSearch& search);
    int ExtractByPhrase(CMediaSourceSearch& search);
    int ExtractFromPage(CMediaSourceSearch& search);
    int FindInPage(CMediaSourceSearch& search);
    // The page the page strategies read: the fetched page of an address, else the phrase.
    const std::string* PageOf(CMediaSourceSearch& search) const;
    void PostProcess(CMediaSourceSearch& search);

    std::vector<std::unique_ptr<CMediaSourceExtractor>> m_extractors;
    std::string m_defaultService;
    CHtml5MediaScanner m_html5;
};

} // namespace clipvane
