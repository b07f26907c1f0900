#pragma once

#include "sources/MediaSourceExtractor.h"
#include "sources/ServiceAddresses.h"

#include <vector>

namespace clipvane
{

// Finds TikTok videos: the video's ID comes from an address, a bare ID or a page, and the
// video's embed page carries its title, cover, duration, picture size and media addresses in
// the JSON of its "__NEXT_DATA__" script.
class CTikTokExtractor : public CMediaSourceExtractor
{
public:
    explicit CTikTokExtractor(CServiceAddresses addresses = CServiceAddresses::FromEnvironment());

    bool MatchesAddress(std::string_view address) const override;
    bool MatchesPage(std::string_view page) const override;
    int ExtractByPhrase(CMediaSourceSearch& search) override;
    int FindInPage(CMediaSourceSearch& search, std::string_view page) override;
    int ParsePage(CMediaSourceSearch& search, CMediaSource& source, std::string_view page) override;

    // The ID after "/video/", else "itemId=", else "/embed/v2/"; 0, or -1 when there is none.
    static int VideoIdFromText(std::string_view text, std::string& id);
    // Every distinct ID after the first of those markers that occurs at all.
    static size_t VideoIdsInText(std::string_view text, std::vector<std::string>& ids);

    int ExtractByVideoId(CMediaSourceSearch& search, const std::string& id);
    int FetchAndParseEmbedPage(CMediaSourceSearch& search, CMediaSource& source,
                               const std::string& id);

private:
    CServiceAddresses m_addresses;
};

} // namespace clipvane
