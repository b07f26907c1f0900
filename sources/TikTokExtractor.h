// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/MediaSourceExtractor.h"
#include "sources/ServiceAddresses.h"

#include <vector>

namespace clipvane
{

// Finds TikTok videos. A video page address is read from the page itself (the item data it
// carries today, else an older page's), then from the video's embed page (the JSON of its
// "__NEXT_DATA__" script); a bare ID the other way round. A share link is followed to the video
// page it leads to. When the service says why a video cannot be had, the search result says it
// too.
class CTikTokExtractor : public CMediaSourceExtractor
{
public:
    explicit CTikTokExtractor(CServiceAddresses addresses = CServiceAddresses::FromEnvironment());

    bool MatchesAddress(std::string_view address) const override;
    bool MatchesPage(std::string_view page) const override;
    int ExtractByPhrase(CMediaSourceSearch& search) override;
    int FindInPage(CMediaSourceSearch& search, std::string_view page) override;
    // A video page of today's service, an older one, or an embed page.
    int ParsePage(CMediaSourceSearch& search, CMediaSource& source, std::string_view page) override;

    // The ID after "/video/", else "itemId=", else "/embed/v2/"; 0, or -1 when there is none.
    static int VideoIdFromText(std::string_view text, std::string& id);
    // Every distinct ID after the first of those markers that occurs at all.
    static size_t VideoIdsInText(std::string_view text, std::vector<std::string>& ids);
    // The ID of the video or photo post an address names ("/video/ID", "/photo/ID" ...); 0, or
    // -1 when it names none.
    static int PostIdFromAddress(std::string_view address, std::string& id);

    // The video from its embed page, else from its video page.
    int ExtractByVideoId(CMediaSourceSearch& search, const std::string& id);
    int FetchAndParseEmbedPage(CMediaSourceSearch& search, CMediaSource& source,
                               const std::string& id);

private:
    enum class Order
    {
        PageFirst,
        EmbedFirst,
    };

    int ExtractFromAddress(CMediaSourceSearch& search);
    int ExtractFromShareLink(CMediaSourceSearch& search);
    // The video `id` from its video page and from its embed page, in `order`. An empty
    // `pageUrl` is the search's own page, the one its phrase names.
    int ExtractVideo(CMediaSourceSearch& search, const std::string& id, const std::string& pageUrl,
                     Order order);
    // 0 when the video page gave the video; otherwise -1 with `reason` when the page says why
    // there is none, and `refused` when that is final (the service refuses the video).
    int ReadVideoPage(CMediaSourceSearch& search, const std::string& pageUrl, CMediaSource& source,
                      std::string& reason, bool& refused);
    // Parses the embed page's "__NEXT_DATA__" JSON into `source`.
    static int ParseEmbedPage(CMediaSource& source, std::string_view page);
    static void NoteRefusal(CMediaSourceSearch& search, std::string reason);

    CServiceAddresses m_addresses;
};

} // namespace clipvane
