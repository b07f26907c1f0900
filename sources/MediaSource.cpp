// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/MediaSource.h"

#include "net/UrlUtils.h"
#include "sources/MediaFormats.h"
#include "sources/StreamChoice.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace clipvane
{

// Both quality codes take `code`, while the lines come from `definitionCode`, so a stream can
// carry one code and the picture height of another; the kbps always follow `code`.
void CMediaStream::SetQuality(int code, int definitionCode)
{
    m_videoQuality = code;
    m_audioQuality = code;
    m_videoDefinition = VideoDefinitionOfQuality(definitionCode);
    m_audioDefinition = AudioDefinitionOfQuality(code);
}

// A stream is hidden when any one of the three unavailability marks is set; it is shown only when
// all three are zero.
bool CMediaStream::IsHidden() const
{
    return m_unavailable1 != 0 || m_unavailable2 != 0 || m_unavailable3 != 0;
}

// A segmented stream (one with parts) always needs preparation, whatever its state; a single-file
// stream needs it only when its state asks to be resolved or prepared.
bool CMediaStream::NeedsPreparation() const
{
    return !m_parts.empty() || m_state == kStreamStateResolve || m_state == kStreamStatePrepare;
}

bool CMediaStream::IsUsableVideo() const
{
    // Video of any other kind than 3D or 360 qualifies, but a video-only stream that needs a
    // companion qualifies only once LinkCompanion has given it one.
    return m_kind == kStreamKindVideo && (m_flags & (kStreamFlag3d | kStreamFlag360)) == 0 &&
           ((m_flags & kStreamFlagNeedsCompanion) == 0 || m_companion != nullptr);
}

int64_t GetSize(CMediaStream& stream)
{
    // A stored nonzero size is returned as it is, a negative one included, so the parts and the
    // companion are summed again only while m_size is 0.
    if (stream.m_size != 0)
    {
        return stream.m_size;
    }
    int64_t total = 0;
    for (const CMediaStreamPart& part : stream.m_parts)
    {
        // A part of size 0 or less makes the whole total unknown and keeps that part's value:
        // parts of 100 and 0 bytes give 0, and parts of 100 and -1 give -1.
        if (part.m_size <= 0)
        {
            total = part.m_size;
            break;
        }
        total += part.m_size;
    }
    stream.m_size = total;
    // The companion is added only to a known size, and never when the stream is its own companion;
    // an unknown companion size replaces the total, so 5000 plus a companion of -1 stores -1.
    if (total > 0 && stream.m_companion != nullptr && stream.m_companion != &stream)
    {
        const int64_t companion = GetSize(*stream.m_companion);
        stream.m_size = companion > 0 ? total + companion : companion;
    }
    return stream.m_size;
}

CMediaSource::CMediaSource(std::string serviceName) : m_serviceName(std::move(serviceName))
{
}

// Copying goes through operator=, so the members are default-constructed first and then assigned.
CMediaSource::CMediaSource(const CMediaSource& other)
{
    *this = other;
}

CMediaSource& CMediaSource::operator=(const CMediaSource& other)
{
    if (this == &other)
    {
        return *this;
    }
    m_flags = other.m_flags;
    m_serviceName = other.m_serviceName;
    m_videoId = other.m_videoId;
    m_title = other.m_title;
    m_kind = other.m_kind;
    m_durationInMs = other.m_durationInMs;
    m_playUrl = other.m_playUrl;
    m_thumbnailUrl = other.m_thumbnailUrl;
    m_entryIndex = other.m_entryIndex;
    m_maxConnections = other.m_maxConnections;
    m_userAgent = other.m_userAgent;
    m_referer = other.m_referer;
    m_cookie = other.m_cookie;
    m_moreHeaders = other.m_moreHeaders;
    m_cover = other.m_cover;
    // Each stream is copied into a new object, so the copy owns its streams; until the next loop,
    // the copied m_companion pointers still point into `other`.
    m_streams.clear();
    for (const auto& stream : other.m_streams)
    {
        m_streams.push_back(std::make_unique<CMediaStream>(*stream));
    }
    // Companions point into the copied list, at the same positions.
    for (auto& stream : m_streams)
    {
        if (stream->m_companion != nullptr)
        {
            // The streams were copied in order, so the companion's position in `other` names its
            // copy here; a companion that is not in `other` (index -1) becomes null.
            const int index = other.IndexOf(stream->m_companion);
            stream->m_companion =
                index >= 0 ? m_streams[static_cast<size_t>(index)].get() : nullptr;
        }
    }
    return *this;
}

CMediaStream& CMediaSource::AddStream(int kind)
{
    // Each stream lives in its own heap object, so the returned reference survives later AddStream
    // calls and SortStreams; it lasts until the source is assigned over or destroyed.
    m_streams.push_back(std::make_unique<CMediaStream>(kind));
    return *m_streams.back();
}

void CMediaSource::LinkCompanion(size_t videoIndex, size_t audioIndex)
{
    // Both indexes are checked through at(), which throws std::out_of_range for a bad one; the
    // link is a plain pointer that operator= remaps when the source is copied.
    Stream(videoIndex).m_companion = &Stream(audioIndex);
}

int CMediaSource::IndexOf(const CMediaStream* stream) const
{
    // Addresses are compared, so only the very object held by this source is found, never an equal
    // copy.
    for (size_t index = 0; index < m_streams.size(); ++index)
    {
        if (m_streams[index].get() == stream)
        {
            return static_cast<int>(index);
        }
    }
    return -1;
}

std::string CMediaSource::DisplayTitle() const
{
    // The fallbacks run in order: the title, the bare video id, "[service]id", "[service]" with a
    // number, the file name of the first part's address, and empty.
    if (!m_title.empty())
    {
        return m_title;
    }
    if (m_serviceName.empty() && !m_videoId.empty())
    {
        return m_videoId;
    }
    if (!m_serviceName.empty() && !m_videoId.empty())
    {
        return "[" + m_serviceName + "]" + m_videoId;
    }
    if (!m_serviceName.empty())
    {
        // The generator is seeded from the clock, so calls can give different names; the modulo
        // keeps the number in 0 to 32767.
        std::minstd_rand random(
            static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
        return "[" + m_serviceName + "]" + std::to_string(random() % 32768);
    }
    if (!m_streams.empty() && !m_streams.front()->m_parts.empty())
    {
        return GetUrlFileName(m_streams.front()->m_parts.front().m_url);
    }
    return {};
}

bool CMediaSource::AllStreamsCarryMark1() const
{
    // A redirect source, or one without streams, never counts; without the empty check, all_of
    // would be true for an empty list.
    return m_kind != kSourceKindRedirect && !m_streams.empty() &&
           std::all_of(m_streams.begin(), m_streams.end(),
                       [](const auto& stream) { return stream->m_unavailable1 != 0; });
}

bool CMediaSource::AllStreamsCarryMark2() const
{
    return m_kind != kSourceKindRedirect && !m_streams.empty() &&
           std::all_of(m_streams.begin(), m_streams.end(),
                       [](const auto& stream) { return stream->m_unavailable2 != 0; });
}

bool CMediaSource::IsUsable() const
{
    // A redirect needs no streams to be usable.
    if (m_kind == kSourceKindRedirect)
    {
        return true;
    }
    // With no streams any_of is false, so a source without streams is unusable; otherwise it needs
    // one stream without mark 3 and, for marks 1 and 2, at least one stream lacking each.
    const bool anyWithoutMark3 =
        std::any_of(m_streams.begin(), m_streams.end(),
                    [](const auto& stream) { return stream->m_unavailable3 == 0; });
    return !AllStreamsCarryMark1() && !AllStreamsCarryMark2() && anyWithoutMark3;
}

void CMediaSource::SortStreams()
{
    // A stable exchange sort: neighbours swap while the earlier one compares greater.
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        for (size_t i = 1; i < m_streams.size(); ++i)
        {
            // Only the owning pointers are swapped and no stream object moves, so m_companion
            // pointers and references from AddStream stay valid.
            if (CompareForList(*m_streams[i - 1], *m_streams[i]) > 0)
            {
                std::swap(m_streams[i - 1], m_streams[i]);
                swapped = true;
            }
        }
    }
}

} // namespace clipvane
