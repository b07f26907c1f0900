// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

struct CHlsAttribute
{
    std::string m_name;
    std::string m_value;
};
using CHlsAttributes = std::vector<CHlsAttribute>;

// One media segment; URIs are kept exactly as written.
struct CHlsSegment
{
    std::string m_uri;
    int64_t m_durationInMs = 0;
    int64_t m_extra1 = 0; // carried along for the caller, never set by the parser
    int64_t m_extra2 = 0;
};

struct CHlsKey
{
    int32_t m_protected = 0;
    std::string m_uri;
};

// A variant of a master playlist, or a parsed media playlist.
struct CHlsPlaylist
{
    std::string m_uri;
    std::string m_name;
    std::string m_progressiveUri;
    std::string m_audioGroup;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::string m_codecs;
    int32_t m_bandwidth = 0;
    int64_t m_targetDuration = 0;
    int32_t m_mediaSequence = 0;
    std::string m_segmentContainer = "ts";
    std::string m_initSegmentUri;
    int32_t m_endOfList = 0;
    int32_t m_protectedKeyFormat = 0;
    int32_t m_encryptionMethod = 0; // 1 AES-128, 2 SAMPLE-AES
    int32_t m_byteRanges = 0;       // 1 when a piece is given as a byte range of a file
    std::unique_ptr<CHlsKey> m_key;
    std::vector<CHlsSegment> m_segments;
};

struct CHlsAudioRendition
{
    std::string m_uri;
    std::string m_name;
    std::string m_groupId;
    std::string m_language;
    int32_t m_default = 0;
};

struct CHlsMaster
{
    std::vector<CHlsPlaylist> m_variants;
    std::vector<CHlsAudioRendition> m_audioRenditions;
};

// Classify results.
enum : int
{
    kHlsNotPlaylist = 0,
    kHlsMaster = 1,
    kHlsMedia = 2,
    kHlsProtected = -2, // a media playlist with the FairPlay key format
};

// Reads HTTP Live Streaming playlists into records; no networking, no URL resolution.
class CHlsParser
{
public:
    int Classify(std::string_view text) const;
    int ParseMaster(std::string_view text, CHlsMaster& master) const;
    int ParseMedia(std::string_view text, CHlsPlaylist& playlist) const;

    static int SplitLines(std::string_view text, std::vector<std::string>& lines);
    static int ParseAttributes(std::string_view line, CHlsAttributes& attributes);
    static int TagValue(std::string_view line, std::string& value);

    bool m_refuseProtectedKeyFormat = true;
};

} // namespace clipvane
