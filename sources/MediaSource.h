// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/StreamKinds.h"
#include "media/CoverImage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clipvane
{

// Stream flag bits.
enum : uint32_t
{
    kStreamFlag3d = 0x1,
    kStreamFlag360 = 0x2,
    kStreamFlagNeedsCompanion = 0x10, // a video-only stream merged with its companion audio
    kStreamFlagWatermarked = 0x20,    // a copy that carries the service's watermark
    kStreamFlagStandard = 0x1000000,  // the service's default stream
};

// Stream states that must be resolved or prepared before a download.
enum : int
{
    kStreamStateResolve = 120,
    kStreamStatePrepare = 130,
};

// Source flag: the streams are the service's encodings of one video, so that a download that
// asks for no particular quality takes the best of them without asking.
inline constexpr uint32_t kSourceFlagBestByDefault = 0x100;

// A media source of redirect kind carries a page address instead of streams.
inline constexpr int kSourceKindRedirect = 300;

// One piece of a segmented stream.
struct CMediaStreamPart
{
    std::string m_url;
    int64_t m_size = 0;
    int64_t m_durationInMs = 0;
};

// One way to fetch a media item: a progressive file, a video-only or audio-only stream, or a
// segmented stream.
struct CMediaStream
{
    explicit CMediaStream(int kind = 0) : m_kind(kind) {}

    uint32_t m_flags = 0;
    std::string m_url;
    std::string m_baseUrl; // the playlist that listed the parts, which are read against it
    int32_t m_state = 0;
    int32_t m_kind = 0;
    std::string m_format; // container shown to the user, e.g. "mp4"
    int64_t m_size = 0;   // 0: unknown
    int32_t m_bitRate = 0;
    int32_t m_unavailable1 = 0;
    int32_t m_unavailable2 = 0;
    CMediaStream* m_companion = nullptr; // the audio of a video-only stream, same source
    std::string m_videoCodec;
    int32_t m_videoQuality = 0;
    int32_t m_videoDefinition = 0;
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    float m_frameRate = 0;
    int32_t m_videoBitRate = 0;
    std::string m_audioCodec;
    int32_t m_audioQuality = 0;
    int32_t m_audioDefinition = 0; // kbps
    int32_t m_channels = 0;
    int32_t m_sampleRate = 0;
    int32_t m_audioBitRate = 0;
    int32_t m_unavailable3 = 0;
    std::vector<CMediaStreamPart> m_parts;
    // Segmented streams: the variant's name and target duration (seconds), and how the parts
    // are joined (1 plain concatenation, 2 through the encoder).
    std::string m_name;
    int64_t m_targetDuration = 0;
    int32_t m_joinKind = 0;

    // Sets both quality codes, the lines of `definitionCode` and the kbps of `code`.
    void SetQuality(int code, int definitionCode);

    bool IsHidden() const;
    bool NeedsPreparation() const;
    bool IsUsableVideo() const;
    bool IsUsableAudio() const { return m_kind == kStreamKindAudio; }
};

// The known size of a stream: a stored size, else the sum of its parts (unknown as soon as one
// part is), plus the companion's. The result is stored.
int64_t GetSize(CMediaStream& stream);

// One media item found for a download: title, cover, duration and the streams to choose from.
class CMediaSource
{
public:
    explicit CMediaSource(std::string serviceName = {});
    CMediaSource(const CMediaSource& other);
    CMediaSource& operator=(const CMediaSource& other);
    CMediaSource(CMediaSource&&) noexcept = default;
    CMediaSource& operator=(CMediaSource&&) noexcept = default;
    ~CMediaSource() = default;

    CMediaStream& AddStream(int kind);
    void LinkCompanion(size_t videoIndex, size_t audioIndex);
    size_t StreamCount() const { return m_streams.size(); }
    CMediaStream& Stream(size_t index) { return *m_streams.at(index); }
    const CMediaStream& Stream(size_t index) const { return *m_streams.at(index); }
    // The position of `stream` in this source, or -1.
    int IndexOf(const CMediaStream* stream) const;

    std::string DisplayTitle() const;
    bool IsUsable() const;
    bool AllStreamsCarryMark1() const;
    bool AllStreamsCarryMark2() const;

    // Orders the streams for lists (stable, ascending by CompareForList).
    void SortStreams();

    uint32_t m_flags = 0;
    std::string m_serviceName;
    std::string m_videoId;
    std::string m_title;
    int32_t m_kind = 0;
    int64_t m_durationInMs = 0;
    std::string m_playUrl;
    std::string m_thumbnailUrl;
    int32_t m_entryIndex = -1;
    int32_t m_maxConnections = 0;
    std::string m_userAgent;
    std::string m_referer;
    std::string m_cookie;
    std::string m_moreHeaders;
    CCoverImage m_cover;

private:
    std::vector<std::unique_ptr<CMediaStream>> m_streams;
};

} // namespace clipvane
