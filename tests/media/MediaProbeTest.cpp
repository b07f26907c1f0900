// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaProbe.h"

#include "MediaTestSupport.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MediaProbeArgumentsTest, DefaultAndFullArgumentTexts)
{
    CMediaProbe probe;
    CCommandLineBuilder out;
    CMediaProbeOptions options;
    options.m_inputPath = "/videos/my clip.mp4";
    // The input path always comes first. Text() quotes it because it contains a space. The
    // defaults add quiet logging, format and stream sections, and JSON output.
    EXPECT_EQ(probe.BuildProbeArguments(out, options), 0);
    EXPECT_EQ(
        out.Text(),
        "\"/videos/my clip.mp4\" -loglevel quiet -show_format -show_streams -print_format json");

    options.m_showFormat = false;
    options.m_countFrames = true;
    options.m_analyseDuration = 5000000;
    options.m_probeSize = -1;
    options.m_printFormat.clear();
    options.m_extraArguments = "-select_streams v";
    // The same builder is reused, and Text() shows only the new arguments, so BuildProbeArguments
    // replaces earlier contents. An empty print format drops -print_format, -1 is passed as it is,
    // and extra arguments come last.
    probe.BuildProbeArguments(out, options);
    EXPECT_EQ(out.Text(), "\"/videos/my clip.mp4\" -loglevel quiet -show_streams -count_frames "
                          "-analyzeduration 5000000 -probesize -1 -select_streams v");
    // Arguments() holds the path without quotes; quoting appears only in Text().
    EXPECT_EQ(out.Arguments().front(), "/videos/my clip.mp4");
}

// The real ffprobe on the generated samples.
class MediaProbeTest : public ::testing::Test
{
protected:
    void SetUp() override { m_samples = &test::SampleMedia(); }

    test::CTempFolder m_folder;
    const test::CSampleMedia* m_samples = nullptr;
};

TEST_F(MediaProbeTest, VideoFileGivesFormatAndStreamFields)
{
    // The leading "-" checks that a relative name cannot be read as an option.
    const auto path = m_folder.Path() / test::kAwkwardName / "-video.mp4";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(m_samples->m_video, path);
    // A relative name starting with "-" from inside its folder: the probe gets the full path.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(path.parent_path());
    CMediaInfo info;
    const int result = info.Open("-video.mp4", nullptr);
    // The working folder is restored before any ASSERT, so a failure cannot leave later tests
    // running inside the temporary folder.
    std::filesystem::current_path(previous);
    ASSERT_EQ(result, 0);

    EXPECT_NE(info.m_formatName.find("mp4"), std::string::npos) << info.m_formatName;
    // m_size is the file size on disk.
    EXPECT_EQ(info.m_size, static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_NEAR(static_cast<double>(info.m_duration), 3e6, 0.05e6);
    // Integer division: for example 3001234 µs gives 3001 ms.
    EXPECT_EQ(info.DurationMilliseconds(), info.m_duration / 1000);
    EXPECT_GT(info.m_bitRate, 0);
    EXPECT_EQ(info.m_streamCount, 1);
    ASSERT_EQ(info.m_streams.size(), 1u);
    const CMediaStreamInfo& video = info.m_streams[0];
    EXPECT_EQ(video.m_kind, kStreamKindVideo);
    EXPECT_EQ(video.m_codecName, "h264");
    EXPECT_EQ(video.m_width, 320);
    EXPECT_EQ(video.m_height, 240);
    EXPECT_EQ(video.m_frameRateNumerator, 25);
    EXPECT_EQ(video.m_frameRateDenominator, 1);
    // 3 s at 25 frames per second gives 75 frames.
    EXPECT_EQ(video.m_frameCount, 75);
    EXPECT_EQ(video.m_language, "") << "und is not kept";
    EXPECT_EQ(video.m_index, 0);
    EXPECT_EQ(video.m_indexWithinKind, 0);
    EXPECT_EQ(info.SelectedVideo(), &info.m_streams[0]);
    // With no audio stream the selection is kSelectNone, and SelectedAudio returns nullptr.
    EXPECT_EQ(info.m_selectedAudio, kSelectNone);
    EXPECT_EQ(info.SelectedAudio(), nullptr);
    EXPECT_FALSE(info.IsAudioOnly());
}

TEST_F(MediaProbeTest, AudioOnlyAndMatroskaDurationTags)
{
    CMediaInfo audio;
    ASSERT_EQ(audio.Open(m_samples->m_audio.string(), nullptr), 0);
    EXPECT_TRUE(audio.IsAudioOnly());
    ASSERT_NE(audio.SelectedAudio(), nullptr);
    EXPECT_EQ(audio.SelectedAudio()->m_codecName, "aac");
    EXPECT_EQ(audio.SelectedAudio()->m_sampleRate, 44100);
    EXPECT_EQ(audio.SelectedAudio()->m_channels, 1);
    EXPECT_GT(audio.SelectedAudio()->m_bitRate, 0);
    EXPECT_EQ(audio.SelectedAudio()->m_width, 0) << "picture fields are read for video only";

    CMediaInfo both;
    ASSERT_EQ(both.Open(m_samples->m_matroska.string(), nullptr), 0);
    EXPECT_EQ(both.m_formatName, "matroska,webm");
    // both.mkv holds the video stream and then the audio stream. The audio stream is overall index
    // 1 but index 0 among audio streams.
    ASSERT_EQ(both.m_streams.size(), 2u);
    // Matroska stores no stream durations, only DURATION tags.
    for (const CMediaStreamInfo& stream : both.m_streams)
    {
        EXPECT_NEAR(static_cast<double>(stream.m_duration), 3e6, 0.05e6) << stream.m_codecName;
    }
    EXPECT_EQ(both.m_streams[1].m_index, 1);
    EXPECT_EQ(both.m_streams[1].m_indexWithinKind, 0);
}

TEST_F(MediaProbeTest, AnimatedImagesWithoutAFrameCountAreProbedAgainCountingFrames)
{
    CMediaInfo first;
    // A single probe gives the APNG neither a frame count nor a duration. Open probes again with
    // frame counting and derives the duration from it.
    ASSERT_EQ(ProbeMedia(first, m_samples->m_apng.string(), nullptr), 0);
    ASSERT_EQ(first.m_streams.size(), 1u);
    ASSERT_EQ(first.m_streams[0].m_frameCount, 0) << "ffprobe gives APNGs no frame count";
    ASSERT_EQ(first.m_duration, 0);

    CMediaInfo info;
    ASSERT_EQ(info.Open(m_samples->m_apng.string(), nullptr), 0);
    EXPECT_EQ(info.m_formatName, "apng");
    EXPECT_EQ(info.m_streams[0].m_frameCount, 10);
    // 10 frames at 10 per second give 1 s, which is 1000000 µs.
    EXPECT_EQ(info.m_duration, 1000000) << "10 frames at 10 per second";

    CMediaInfo gif;
    ASSERT_EQ(gif.Open(m_samples->m_gif.string(), nullptr), 0);
    EXPECT_EQ(gif.m_formatName, "gif");
    EXPECT_EQ(gif.m_streams[0].m_frameCount, 10);
    EXPECT_EQ(gif.m_duration, 1000000);

    CMediaInfo image;
    ASSERT_EQ(image.Open(m_samples->m_image.string(), nullptr), 0);
    // A single PNG is read through the image pipe demuxer, so no animation handling applies.
    EXPECT_EQ(image.m_formatName, "png_pipe");
    EXPECT_EQ(image.SelectedVideo()->m_width, 64);
    EXPECT_EQ(image.SelectedVideo()->m_height, 48);
}

TEST_F(MediaProbeTest, MissingFileFails)
{
    CMediaInfo info;
    EXPECT_EQ(info.Open((m_folder / "none.mp4").string(), nullptr), -1);
}

// Stand-in probes through CLIPVANE_FFPROBE, with a private temporary folder to see that the
// output file never stays behind.
class MediaProbeStandInTest : public ::testing::Test
{
protected:
    // TMPDIR points at a private folder, so TempIsEmpty can show that the probe removed its
    // temporary output file.
    void SetUp() override
    {
        std::filesystem::create_directories(m_temp);
        m_home.Set("TMPDIR", m_temp.string());
    }
    void UseStandIn(const std::string& body)
    {
        const auto program =
            test::WriteScript(m_folder.Path() / test::kAwkwardName / "ffprobe", body);
        m_home.Set("CLIPVANE_FFPROBE", program.string());
    }
    bool TempIsEmpty() const { return std::filesystem::is_empty(m_temp); }

    test::CTempFolder m_folder;
    test::CTempHome m_home;
    // Declared after m_folder for the same initialisation-order reason as m_log in the encoder
    // tests.
    std::filesystem::path m_temp = m_folder.Path() / "tmp";
};

// Each case must give -1 and leave the temporary folder empty. Even valid JSON fails when the exit
// code is 1, and a format with an empty stream list fails too.
TEST_F(MediaProbeStandInTest, FailuresOfTheProgramOrItsOutput)
{
    const struct
    {
        const char* m_name;
        const char* m_body;
    } cases[] = {
        {"exits 1", "echo '{\"format\":{},\"streams\":[{}]}'\nexit 1\n"},
        {"prints garbage", "echo 'Input #0, mov,mp4: this is not JSON'\n"},
        {"prints nothing", "exit 0\n"},
        {"no format", "echo '{\"streams\":[{\"codec_type\":\"video\"}]}'\n"},
        {"empty streams",
         "echo '{\"format\":{\"duration\":\"3.0\",\"size\":\"10\"},\"streams\":[]}'\n"},
    };
    for (const auto& c : cases)
    {
        UseStandIn(c.m_body);
        CMediaInfo info;
        EXPECT_EQ(ProbeMedia(info, "/in.mp4", nullptr), -1) << c.m_name;
        EXPECT_TRUE(TempIsEmpty()) << c.m_name;
    }
    // A program path that does not exist also gives -1.
    m_home.Set("CLIPVANE_FFPROBE", (m_folder / "none").string());
    CMediaInfo info;
    EXPECT_EQ(ProbeMedia(info, "/in.mp4", nullptr), -1);
}

TEST_F(MediaProbeStandInTest, OutputGoesThroughTheTemporaryFile)
{
    // Answers with what it was asked, so the arguments are checked too; the input is missing, so
    // the size comes out as -1.
    UseStandIn("[ \"$1\" = /no/such/file.mp4 ] && [ \"$2 $3\" = '-loglevel quiet' ] || exit 1\n"
               "echo '{\"format\":{\"format_name\":\"x\",\"nb_streams\":1},'\n"
               "echo '\"streams\":[{\"codec_type\":\"audio\",\"channels\":2}]}'\n");
    CMediaInfo info;
    // The script exits 1 unless $1 is the input path and $2 $3 are "-loglevel quiet", so success
    // also proves the argument order.
    ASSERT_EQ(ProbeMedia(info, "/no/such/file.mp4", nullptr), 0);
    EXPECT_EQ(info.m_formatName, "x");
    EXPECT_EQ(info.m_size, -1);
    EXPECT_TRUE(info.IsAudioOnly());
    EXPECT_EQ(info.m_streams[0].m_channels, 2);
    // The JSON reached the probe through a file under TMPDIR, and that file was removed
    // afterwards.
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(MediaProbeStandInTest, CancelEndsAHangingProbe)
{
    // The script ignores TERM, so only the kill after the grace period can end it.
    UseStandIn("trap '' TERM\nsleep 30\n");
    CommandWord word{kCommandRun};
    std::jthread setter(
        [&word]
        {
            std::this_thread::sleep_for(200ms);
            word = kCommandCancel;
        });
    const auto start = Clock::now();
    CMediaInfo info;
    CMediaProbe probe;
    EXPECT_EQ(probe.Probe("/in.mp4", info, &word), 1);
    // Finishing before grace plus 3 s shows the kill follows the grace period, and the temporary
    // file is still removed.
    EXPECT_LT(Clock::now() - start, CMediaProcess::kTerminateGrace + 3s);
    EXPECT_TRUE(TempIsEmpty());
    EXPECT_EQ(info.Open("/in.mp4", &word), -1) << "Open turns a stop into a failure";
}

} // namespace
} // namespace clipvane
