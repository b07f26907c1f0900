// Arbitrary bytes as a video's embed page, and as pasted text to take video IDs from.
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
    std::string id;
    clipvane::CTikTokExtractor::VideoIdFromText(page, id);
    std::vector<std::string> ids;
    clipvane::CTikTokExtractor::VideoIdsInText(page, ids);
    clipvane::ClassifyPhrase(page);
    return 0;
}
