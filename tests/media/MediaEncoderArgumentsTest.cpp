// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaEncoder.h"

#include <gtest/gtest.h>

#include <functional>

namespace clipvane
{
namespace
{

// Builds into a command line that already holds a word; since none of the expected texts contains
// "stale", passing the test shows the build replaces the earlier content, and a return of 0 is
// required.
std::string TextOf(const CMediaEncoderOptions& options)
{
    CMediaEncoder encoder;
    CCommandLineBuilder out;
    out.Append("stale"); // the build replaces what was there
    EXPECT_EQ(encoder.BuildArguments(out, options), 0);
    return out.Text();
}

TEST(MediaEncoderArgumentsTest, JobExamplesCharacterForCharacter)
{
    // A merge takes stream 0 of each input, copies both codecs, and puts the format, then the
    // quoted output, then -y.
    EXPECT_EQ(TextOf(CMediaEncoder::MergeOptions("v.mp4", 0, "a.m4a", 0, "out.mp4", "mp4", "", "")),
              "-i \"v.mp4\" -i \"a.m4a\" -map 0:0 -codec:v copy -map 1:0 -codec:a copy -f mp4 "
              "\"out.mp4\" -y");
    EXPECT_EQ(TextOf(CMediaEncoder::ConcatListOptions("list.txt", "out.mp4")),
              "-safe 0 -f concat -i \"list.txt\" -c copy \"out.mp4\" -y");
    // 5000 ms is written as 0:00:05.000, and the seek comes before -i, so it applies to the input.
    EXPECT_EQ(TextOf(CMediaEncoder::ExtractFrameOptions("in.mp4", "out.jpg", 5000, 320, 180, "")),
              "-ss 0:00:05.000 -i \"in.mp4\" -s 320x180 -frames:v 1 -an -f image2 \"out.jpg\" -y");

    // The fix-up fields of the second runs land where the order puts them.
    CMediaEncoderOptions merge =
        CMediaEncoder::MergeOptions("v.mp4", 0, "a.m4a", 0, "out.mp4", "mp4", "", "");
    // The video sync option follows the video codec and comes before the audio map.
    merge.m_videoSync = "drop";
    EXPECT_EQ(TextOf(merge), "-i \"v.mp4\" -i \"a.m4a\" -map 0:0 -codec:v copy -vsync drop "
                             "-map 1:0 -codec:a copy -f mp4 \"out.mp4\" -y");
    CMediaEncoderOptions concat = CMediaEncoder::ConcatListOptions("list.txt", "out.mp4");
    // The audio bitstream filter, quoted, goes after the input and before -c copy.
    concat.m_audioBitstreamFilter = "aac_adtstoasc";
    EXPECT_EQ(TextOf(concat),
              "-safe 0 -f concat -i \"list.txt\" -bsf:a \"aac_adtstoasc\" -c copy \"out.mp4\" -y");
}

// Sets nearly every field at once, so the expected text fixes the full order: global flags, then
// each input with its format, start, duration and offset before its -i, the playlist size, the
// video, audio and subtitle groups, the complex filter and extras, the output options, the output
// path and -y.
TEST(MediaEncoderArgumentsTest, EveryFieldInItsPlace)
{
    CMediaEncoderOptions o;
    o.m_generalFlags = kEncoderAllowThreads; // no thread count is set, so still no "-threads"
    // A safe mode of 0 is written at the very start as -safe 0.
    o.m_safeMode = 0;
    o.m_inputFrameRateNumerator = 30;
    o.m_inputFrameRateDenominator = 1;
    o.m_input1Path = "in 1.mp4";
    o.m_input1Format = "mp4";
    o.m_input1Start = 1500;
    o.m_input1Duration = 2000;
    o.m_input1Offset = 250;
    o.m_input2Path = "a.m4a";
    o.m_input2Format = "mov";
    // 1 ms still counts as a start and is written as 0:00:00.001.
    o.m_input2Start = 1;
    o.m_input3Path = "s.srt";
    o.m_input3Format = "srt";
    o.m_input4Path = "x.png";
    // A list size of 0 is still written, so 0 does not mean unset here.
    o.m_playlistListSize = 0;
    o.m_videoStreamIndex = 0;
    o.m_videoCodec = "libx264";
    o.m_videoTag = "avc1";
    o.m_extraVideoArguments = "-movflags +faststart";
    o.m_pixelFormat = "yuv420p";
    o.m_videoQuality = 5;
    o.m_width = 640;
    o.m_height = 360;
    o.m_aspectNumerator = 16;
    o.m_aspectDenominator = 9;
    o.m_outputFrameRateNumerator = 25;
    o.m_outputFrameRateDenominator = 1;
    o.m_videoBitrate = 1000000;
    o.m_videoFrameCount = 10;
    o.m_videoSync = "cfr";
    o.m_videoBitstreamFilter = "h264_mp4toannexb";
    o.m_videoProfile = "main";
    o.m_videoPreset = "fast";
    o.m_customVideoFilter = "scale=320:-1";
    // The crop filter takes the order width:height:x:y, which gives crop=100:50:10:20.
    o.m_cropX = 10;
    o.m_cropY = 20;
    o.m_cropWidth = 100;
    o.m_cropHeight = 50;
    // Rotation 270 becomes transpose=2; the picture filters are joined by commas in the order
    // crop, rotation, vertical flip, horizontal flip, grayscale, negate, sepia.
    o.m_rotation = 270;
    o.m_verticalFlip = true;
    o.m_horizontalFlip = true;
    o.m_grayscale = true;
    o.m_negative = true;
    o.m_sepia = true;
    // With a second input present, audio index 1 is mapped as 1:1, that is from the second input.
    o.m_audioStreamIndex = 1;
    // Forced quality with no audio quality set writes -q:a 0.
    o.m_audioFlags = kEncoderForceQuality;
    o.m_audioCodec = "aac";
    o.m_audioTag = "mp4a";
    o.m_extraAudioArguments = "-strict -2";
    o.m_channels = 2;
    o.m_sampleRate = 44100;
    o.m_audioBitrate = 128000;
    // 300 is written as -vol 300, while the single-item cases show that 256 is left out and 255 is
    // written.
    o.m_volume = 300;
    o.m_audioBitstreamFilter = "aac_adtstoasc";
    o.m_audioProfile = "aac_low";
    o.m_audioPreset = "default";
    // A percentage is written as a factor with two decimals: 150 becomes volume=1.50, and it goes
    // before the custom audio filter, which gets its own -filter:a.
    o.m_volumePercent = 150;
    o.m_customAudioFilter = "atempo=2";
    // With the second and third inputs both present, subtitles are mapped from the third input,
    // 2:0.
    o.m_subtitleStreamIndex = 0;
    o.m_subtitleCodec = "mov_text";
    o.m_complexFilter = "[0:v]null";
    o.m_extraArguments1 = "-metadata title=x";
    o.m_extraArguments2 = "-shortest";
    o.m_target = "pal-dvd";
    // Output format concat brings its own -safe 0 right after -f concat.
    o.m_outputFormat = "concat";
    o.m_codec = "copy";
    // A size limit above 32 bits is written in full.
    o.m_sizeLimit = 5000000000;
    o.m_loop = 0;
    o.m_outputStart = 60000;
    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms, so 1:02:03.004.
    o.m_outputDuration = 3723004;
    o.m_outputPath = "out put.mp4";

    EXPECT_EQ(TextOf(o),
              "-safe 0 -r 30/1"
              " -f mp4 -ss 0:00:01.500 -t 0:00:02.000 -itsoffset 0:00:00.250 -i \"in 1.mp4\""
              " -f mov -ss 0:00:00.001 -i \"a.m4a\" -f srt -i \"s.srt\" -i \"x.png\""
              " -hls_list_size 0"
              " -map 0:0 -codec:v libx264 -tag:v avc1 -movflags +faststart -pix_fmt yuv420p"
              " -s 640x360 -aspect 16:9 -r 25/1 -b:v 1000000 -q:v 5 -frames:v 10 -vsync cfr"
              " -bsf:v \"h264_mp4toannexb\" -profile:v \"main\" -pre:v \"fast\""
              " -filter:v \"crop=100:50:10:20,transpose=2,vflip,hflip,hue=s=0,negate,"
              "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131\""
              " -filter:v \"scale=320:-1\""
              " -map 1:1 -codec:a aac -tag:a mp4a -strict -2 -ac 2 -ar 44100 -b:a 128000"
              " -vol 300 -q:a 0 -bsf:a \"aac_adtstoasc\" -profile:a \"aac_low\""
              " -pre:a \"default\" -filter:a \"volume=1.50\" -filter:a \"atempo=2\""
              " -map 2:0 -codec:s mov_text"
              " -filter_complex \"[0:v]null\" -metadata title=x -shortest"
              " -target pal-dvd -f concat -safe 0 -c copy -fs 5000000000 -loop 0"
              " -ss 0:01:00.000 -t 1:02:03.004 \"out put.mp4\" -y");
}

// One single-item check: a name shown on failure, a setter applied to default options, and the
// exact text expected.
struct CArgumentCase
{
    const char* m_name;
    std::function<void(CMediaEncoderOptions&)> m_set;
    const char* m_expected;
};

TEST(MediaEncoderArgumentsTest, ConditionsOfSingleItems)
{
    const CArgumentCase cases[] = {
        {"unset options", [](CMediaEncoderOptions&) {}, "-y"},
        {"an empty input path drops its input options",
         [](CMediaEncoderOptions& o)
         {
             // Without an input path, that input's format, times and offset are dropped, and an
             // input 3 format with no path adds nothing either.
             o.m_input1Format = "mp4";
             o.m_input1Start = 10;
             o.m_input1Duration = 10;
             o.m_input1Offset = 10;
             o.m_input2Path = "b";
             o.m_input3Format = "srt";
         },
         "-i \"b\" -y"},
        {"zero and negative times are left out",
         [](CMediaEncoderOptions& o)
         {
             o.m_input1Path = "i";
             // A start of 0, a negative duration and an output start of -1 are all left out.
             o.m_input1Start = 0;
             o.m_input1Duration = -5;
             o.m_outputStart = -1;
         },
         "-i \"i\" -y"},
        {"times",
         [](CMediaEncoderOptions& o)
         {
             o.m_outputStart = 1;
             o.m_outputDuration = 3723004;
         },
         "-ss 0:00:00.001 -t 1:02:03.004 -y"},
        {"subtitles of input 1 when input 2 is missing",
         [](CMediaEncoderOptions& o)
         {
             // With only the first and third inputs, the subtitle file is the second -i, so its
             // map is 1:0 while audio stays 0:0.
             o.m_input1Path = "v";
             o.m_input3Path = "s";
             o.m_subtitleStreamIndex = 0;
             o.m_audioStreamIndex = 0;
         },
         "-i \"v\" -i \"s\" -map 0:0 -map 1:0 -y"},
        {"subtitles of input 2 after two inputs",
         [](CMediaEncoderOptions& o)
         {
             // With three inputs, audio index 2 comes from the second input (1:2) and subtitle
             // index 3 from the third (2:3).
             o.m_input1Path = "v";
             o.m_input2Path = "a";
             o.m_input3Path = "s";
             o.m_subtitleStreamIndex = 3;
             o.m_audioStreamIndex = 2;
         },
         "-i \"v\" -i \"a\" -i \"s\" -map 1:2 -map 2:3 -y"},
        {"subtitles of input 0 without input 3",
         [](CMediaEncoderOptions& o) { o.m_subtitleStreamIndex = 1; }, "-map 0:1 -y"},
        {"index -2 leaves each kind out, filters and all",
         [](CMediaEncoderOptions& o)
         {
             // Index -2 replaces each kind's codec, map and filters with -vn, -an or -sn.
             o.m_videoStreamIndex = -2;
             o.m_videoCodec = "h264";
             o.m_verticalFlip = true;
             o.m_customVideoFilter = "null";
             o.m_audioStreamIndex = -2;
             o.m_audioCodec = "aac";
             o.m_volumePercent = 50;
             o.m_subtitleStreamIndex = -2;
             o.m_subtitleCodec = "srt";
         },
         "-vn -an -sn -y"},
        {"disable flags do the same",
         [](CMediaEncoderOptions& o)
         {
             // The disable flag wins over a valid index 0.
             o.m_videoFlags = kEncoderDisableStream;
             o.m_videoStreamIndex = 0;
             o.m_audioFlags = kEncoderDisableStream;
             o.m_audioStreamIndex = 0;
             o.m_subtitleFlags = kEncoderDisableStream;
             o.m_subtitleStreamIndex = 0;
         },
         "-vn -an -sn -y"},
        {"no crop while x is 0",
         [](CMediaEncoderOptions& o)
         {
             // A crop is only written when x is not 0, even if the other crop values are set.
             o.m_cropX = 0;
             o.m_cropY = 5;
             o.m_cropWidth = 100;
             o.m_cropHeight = 100;
         },
         "-y"},
        {"rotation 45 adds nothing, not even a separator",
         [](CMediaEncoderOptions& o)
         {
             // 45 is not a rotation the builder knows, so it adds no filter, and negate then
             // stands alone without a leading comma.
             o.m_rotation = 45;
             o.m_negative = true;
         },
         "-filter:v \"negate\" -y"},
        {"rotation 90 then vertical flip",
         [](CMediaEncoderOptions& o)
         {
             // Rotation 90 becomes transpose=1 and is placed before the flip; 2 becomes two
             // transpose=2 filters and 3 becomes one.
             o.m_rotation = 90;
             o.m_verticalFlip = true;
         },
         "-filter:v \"transpose=1,vflip\" -y"},
        {"rotation 2", [](CMediaEncoderOptions& o) { o.m_rotation = 2; },
         "-filter:v \"transpose=2,transpose=2\" -y"},
        {"rotation 3", [](CMediaEncoderOptions& o) { o.m_rotation = 3; },
         "-filter:v \"transpose=2\" -y"},
        {"volume percent 100 is no filter",
         [](CMediaEncoderOptions& o) { o.m_volumePercent = 100; }, "-y"},
        {"volume percent 50", [](CMediaEncoderOptions& o) { o.m_volumePercent = 50; },
         "-filter:a \"volume=0.50\" -y"},
        {"volume 256 is no -vol", [](CMediaEncoderOptions& o) { o.m_volume = 256; }, "-y"},
        {"volume 255", [](CMediaEncoderOptions& o) { o.m_volume = 255; }, "-vol 255 -y"},
        {"forced quality overrides -1",
         [](CMediaEncoderOptions& o) { o.m_videoFlags = kEncoderForceQuality; }, "-q:v 0 -y"},
        {"output format concat brings -safe 0",
         [](CMediaEncoderOptions& o) { o.m_outputFormat = "concat"; }, "-f concat -safe 0 -y"},
        {"the concat check minds letter case",
         [](CMediaEncoderOptions& o) { o.m_outputFormat = "Concat"; }, "-f Concat -y"},
        {"safe mode 1 is not written, other values are",
         [](CMediaEncoderOptions& o) { o.m_safeMode = 2; }, "-safe 2 -y"},
        {"half a frame rate or size is nothing",
         [](CMediaEncoderOptions& o)
         {
             // A frame rate, size or aspect needs both of its halves, so one half alone writes
             // nothing.
             o.m_inputFrameRateNumerator = 25;
             o.m_width = 640;
             o.m_aspectDenominator = 9;
         },
         "-y"},
        {"loop and list size from 0",
         [](CMediaEncoderOptions& o)
         {
             // Loop and list size are written from 0 upward, with the list size before -loop.
             o.m_loop = 0;
             o.m_playlistListSize = 0;
         },
         "-hls_list_size 0 -loop 0 -y"},
    };
    // Each case starts from fresh default options, so no setting carries over to the next case.
    for (const CArgumentCase& c : cases)
    {
        CMediaEncoderOptions options;
        c.m_set(options);
        EXPECT_EQ(TextOf(options), c.m_expected) << c.m_name;
    }
}

TEST(MediaEncoderArgumentsTest, ConcatProtocolJoinsPathsWithBars)
{
    // The paths are joined with bars after a concat: prefix into a single input path; the space in
    // "2 b.ts" is covered by the quotes around the whole path.
    const CMediaEncoderOptions options = CMediaEncoder::ConcatProtocolOptions(
        {"/a/1.ts", "/a/2 b.ts", "/a/3.ts"}, "out.ts", "mpegts");
    EXPECT_EQ(options.m_input1Path, "concat:/a/1.ts|/a/2 b.ts|/a/3.ts");
    EXPECT_EQ(TextOf(options),
              "-i \"concat:/a/1.ts|/a/2 b.ts|/a/3.ts\" -f mpegts -c copy \"out.ts\" -y");
}

TEST(MediaEncoderArgumentsTest, TimeFormat)
{
    // Hours have no upper limit, negative times are clamped to zero, and INT64_MAX is formatted in
    // full without overflowing.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0:00:00.000"},
        {1, "0:00:00.001"},
        {59999, "0:00:59.999"},
        {3723004, "1:02:03.004"},
        {360000000, "100:00:00.000"},
        {-7, "0:00:00.000"},
        {INT64_MAX, "2562047788015:12:55.807"},
    };
    for (const auto& [milliseconds, text] : cases)
    {
        EXPECT_EQ(FormatEncoderTime(milliseconds), text) << milliseconds;
    }
}

TEST(MediaEncoderArgumentsTest, ConcatListQuotesEveryPath)
{
    // Each path is single-quoted, an embedded quote becomes '\'' and each line ends in CRLF; an
    // empty list gives an empty string.
    EXPECT_EQ(FormatConcatList({"/tmp/a b/1.ts", "/tmp/it's/2.ts"}),
              "file '/tmp/a b/1.ts'\r\nfile '/tmp/it'\\''s/2.ts'\r\n");
    EXPECT_EQ(FormatConcatList({}), "");
}

} // namespace
} // namespace clipvane
