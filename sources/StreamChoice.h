// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/DownloadPrompts.h"
#include "sources/MediaSource.h"

namespace clipvane
{

// Orderings: 1 when a is greater, -1 when b is, 0 when equal.
int CompareVideo(const CMediaStream& a, const CMediaStream& b);
int CompareAudio(const CMediaStream& a, const CMediaStream& b);
int CompareForList(const CMediaStream& a, const CMediaStream& b);

// Choices among a source's streams; nullptr when none fits. Streams that can be fetched at once
// come before those that need preparation.
CMediaStream* FirstVideo(CMediaSource& source);
CMediaStream* StandardVideo(CMediaSource& source);
CMediaStream* BestVideo(CMediaSource& source);
CMediaStream* ExactVideo(CMediaSource& source, int code, float frameRate);
CMediaStream* ClosestVideo(CMediaSource& source, int code, float frameRate);
CMediaStream* FirstAudio(CMediaSource& source);
CMediaStream* StandardAudio(CMediaSource& source);
CMediaStream* BestAudio(CMediaSource& source);
CMediaStream* ExactAudio(CMediaSource& source, int code);
CMediaStream* ClosestAudio(CMediaSource& source, int code);

inline constexpr int kMediaTypeVideo = 1;
inline constexpr int kMediaTypeAudio = 2;

// What a task asks for, and the settings that shape the choice.
struct CStreamRequest
{
    int m_mediaType = 0;
    int m_videoQuality = 0;
    float m_videoFrameRate = 0;
    int m_audioQuality = 0;
    int m_streamSourceIndex = -1;
    bool m_autoChooseClosest = true;
    int m_preferredQuality = 21;
    // Among streams of the same picture, the codec family taken first ("h264", "h265").
    std::string m_preferredCodec = "h264";
};

// Among the usable video streams that show the same picture as `chosen` (and need the same
// preparation): a clean copy before a watermarked one, then the preferred codec family, then the
// higher bit rate. `chosen` itself when none is better.
CMediaStream* PreferAmongEqualPictures(CMediaSource& source, CMediaStream& chosen,
                                       std::string_view preferredCodec);

// The stream to download: 0 with `chosen` set, or 1 when none was chosen. Asks through
// `prompts` (when given) only when no rule decides.
int ChooseStream(const CStreamRequest& request, CMediaSource& source, CDownloadPrompts* prompts,
                 CMediaStream*& chosen, const CommandWord* stop = nullptr);

// The content of the "Select Quality" list for a source.
CSelectQualityList BuildSelectQualityList(const CStreamRequest& request, CMediaSource& source);
// Row order for a column; -1, 0 or 1 like the comparisons above.
int CompareSelectQualityRows(const CSelectQualityRow& a, const CSelectQualityRow& b,
                             SelectQualityColumn column);

} // namespace clipvane
