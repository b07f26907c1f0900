// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/TikTokExtractor.h"

#include "base/TextUtils.h"
#include "net/HttpPageRequest.h"
#include "net/UrlUtils.h"
#include "sources/JsonValues.h"
#include "sources/ServiceItemPage.h"

#include <algorithm>

namespace clipvane
{
namespace
{

// Markers are tried in this order; an ID runs from just after the marker to the first of kIdStops.
constexpr std::string_view kIdMarkers[] = {"/video/", "itemId=", "/embed/v2/"};
constexpr std::string_view kIdStops = "&?\"',>";
// Photo posts carry their ID the same way video posts do.
constexpr std::string_view kPostMarkers[] = {"/video/", "/photo/"};
constexpr std::string_view kNextDataScript =
    "<script id=\"__NEXT_DATA__\" type=\"application/json\"";

// The text after the first of `openers` found, up to the next double quote.
std::string MetaContent(std::string_view page, std::initializer_list<std::string_view> openers)
{
    // Openers are tried in order, so the first one that matches wins; a non-negative result from
    // ExtractBetween counts as found.
    for (const std::string_view opener : openers)
    {
        std::string value;
        if (ExtractBetween(page, value, opener, "\"", 0) >= 0)
        {
            return value;
        }
    }
    return {};
}

} // namespace

// The base is built from `addresses` before the member initializer moves it, since base classes
// are initialized first.
CTikTokExtractor::CTikTokExtractor(CServiceAddresses addresses)
    : CMediaSourceExtractor(kExtractorFindsInPages, addresses.m_webDomain, "TikTok",
                            addresses.HomePage()),
      m_addresses(std::move(addresses))
{
}

bool CTikTokExtractor::MatchesAddress(std::string_view address) const
{
    // Any address naming the service, and with a base from the environment those on its host.
    return AsciiLower(address).find("tiktok.") != std::string::npos ||
           (m_addresses.m_baseFromEnvironment && m_addresses.IsServiceAddress(address));
}

bool CTikTokExtractor::MatchesPage(std::string_view page) const
{
    // Both the web domain and the media domain must appear somewhere in the page text.
    return page.find(m_addresses.m_webDomain) != std::string_view::npos &&
           page.find(m_addresses.m_mediaDomain) != std::string_view::npos;
}

int CTikTokExtractor::VideoIdFromText(std::string_view text, std::string& id)
{
    id.clear();
    for (const std::string_view marker : kIdMarkers)
    {
        const size_t found = text.find(marker);
        if (found == std::string_view::npos)
        {
            continue;
        }
        const size_t start = found + marker.size();
        const size_t stop = text.find_first_of(kIdStops, start);
        id.assign(text.substr(start, stop == std::string_view::npos ? std::string_view::npos
                                                                    : stop - start));
        return id.empty() ? -1 : 0;
    }
    return -1;
}

size_t CTikTokExtractor::VideoIdsInText(std::string_view text, std::vector<std::string>& ids)
{
    ids.clear();
    for (const std::string_view marker : kIdMarkers)
    {
        // Collects every occurrence of the current marker, keeping first-seen order and dropping
        // duplicates.
        for (size_t found = text.find(marker); found != std::string_view::npos;
             found = text.find(marker, found + marker.size()))
        {
            const size_t start = found + marker.size();
            const size_t stop = text.find_first_of(kIdStops, start);
            if (stop == std::string_view::npos)
            {
                continue; // an ID must be closed by a stop character
            }
            std::string id(text.substr(start, stop - start));
            if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end())
            {
                ids.push_back(std::move(id));
            }
        }
        // As soon as one marker yields IDs, later markers are not scanned.
        if (!ids.empty())
        {
            break;
        }
    }
    return ids.size();
}

// Dispatches on the phrase type. The result is 0 when an entry was added, 1 to stop (cancelled or
// ID already tried), and -1 when nothing was found.
int CTikTokExtractor::ExtractByPhrase(CMediaSourceSearch& search)
{
    const std::string& phrase = search.m_request.m_phrase;
    std::string id;
    switch (search.m_request.m_phraseType)
    {
    case kPhraseAddress:
        return ExtractFromAddress(search);
    case kPhraseVideoId:
        return ExtractByVideoId(search, phrase);
    case kPhrasePageSource:
        // Pasted page source is read as a page first; only if that fails is an ID looked for in
        // its text.
        if (ExtractFromPage(search, phrase) == 0)
        {
            return 0;
        }
        if (search.IsCancelled())
        {
            return 1;
        }
        [[fallthrough]];
    default:
        return VideoIdFromText(phrase, id) == 0 ? ExtractByVideoId(search, id) : -1;
    }
}

int CTikTokExtractor::PostIdFromAddress(std::string_view address, std::string& id)
{
    id.clear();
    const std::string_view path = address.substr(0, address.find_first_of("?#"));
    for (const std::string_view marker : kPostMarkers)
    {
        const size_t found = path.find(marker);
        if (found != std::string_view::npos)
        {
            const std::string_view rest = path.substr(found + marker.size());
            id.assign(rest.substr(0, rest.find('/')));
            return id.empty() ? -1 : 0;
        }
    }
    // Without a post marker in the path, the whole address, query included, is searched for any ID
    // marker.
    return VideoIdFromText(address, id);
}

int CTikTokExtractor::ExtractFromAddress(CMediaSourceSearch& search)
{
    const std::string& address = search.m_request.m_phrase;
    if (m_addresses.IsShareLink(address))
    {
        return ExtractFromShareLink(search);
    }
    std::string id;
    if (PostIdFromAddress(address, id) != 0)
    {
        return -1; // no video's page: the page strategies read it
    }
    // An empty page URL makes ReadVideoPage fetch through the request's own phrase, and the page
    // is read before the embed.
    return ExtractVideo(search, id, {}, Order::PageFirst);
}

int CTikTokExtractor::ExtractFromShareLink(CMediaSourceSearch& search)
{
    // A share link is fetched to learn where it leads; an answer that is media rather than a page
    // gives nothing to read.
    if (search.FetchPage(m_addresses.FetchUrl(search.m_request.m_phrase)) < 0 ||
        search.m_pageIsMedia)
    {
        return -1;
    }
    std::string id;
    if (PostIdFromAddress(search.m_pageUrl, id) != 0)
    {
        NoteRefusal(search, "The share link leads to no video; it may have expired");
        return -1;
    }
    // The video lives at the page the link led to; its tracking parameters are not kept.
    search.m_result.m_resolvedAddress =
        search.m_pageUrl.substr(0, search.m_pageUrl.find_first_of("?#"));
    return ExtractVideo(search, id, {}, Order::PageFirst);
}

int CTikTokExtractor::ExtractByVideoId(CMediaSourceSearch& search, const std::string& id)
{
    // A bare ID has no page yet, so the embed page is tried first, and the page URL is built from
    // the URL-encoded ID.
    return ExtractVideo(search, id, m_addresses.VideoPageUrl(UrlEncode(id, true)),
                        Order::EmbedFirst);
}

int CTikTokExtractor::ExtractVideo(CMediaSourceSearch& search, const std::string& id,
                                   const std::string& pageUrl, Order order)
{
    if (id.empty())
    {
        return -1;
    }
    // An ID already tried in this search returns 1. FindInPage treats that as a reason to stop the
    // whole search.
    if (std::find(search.m_triedIds.begin(), search.m_triedIds.end(), id) !=
        search.m_triedIds.end())
    {
        return 1;
    }
    // The ID is recorded before any attempt, so an ID that fails is not tried again either.
    search.m_triedIds.push_back(id);
    std::string reason;
    bool refused = false;
    const auto fromPage = [&](CMediaSource& source)
    { return ReadVideoPage(search, pageUrl, source, reason, refused); };
    const auto fromEmbed = [&](CMediaSource& source)
    { return FetchAndParseEmbedPage(search, source, id); };
    // At most two attempts are made. A refusal or a cancel stops early, and each attempt fills a
    // fresh source so nothing from a failed attempt remains.
    for (int step = 0; step < 2 && !refused && !search.IsCancelled(); ++step)
    {
        CMediaSource source(DisplayName());
        source.m_videoId = id;
        // Step 0 reads the page when the order is PageFirst and the embed otherwise; step 1 takes
        // the other way.
        const bool page = (step == 0) == (order == Order::PageFirst);
        if ((page ? fromPage(source) : fromEmbed(source)) == 0)
        {
            search.m_result.m_entries.push_back(std::move(source));
            return 0;
        }
    }
    // Only a reason left by a page read is reported; a cancelled search reports none.
    if (!reason.empty() && !search.IsCancelled())
    {
        NoteRefusal(search, reason);
    }
    return -1;
}

int CTikTokExtractor::ReadVideoPage(CMediaSourceSearch& search, const std::string& pageUrl,
                                    CMediaSource& source, std::string& reason, bool& refused)
{
    CPageAnswer own;
    // With no URL given, the request's phrase is fetched through the search's own page fetch, and
    // its final URL and user agent are copied.
    if (pageUrl.empty())
    {
        if (search.FetchPage(m_addresses.FetchUrl(search.m_request.m_phrase)) < 0 ||
            search.m_pageIsMedia)
        {
            return -1;
        }
        own.m_finalUrl = search.m_pageUrl;
        own.m_userAgent = search.m_pageUserAgent;
    }
    else if (search.Fetch(pageUrl, own) != 0 || own.m_isMedia)
    {
        return -1;
    }
    const std::string_view page = pageUrl.empty() ? search.m_pageText : own.m_text;
    CItemPageReading reading = ReadItemPage(page, source.m_videoId, source);
    if (reading.m_verdict == CItemPageReading::Verdict::Refused)
    {
        reason = std::move(reading.m_reason);
        refused = true;
        return -1;
    }
    // A page with no item may still carry the embed layout's data. Only when that also fails is a
    // reason for the missing item worked out.
    if (reading.m_verdict == CItemPageReading::Verdict::NoData && ParseEmbedPage(source, page) != 0)
    {
        reason = ReasonForPageWithoutItem(page, own.m_finalUrl);
        return -1;
    }
    // The media answers only with the cookies the page set, and best to the same browser.
    source.m_referer = own.m_finalUrl;
    source.m_userAgent = own.m_userAgent;
    return 0;
}

int CTikTokExtractor::FetchAndParseEmbedPage(CMediaSourceSearch& search, CMediaSource& source,
                                             const std::string& id)
{
    CPageAnswer answer;
    // The embed page gets its own answer, separate from the search's page text.
    if (search.Fetch(m_addresses.EmbedPageUrl(UrlEncode(id, true)), answer) != 0 ||
        answer.m_isMedia)
    {
        return -1;
    }
    // ParsePage tries the item reading first and the embed layout after it, and it may note a
    // refusal in the search result.
    if (ParsePage(search, source, answer.m_text) != 0)
    {
        return -1;
    }
    source.m_referer = answer.m_finalUrl;
    source.m_userAgent = answer.m_userAgent;
    return 0;
}

void CTikTokExtractor::NoteRefusal(CMediaSourceSearch& search, std::string reason)
{
    // A later refusal overwrites any earlier cause.
    search.m_result.m_failureCause = std::move(reason);
    search.m_result.m_refusedByService = true;
}

int CTikTokExtractor::FindInPage(CMediaSourceSearch& search, std::string_view page)
{
    std::vector<std::string> ids;
    // A page with no recognizable video ID gives -1 without fetching anything.
    if (VideoIdsInText(page, ids) == 0)
    {
        return -1;
    }
    int successes = 0;
    for (const std::string& id : ids)
    {
        if (search.IsCancelled())
        {
            break;
        }
        const int result = ExtractByVideoId(search, id);
        if (result == 1)
        {
            // The search stops here; entries already added stay in the result.
            return 1;
        }
        successes += result == 0 ? 1 : 0;
    }
    // An author's page that lists several of their videos is a playlist: the person may pick
    // among them, and they are saved together under the author's name.
    const std::string author = m_addresses.AuthorOfPage(
        !search.m_pageUrl.empty() ? search.m_pageUrl : search.m_request.m_phrase);
    // More than one success is needed; a page yielding a single video stays a plain result even on
    // an author's page.
    if (successes > 1 && !author.empty())
    {
        search.m_result.m_kind = kSearchResultPlaylist;
        search.m_result.m_title = author;
    }
    return successes > 0 ? 0 : -1;
}

int CTikTokExtractor::ParsePage(CMediaSourceSearch& search, CMediaSource& source,
                                std::string_view page)
{
    CItemPageReading reading = ReadItemPage(page, source.m_videoId, source);
    if (reading.m_verdict == CItemPageReading::Verdict::Item)
    {
        return 0;
    }
    if (reading.m_verdict == CItemPageReading::Verdict::Refused)
    {
        NoteRefusal(search, std::move(reading.m_reason));
        return -1;
    }
    return ParseEmbedPage(source, page);
}

int CTikTokExtractor::ParseEmbedPage(CMediaSource& source, std::string_view page)
{
    // The JSON is the text between the first ">" after the script tag's start and the next
    // "</script>".
    const size_t script = page.find(kNextDataScript);
    if (script == std::string_view::npos)
    {
        return -1;
    }
    std::string json;
    if (ExtractBetween(page, json, ">", "</script>", static_cast<std::ptrdiff_t>(script)) < 0)
    {
        return -1;
    }
    Json::Value root;
    if (!ParseJson(json, root))
    {
        return -1;
    }
    const Json::Value& item =
        Member(Member(Member(Member(root, "props"), "pageProps"), "videoData"), "itemInfos");
    const Json::Value& video = Member(item, "video");
    const Json::Value& urls = Member(video, "urls");
    if (urls.isNull() || !urls.isArray())
    {
        return -1;
    }
    // Points at the stream made from the array's last entry, which is the only stream given width
    // and height. An empty last entry leaves it null, and the page then counts as unreadable.
    CMediaStream* last = nullptr;
    for (const Json::Value& url : urls)
    {
        const std::string address = TextFromBytes(StringOf(url));
        if (address.empty())
        {
            last = nullptr;
            continue;
        }
        CMediaStream& stream = source.AddStream(kStreamKindVideo);
        // The format comes from the extension of the URL without its query, with "mp4" when there
        // is none.
        stream.m_format = GetUrlExtension(address.substr(0, address.find('?')), "mp4");
        stream.m_url = address;
        last = &stream;
    }
    if (last == nullptr)
    {
        return -1;
    }
    const Json::Value& meta = Member(video, "videoMeta");
    if (!meta.isNull())
    {
        // The duration is read in seconds and stored in milliseconds, e.g. 15 becomes 15000.
        source.m_durationInMs = IntegerOf(Member(meta, "duration")) * 1000;
        last->m_videoWidth = Int32Of(Member(meta, "width"));
        last->m_videoHeight = Int32Of(Member(meta, "height"));
    }
    const Json::Value& covers = Member(item, "covers");
    if (covers.isArray() && !covers.empty())
    {
        source.m_thumbnailUrl = TextFromBytes(StringOf(covers[0]));
    }
    const std::string title = TextFromBytes(StringOf(Member(item, "text")));
    if (!title.empty())
    {
        source.m_title = title;
    }
    // Cover and title fall back to the page's meta tags, tried in the order given, when the JSON
    // lacked them.
    if (source.m_thumbnailUrl.empty())
    {
        source.m_thumbnailUrl =
            MetaContent(page, {"<meta property=\"og:image\" content=\"",
                               "<meta name=\"twitter:image:src\" content=\"",
                               "<meta property=\"og:image:secure_url\" content=\""});
    }
    if (source.m_title.empty())
    {
        source.m_title = MetaContent(page, {"<meta name=\"description\" content=\"",
                                            "<meta property=\"og:description\" content=\""});
        if (source.m_title.empty())
        {
            // The <title> text is the last resort; if it is missing, the title stays empty.
            ExtractBetween(page, source.m_title, "<title>", "</title>", 0);
        }
    }
    return 0;
}

} // namespace clipvane
