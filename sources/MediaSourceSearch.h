// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"
#include "net/HttpPageRequest.h"
#include "sources/SearchResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// What a phrase is.
enum : int32_t
{
    kPhraseEmpty = -1,
    kPhraseUnclassified = 0,
    kPhraseOther = 1,
    kPhraseAddress = 20, // an http or https address
    kPhraseVideoId = 30,
    kPhrasePageSource = 40,
};

// Format hints of a search.
enum : int32_t
{
    kSourceTypeDirect = 110, // an address whose path names a media file
    kSourceTypeHls = 120,
    kSourceTypeDash = 130,
};

// Strategy flags: bit 1 extraction by phrase (and the HTML5 scan), bit 2 the page strategies.
enum : uint32_t
{
    kStrategyByPhrase = 0x1,
    kStrategyPage = 0x2,
    kStrategyAll = 0x7,
};

struct CSearchRequest
{
    std::string m_phrase{};
    int32_t m_phraseType = kPhraseUnclassified;
    int32_t m_sourceType = 0;
    std::string m_service{}; // the extractor's service domain; empty: find by address or content
    uint32_t m_strategyFlags = 0;
    // The cookies of the download the search is for; none: requests carry no cookies.
    std::shared_ptr<CCookieSession> m_cookies{};
};

// Everything one search shares between its strategies and extractors.
struct CMediaSourceSearch
{
    CMediaSourceSearch(CSearchRequest request, CSearchResult& result, const CommandWord* cancel)
        : m_request(std::move(request)), m_result(result), m_cancel(cancel)
    {
        m_pageOptions.m_cookies = m_request.m_cookies;
    }

    bool IsCancelled() const { return m_cancel != nullptr && m_cancel->load() != kCommandRun; }
    // Fetches the search's page from `url` once (an answer of video or audio is read no further
    // than its headers): 0 fetched now, 1 fetched before, -1 failed.
    int FetchPage(const std::string& url);
    // Fetches any page for this search (its cookies, its stop flag), as DownloadPageOrMedia
    // does; a proxy that cannot be reached is noted in the result.
    int Fetch(const std::string& url, CPageAnswer& answer);
    // The request options of the search's page and playlist fetches (the download's cookies),
    // or none when they need nothing.
    const HttpRequestOptions* PageOptions() const
    {
        return m_pageOptions.m_cookies ? &m_pageOptions : nullptr;
    }

    CSearchRequest m_request;
    CSearchResult& m_result;
    const CommandWord* m_cancel;
    bool m_pageFetched = false;
    std::string m_pageText;
    std::string m_pageUrl;       // where the page was found, after redirects
    std::string m_pageUserAgent; // the user agent the page answered
    // The fetched address answered with video or audio instead of a page: its headers.
    bool m_pageIsMedia = false;
    CPageAnswer m_mediaAnswer;
    HttpRequestOptions m_pageOptions;
    std::vector<std::string> m_triedIds; // a video ID is fetched at most once per search
};

// Page source: long text, or text holding HTML or script tags.
bool IsPageSource(std::string_view text);
// At most 64 letters, digits, "-" or "_" and nothing else.
bool IsVideoIdText(std::string_view text);
// kPhraseEmpty, kPhraseAddress, kPhrasePageSource, kPhraseVideoId or kPhraseOther.
int32_t ClassifyPhrase(std::string_view phrase);
// Whether an address's path (without query and fragment) ends in the extension of a media file
// (".mp4", ".webm", ".mp3" ...).
bool HasMediaExtension(std::string_view address);
// Normalises a request before a search: trims the phrase, classifies it, names the default
// service for video IDs, sends playlist addresses to the playlist strategies and media file
// addresses to the direct strategy, and allows every strategy when none is named. -1 for an
// empty phrase.
int PrepareSearch(CSearchRequest& request, const std::string& defaultService);

} // namespace clipvane
