// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// One media segment of a representation.
struct CDashSegment
{
    std::string m_url;
    int64_t m_durationInMs = 0;
};

// One video or audio representation of a manifest, its addresses resolved against the
// manifest's address and every BaseURL above it. It is either one whole file (`m_fileUrl`), or
// an initialisation segment (possibly none) followed by media segments.
struct CDashRepresentation
{
    int32_t m_kind = 0; // kStreamKindVideo or kStreamKindAudio
    std::string m_id;
    std::string m_mimeType;
    std::string m_codecs;
    std::string m_language;
    int32_t m_bandwidth = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_frameRate = 0;
    int32_t m_sampleRate = 0;
    int32_t m_channels = 0;
    std::string m_fileUrl;
    std::string m_initializationUrl;
    std::vector<CDashSegment> m_segments;
};

struct CDashManifest
{
    std::string m_title;
    int64_t m_durationInMs = 0;
    std::vector<CDashRepresentation> m_representations;
};

// Reads a static MPEG-DASH manifest (MPD) into its video and audio representations; no
// networking. Segments addressed by SegmentTemplate (with or without a SegmentTimeline),
// SegmentList and single files (SegmentBase or a bare BaseURL) are understood; live manifests,
// protected content and byte-range addressing are refused with a reason.
class CDashParser
{
public:
    // 0 when at least one representation can be downloaded; otherwise -1, and Error() says why
    // in words for a person ("the manifest describes a live stream").
    int Parse(std::string_view text, std::string_view manifestUrl, CDashManifest& manifest);
    const std::string& Error() const { return m_error; }

    // Pieces per manifest at most: a hostile manifest must not make an endless list.
    static constexpr size_t kMaxSegments = 100000;

private:
    std::string m_error;
};

} // namespace clipvane
