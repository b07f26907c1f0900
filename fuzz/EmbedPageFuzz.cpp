// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a video's page (today's item data, an older page's, an embed page), and as
// pasted text or an address to take video IDs from.
#include "sources/ServiceItemPage.h"
#include "sources/TikTokExtractor.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    clipvane::CSearchResult result;
    clipvane::CMediaSourceSearch search(clipvane::CSearchRequest{std::string(page), 40}, result,
                                        nullptr);
    clipvane::CServiceAddresses addresses;
    clipvane::CTikTokExtractor extractor(addresses);
    clipvane::CMediaSource source("TikTok");
    extractor.ParsePage(search, source, page);
    clipvane::ReasonForPageWithoutItem(page, page);
    std::string id;
    clipvane::CTikTokExtractor::VideoIdFromText(page, id);
    clipvane::CTikTokExtractor::PostIdFromAddress(page, id);
    std::vector<std::string> ids;
    clipvane::CTikTokExtractor::VideoIdsInText(page, ids);
    clipvane::ClassifyPhrase(page);
    addresses.IsShareLink(page);
    addresses.m_baseFromEnvironment = true;
    addresses.m_base = "http://127.0.0.1:8080";
    addresses.FetchUrl(page);
    return 0;
}
