// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/StreamChoice.h"

#include "base/TextUtils.h"
#include "sources/MediaFormats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>

namespace clipvane
{
namespace
{

// Three-way comparison built from two booleans, so it yields only -1, 0 or 1 for any ordered type;
// Cmp(3, 5) is 0 - 1 = -1.
template <typename T> int Cmp(T a, T b)
{
    return (a > b) - (a < b);
}

// Case is ignored by lowering both strings. The sign of std::string::compare, whatever its size,
// is then squeezed to -1, 0 or 1 through Cmp against 0.
int CompareNoCase(const std::string& a, const std::string& b)
{
    return Cmp(AsciiLower(a).compare(AsciiLower(b)), 0);
}

// The first non-zero comparison of values that are both above 0.
template <typename... Values> int CompareKnown(const std::pair<Values, Values>&... pairs)
{
    // A pair counts only when both of its values are above 0. Zero or negative means unknown and
    // is skipped. For pairs (0, 720) and (30, 25), the first is skipped and the second gives 1.
    int result = 0;
    const auto step = [&](auto a, auto b)
    {
        // The comma fold runs the pairs left to right, and later pairs cannot change a result once
        // it is set, so earlier pairs have priority.
        if (result == 0 && a > 0 && b > 0)
        {
            result = Cmp(a, b);
        }
    };
    (step(pairs.first, pairs.second), ...);
    return result;
}

// Same left-to-right fold as CompareKnown, but zeros are compared too, so a known value beats an
// unknown 0.
template <typename... Values> int CompareAll(const std::pair<Values, Values>&... pairs)
{
    int result = 0;
    const auto step = [&](auto a, auto b)
    {
        if (result == 0)
        {
            result = Cmp(a, b);
        }
    };
    (step(pairs.first, pairs.second), ...);
    return result;
}

// With both dimensions known on both streams, orientation is read from `a` alone. For portrait a =
// 720x1280 and b = 1080x1920, widths 720 < 1080 give -1. When dimensions are only partly known,
// height is tried before width.
int ComparePictureSize(const CMediaStream& a, const CMediaStream& b)
{
    if (a.m_videoWidth > 0 && a.m_videoHeight > 0 && b.m_videoWidth > 0 && b.m_videoHeight > 0)
    {
        // Portrait pictures differ first in width, landscape ones in height.
        const bool portrait = a.m_videoHeight > a.m_videoWidth;
        const int first =
            portrait ? Cmp(a.m_videoWidth, b.m_videoWidth) : Cmp(a.m_videoHeight, b.m_videoHeight);
        return first != 0 ? first
                          : (portrait ? Cmp(a.m_videoHeight, b.m_videoHeight)
                                      : Cmp(a.m_videoWidth, b.m_videoWidth));
    }
    if (a.m_videoHeight > 0 && b.m_videoHeight > 0)
    {
        return Cmp(a.m_videoHeight, b.m_videoHeight);
    }
    if (a.m_videoWidth > 0 && b.m_videoWidth > 0)
    {
        return Cmp(a.m_videoWidth, b.m_videoWidth);
    }
    // No dimension is known on both sides, so size decides nothing and the callers fall through to
    // their next keys.
    return 0;
}

// A codec missing on either side decides nothing. Otherwise the rank is the index in `ranks`, so a
// later entry is greater; "VP9" against "av1" in the video list gives -1. If either name is not in
// the list, they are compared alphabetically without case.
int CompareCodec(const std::string& a, const std::string& b, const std::vector<std::string>& ranks)
{
    if (a.empty() || b.empty())
    {
        return 0;
    }
    const auto rank = [&](const std::string& name)
    {
        for (size_t i = 0; i < ranks.size(); ++i)
        {
            // The name is lowered before lookup, so entries in a ranks list only match if they are
            // written in lower case.
            if (AsciiLower(name) == ranks[i])
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const int rankA = rank(a);
    const int rankB = rank(b);
    return rankA >= 0 && rankB >= 0 ? Cmp(rankA, rankB) : CompareNoCase(a, b);
}

const std::vector<std::string> kVideoCodecRanks = {"mp4v", "h263", "h364", "vp8", "vp9", "av1"};
const std::vector<std::string> kAudioCodecRanks = {"mp3", "aac", "vorbis", "opus"};

using StreamTest = std::function<bool(const CMediaStream&)>;
using StreamOrder = int (*)(const CMediaStream&, const CMediaStream&);

// Hidden streams are never picked by any of the choice functions below; only
// BuildSelectQualityList looks at hidden state separately.
bool IsVideoCandidate(const CMediaStream& stream)
{
    return stream.IsUsableVideo() && !stream.IsHidden();
}

bool IsAudioCandidate(const CMediaStream& stream)
{
    return stream.IsUsableAudio() && !stream.IsHidden();
}

// The first stream that passes `candidate` and `test`, among direct or prepared streams.
CMediaStream* FindFirst(CMediaSource& source, bool prepared, const StreamTest& candidate,
                        const StreamTest& test)
{
    // The scan keeps source order, so among equal matches the stream added first is returned.
    for (size_t i = 0; i < source.StreamCount(); ++i)
    {
        CMediaStream& stream = source.Stream(i);
        if (stream.NeedsPreparation() == prepared && candidate(stream) && test(stream))
        {
            return &stream;
        }
    }
    return nullptr;
}

// The greatest such stream; on ties the earlier one is kept.
CMediaStream* FindGreatest(CMediaSource& source, bool prepared, const StreamTest& candidate,
                           const StreamTest& test, StreamOrder order)
{
    CMediaStream* best = nullptr;
    for (size_t i = 0; i < source.StreamCount(); ++i)
    {
        CMediaStream& stream = source.Stream(i);
        // Only streams on the requested side of NeedsPreparation are considered, so callers run
        // this twice to compare direct and prepared streams.
        if (stream.NeedsPreparation() == prepared && candidate(stream) && test(stream) &&
            (best == nullptr || order(stream, *best) > 0))
        {
            best = &stream;
        }
    }
    return best;
}

// Direct streams (NeedsPreparation false) are searched first; prepared ones are looked at only
// when no direct stream passes.
CMediaStream* FirstDirectThenPrepared(CMediaSource& source, const StreamTest& candidate,
                                      const StreamTest& test)
{
    CMediaStream* direct = FindFirst(source, false, candidate, test);
    return direct != nullptr ? direct : FindFirst(source, true, candidate, test);
}

// A source with a single stream offers that stream, whatever it is; otherwise the first
// direct candidate, else the first prepared one.
CMediaStream* SingleOrFirst(CMediaSource& source, const StreamTest& candidate,
                            const StreamTest& test)
{
    // With zero or one stream, `candidate` and `test` are not applied: a lone stream is returned
    // even if it is neither usable video nor audio.
    if (source.StreamCount() <= 1)
    {
        return source.StreamCount() == 1 ? &source.Stream(0) : nullptr;
    }
    return FirstDirectThenPrepared(source, candidate, test);
}

// The prepared choice wins only over no direct choice or a lower one.
CMediaStream* PreferDirect(CMediaStream* direct, CMediaStream* prepared, StreamOrder order)
{
    // A tie (order 0) keeps the direct stream, as does a prepared nullptr.
    if (direct == nullptr || (prepared != nullptr && order(*direct, *prepared) < 0))
    {
        return prepared;
    }
    return direct;
}

const StreamTest kAny = [](const CMediaStream&) { return true; };

StreamTest VideoMatch(int code, float frameRate, bool useRate)
{
    return [=](const CMediaStream& stream)
    {
        return stream.m_videoQuality == code &&
               (!useRate || frameRate <= 0 ||
                std::trunc(stream.m_frameRate) == std::trunc(frameRate));
    };
}

// Same frame-rate rule as VideoMatch, but any quality code at or below `code` passes.
StreamTest NotAboveCode(int code, float frameRate, bool useRate)
{
    return [=](const CMediaStream& stream)
    {
        return stream.m_videoQuality <= code &&
               (!useRate || frameRate <= 0 ||
                std::trunc(stream.m_frameRate) == std::trunc(frameRate));
    };
}

// An exact code match wins. Failing that, the pick is the greatest by CompareVideo among streams
// at or below the code, not simply the highest code. A lower-code stream with a larger picture can
// therefore win.
CMediaStream* ClosestVideoAmong(CMediaSource& source, bool prepared, int code, float frameRate,
                                bool useRate)
{
    CMediaStream* exact =
        FindFirst(source, prepared, IsVideoCandidate, VideoMatch(code, frameRate, useRate));
    return exact != nullptr ? exact
                            : FindGreatest(source, prepared, IsVideoCandidate,
                                           NotAboveCode(code, frameRate, useRate), CompareVideo);
}

// A match on the audio quality code comes first; failing that, a match on the kbps definition that
// AudioDefinitionOfQuality derives from the code.
CMediaStream* ExactAudioAmong(CMediaSource& source, bool prepared, int code)
{
    CMediaStream* byCode =
        FindFirst(source, prepared, IsAudioCandidate,
                  [=](const CMediaStream& s) { return s.m_audioQuality == code; });
    if (byCode != nullptr)
    {
        return byCode;
    }
    const int kbps = AudioDefinitionOfQuality(code);
    return FindFirst(source, prepared, IsAudioCandidate,
                     [=](const CMediaStream& s) { return s.m_audioDefinition == kbps; });
}

// Falls back to the greatest by CompareAudio among streams whose audio code is not above `code`.
CMediaStream* ClosestAudioAmong(CMediaSource& source, bool prepared, int code)
{
    CMediaStream* exact = ExactAudioAmong(source, prepared, code);
    return exact != nullptr
               ? exact
               : FindGreatest(
                     source, prepared, IsAudioCandidate,
                     [=](const CMediaStream& s) { return s.m_audioQuality <= code; }, CompareAudio);
}

// A stream is standard when flagged as such or when its video quality code is 1; IsStandardAudio
// applies the same rule to the audio code.
bool IsStandardVideo(const CMediaStream& stream)
{
    return (stream.m_flags & kStreamFlagStandard) != 0 || stream.m_videoQuality == 1;
}

bool IsStandardAudio(const CMediaStream& stream)
{
    return (stream.m_flags & kStreamFlagStandard) != 0 || stream.m_audioQuality == 1;
}

// Empty items are dropped without leaving a separator, so {"3D", "", "1280x720"} becomes "3D,
// 1280x720".
std::string JoinNonEmpty(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items)
    {
        if (!item.empty())
        {
            joined += (joined.empty() ? "" : ", ") + item;
        }
    }
    return joined;
}

std::string VideoInfo(const CMediaStream& stream)
{
    std::vector<std::string> items;
    if ((stream.m_flags & kStreamFlag3d) != 0)
    {
        items.emplace_back("3D");
    }
    if ((stream.m_flags & kStreamFlag360) != 0)
    {
        items.emplace_back("360");
    }
    // Exact dimensions are shown when both are known; otherwise the definition alone, e.g. 720
    // gives "720p".
    if (stream.m_videoWidth > 0 && stream.m_videoHeight > 0)
    {
        items.push_back(std::to_string(stream.m_videoWidth) + "x" +
                        std::to_string(stream.m_videoHeight));
    }
    else if (stream.m_videoDefinition > 0)
    {
        items.push_back(std::to_string(stream.m_videoDefinition) + "p");
    }
    if (stream.m_frameRate > 0)
    {
        // The rate is formatted with two decimals and then passed through TrimDecimals before "
        // fps" is added.
        items.push_back(
            TrimDecimals(FormatNumber("%.2f", static_cast<double>(stream.m_frameRate))) + " fps");
    }
    if (!stream.m_videoCodec.empty())
    {
        items.push_back(VideoCodecDisplayName(stream.m_videoCodec));
    }
    if (stream.m_videoBitRate > 0)
    {
        items.push_back(BitRateTextWhole(stream.m_videoBitRate, true, false));
    }
    if ((stream.m_flags & kStreamFlagWatermarked) != 0)
    {
        items.emplace_back("watermarked");
    }
    return JoinNonEmpty(items);
}

std::string AudioInfo(const CMediaStream& stream)
{
    // A stream paired with a companion describes the companion's audio, since the companion
    // carries the sound.
    const CMediaStream& audio = stream.m_companion != nullptr ? *stream.m_companion : stream;
    std::vector<std::string> items;
    if (audio.m_audioBitRate > 0)
    {
        items.push_back(BitRateText(audio.m_audioBitRate, "%.1f", true, false));
    }
    else if (audio.m_audioDefinition > 0)
    {
        items.push_back(std::to_string(audio.m_audioDefinition) + " kbps");
    }
    // Channels and sample rate are always added; if their text comes back empty, JoinNonEmpty
    // drops it.
    items.push_back(ChannelsName(audio.m_channels));
    items.push_back(SampleRateText(audio.m_sampleRate, "%.3f", true, false));
    return JoinNonEmpty(items);
}

bool IsAudioRequest(const CStreamRequest& request)
{
    return request.m_mediaType == kMediaTypeAudio;
}

// Picks the row the quality list highlights. It does not decide the download; it only mirrors the
// closest/standard/first order used elsewhere.
CMediaStream* PreselectedStream(const CStreamRequest& request, CMediaSource& source)
{
    if (IsAudioRequest(request))
    {
        // An audio task with no quality asked is measured against kAudioQuality256.
        const int code = request.m_audioQuality > 0 ? request.m_audioQuality : kAudioQuality256;
        for (CMediaStream* stream :
             {ClosestAudio(source, code), StandardAudio(source), FirstAudio(source)})
        {
            if (stream != nullptr)
            {
                return stream;
            }
        }
        return nullptr;
    }
    // A video task without an explicit quality falls back to the request's preferred quality.
    const int code =
        request.m_videoQuality > 0 ? request.m_videoQuality : request.m_preferredQuality;
    CMediaStream* closest = ClosestVideo(source, code, request.m_videoFrameRate);
    if (closest != nullptr)
    {
        closest = PreferAmongEqualPictures(source, *closest, request.m_preferredCodec);
    }
    // A video task with no usable video stream still preselects an audio stream, trying best, then
    // standard, then first.
    for (CMediaStream* stream : {closest, StandardVideo(source), FirstVideo(source),
                                 BestAudio(source), StandardAudio(source), FirstAudio(source)})
    {
        if (stream != nullptr)
        {
            return stream;
        }
    }
    return nullptr;
}

} // namespace

// There are three phases. First picture size. Then values known on both sides, in the listed
// order. Finally every value, including zeros, so a stream with a known value beats one without.
int CompareVideo(const CMediaStream& a, const CMediaStream& b)
{
    if (const int size = ComparePictureSize(a, b); size != 0)
    {
        return size;
    }
    const int known = CompareKnown(
        std::pair{a.m_videoDefinition, b.m_videoDefinition},
        std::pair{a.m_videoQuality, b.m_videoQuality},
        std::pair{a.m_videoBitRate, b.m_videoBitRate}, std::pair{a.m_frameRate, b.m_frameRate},
        std::pair{a.m_audioBitRate, b.m_audioBitRate}, std::pair{a.m_sampleRate, b.m_sampleRate},
        std::pair{a.m_channels, b.m_channels}, std::pair{a.m_audioDefinition, b.m_audioDefinition},
        std::pair{a.m_audioQuality, b.m_audioQuality});
    if (known != 0)
    {
        return known;
    }
    // Height and width come back here because ComparePictureSize and CompareKnown skip one-sided
    // values. With a at height 720 and b at height 0 and nothing else differing, this phase gives
    // 1.
    return CompareAll(
        std::pair{a.m_videoHeight, b.m_videoHeight}, std::pair{a.m_videoWidth, b.m_videoWidth},
        std::pair{a.m_videoDefinition, b.m_videoDefinition},
        std::pair{a.m_videoQuality, b.m_videoQuality},
        std::pair{a.m_videoBitRate, b.m_videoBitRate}, std::pair{a.m_frameRate, b.m_frameRate},
        std::pair{a.m_audioBitRate, b.m_audioBitRate}, std::pair{a.m_sampleRate, b.m_sampleRate},
        std::pair{a.m_channels, b.m_channels}, std::pair{a.m_audioDefinition, b.m_audioDefinition},
        std::pair{a.m_audioQuality, b.m_audioQuality});
}

// Mirrors CompareVideo's two phases on the audio fields only: values known on both sides first,
// then all values including zeros.
int CompareAudio(const CMediaStream& a, const CMediaStream& b)
{
    const auto pairs = [&](auto compare)
    {
        return compare(std::pair{a.m_audioBitRate, b.m_audioBitRate},
                       std::pair{a.m_sampleRate, b.m_sampleRate},
                       std::pair{a.m_channels, b.m_channels},
                       std::pair{a.m_audioDefinition, b.m_audioDefinition},
                       std::pair{a.m_audioQuality, b.m_audioQuality});
    };
    const int known = pairs([](const auto&... p) { return CompareKnown(p...); });
    return known != 0 ? known : pairs([](const auto&... p) { return CompareAll(p...); });
}

// Row order for the list, taken key by key: kind; format; companion or parts presence, where a
// stream with one sorts after one without; video codec rank; picture size; known video values;
// audio codec rank; known audio values. It returns 0 when all of these agree.
int CompareForList(const CMediaStream& a, const CMediaStream& b)
{
    if (a.m_kind > 0 && b.m_kind > 0 && a.m_kind != b.m_kind)
    {
        return Cmp(a.m_kind, b.m_kind);
    }
    if (!a.m_format.empty() && !b.m_format.empty())
    {
        if (const int format = CompareNoCase(a.m_format, b.m_format); format != 0)
        {
            return format;
        }
    }
    if (const int companion = Cmp(a.m_companion != nullptr, b.m_companion != nullptr);
        companion != 0)
    {
        return companion;
    }
    if (const int parts = Cmp(!a.m_parts.empty(), !b.m_parts.empty()); parts != 0)
    {
        return parts;
    }
    if (const int codec = CompareCodec(a.m_videoCodec, b.m_videoCodec, kVideoCodecRanks);
        codec != 0)
    {
        return codec;
    }
    if (const int size = ComparePictureSize(a, b); size != 0)
    {
        return size;
    }
    if (const int video = CompareKnown(std::pair{a.m_videoDefinition, b.m_videoDefinition},
                                       std::pair{a.m_videoQuality, b.m_videoQuality},
                                       std::pair{a.m_videoBitRate, b.m_videoBitRate},
                                       std::pair{a.m_frameRate, b.m_frameRate});
        video != 0)
    {
        return video;
    }
    if (const int codec = CompareCodec(a.m_audioCodec, b.m_audioCodec, kAudioCodecRanks);
        codec != 0)
    {
        return codec;
    }
    return CompareKnown(std::pair{a.m_audioBitRate, b.m_audioBitRate},
                        std::pair{a.m_audioDefinition, b.m_audioDefinition},
                        std::pair{a.m_sampleRate, b.m_sampleRate},
                        std::pair{a.m_channels, b.m_channels},
                        std::pair{a.m_audioQuality, b.m_audioQuality});
}

CMediaStream* FirstVideo(CMediaSource& source)
{
    return SingleOrFirst(source, IsVideoCandidate, kAny);
}

// Uses the standard test; with a single stream, that stream is returned whether or not it is
// standard.
CMediaStream* StandardVideo(CMediaSource& source)
{
    return SingleOrFirst(source, IsVideoCandidate, IsStandardVideo);
}

// The greatest direct stream and the greatest prepared stream are found separately. The prepared
// one is taken only when it is strictly greater.
CMediaStream* BestVideo(CMediaSource& source)
{
    return PreferDirect(FindGreatest(source, false, IsVideoCandidate, kAny, CompareVideo),
                        FindGreatest(source, true, IsVideoCandidate, kAny, CompareVideo),
                        CompareVideo);
}

// The first pass requires the frame rate. If a rate was asked and nothing matched, a second pass
// accepts the code at any rate.
CMediaStream* ExactVideo(CMediaSource& source, int code, float frameRate)
{
    CMediaStream* found =
        FirstDirectThenPrepared(source, IsVideoCandidate, VideoMatch(code, frameRate, true));
    if (found == nullptr && frameRate > 0)
    {
        found =
            FirstDirectThenPrepared(source, IsVideoCandidate, VideoMatch(code, frameRate, false));
    }
    return found;
}

// Both sides are searched with the frame rate first. When no direct stream matches but a prepared
// one does, the prepared one is returned without relaxing the rate.
CMediaStream* ClosestVideo(CMediaSource& source, int code, float frameRate)
{
    CMediaStream* direct = ClosestVideoAmong(source, false, code, frameRate, true);
    CMediaStream* prepared = ClosestVideoAmong(source, true, code, frameRate, true);
    if (direct == nullptr)
    {
        // A rate of 0 or less was never tested, so a retry without it would find nothing new.
        if (prepared != nullptr || frameRate <= 0)
        {
            return prepared;
        }
        // Both sides are retried ignoring the frame rate; if a direct stream turns up, it is
        // weighed against the prepared one below.
        direct = ClosestVideoAmong(source, false, code, frameRate, false);
        prepared = ClosestVideoAmong(source, true, code, frameRate, false);
        if (direct == nullptr)
        {
            return prepared;
        }
    }
    return PreferDirect(direct, prepared, CompareVideo);
}

CMediaStream* FirstAudio(CMediaSource& source)
{
    return SingleOrFirst(source, IsAudioCandidate, kAny);
}

CMediaStream* StandardAudio(CMediaSource& source)
{
    return SingleOrFirst(source, IsAudioCandidate, IsStandardAudio);
}

CMediaStream* BestAudio(CMediaSource& source)
{
    return PreferDirect(FindGreatest(source, false, IsAudioCandidate, kAny, CompareAudio),
                        FindGreatest(source, true, IsAudioCandidate, kAny, CompareAudio),
                        CompareAudio);
}

// Direct streams are tried first for either kind of exact audio match; prepared streams are tried
// only when none is found.
CMediaStream* ExactAudio(CMediaSource& source, int code)
{
    CMediaStream* direct = ExactAudioAmong(source, false, code);
    return direct != nullptr ? direct : ExactAudioAmong(source, true, code);
}

// The closest direct and prepared audio streams are found separately; a tie keeps the direct one.
CMediaStream* ClosestAudio(CMediaSource& source, int code)
{
    return PreferDirect(ClosestAudioAmong(source, false, code),
                        ClosestAudioAmong(source, true, code), CompareAudio);
}

CMediaStream* PreferAmongEqualPictures(CMediaSource& source, CMediaStream& chosen,
                                       std::string_view preferredCodec)
{
    // Without both dimensions there is no picture to match, so the choice stands.
    if (chosen.m_videoWidth <= 0 || chosen.m_videoHeight <= 0)
    {
        return &chosen;
    }
    // An empty family makes the codec element of the rank false for every stream, leaving
    // watermark and bit rate to decide.
    const std::string wantedCodec = VideoCodecFamily(preferredCodec);
    const auto rank = [&wantedCodec](const CMediaStream& stream)
    {
        // Tuples compare element by element. An unwatermarked copy beats any watermarked one
        // before codec or bit rate is looked at: a clean h264 copy replaces a watermarked h265 one
        // of the same size.
        return std::tuple{(stream.m_flags & kStreamFlagWatermarked) == 0,
                          !wantedCodec.empty() &&
                              VideoCodecFamily(stream.m_videoCodec) == wantedCodec,
                          std::max(stream.m_videoBitRate, stream.m_bitRate)};
    };
    CMediaStream* best = &chosen;
    for (size_t index = 0; index < source.StreamCount(); ++index)
    {
        CMediaStream& stream = source.Stream(index);
        // `chosen` itself passes these tests but ranks equal to itself; only a strictly higher
        // rank replaces the best, so on ties the current pick stays.
        if (stream.IsUsableVideo() && !stream.IsHidden() &&
            stream.NeedsPreparation() == chosen.NeedsPreparation() &&
            stream.m_videoWidth == chosen.m_videoWidth &&
            stream.m_videoHeight == chosen.m_videoHeight && rank(stream) > rank(*best))
        {
            best = &stream;
        }
    }
    return best;
}

int ChooseStream(const CStreamRequest& request, CMediaSource& source, CDownloadPrompts* prompts,
                 CMediaStream*& chosen, const CommandWord* stop)
{
    // `chosen` is cleared first, so callers see nullptr whenever 1 is returned.
    chosen = nullptr;
    // A lone stream is taken without any quality rule or prompt.
    if (source.StreamCount() == 1)
    {
        chosen = &source.Stream(0);
        return 0;
    }
    // An index outside the stream list is ignored, and the rules below decide instead.
    if (request.m_streamSourceIndex >= 0 &&
        static_cast<size_t>(request.m_streamSourceIndex) < source.StreamCount())
    {
        chosen = &source.Stream(static_cast<size_t>(request.m_streamSourceIndex));
        return 0;
    }
    // The first rule that yields a stream decides.
    if (IsAudioRequest(request))
    {
        // Rules apply in order until one yields a stream. The standard and best codes map to their
        // own rules. A positive code goes to the closest rule if that is enabled. Any non-zero
        // code finally gets an exact match.
        const int code = request.m_audioQuality;
        if (code == kAudioQualityStandard)
        {
            chosen = StandardAudio(source);
        }
        if (chosen == nullptr && code == kAudioQualityBest)
        {
            chosen = BestAudio(source);
        }
        if (chosen == nullptr && code > 0 && request.m_autoChooseClosest)
        {
            chosen = ClosestAudio(source, code);
        }
        if (chosen == nullptr && code != 0)
        {
            chosen = ExactAudio(source, code);
        }
    }
    else
    {
        const int code = request.m_videoQuality;
        const float rate = request.m_videoFrameRate;
        if (code == kQualityStandard)
        {
            chosen = StandardVideo(source);
            if (chosen != nullptr)
            {
                // Returning here also skips PreferAmongEqualPictures, so the standard stream is
                // never swapped for a same-size copy.
                return 0; // the service's own standard stream, whatever else it offers
            }
        }
        // Best applies when asked, or when no quality was asked and the source marks best as its
        // default.
        if (code == kQualityBest || (code == 0 && (source.m_flags & kSourceFlagBestByDefault) != 0))
        {
            chosen = BestVideo(source);
        }
        if (chosen == nullptr && code > 0 && request.m_autoChooseClosest)
        {
            chosen = ClosestVideo(source, code, rate);
        }
        if (chosen == nullptr && code != 0)
        {
            chosen = ExactVideo(source, code, rate);
        }
        if (chosen != nullptr)
        {
            // Whichever rule chose, a same-picture stream that is clean, of the preferred codec or
            // of higher bit rate replaces it.
            chosen = PreferAmongEqualPictures(source, *chosen, request.m_preferredCodec);
        }
    }
    if (chosen != nullptr)
    {
        return 0;
    }
    // Without prompts the caller gets 1 and a null `chosen`.
    if (prompts == nullptr)
    {
        return 1;
    }
    const int index = prompts->ChooseStream(BuildSelectQualityList(request, source), stop);
    // The answer is used directly as an index into the source's streams. A negative or
    // out-of-range answer returns 1 with nothing chosen.
    if (index < 0 || static_cast<size_t>(index) >= source.StreamCount())
    {
        return 1;
    }
    chosen = &source.Stream(static_cast<size_t>(index));
    return 0;
}

CSelectQualityList BuildSelectQualityList(const CStreamRequest& request, CMediaSource& source)
{
    CSelectQualityList list;
    size_t videos = 0;
    size_t audios = 0;
    size_t others = 0;
    size_t prepared = 0;
    std::vector<size_t> listed;
    // The first pass counts the non-hidden streams by kind and by preparation. The counts must be
    // complete before group titles and grey rows are set in the second pass.
    for (size_t i = 0; i < source.StreamCount(); ++i)
    {
        const CMediaStream& stream = source.Stream(i);
        if (stream.IsHidden())
        {
            continue;
        }
        listed.push_back(i);
        videos += stream.m_kind == kStreamKindVideo ? 1u : 0u;
        audios += stream.m_kind == kStreamKindAudio ? 1u : 0u;
        others += stream.m_kind != kStreamKindVideo && stream.m_kind != kStreamKindAudio ? 1u : 0u;
        prepared += stream.NeedsPreparation() ? 1u : 0u;
    }
    // True when nothing is listed or every listed stream needs preparation; then no row is greyed.
    list.m_allSegmented = listed.empty() || prepared == listed.size();
    // Groups exist only when both videos and audios are listed. Their positions 0, 1 and 2 match
    // the push order, and group 2 is added only when some listed stream is of another kind, e.g.
    // "Video (3)", "Audio (2)".
    const bool grouped = videos > 0 && audios > 0;
    if (grouped)
    {
        list.m_groups.push_back("Video (" + std::to_string(videos) + ")");
        list.m_groups.push_back("Audio (" + std::to_string(audios) + ")");
        if (others > 0)
        {
            list.m_groups.push_back("Unknown (" + std::to_string(others) + ")");
        }
    }

    // The preselected stream is found by pointer and compared by address below.
    const CMediaStream* preselected = PreselectedStream(request, source);
    const bool audioTask = IsAudioRequest(request);
    for (const size_t index : listed)
    {
        CMediaStream& stream = source.Stream(index);
        CSelectQualityRow row;
        row.m_streamIndex = index;
        const bool video = stream.m_kind == kStreamKindVideo;
        const bool audio = stream.m_kind == kStreamKindAudio;
        row.m_icon = video ? 0 : audio ? 1 : -1;
        if (grouped)
        {
            row.m_group = video ? 0 : audio ? 1 : 2;
        }
        row.m_format = stream.m_format;
        if (video)
        {
            row.m_quality = QualityName(stream.m_videoQuality, true);
        }
        else if (audio && stream.m_audioDefinition > 0)
        {
            // Audio rows show their definition with a K, e.g. 128 gives "128K".
            row.m_quality = std::to_string(stream.m_audioDefinition) + "K";
        }
        row.m_videoInfo = VideoInfo(stream);
        row.m_audioInfo = AudioInfo(stream);
        row.m_sizeBytes = GetSize(stream);
        row.m_size = SizeInKB(row.m_sizeBytes);
        // A row is greyed when its stream needs preparation while some listed streams do not.
        row.m_grey = !list.m_allSegmented && stream.NeedsPreparation();
        // Audio tasks mark 256 streams and video tasks the preferred quality; a greyed row is
        // never bold.
        const bool preferred = audioTask ? stream.m_audioQuality == kAudioQuality256
                                         : stream.m_videoQuality == request.m_preferredQuality;
        row.m_bold = preferred && !row.m_grey;
        row.m_videoQuality = stream.m_videoQuality;
        row.m_audioQuality = stream.m_audioQuality;
        row.m_videoDefinition = stream.m_videoDefinition;
        const CMediaStream& audioSide =
            stream.m_companion != nullptr ? *stream.m_companion : stream;
        // Sort keys for the audio column come from the companion when there is one, matching what
        // AudioInfo shows.
        row.m_sampleRate = audioSide.m_sampleRate;
        row.m_audioBitRate = audioSide.m_audioBitRate;
        row.m_channels = audioSide.m_channels;
        if (&stream == preselected)
        {
            // This is a row position in m_rows, not a stream index; the two differ once hidden
            // streams are skipped.
            list.m_preselectedRow = static_cast<int>(list.m_rows.size());
        }
        list.m_rows.push_back(std::move(row));
    }

    // A request without a specific quality gets a neutral prompt; otherwise the text says the
    // requested quality is not available.
    const bool noParticularQuality =
        audioTask ? request.m_audioQuality <= 0 : request.m_videoQuality <= 0;
    list.m_prompt = noParticularQuality
                        ? "Please choose a stream to download."
                        : "The quality you choose is not available. Please select another one to "
                          "download.";
    if (source.m_durationInMs > 0)
    {
        list.m_duration = DurationText(source.m_durationInMs);
    }
    list.m_title = source.DisplayTitle();
    list.m_coverUrl = source.m_thumbnailUrl;
    return list;
}

int CompareSelectQualityRows(const CSelectQualityRow& a, const CSelectQualityRow& b,
                             SelectQualityColumn column)
{
    switch (column)
    {
    case SelectQualityColumn::Format:
        return CompareNoCase(a.m_format, b.m_format);
    case SelectQualityColumn::Quality:
        return CompareAll(std::pair{a.m_videoQuality, b.m_videoQuality},
                          std::pair{a.m_audioQuality, b.m_audioQuality});
    case SelectQualityColumn::VideoInfo:
        return Cmp(a.m_videoDefinition, b.m_videoDefinition);
    case SelectQualityColumn::AudioInfo:
    {
        // An unknown channel count (0) sorts as 2, so it falls together with stereo.
        const auto channels = [](int value) { return value == 0 ? 2 : value; };
        return CompareAll(std::pair{a.m_sampleRate, b.m_sampleRate},
                          std::pair{a.m_audioBitRate, b.m_audioBitRate},
                          std::pair{channels(a.m_channels), channels(b.m_channels)});
    }
    case SelectQualityColumn::Size:
        return Cmp(a.m_sizeBytes, b.m_sizeBytes);
    }
    // Reached only for a column value outside the cases above; such rows compare equal.
    return 0;
}

} // namespace clipvane
