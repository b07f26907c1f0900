// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SamplePages.h"

#include "media/CoverImage.h"

#include <json/json.h>

namespace clipvane::test
{
namespace
{

// Only the double quote and the backslash are escaped; every other character, control characters
// included, is copied as it is.
std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Joins the quoted items with commas and no spaces. An empty list gives [].
std::string JsonArray(const std::vector<std::string>& items)
{
    std::string array = "[";
    for (size_t i = 0; i < items.size(); ++i)
    {
        array += (i > 0 ? "," : "") + JsonString(items[i]);
    }
    return array + "]";
}

} // namespace

// The JSON sits inside a __NEXT_DATA__ script. The videoMeta object is added only when withMeta is
// set, and the og:image tag only when withMetaCover is set.
std::string EmbedPage(const CSampleVideo& video)
{
    std::string json =
        "{\"props\":{\"pageProps\":{\"videoData\":{\"itemInfos\":{\"id\":" + JsonString(video.id) +
        ",\"text\":" + JsonString(video.title) + ",\"covers\":" + JsonArray(video.covers) +
        ",\"video\":{\"urls\":" + JsonArray(video.urls);
    if (video.withMeta)
    {
        json += ",\"videoMeta\":{\"width\":" + std::to_string(video.width) +
                ",\"height\":" + std::to_string(video.height) +
                ",\"duration\":" + std::to_string(video.durationSeconds) + "}";
    }
    // The five braces close video, itemInfos, videoData, pageProps and props. The page key then
    // goes into the top-level object.
    json += "}}}}},\"page\":\"/embed/v2/" + video.id + "\"}";
    const std::string ogImage = video.withMetaCover
                                    ? "<meta property=\"og:image\" "
                                      "content=\"https://p16-sign.tiktokcdn.com/og-cover.jpeg\">\n"
                                    : "";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>TikTok</title>\n" + ogImage +
           "<meta name=\"description\" content=\"Description of the video\">\n"
           "<link rel=\"canonical\" href=\"https://www.tiktok.com/@sample/video/" +
           video.id +
           "\"></head><body><div id=\"root\"></div>\n"
           "<script id=\"__NEXT_DATA__\" type=\"application/json\" crossorigin=\"anonymous\">" +
           json + "</script></body></html>\n";
}

namespace
{

Json::Value ItemStruct(const CSampleItem& item)
{
    Json::Value video;
    video["duration"] = item.durationSeconds;
    video["width"] = item.width;
    video["height"] = item.height;
    video["cover"] = item.cover;
    video["originCover"] = item.cover;
    video["codecType"] = "h264";
    video["bitrate"] = 600000;
    // The play and download addresses appear only when they are non-empty, so pages can be built
    // that lack one or both.
    if (!item.playAddr.empty())
    {
        video["playAddr"] = item.playAddr;
    }
    if (!item.downloadAddr.empty())
    {
        video["downloadAddr"] = item.downloadAddr;
    }
    Json::Value encodings(Json::arrayValue);
    for (const CSampleEncoding& encoding : item.encodings)
    {
        Json::Value entry;
        entry["Bitrate"] = encoding.bitrate;
        entry["GearName"] = encoding.gear;
        entry["QualityType"] = 10;
        entry["CodecType"] = encoding.codec;
        Json::Value play;
        play["UrlList"].append(encoding.url);
        // Each encoding lists its URL twice, the second time with "&backup=1" appended.
        play["UrlList"].append(encoding.url + "&backup=1");
        play["Width"] = encoding.width;
        play["Height"] = encoding.height;
        if (encoding.size > 0)
        {
            play["DataSize"] = std::to_string(encoding.size); // the service quotes it
        }
        entry["PlayAddr"] = play;
        encodings.append(entry);
    }
    video["bitrateInfo"] = encodings;
    Json::Value value;
    value["id"] = item.id;
    value["desc"] = item.desc;
    value["createTime"] = "1700000000";
    value["author"]["uniqueId"] = item.author;
    value["author"]["nickname"] = "Sample Author";
    value["music"]["title"] = "original sound";
    value["music"]["authorName"] = item.author;
    value["stats"]["playCount"] = 1234;
    value["video"] = video;
    // A photo post carries two images and an emptied bitrateInfo, which replaces any encodings
    // listed above.
    if (item.photoPost)
    {
        for (int picture = 1; picture <= 2; ++picture)
        {
            Json::Value image;
            image["imageURL"]["urlList"].append("https://p16-sign.tiktokcdn.com/photo-" +
                                                std::to_string(picture) + ".jpeg");
            image["imageWidth"] = 1080;
            image["imageHeight"] = 1440;
            value["imagePost"]["images"].append(image);
        }
        value["video"]["bitrateInfo"] = Json::Value(Json::arrayValue);
    }
    return value;
}

// Writes the JSON on one line, with UTF-8 characters emitted as they are.
std::string CompactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, value);
}

std::string PageAround(const std::string& script)
{
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<title>TikTok - Make Your Day</title>"
           "<meta property=\"og:description\" content=\"Watch more videos\"></head><body>"
           "<div id=\"app\"></div>" +
           script +
           "<script src=\"https://sf16-website-login.neutral.ttwstatic.com/app.js\">"
           "</script></body></html>\n";
}

} // namespace

// SigiState puts the item under ItemModule, keyed by id, inside a SIGI_STATE script. The other
// shapes put it under __DEFAULT_SCOPE__ in a rehydration script. In both cases the item is left
// out when statusCode is not 0.
std::string VideoDetailPage(const CSampleItem& item, PageShape shape, int statusCode)
{
    if (shape == PageShape::SigiState)
    {
        Json::Value state;
        state["AppContext"]["appContext"]["language"] = "en";
        if (statusCode == 0)
        {
            state["ItemModule"][item.id] = ItemStruct(item);
        }
        state["VideoPage"]["statusCode"] = statusCode;
        return PageAround("<script id=\"SIGI_STATE\" type=\"application/json\">" +
                          CompactJson(state) + "</script>");
    }
    Json::Value detail;
    detail["statusCode"] = statusCode;
    detail["statusMsg"] = statusCode == 0 ? "" : "item is not available";
    if (statusCode == 0)
    {
        detail["itemInfo"]["itemStruct"] = ItemStruct(item);
    }
    Json::Value root;
    root["__DEFAULT_SCOPE__"]["webapp.app-context"]["language"] = "en";
    root["__DEFAULT_SCOPE__"]["webapp.video-detail"] = detail;
    std::string json = CompactJson(root);
    if (shape == PageShape::RehydrationEscaped)
    {
        std::string escaped;
        for (const char c : json)
        {
            escaped += c == '/' ? std::string("\\u002F") : std::string(1, c);
        }
        json = std::move(escaped);
    }
    return PageAround("<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" "
                      "type=\"application/json\">" +
                      json + "</script>");
}

std::string VerificationPage()
{
    return "<!DOCTYPE html><html><head><title>Security Check</title></head><body>"
           "<div id=\"captcha-verify-container-main-page\" class=\"captcha-disable-scroll\">"
           "</div><script src=\"https://sf-tb-sg.ibytedtos.com/obj/rc-verifycenter/captcha.js\">"
           "</script></body></html>\n";
}

std::string BrokenEmbedPage()
{
    // The JSON breaks off inside the urls array and the script closes there, so the data can never
    // be parsed.
    return "<html><head><title>Broken page title</title></head><body><script id=\"__NEXT_DATA__\" "
           "type=\"application/json\">{\"props\":{\"pageProps\":{\"videoData\":{\"itemInfos\""
           ":{\"video\":{\"urls\":[\"https://v16.tiktokcdn.com/x.mp4\"</script></body></html>";
}

// Each id is linked twice with a ?lang=en query, and an about link that is not a video closes the
// page.
std::string ProfilePage(const std::string& base, const std::vector<std::string>& ids)
{
    std::string page = "<html><head><title>Profile</title></head><body>"
                       "<img src=\"https://p16-sign.tiktokcdn.com/avatar.jpeg\">";
    for (const std::string& id : ids)
    {
        for (int copy = 0; copy < 2; ++copy)
        {
            page += "<a href=\"" + base + "/@sample/video/" + id + "?lang=en\">clip</a>\n";
        }
    }
    return page + "<a href=\"https://www.tiktok.com/about\">tiktok.com</a></body></html>";
}

std::string Html5VideoPage(const std::string& src, const std::string& poster)
{
    // The og:title holds a doubly escaped ampersand, &quot; entities and a trailing space, while
    // the <title> holds different text.
    return "<html><head><meta property=\"og:title\" content=\"Tom &amp;amp; Jerry &quot;live&quot; "
           "\">"
           "<title>Fallback</title></head><body><video controls src=\"" +
           src + "\" poster=\"" + poster + "\"></video></body></html>";
}

// The sources get res values of 360, 720, 1440 and so on. A type attribute in single quotes is
// added only when a type is given. The title and the og:image URL are padded with spaces.
std::string
Html5SourcesPage(const std::vector<std::pair<std::string, std::string>>& sourcesAndTypes)
{
    std::string page =
        "<html><head><title> Sources page </title>"
        "<meta property=\"og:image\" content=\" https://cdn/og.jpg \"></head><body><video>";
    int lines = 360;
    for (const auto& [src, type] : sourcesAndTypes)
    {
        page += "<source src=\"" + src + "\"" + (type.empty() ? "" : " type='" + type + "'") +
                " res='" + std::to_string(lines) + "' />";
        lines *= 2;
    }
    return page + "</video></body></html>";
}

std::string GreyJpeg(int width, int height)
{
    CCoverImage image;
    image.m_width = width;
    image.m_height = height;
    image.m_channels = 3;
    // The product is cast to size_t before multiplying so that large sizes cannot overflow int.
    // Every sample is 150, which gives a flat grey.
    image.m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 150);
    std::string bytes;
    EncodeJpeg(image, bytes);
    return bytes;
}

// Uses CRLF line ends. It has an audio and a subtitle rendition, a variant with a relative URI, a
// variant with an absolute URI carrying a fragment, and a final STREAM-INF with no URI line.
std::string MasterPlaylist()
{
    return "#EXTM3U\r\n"
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
           "URI=\"audio/en.m3u8\"\r\n"
           "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",URI=\"subs.m3u8\"\r\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40."
           "2\","
           "AUDIO=\"aud\"\r\n"
           "720p.m3u8\r\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=640000,RESOLUTION=640x360,NAME=\"low\"\r\n"
           "https://cdn.example/360p.m3u8#frag\r\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=99\r\n";
}

// The media sequence starts at 5. With a map, an init segment is declared and the segments are
// named .m4s; without one they are named .ts.
std::string MediaPlaylist(int segments, bool withMap)
{
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:5\n";
    if (withMap)
    {
        text += "#EXT-X-MAP:URI=\"init.mp4\"\n";
    }
    for (int i = 0; i < segments; ++i)
    {
        text += "#EXTINF:9.97,\nsegment" + std::to_string(i) + (withMap ? ".m4s" : ".ts") + "\n";
    }
    return text + "#EXT-X-ENDLIST\n";
}

std::string EncryptedPlaylist()
{
    // A single segment under an AES-128 key with an explicit IV.
    return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys/k1\","
           "IV=0x1234\n#EXTINF:10,\ns0.ts\n#EXT-X-ENDLIST\n";
}

std::string FairPlayPlaylist()
{
    // A SAMPLE-AES key with a KEYFORMAT attribute, and no ENDLIST tag.
    return "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key\","
           "KEYFORMAT=\"com.apple.streamingkeydelivery\"\n#EXTINF:10,\ns0.ts\n";
}

} // namespace clipvane::test
