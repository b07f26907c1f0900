// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaProbe.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// ffprobe's output for one stream, with `stream` spliced into the stream object.
std::string OneStream(const std::string& stream, const std::string& format = "")
{
    // Builds a minimal probe document with a format object that declares one stream. `format` is
    // spliced in after nb_streams, so it must begin with a comma. The single stream object has
    // `stream` as its body; for example, "\"codec_type\":\"video\"" gives
    // {"format":{"nb_streams":1},"streams":[{"codec_type":"video"}]}.
    return R"({"format":{"nb_streams":1)" + format + R"(},"streams":[{)" + stream + "}]}";
}

// Expects the parse to succeed and returns the one stream. If no stream was parsed it returns a
// default stream, so the caller can still compare fields.
CMediaStreamInfo ParseStream(const std::string& stream, const std::string& format = "")
{
    CMediaInfo info;
    EXPECT_EQ(ParseProbeJson(OneStream(stream, format), info), 0) << stream;
    return info.m_streams.empty() ? CMediaStreamInfo{} : info.m_streams[0];
}

TEST(ProbeOutputTest, ReadsTheFieldsWithTheirConversions)
{
    // The document mixes string and numeric values and nested tags. It covers each codec_type the
    // parser knows, plus "Video" written with a capital letter.
    const std::string json = R"({
        "streams": [
            {"index": 0, "codec_name": "h264", "codec_type": "video", "width": 1080,
             "height": 1920, "r_frame_rate": "30000/1001", "avg_frame_rate": "30/1",
             "start_time": "0.033367", "duration": "12.345678912", "bit_rate": "2500000",
             "nb_frames": "370", "sample_rate": "48000", "channels": 2,
             "tags": {"language": "eng", "handler_name": "VideoHandler"}},
            {"codec_name": "aac", "codec_type": "audio", "sample_rate": "44100", "channels": 2,
             "width": 99, "r_frame_rate": "0/0", "bit_rate": "128000", "nb_frames": "",
             "nb_read_frames": "250", "tags": {"language": "UND"}},
            {"codec_type": "subtitle", "codec_name": "mov_text",
             "tags": {"DURATION": "00:01:30.500000000"}},
            {"codec_type": "data"}, {"codec_type": "attachment"}, {"codec_type": "Video"}
        ],
        "format": {"filename": "x", "nb_streams": 6, "format_name": "mov,mp4,m4a,3gp,3g2,mj2",
                   "start_time": "0.000000", "duration": "12.380000", "size": "9876543210",
                   "bit_rate": "2631000"}
    })";
    CMediaInfo info;
    ASSERT_EQ(ParseProbeJson(json, info), 0);
    EXPECT_EQ(info.m_formatName, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(info.m_streamCount, 6);
    // Times are held in microseconds: "12.380000" seconds becomes 12380000.
    EXPECT_EQ(info.m_duration, 12380000);
    // The size 9876543210 is above 2^32, so m_size must hold more than 32 bits.
    EXPECT_EQ(info.m_size, 9876543210);
    EXPECT_EQ(info.m_bitRate, 2631000);
    ASSERT_EQ(info.m_streams.size(), 6u);

    const CMediaStreamInfo& video = info.m_streams[0];
    EXPECT_EQ(video.m_kind, kStreamKindVideo);
    // "0.033367" seconds gives 33367 microseconds.
    EXPECT_EQ(video.m_startTime, 33367);
    // "12.345678912" seconds is 12345678.912 microseconds and is stored as 12345678, so the
    // fraction is cut off, not rounded.
    EXPECT_EQ(video.m_duration, 12345678);
    EXPECT_EQ(video.m_bitRate, 2500000);
    EXPECT_EQ(video.m_frameCount, 370);
    EXPECT_EQ(video.m_width, 1080);
    EXPECT_EQ(video.m_height, 1920);
    // r_frame_rate is used ahead of avg_frame_rate when both are present, here 30000/1001 rather
    // than 30/1.
    EXPECT_EQ(video.m_frameRateNumerator, 30000);
    EXPECT_EQ(video.m_frameRateDenominator, 1001);
    EXPECT_EQ(video.m_sampleRate, 0) << "sound fields are read for audio only";
    EXPECT_EQ(video.m_channels, 0);
    EXPECT_EQ(video.m_language, "eng");

    const CMediaStreamInfo& audio = info.m_streams[1];
    EXPECT_EQ(audio.m_kind, kStreamKindAudio);
    EXPECT_EQ(audio.m_frameCount, 250) << "nb_read_frames stands in for an empty nb_frames";
    EXPECT_EQ(audio.m_sampleRate, 44100);
    EXPECT_EQ(audio.m_channels, 2);
    // The width of 99 given for the audio stream is ignored, just as sound fields are ignored for
    // video.
    EXPECT_EQ(audio.m_width, 0);
    // The language "UND" gives an empty language, while "eng" on the video stream was kept as
    // given.
    EXPECT_EQ(audio.m_language, "");

    EXPECT_EQ(info.m_streams[2].m_kind, kStreamKindSubtitle);
    // The subtitle has no duration field, so its DURATION tag is read as hours:minutes:seconds: 1
    // min 30.5 s is 90.5 s, or 90500000 microseconds.
    EXPECT_EQ(info.m_streams[2].m_duration, 90500000);
    EXPECT_EQ(info.m_streams[3].m_kind, kStreamKindData);
    EXPECT_EQ(info.m_streams[4].m_kind, kStreamKindAttachment);
    EXPECT_EQ(info.m_streams[5].m_kind, kStreamKindOther) << "codec_type is case-sensitive";
    EXPECT_EQ(info.m_streams[0].m_index, -1) << "numbering is Classify's job";
}

TEST(ProbeOutputTest, DurationFromFramesWhileTheFileHasNone)
{
    CMediaInfo info;
    ASSERT_EQ(ParseProbeJson(
                  R"({"format":{},"streams":[
                      {"codec_type":"audio","nb_frames":"500"},
                      {"codec_type":"video","r_frame_rate":"25/1","nb_frames":"250"},
                      {"codec_type":"video","r_frame_rate":"1/1","nb_frames":"7"}]})",
                  info),
              0);
    // The format has no duration, so one is derived. The audio stream has frames but no rate and
    // is passed over. The first video gives 250 frames / 25 fps = 10 s = 10000000 microseconds.
    // The second video, which would give 7 s, is not used.
    EXPECT_EQ(info.m_duration, 10000000) << "the first stream with frames and a rate sets it";

    // Reset clears the earlier result before reuse. Here r_frame_rate is empty, so avg_frame_rate
    // is used, and nb_read_frames supplies the frame count.
    info.Reset();
    ASSERT_EQ(ParseProbeJson(R"({"format":{},"streams":[{"codec_type":"video",
                  "r_frame_rate":"","avg_frame_rate":"30000/1001","nb_read_frames":"300"}]})",
                             info),
              0);
    // 300 frames at 30000/1001 fps last 300 * 1001 / 30000 = 10.01 s, which is 10010000
    // microseconds.
    EXPECT_EQ(info.m_duration, 10010000);
}

TEST(ProbeOutputTest, RejectedOutputKeepsWhatWasRead)
{
    // Every input here must give -1: text that isn't JSON, empty or cut-off text, a leading
    // comment, a missing or null format, streams that are absent, not an array or empty, a root
    // that isn't an object, and 100000 nested '[' characters.
    const std::pair<const char*, const char*> failures[] = {
        {"not JSON", "Input #0, mov,mp4"},
        {"empty", ""},
        {"truncated", R"({"format":{"format_name":"mp4"},"streams":[{"codec_type":)"},
        {"comment", "// x\n{\"format\":{},\"streams\":[{}]}"},
        {"no format", R"({"streams":[{"codec_type":"video"}]})"},
        {"null format", R"({"format":null,"streams":[{"codec_type":"video"}]})"},
        {"no streams", R"({"format":{"format_name":"mp4"}})"},
        {"streams not an array", R"({"format":{},"streams":{"0":{}}})"},
        {"empty streams", R"({"format":{"format_name":"mp4","duration":"3.0"},"streams":[]})"},
        {"an array at the root", "[1,2,3]"},
        {"deep nesting", nullptr},
    };
    for (const auto& [name, text] : failures)
    {
        // A null text stands for the nesting case, built here because it is too long to write out.
        const std::string json = text != nullptr ? text : std::string(100000, '[');
        CMediaInfo info;
        EXPECT_EQ(ParseProbeJson(json, info), -1) << name;
    }
    // Output rejected for having no streams still leaves in info the format fields already read:
    // the name, and "3.5" seconds as 3500000 microseconds.
    CMediaInfo info;
    ASSERT_EQ(
        ParseProbeJson(R"({"format":{"format_name":"mp4","duration":"3.5"},"streams":[]})", info),
        -1);
    EXPECT_EQ(info.m_formatName, "mp4");
    EXPECT_EQ(info.m_duration, 3500000);
}

TEST(ProbeOutputTest, OddValuesGiveDefaults)
{
    // Each case pairs a stream body with a pointer to either a 64-bit or a 32-bit member,
    // whichever the field uses, and the value expected after parsing.
    struct
    {
        const char* m_stream;
        int64_t CMediaStreamInfo::*m_field64;
        int32_t CMediaStreamInfo::*m_field32;
        int64_t m_expected;
    } const cases[] = {
        {R"("duration":"N/A")", &CMediaStreamInfo::m_duration, nullptr, 0},
        {R"("duration":"1e300")", &CMediaStreamInfo::m_duration, nullptr, 0},
        {R"("duration":"nan")", &CMediaStreamInfo::m_duration, nullptr, 0},
        {R"("duration":"-inf")", &CMediaStreamInfo::m_duration, nullptr, 0},
        {R"("duration":2.5)", &CMediaStreamInfo::m_duration, nullptr, 2500000},
        {R"("duration":[1])", &CMediaStreamInfo::m_duration, nullptr, 0},
        {R"("start_time":"-0.021333")", &CMediaStreamInfo::m_startTime, nullptr, -21333},
        {R"("bit_rate":"99999999999")", nullptr, &CMediaStreamInfo::m_bitRate, 0},
        {R"("bit_rate":"128 kb/s")", nullptr, &CMediaStreamInfo::m_bitRate, 128},
        {R"("bit_rate":{"a":1})", nullptr, &CMediaStreamInfo::m_bitRate, 0},
        {R"("codec_type":"video","width":"640")", nullptr, &CMediaStreamInfo::m_width, 640},
        {R"("codec_type":"video","width":1e20)", nullptr, &CMediaStreamInfo::m_width, 0},
        {R"("codec_type":"video","height":-1)", nullptr, &CMediaStreamInfo::m_height, -1},
        {R"("codec_type":"video","r_frame_rate":"25")", nullptr,
         &CMediaStreamInfo::m_frameRateNumerator, 25},
        {R"("codec_type":"video","r_frame_rate":"x/7")", nullptr,
         &CMediaStreamInfo::m_frameRateDenominator, 7},
        {R"("nb_frames":"N/A","nb_read_frames":"9")", &CMediaStreamInfo::m_frameCount, nullptr, 0},
        {R"("tags":{"DURATION":"garbage"},"duration":"2")", &CMediaStreamInfo::m_duration, nullptr,
         2000000},
        {R"("tags":{"DURATION":"99999999999999:00:00"})", &CMediaStreamInfo::m_duration, nullptr,
         0},
        {R"("tags":{"DURATION":"1:02:03"})", &CMediaStreamInfo::m_duration, nullptr, 3723000000},
        {R"("tags":"eng")", &CMediaStreamInfo::m_duration, nullptr, 0},
    };
    // The cases show these rules. Text that isn't a number, and values out of range ("N/A", 1e300,
    // nan, -inf, more than 32 bits) or of the wrong JSON type, give 0. A JSON number or a numeric
    // string is accepted, and "128 kb/s" gives its leading 128. Negative start times and heights
    // are kept. A rate without a slash sets the numerator, and a bad numerator still leaves the
    // denominator. "N/A" frames don't fall back to nb_read_frames. A bad DURATION tag falls back
    // to duration, and "1:02:03" is 3723 s.
    for (const auto& c : cases)
    {
        const CMediaStreamInfo stream = ParseStream(c.m_stream);
        // Reads the member the case points at, widening a 32-bit field so both kinds compare
        // against the same int64 value.
        const int64_t actual = c.m_field64 != nullptr ? stream.*c.m_field64 : stream.*c.m_field32;
        EXPECT_EQ(actual, c.m_expected) << c.m_stream;
    }

    // A huge frame count at a tiny rate cannot overflow the file duration.
    CMediaInfo info;
    // 2147483647 frames at 1/2147483647 fps would last about 4.6e18 s, which is past int64 range
    // in microseconds. The derived duration stays 0 instead.
    ASSERT_EQ(ParseProbeJson(OneStream(R"("codec_type":"video","nb_frames":"2147483647",)"
                                       R"("r_frame_rate":"1/2147483647")"),
                             info),
              0);
    EXPECT_EQ(info.m_duration, 0);
}

TEST(ProbeOutputTest, TextsFromOtherEncodingsBecomeUtf8)
{
    CMediaInfo info;
    ASSERT_EQ(ParseProbeJson("{\"format\":{\"format_name\":\"caf\xe9\"},\"streams\":[{\"tags\":"
                             "{\"language\":\"\\u65e5\\u672c\"}}]}",
                             info),
              0);
    EXPECT_EQ(info.m_formatName, "café");
    EXPECT_EQ(info.m_streams[0].m_language, "日本");
}

TEST(MediaInfoTest, ClassifyAndSelection)
{
    // Builds four streams with no video: audio, data, audio, subtitle.
    CMediaInfo info;
    for (const int32_t kind :
         {kStreamKindAudio, kStreamKindData, kStreamKindAudio, kStreamKindSubtitle})
    {
        CMediaStreamInfo stream;
        stream.m_kind = kind;
        info.m_streams.push_back(stream);
    }
    // The audio selection of 5 is past the two audio streams, while a subtitle selection of 0 is
    // valid.
    info.m_selectedAudio = 5;
    info.m_selectedSubtitle = 0;
    // Classify numbers the streams and builds per-kind index lists, then checks the selections.
    // With no video the video selection becomes kSelectNone, the out-of-range audio selection
    // falls back to kSelectFirst, and the valid subtitle selection stays.
    info.Classify();
    EXPECT_EQ(info.m_selectedVideo, kSelectNone);
    EXPECT_EQ(info.m_selectedAudio, kSelectFirst) << "past the list";
    EXPECT_EQ(info.m_selectedSubtitle, 0);
    EXPECT_EQ(info.m_audioStreams, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(info.m_streams[1].m_index, 1);
    EXPECT_EQ(info.m_streams[1].m_indexWithinKind, -1) << "data streams are in no kind list";
    // m_indexWithinKind counts within a kind, so the second audio stream, overall index 2, is
    // audio number 1.
    EXPECT_EQ(info.m_streams[2].m_indexWithinKind, 1);
    EXPECT_EQ(info.SelectedVideo(), nullptr);
    // kSelectFirst resolves to the first audio stream. Subtitle 0 resolves through the kind list
    // to overall stream 3.
    EXPECT_EQ(info.SelectedAudio(), &info.m_streams[0]);
    EXPECT_EQ(info.SelectedSubtitle(), &info.m_streams[3]);
    EXPECT_TRUE(info.IsAudioOnly());

    // Selections are positions in the kind list: audio 1 maps to overall stream 2, and -7 matches
    // nothing and gives null.
    info.m_selectedAudio = 1;
    EXPECT_EQ(info.SelectedAudio(), &info.m_streams[2]);
    info.m_selectedAudio = -7;
    EXPECT_EQ(info.SelectedAudio(), nullptr);

    // After Reset, info equals a default-built CMediaInfo, and with no streams it no longer counts
    // as audio-only.
    info.Reset();
    EXPECT_EQ(info, CMediaInfo{});
    EXPECT_FALSE(info.IsAudioOnly());
}

} // namespace
} // namespace clipvane
