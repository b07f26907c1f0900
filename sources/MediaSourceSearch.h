#pragma once

#include "base/CommandWord.h"
#include "sources/SearchResult.h"

#include <cstdint>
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
};

// Everything one search shares between its strategies and extractors.
struct CMediaSourceSearch
{
    CMediaSourceSearch(CSearchRequest request, CSearchResult& result, const CommandWord* cancel)
        : m_request(std::move(request)), m_result(result), m_cancel(cancel)
    {
    }

    bool IsCancelled() const { return m_cancel != nullptr && m_cancel->load() != kCommandRun; }

    CSearchRequest m_request;
    CSearchResult& m_result;
    const CommandWord* m_cancel;
    bool m_pageFetched = false;
    std::string m_pageText;
    std::string m_pageUrl;               // where the page was found, after redirects
    std::vector<std::string> m_triedIds; // a video ID is fetched at most once per search
};

// Page source: long text, or text holding HTML or script tags.
bool IsPageSource(std::string_view text);
// At most 64 letters, digits, "-" or "_" and nothing else.
bool IsVideoIdText(std::string_view text);
// kPhraseEmpty, kPhraseAddress, kPhrasePageSource, kPhraseVideoId or kPhraseOther.
int32_t ClassifyPhrase(std::string_view phrase);
// Normalises a request before a search: trims the phrase, classifies it, names the default
// service for video IDs, sends playlist addresses to the playlist strategies and allows every
// strategy when none is named. -1 for an empty phrase.
int PrepareSearch(CSearchRequest& request, const std::string& defaultService);

} // namespace clipvane
