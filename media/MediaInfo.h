// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/StreamKinds.h"

#include "base/CommandWord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace clipvane
{

// Stream selection values besides an index into the kind's list.
enum : int32_t
{
    kSelectFirst = -1,
    kSelectNone = -2, // no stream of the kind
};

// One stream of a probed file. Times are microseconds.
struct CMediaStreamInfo
{
    int32_t m_kind = kStreamKindOther;
    std::string m_codecName;
    int64_t m_startTime = 0;
    int64_t m_duration = 0;
    int64_t m_frameCount = 0;
    int32_t m_bitRate = 0;
    std::string m_language; // empty for "und"
    int32_t m_width = 0;    // video only
    int32_t m_height = 0;
    int32_t m_frameRateNumerator = 0;
    int32_t m_frameRateDenominator = 0;
    int32_t m_channels = 0; // audio only
    int32_t m_sampleRate = 0;
    int32_t m_index = -1;           // position among all streams
    int32_t m_indexWithinKind = -1; // position among the video, audio or subtitle streams

    friend bool operator==(const CMediaStreamInfo&, const CMediaStreamInfo&) = default;
};

// What the probe reports about a media file. Times are microseconds.
struct CMediaInfo
{
    std::string m_formatName;
    int64_t m_size = 0;
    int64_t m_startTime = 0;
    int64_t m_duration = 0;
    int32_t m_bitRate = 0;
    int32_t m_streamCount = 0; // as the probe says; m_streams holds what it listed
    std::vector<CMediaStreamInfo> m_streams;
    // Positions in m_streams of each kind, filled by Classify.
    std::vector<size_t> m_videoStreams;
    std::vector<size_t> m_audioStreams;
    std::vector<size_t> m_subtitleStreams;
    int32_t m_selectedVideo = kSelectFirst;
    int32_t m_selectedAudio = kSelectFirst;
    int32_t m_selectedSubtitle = kSelectFirst;

    void Reset();
    // Probes the file; GIF and APNG files whose frames the probe did not count are probed again
    // counting them. 0, or -1 for any failure or stop.
    int Open(const std::string& inputPath, const CommandWord* command);
    // Numbers the streams and fills the kind lists; a selection past its list becomes the first
    // stream, and a kind without streams gets kSelectNone.
    void Classify();

    const CMediaStreamInfo* SelectedVideo() const;
    const CMediaStreamInfo* SelectedAudio() const;
    const CMediaStreamInfo* SelectedSubtitle() const;
    int64_t DurationMilliseconds() const { return m_duration / 1000; }
    bool IsAudioOnly() const { return m_videoStreams.empty() && !m_audioStreams.empty(); }

    friend bool operator==(const CMediaInfo&, const CMediaInfo&) = default;
};

} // namespace clipvane
