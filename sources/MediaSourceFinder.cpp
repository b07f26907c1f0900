// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/MediaSourceFinder.h"

#include "base/TextUtils.h"
#include "net/HttpPageRequest.h"
#include "net/UrlUtils.h"
#include "sources/DirectMediaSource.h"
#include "sources/MediaFormats.h"
#include "sources/TikTokExtractor.h"

#include <algorithm>

namespace clipvane
{
namespace
{

std::string CutFragment(const std::string& url)
{
    // Without a '#', find returns npos and substr(0, npos) keeps the whole address.
    return url.substr(0, url.find('#'));
}

// A stream whose address names an HLS playlist is expanded before it is downloaded, like a
// variant of a master playlist.
bool IsPlaylistAddress(const std::string& url)
{
    // The query and fragment are cut before the lower-case suffix test, so "A.M3U8?x=1" counts and
    // "a.mp4?f=.m3u8" does not.
    return AsciiLower(url.substr(0, url.find_first_of("?#"))).ends_with(".m3u8");
}

} // namespace

void CMediaSourceFinder::Startup()
{
    // All extractors are registered before any starts, and each one gets OnStartup even when an
    // earlier one returned nonzero, since the results are ignored.
    RegisterExtractors();
    for (const auto& extractor : m_extractors)
    {
        extractor->OnStartup();
    }
}

void CMediaSourceFinder::Shutdown()
{
    for (const auto& extractor : m_extractors)
    {
        extractor->OnShutdown();
    }
}

void CMediaSourceFinder::RegisterExtractors()
{
    RegisterExtractor(std::make_unique<CTikTokExtractor>());
}

void CMediaSourceFinder::RegisterExtractor(std::unique_ptr<CMediaSourceExtractor> extractor)
{
    // The first registered extractor's domain becomes the default service that FindSource hands to
    // PrepareSearch.
    if (m_defaultService.empty())
    {
        m_defaultService = extractor->ServiceDomain();
    }
    m_extractors.push_back(std::move(extractor));
}

CMediaSourceExtractor* CMediaSourceFinder::FindByService(std::string_view service) const
{
    if (service.empty())
    {
        return nullptr;
    }
    for (const auto& extractor : m_extractors)
    {
        // The comparison ignores case, and among extractors with the same domain the first
        // registered wins.
        if (EqualsNoCase(extractor->ServiceDomain(), service))
        {
            return extractor.get();
        }
    }
    return nullptr;
}

CMediaSourceExtractor* CMediaSourceFinder::FindByAddress(std::string_view address) const
{
    std::string canonical;
    // The extractors are tested in registration order against the canonical form of the address,
    // and the first match wins.
    CanonicalizeUrl(address, canonical);
    for (const auto& extractor : m_extractors)
    {
        if (extractor->MatchesAddress(canonical))
        {
            return extractor.get();
        }
    }
    return nullptr;
}

CMediaSourceExtractor* CMediaSourceFinder::FindByPage(std::string_view page) const
{
    // A page of only white space matches no extractor.
    page = TrimWhiteSpace(page);
    if (page.empty())
    {
        return nullptr;
    }
    for (const auto& extractor : m_extractors)
    {
        if (extractor->MatchesPage(page))
        {
            return extractor.get();
        }
    }
    return nullptr;
}

int CMediaSourceFinder::FetchPage(CMediaSourceSearch& search)
{
    // Any phrase that is not an address gives -1, so page source has no fetched page.
    if (search.m_request.m_phraseType != kPhraseAddress)
    {
        return -1;
    }
    return search.FetchPage(search.m_request.m_phrase);
}

int CMediaSourceFinder::FindSource(const CSearchRequest& request, CSearchResult& result,
                                   const CommandWord* cancel)
{
    // The request is copied, so PrepareSearch can adjust it without touching the caller's request.
    CSearchRequest prepared = request;
    if (PrepareSearch(prepared, m_defaultService) != 0)
    {
        return -1;
    }
    // The fields that record how a search went are reset before the strategies run, while
    // m_entries is left as it is.
    result.m_method.clear();
    result.m_failureMark1 = 0;
    result.m_failureMark2 = 0;
    result.m_failureCause.clear();
    result.m_refusedByService = false;
    result.m_resolvedAddress.clear();
    result.m_connectionProblem.clear();
    CMediaSourceSearch search(std::move(prepared), result, cancel);
    const int outcome = RunStrategies(search);
    // A success with no entries still fails: an outcome of 0 becomes -1, and only 1 (stopped) is
    // passed up as such.
    if (outcome != 0 || result.m_entries.empty())
    {
        return outcome == 1 ? 1 : -1;
    }
    PostProcess(search);
    // Post-processing can prune every entry, so emptiness is checked again.
    return result.m_entries.empty() ? -1 : 0;
}

void CMediaSourceFinder::PostProcess(CMediaSourceSearch& search)
{
    for (CMediaSource& source : search.m_result.m_entries)
    {
        // A source without a play address takes the searched address.
        if (source.m_playUrl.empty() && search.m_request.m_phraseType == kPhraseAddress)
        {
            source.m_playUrl = search.m_request.m_phrase;
        }
        for (size_t i = 0; i < source.StreamCount(); ++i)
        {
            CMediaStream& stream = source.Stream(i);
            stream.m_url = CutFragment(stream.m_url);
            // A stream without a quality code gets one from its definition, or from its height
            // when the definition is 0 too: a height of 720 sets the definition to 720 and the
            // code to VideoQualityOfDefinition(720); a definition of 0 or less leaves the code at
            // 0.
            if (stream.m_videoQuality == 0)
            {
                if (stream.m_videoDefinition == 0)
                {
                    stream.m_videoDefinition = stream.m_videoHeight;
                }
                if (stream.m_videoDefinition > 0)
                {
                    stream.m_videoQuality = VideoQualityOfDefinition(stream.m_videoDefinition);
                }
            }
            for (CMediaStreamPart& part : stream.m_parts)
            {
                part.m_url = CutFragment(part.m_url);
            }
            // A single-file stream whose address ends in .m3u8 and has no state yet is marked for
            // resolving, so NeedsPreparation turns true and the playlist is expanded before
            // download.
            if (stream.m_parts.empty() && stream.m_state == 0 && IsPlaylistAddress(stream.m_url))
            {
                stream.m_state = kStreamStateResolve;
            }
        }
        source.SortStreams();
    }
    // Pruning runs once, after every source is processed and sorted.
    PruneResult(search.m_result);
}

void CMediaSourceFinder::PruneResult(CSearchResult& result)
{
    // erase_if keeps the remaining entries in their order.
    std::erase_if(result.m_entries, [](const CMediaSource& source)
                  { return source.StreamCount() == 0 && source.m_kind != kSourceKindRedirect; });
}

int CMediaSourceFinder::RunStrategies(CMediaSourceSearch& search)
{
    const CSearchRequest& request = search.m_request;
    // A nonnegative result ends the search; after -1 a direct request is neither HLS nor DASH, so
    // it goes on to the phrase and page strategies, with m_method still "Direct" until one of them
    // sets its own.
    if (request.m_sourceType == kSourceTypeDirect)
    {
        search.m_result.m_method = "Direct";
        if (const int direct = BuildDirectSource(search); direct >= 0)
        {
            return direct;
        }
        // A page, or a playlist, after all: their own strategies read it.
    }
    // HLS and DASH requests return their builder's result with no fallback.
    if (request.m_sourceType == kSourceTypeHls)
    {
        search.m_result.m_method = "M3U8";
        return BuildHlsSource(search);
    }
    if (request.m_sourceType == kSourceTypeDash)
    {
        search.m_result.m_method = "MPD";
        return BuildDashSource(search);
    }
    if ((request.m_strategyFlags & kStrategyByPhrase) != 0)
    {
        search.m_result.m_method = "ExtractByPhrase";
        if (ExtractByPhrase(search) == 0)
        {
            return 0;
        }
        if (search.IsCancelled())
        {
            return 1;
        }
        if (search.m_result.m_refusedByService)
        {
            // The page names the video and says why it cannot be had; the page strategies
            // would only find other videos it links to.
            return -1;
        }
    }
    // The page strategies need the page flag and a phrase that is not page source.
    if (request.m_phraseType == kPhrasePageSource || (request.m_strategyFlags & kStrategyPage) == 0)
    {
        return -1;
    }
    const int fromPage = ExtractFromPage(search);
    // A 1 from ExtractFromPage means stopped; only -1 goes on to FindInPage.
    if (fromPage == 0 || fromPage == 1)
    {
        return fromPage;
    }
    return FindInPage(search);
}

int CMediaSourceFinder::ExtractByPhrase(CMediaSourceSearch& search)
{
    const CSearchRequest& request = search.m_request;
    // The extractor is looked up by the named service, then by page content for page source, then
    // by the phrase as an address; the HTML5 scan runs when none is found or it fails.
    CMediaSourceExtractor* extractor = FindByService(request.m_service);
    if (extractor == nullptr && request.m_phraseType == kPhrasePageSource)
    {
        extractor = FindByPage(request.m_phrase);
    }
    if (extractor == nullptr)
    {
        extractor = FindByAddress(request.m_phrase);
    }
    if (extractor != nullptr && extractor->ExtractByPhrase(search) == 0)
    {
        return 0;
    }
    // The generic HTML5 scan.
    int html5 = -1;
    if (request.m_phraseType == kPhrasePageSource)
    {
        html5 = m_html5.Scan(search, request.m_phrase);
    }
    else if (request.m_phraseType == kPhraseAddress && FetchPage(search) >= 0)
    {
        if (search.m_pageIsMedia)
        {
            // The address is the media file itself.
            search.m_result.m_entries.push_back(
                MakeDirectMediaSource(request.m_phrase, search.m_mediaAnswer));
            search.m_result.m_method = "Direct";
            return 0;
        }
        html5 = m_html5.Scan(search, search.m_pageText);
    }
    if (html5 == 0)
    {
        search.m_result.m_method = "HTML5";
        return 0;
    }
    return -1;
}

const std::string* CMediaSourceFinder::PageOf(CMediaSourceSearch& search) const
{
    if (search.m_request.m_phraseType == kPhraseAddress)
    {
        // The page is fetched at most once per search, so ExtractFromPage and FindInPage share one
        // download; a media answer has no page to read.
        return FetchPage(search) >= 0 && !search.m_pageIsMedia ? &search.m_pageText : nullptr;
    }
    return &search.m_request.m_phrase;
}

int CMediaSourceFinder::ExtractFromPage(CMediaSourceSearch& search)
{
    const std::string* page = PageOf(search);
    if (page == nullptr)
    {
        return -1;
    }
    CMediaSourceExtractor* extractor = FindByService(search.m_request.m_service);
    if (extractor == nullptr)
    {
        extractor = FindByPage(*page);
    }
    // Only 0 counts; any other result becomes 1 if the search was cancelled meanwhile, else -1.
    if (extractor != nullptr && extractor->ExtractFromPage(search, *page) == 0)
    {
        search.m_result.m_method = "ExtractFromPage";
        return 0;
    }
    return search.IsCancelled() ? 1 : -1;
}

int CMediaSourceFinder::FindInPage(CMediaSourceSearch& search)
{
    const std::string* page = PageOf(search);
    if (page == nullptr)
    {
        return search.IsCancelled() ? 1 : -1;
    }
    bool found = false;
    // A named service's extractor is the only one asked, whatever its capability flags; otherwise
    // each extractor with kExtractorFindsInPages and without kExtractorExcludedFromFind is asked
    // in order.
    if (CMediaSourceExtractor* named = FindByService(search.m_request.m_service))
    {
        found = named->FindInPage(search, *page) == 0;
    }
    else
    {
        for (const auto& extractor : m_extractors)
        {
            const uint32_t capabilities = extractor->Capabilities();
            if ((capabilities & kExtractorFindsInPages) == 0 ||
                (capabilities & kExtractorExcludedFromFind) != 0)
            {
                continue;
            }
            if (search.IsCancelled())
            {
                break;
            }
            const int result = extractor->FindInPage(search, *page);
            // One extractor that finds something is enough, and the loop stops early on
            // cancellation or when an extractor returns 1.
            found = found || result == 0;
            if (result == 1)
            {
                break;
            }
        }
    }
    if (found)
    {
        search.m_result.m_method = "FindInPage";
        return 0;
    }
    return search.IsCancelled() ? 1 : -1;
}

} // namespace clipvane
