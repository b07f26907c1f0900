// The playlist strategies of the source finder: HLS playlists become streams with parts, DASH
// manifests are recognised but not read.
#include "base/AtomicFile.h"
#include "base/TextUtils.h"
#include "net/HttpPageRequest.h"
#include "net/UrlUtils.h"
#include "sources/HlsParser.h"
#include "sources/MediaSourceFinder.h"

namespace clipvane
{
namespace
{

constexpr size_t kMaxLocalPlaylistBytes = size_t{16} << 20;

// The playlist's text and the base its relative addresses are resolved against: the address
// that answered, after redirects. A local file has none, so only absolute addresses in it count.
bool GetPlaylistText(CMediaSourceSearch& search, std::string& text, std::string& baseUrl)
{
    const std::string& phrase = search.m_request.m_phrase;
    if (search.m_request.m_phraseType == kPhraseAddress)
    {
        if (DownloadPageText(text, phrase, search.PageOptions(), search.m_cancel, &baseUrl) != 0)
        {
            return false;
        }
        if (baseUrl.empty())
        {
            baseUrl = phrase;
        }
        return true;
    }
    std::string bytes;
    if (ReadWholeFile(phrase, bytes, kMaxLocalPlaylistBytes) != FileReadResult::Ok)
    {
        return false;
    }
    std::vector<std::string> lines;
    CHlsParser::SplitLines(TextFromBytes(bytes), lines);
    text.clear();
    for (const std::string& line : lines)
    {
        text += line + "\r\n";
    }
    baseUrl.clear();
    return true;
}

void AddParts(const CHlsPlaylist& playlist, const std::string& baseUrl, CMediaStream& stream)
{
    stream.m_baseUrl = baseUrl;
    if (!playlist.m_initSegmentUri.empty())
    {
        stream.m_parts.push_back({playlist.m_initSegmentUri, 0, 0});
        stream.m_joinKind = 1;
    }
    else
    {
        stream.m_joinKind = 2;
    }
    for (const CHlsSegment& segment : playlist.m_segments)
    {
        stream.m_parts.push_back({segment.m_uri, segment.m_extra1, segment.m_durationInMs});
    }
}

// A playlist named directly is its own video: named after itself (its file name without the
// extension), never after a piece.
std::string PlaylistTitle(const std::string& address)
{
    std::string name = GetUrlFileName(address);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
    {
        name.resize(dot);
    }
    return name;
}

} // namespace

int CMediaSourceFinder::BuildHlsSource(CMediaSourceSearch& search)
{
    std::string text;
    std::string baseUrl;
    if (!GetPlaylistText(search, text, baseUrl))
    {
        return -1;
    }
    const CHlsParser parser;
    switch (parser.Classify(text))
    {
    case kHlsMaster:
    {
        CHlsMaster master;
        if (parser.ParseMaster(text, master) != 0)
        {
            return -1;
        }
        CMediaSource source;
        for (const CHlsPlaylist& variant : master.m_variants)
        {
            if (variant.m_encryptionMethod > 0)
            {
                continue;
            }
            CMediaStream& stream = source.AddStream(kStreamKindVideo);
            stream.m_format =
                variant.m_segmentContainer.empty() ? "ts" : variant.m_segmentContainer;
            stream.m_name = variant.m_name;
            stream.m_targetDuration = variant.m_targetDuration;
            stream.m_bitRate = variant.m_bandwidth;
            stream.m_videoWidth = variant.m_width;
            stream.m_videoHeight = variant.m_height;
            const bool progressive = !variant.m_progressiveUri.empty();
            const std::string& uri = progressive ? variant.m_progressiveUri : variant.m_uri;
            stream.m_url = ResolveUrl(baseUrl, uri);
            if (!progressive)
            {
                stream.m_state = kStreamStateResolve; // a playlist to expand before download
            }
            if (stream.m_url.empty())
            {
                // Kept as written to be shown, but never chosen: nothing may fetch it.
                stream.m_url = uri;
                stream.m_unavailable3 = 1;
            }
            if (!variant.m_segments.empty())
            {
                AddParts(variant, baseUrl, stream);
            }
        }
        if (source.StreamCount() == 0)
        {
            return -1;
        }
        source.m_title = PlaylistTitle(search.m_request.m_phrase);
        search.m_result.m_entries.push_back(std::move(source));
        return 0;
    }
    case kHlsMedia:
    {
        CHlsPlaylist playlist;
        if (parser.ParseMedia(text, playlist) != 0 || playlist.m_encryptionMethod > 0)
        {
            return -1; // no segments, or encrypted
        }
        CMediaSource source;
        CMediaStream& stream = source.AddStream(kStreamKindVideo);
        stream.m_format = playlist.m_segmentContainer.empty() ? "ts" : playlist.m_segmentContainer;
        stream.m_targetDuration = playlist.m_targetDuration;
        AddParts(playlist, baseUrl, stream);
        int64_t duration = 0;
        for (const CHlsSegment& segment : playlist.m_segments)
        {
            duration += segment.m_durationInMs;
        }
        source.m_durationInMs = duration;
        source.m_title = PlaylistTitle(search.m_request.m_phrase);
        search.m_result.m_entries.push_back(std::move(source));
        return 0;
    }
    default:
        return -1;
    }
}

int CMediaSourceFinder::BuildDashSource(CMediaSourceSearch& search)
{
    std::string text;
    std::string baseUrl;
    GetPlaylistText(search, text, baseUrl);
    return -1; // manifests are recognised, but this system reads no DASH manifest
}

} // namespace clipvane
