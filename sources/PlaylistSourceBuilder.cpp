// SPDX-License-Identifier: GPL-3.0-or-later
// The playlist strategies of the source finder: HLS playlists and DASH manifests become
// streams with parts.
#include "base/AtomicFile.h"
#include "base/TextUtils.h"
#include "net/HttpPageRequest.h"
#include "net/UrlUtils.h"
#include "sources/DashParser.h"
#include "sources/HlsParser.h"
#include "sources/MediaSourceFinder.h"

#include <algorithm>
#include <map>
#include <utility>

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

// A playlist's address read against its master's; kept as written when it names nothing this
// program may fetch, to be shown but never chosen.
void SetPlaylistUrl(const std::string& baseUrl, const std::string& uri, CMediaStream& stream)
{
    stream.m_url = ResolveUrl(baseUrl, uri);
    if (stream.m_url.empty())
    {
        stream.m_url = uri;
        stream.m_unavailable3 = 1;
    }
}

void AddVariant(const CHlsPlaylist& variant, const std::string& baseUrl, CMediaSource& source)
{
    CMediaStream& stream = source.AddStream(kStreamKindVideo);
    stream.m_format = variant.m_segmentContainer.empty() ? "ts" : variant.m_segmentContainer;
    stream.m_name = variant.m_name;
    stream.m_targetDuration = variant.m_targetDuration;
    stream.m_bitRate = variant.m_bandwidth;
    stream.m_videoWidth = variant.m_width;
    stream.m_videoHeight = variant.m_height;
    const bool progressive = !variant.m_progressiveUri.empty();
    SetPlaylistUrl(baseUrl, progressive ? variant.m_progressiveUri : variant.m_uri, stream);
    if (!progressive)
    {
        stream.m_state = kStreamStateResolve; // a playlist to expand before download
    }
    if (!variant.m_segments.empty())
    {
        AddParts(variant, baseUrl, stream);
    }
}

// One audio stream per separate audio rendition, expanded before download like a variant.
// Answers each group's audio for its variants: the group's default rendition, else its first.
std::map<std::string, size_t> AddAudioRenditions(const CHlsMaster& master,
                                                 const std::string& baseUrl, CMediaSource& source)
{
    std::map<std::string, size_t> groupAudio;
    std::map<std::string, bool> groupHasDefault;
    for (const CHlsAudioRendition& rendition : master.m_audioRenditions)
    {
        CMediaStream& stream = source.AddStream(kStreamKindAudio);
        stream.m_format = "ts";
        stream.m_name = rendition.m_name;
        stream.m_state = kStreamStateResolve;
        SetPlaylistUrl(baseUrl, rendition.m_uri, stream);
        const size_t index = source.StreamCount() - 1;
        if (!groupAudio.contains(rendition.m_groupId) ||
            (rendition.m_default != 0 && !groupHasDefault[rendition.m_groupId]))
        {
            groupAudio[rendition.m_groupId] = index;
            groupHasDefault[rendition.m_groupId] = rendition.m_default != 0;
        }
    }
    return groupAudio;
}

// Some writers list an audio rendition's playlist once more as a variant of its own; it is
// already offered as audio.
bool IsRenditionPlaylist(const CHlsMaster& master, const CHlsPlaylist& variant)
{
    return std::any_of(master.m_audioRenditions.begin(), master.m_audioRenditions.end(),
                       [&](const CHlsAudioRendition& rendition)
                       { return rendition.m_uri == variant.m_uri; });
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

// The container a person knows the representation by.
std::string DashFormat(const CDashRepresentation& representation)
{
    const std::string mimeType = AsciiLower(representation.m_mimeType);
    if (mimeType.ends_with("/webm"))
    {
        return "webm";
    }
    if (mimeType.ends_with("/mp2t"))
    {
        return "ts";
    }
    return representation.m_kind == kStreamKindAudio ? "m4a" : "mp4";
}

// The common name of the first codec of a "codecs" value ("avc1.64001f" is h264).
std::string DashVideoCodec(std::string_view codecs)
{
    const std::string first = AsciiLower(codecs.substr(0, codecs.find_first_of(".,")));
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"avc1", "h264"}, {"avc3", "h264"}, {"hvc1", "hevc"}, {"hev1", "hevc"},
        {"vp09", "vp9"},  {"vp08", "vp8"},  {"av01", "av1"},
    };
    for (const auto& [tag, name] : kNames)
    {
        if (first == tag)
        {
            return std::string(name);
        }
    }
    return first;
}

void AddDashStream(const CDashRepresentation& representation, CMediaStream& stream)
{
    stream.m_format = DashFormat(representation);
    stream.m_name = representation.m_id;
    stream.m_bitRate = representation.m_bandwidth;
    if (representation.m_kind == kStreamKindVideo)
    {
        stream.m_videoCodec = DashVideoCodec(representation.m_codecs);
        stream.m_videoWidth = representation.m_width;
        stream.m_videoHeight = representation.m_height;
        stream.m_frameRate = representation.m_frameRate;
        stream.m_videoBitRate = representation.m_bandwidth;
    }
    else
    {
        // The audio codec stays empty: at the merge it names what to convert the audio to.
        stream.m_audioBitRate = representation.m_bandwidth;
        stream.m_sampleRate = representation.m_sampleRate;
        stream.m_channels = representation.m_channels;
    }
    if (!representation.m_fileUrl.empty())
    {
        stream.m_url = representation.m_fileUrl;
        return;
    }
    // Addresses are already resolved; an initialisation segment makes the pieces one file.
    stream.m_joinKind = representation.m_initializationUrl.empty() ? 2 : 1;
    if (!representation.m_initializationUrl.empty())
    {
        stream.m_parts.push_back({representation.m_initializationUrl, 0, 0});
    }
    for (const CDashSegment& segment : representation.m_segments)
    {
        stream.m_parts.push_back({segment.m_url, 0, segment.m_durationInMs});
    }
}

// Every video representation is merged with an audio one: of the same container when there is
// one (so the merge copies without converting), and of those the richest.
void LinkDashAudio(CMediaSource& source)
{
    for (size_t video = 0; video < source.StreamCount(); ++video)
    {
        if (source.Stream(video).m_kind != kStreamKindVideo)
        {
            continue;
        }
        const bool webm = source.Stream(video).m_format == "webm";
        int best = -1;
        for (size_t audio = 0; audio < source.StreamCount(); ++audio)
        {
            const CMediaStream& candidate = source.Stream(audio);
            if (candidate.m_kind != kStreamKindAudio)
            {
                continue;
            }
            const auto rank = [&](const CMediaStream& stream)
            { return std::pair((stream.m_format == "webm") == webm, stream.m_bitRate); };
            if (best < 0 || rank(candidate) > rank(source.Stream(static_cast<size_t>(best))))
            {
                best = static_cast<int>(audio);
            }
        }
        if (best >= 0)
        {
            source.Stream(video).m_flags |= kStreamFlagNeedsCompanion;
            source.LinkCompanion(video, static_cast<size_t>(best));
        }
    }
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
        const std::map<std::string, size_t> groupAudio =
            AddAudioRenditions(master, baseUrl, source);
        for (const CHlsPlaylist& variant : master.m_variants)
        {
            if (variant.m_encryptionMethod > 0 || IsRenditionPlaylist(master, variant))
            {
                continue;
            }
            AddVariant(variant, baseUrl, source);
            if (const auto audio = groupAudio.find(variant.m_audioGroup); audio != groupAudio.end())
            {
                source.Stream(source.StreamCount() - 1).m_flags |= kStreamFlagNeedsCompanion;
                source.LinkCompanion(source.StreamCount() - 1, audio->second);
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
        if (parser.ParseMedia(text, playlist) != 0)
        {
            return -1;
        }
        if (playlist.m_encryptionMethod > 0 || playlist.m_byteRanges != 0)
        {
            search.m_result.m_failureCause = playlist.m_encryptionMethod > 0
                                                 ? "the stream is encrypted"
                                                 : "the playlist gives its pieces as byte ranges, "
                                                   "which this program does not read";
            return -1;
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
    case kHlsProtected:
        search.m_result.m_failureCause = "the stream is protected (DRM)";
        return -1;
    default:
        return -1;
    }
}

int CMediaSourceFinder::BuildDashSource(CMediaSourceSearch& search)
{
    std::string text;
    std::string baseUrl;
    if (!GetPlaylistText(search, text, baseUrl))
    {
        return -1;
    }
    CDashParser parser;
    CDashManifest manifest;
    if (parser.Parse(text, baseUrl, manifest) != 0)
    {
        search.m_result.m_failureCause = parser.Error();
        return -1;
    }
    CMediaSource source;
    for (const CDashRepresentation& representation : manifest.m_representations)
    {
        AddDashStream(representation, source.AddStream(representation.m_kind));
    }
    LinkDashAudio(source);
    source.m_title =
        manifest.m_title.empty() ? PlaylistTitle(search.m_request.m_phrase) : manifest.m_title;
    source.m_durationInMs = manifest.m_durationInMs;
    search.m_result.m_entries.push_back(std::move(source));
    return 0;
}

} // namespace clipvane
