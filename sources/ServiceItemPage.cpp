// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/ServiceItemPage.h"

#include "base/TextUtils.h"
#include "net/UrlUtils.h"
#include "sources/JsonValues.h"
#include "sources/MediaFormats.h"

#include <algorithm>
#include <vector>

namespace clipvane
{
namespace
{

constexpr std::string_view kRehydrationScript = "id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\"";
constexpr std::string_view kSigiScript = "id=\"SIGI_STATE\"";

// Status codes the service gives for a private video and a private account.
constexpr int64_t kStatusPrivateVideo = 10216;
constexpr int64_t kStatusPrivateAccount = 10222;

// The JSON of the script whose opening tag holds `marker`; false when there is none.
bool ScriptJson(std::string_view page, std::string_view marker, Json::Value& root)
{
    const size_t tag = page.find(marker);
    if (tag == std::string_view::npos)
    {
        return false;
    }
    std::string json;
    return ExtractBetween(page, json, ">", "</script>", static_cast<std::ptrdiff_t>(tag)) >= 0 &&
           ParseJson(json, root);
}

CItemPageReading Refused(std::string reason)
{
    return {CItemPageReading::Verdict::Refused, std::move(reason)};
}

CItemPageReading RefusedForStatus(int64_t status)
{
    if (status == kStatusPrivateVideo || status == kStatusPrivateAccount)
    {
        return Refused("This video is private");
    }
    return Refused("This video was removed or is not available in your region");
}

CMediaStream& AddVideoStream(CMediaSource& source, const std::string& address, int32_t width,
                             int32_t height)
{
    CMediaStream& stream = source.AddStream(kStreamKindVideo);
    stream.m_url = address;
    stream.m_format = GetUrlExtension(address.substr(0, address.find('?')), "mp4");
    stream.m_videoWidth = width;
    stream.m_videoHeight = height;
    // A portrait video's lines are its width: 1080x1920 is a 1080-line video.
    if (width > 0 && height > 0)
    {
        stream.m_videoDefinition = std::min(width, height);
    }
    return stream;
}

// One stream per encoding of the video; the addresses they use go to `listed`.
void AddEncodings(const Json::Value& encodings, CMediaSource& source,
                  std::vector<std::string>& listed)
{
    if (!encodings.isArray())
    {
        return;
    }
    for (const Json::Value& encoding : encodings)
    {
        const Json::Value& play = Member(encoding, "PlayAddr");
        const Json::Value& urls = Member(play, "UrlList");
        std::string address;
        for (const Json::Value& url : urls.isArray() ? urls : Json::Value(Json::arrayValue))
        {
            std::string candidate = TextFromBytes(StringOf(url));
            if (!candidate.empty())
            {
                listed.push_back(candidate);
                if (address.empty())
                {
                    address = std::move(candidate); // the first is the one the service prefers
                }
            }
        }
        if (address.empty())
        {
            continue;
        }
        CMediaStream& stream = AddVideoStream(source, address, Int32Of(Member(play, "Width")),
                                              Int32Of(Member(play, "Height")));
        stream.m_videoCodec = VideoCodecFamily(StringOf(Member(encoding, "CodecType")));
        stream.m_bitRate = Int32Of(Member(encoding, "Bitrate"));
        stream.m_videoBitRate = stream.m_bitRate;
        stream.m_size = std::max<int64_t>(IntegerOf(Member(play, "DataSize")), 0);
        stream.m_name = TextFromBytes(StringOf(Member(encoding, "GearName")));
    }
}

CItemPageReading FillFromItem(const Json::Value& item, CMediaSource& source)
{
    const Json::Value& video = Member(item, "video");
    const int32_t width = Int32Of(Member(video, "width"));
    const int32_t height = Int32Of(Member(video, "height"));
    std::vector<std::string> listed;
    AddEncodings(Member(video, "bitrateInfo"), source, listed);
    const std::string playAddress = TextFromBytes(StringOf(Member(video, "playAddr")));
    if (!playAddress.empty() &&
        std::find(listed.begin(), listed.end(), playAddress) == listed.end())
    {
        CMediaStream& stream = AddVideoStream(source, playAddress, width, height);
        stream.m_videoCodec = VideoCodecFamily(StringOf(Member(video, "codecType")));
        stream.m_bitRate = Int32Of(Member(video, "bitrate"));
        stream.m_videoBitRate = stream.m_bitRate;
    }
    const std::string downloadAddress = TextFromBytes(StringOf(Member(video, "downloadAddr")));
    if (source.StreamCount() == 0 && !downloadAddress.empty())
    {
        // The copy with the service's watermark: taken only when nothing clean exists.
        AddVideoStream(source, downloadAddress, width, height).m_flags |= kStreamFlagWatermarked;
    }
    if (source.StreamCount() == 0)
    {
        if (Member(item, "imagePost").isObject())
        {
            return Refused("This post is a photo slideshow, and photo posts cannot be downloaded "
                           "yet");
        }
        return {};
    }
    source.m_flags |= kSourceFlagBestByDefault;
    std::string id = StringOf(Member(item, "id"));
    if (id.empty() && IntegerOf(Member(item, "id")) > 0)
    {
        id = std::to_string(IntegerOf(Member(item, "id")));
    }
    if (!id.empty())
    {
        source.m_videoId = id;
    }
    source.m_title = TextFromBytes(StringOf(Member(item, "desc")));
    source.m_durationInMs = std::max<int64_t>(IntegerOf(Member(video, "duration")), 0) * 1000;
    source.m_thumbnailUrl = TextFromBytes(StringOf(Member(video, "originCover")));
    if (source.m_thumbnailUrl.empty())
    {
        source.m_thumbnailUrl = TextFromBytes(StringOf(Member(video, "cover")));
    }
    return {CItemPageReading::Verdict::Item, {}};
}

CItemPageReading ReadRehydration(const Json::Value& root, CMediaSource& source)
{
    const Json::Value& detail = Member(Member(root, "__DEFAULT_SCOPE__"), "webapp.video-detail");
    if (!detail.isObject())
    {
        return {};
    }
    if (const int64_t status = IntegerOf(Member(detail, "statusCode")); status != 0)
    {
        return RefusedForStatus(status);
    }
    const Json::Value& item = Member(Member(detail, "itemInfo"), "itemStruct");
    return item.isObject() ? FillFromItem(item, source) : CItemPageReading{};
}

CItemPageReading ReadSigiState(const Json::Value& root, std::string_view videoId,
                               CMediaSource& source)
{
    const Json::Value& items = Member(root, "ItemModule");
    if (items.isObject() && !items.empty())
    {
        const Json::Value& wanted = Member(items, std::string(videoId).c_str());
        if (wanted.isObject())
        {
            return FillFromItem(wanted, source);
        }
        for (const Json::Value& item : items)
        {
            if (item.isObject())
            {
                return FillFromItem(item, source);
            }
        }
    }
    const int64_t status = IntegerOf(Member(Member(root, "VideoPage"), "statusCode"));
    return status != 0 ? RefusedForStatus(status) : CItemPageReading{};
}

bool ContainsAny(std::string_view lowerText, std::initializer_list<std::string_view> markers)
{
    return std::any_of(markers.begin(), markers.end(),
                       [lowerText](std::string_view marker)
                       { return lowerText.find(marker) != std::string_view::npos; });
}

} // namespace

CItemPageReading ReadItemPage(std::string_view page, std::string_view videoId, CMediaSource& source)
{
    Json::Value root;
    if (ScriptJson(page, kRehydrationScript, root))
    {
        if (CItemPageReading reading = ReadRehydration(root, source);
            reading.m_verdict != CItemPageReading::Verdict::NoData)
        {
            return reading;
        }
    }
    root = Json::Value();
    if (ScriptJson(page, kSigiScript, root))
    {
        return ReadSigiState(root, videoId, source);
    }
    return {};
}

std::string ReasonForPageWithoutItem(std::string_view page, std::string_view pageUrl)
{
    const std::string lowerPage = AsciiLower(page);
    if (ContainsAny(lowerPage, {"captcha", "verify-bar", "verify-page"}))
    {
        return "The service asks for a verification; try again later or set a cookies file";
    }
    int scheme = 0;
    int port = 0;
    std::string host;
    std::string path;
    CrackUrl(pageUrl, scheme, host, path, port);
    if (AsciiLower(path).starts_with("/login") ||
        lowerPage.find("\"webapp.login") != std::string::npos)
    {
        return "The service asks to log in to see this video; set a cookies file of a browser "
               "where you are logged in";
    }
    return "The service's page holds no video data; try again later";
}

} // namespace clipvane
