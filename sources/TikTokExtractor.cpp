#include "sources/TikTokExtractor.h"

#include "base/TextUtils.h"
#include "net/HttpPageRequest.h"
#include "net/UrlUtils.h"

#include <algorithm>
#include <json/json.h>
#include <memory>

namespace clipvane
{
namespace
{

constexpr std::string_view kIdMarkers[] = {"/video/", "itemId=", "/embed/v2/"};
constexpr std::string_view kIdStops = "&?\"',>";
constexpr std::string_view kNextDataScript =
    "<script id=\"__NEXT_DATA__\" type=\"application/json\"";

// The text after the first of `openers` found, up to the next double quote.
std::string MetaContent(std::string_view page, std::initializer_list<std::string_view> openers)
{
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

// A JSON member only when the value holding it is an object; jsoncpp asserts otherwise.
const Json::Value& Member(const Json::Value& value, const char* name)
{
    static const Json::Value kNull;
    return value.isObject() ? value[name] : kNull;
}

std::string StringOf(const Json::Value& value)
{
    return value.isString() ? value.asString() : std::string();
}

int64_t IntegerOf(const Json::Value& value)
{
    if (value.isInt64())
    {
        return value.asInt64();
    }
    if (value.isDouble() && value.asDouble() >= -9.0e15 && value.asDouble() <= 9.0e15)
    {
        return static_cast<int64_t>(value.asDouble());
    }
    return 0;
}

int32_t Int32Of(const Json::Value& value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(IntegerOf(value), 0, INT32_MAX));
}

bool ParseJson(std::string_view text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 200;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Half an emoji in a cut title must not cost the whole video.
    const std::string repaired = ReplaceLoneSurrogateEscapes(text);
    try
    {
        return reader->parse(repaired.data(), repaired.data() + repaired.size(), &root, &errors);
    }
    catch (const std::exception&)
    {
        return false; // jsoncpp throws on nesting past its limit
    }
}

} // namespace

CTikTokExtractor::CTikTokExtractor(CServiceAddresses addresses)
    : CMediaSourceExtractor(kExtractorFindsInPages, addresses.m_webDomain, "TikTok",
                            addresses.HomePage()),
      m_addresses(std::move(addresses))
{
}

bool CTikTokExtractor::MatchesAddress(std::string_view address) const
{
    const std::string lower = AsciiLower(address);
    if (lower.find("tiktok.") != std::string::npos)
    {
        return true;
    }
    if (!m_addresses.m_baseFromEnvironment)
    {
        return false;
    }
    int scheme = 0;
    int port = 0;
    std::string host;
    std::string path;
    if (CrackUrl(address, scheme, host, path, port) != 0)
    {
        return false;
    }
    return AsciiLower(host + ":" + std::to_string(port)) == m_addresses.BaseHost() ||
           AsciiLower(host) == m_addresses.BaseHost();
}

bool CTikTokExtractor::MatchesPage(std::string_view page) const
{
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
        if (!ids.empty())
        {
            break;
        }
    }
    return ids.size();
}

int CTikTokExtractor::ExtractByPhrase(CMediaSourceSearch& search)
{
    const std::string& phrase = search.m_request.m_phrase;
    std::string id;
    switch (search.m_request.m_phraseType)
    {
    case kPhraseAddress:
        return VideoIdFromText(phrase, id) == 0 ? ExtractByVideoId(search, id) : -1;
    case kPhraseVideoId:
        return ExtractByVideoId(search, phrase);
    case kPhrasePageSource:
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

int CTikTokExtractor::ExtractByVideoId(CMediaSourceSearch& search, const std::string& id)
{
    if (id.empty())
    {
        return -1;
    }
    if (std::find(search.m_triedIds.begin(), search.m_triedIds.end(), id) !=
        search.m_triedIds.end())
    {
        return 1;
    }
    search.m_triedIds.push_back(id);
    CMediaSource source(DisplayName());
    source.m_videoId = id;
    const int result = FetchAndParseEmbedPage(search, source, id);
    if (result == 0)
    {
        search.m_result.m_entries.push_back(std::move(source));
    }
    return result;
}

int CTikTokExtractor::FetchAndParseEmbedPage(CMediaSourceSearch& search, CMediaSource& source,
                                             const std::string& id)
{
    std::string page;
    if (DownloadPageText(page, m_addresses.EmbedPageUrl(UrlEncode(id, true)), search.PageOptions(),
                         search.m_cancel) != 0)
    {
        return -1;
    }
    return ParsePage(search, source, page);
}

int CTikTokExtractor::FindInPage(CMediaSourceSearch& search, std::string_view page)
{
    std::vector<std::string> ids;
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
            return 1;
        }
        successes += result == 0 ? 1 : 0;
    }
    return successes > 0 ? 0 : -1;
}

int CTikTokExtractor::ParsePage(CMediaSourceSearch&, CMediaSource& source, std::string_view page)
{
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
            ExtractBetween(page, source.m_title, "<title>", "</title>", 0);
        }
    }
    return 0;
}

} // namespace clipvane
