// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaEncoder.h"

#include "MediaTestSupport.h"
#include "media/MediaProbe.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Runs = std::vector<std::vector<std::string>>;

// Every expected argument list starts with these: nothing is read from standard input, the
// periodic stats line is switched off, and machine-readable progress goes to standard output
// (pipe:1), where the progress tests below feed it in.
const std::vector<std::string> kProgressOptions = {"-nostdin", "-nostats", "-progress", "pipe:1"};

// Builds a whole expected argument vector by putting the fixed progress options before the words
// of exampleText. WordsOf splits on whitespace and drops one pair of enclosing double quotes, so
// "\"/v.mp4\"" becomes /v.mp4, as the process receives it. Paths in the example text therefore
// must not contain spaces.
std::vector<std::string> WithProgressOptions(const std::string& exampleText)
{
    std::vector<std::string> words = kProgressOptions;
    for (std::string& word : test::WordsOf(exampleText))
    {
        words.push_back(std::move(word));
    }
    return words;
}

// Real ffmpeg on the generated samples, in a folder whose name no shell could take.
class MediaEncoderTest : public ::testing::Test
{
protected:
    // SampleMedia builds the shared samples once per process. Each test then gets its own awkward
    // working folder inside a fresh temporary folder.
    void SetUp() override
    {
        m_samples = &test::SampleMedia();
        m_work = m_folder.Path() / test::kAwkwardName;
        std::filesystem::create_directories(m_work);
    }
    // Copies a sample into the awkward folder, so every path handed to ffmpeg is awkward.
    std::string Copy(const std::filesystem::path& sample, const std::string& name)
    {
        const auto target = m_work / name;
        std::filesystem::copy_file(sample, target);
        return target.string();
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. A failed probe is reported, and the caller goes on with an empty info.
    CMediaInfo Probe(const std::string& path)
    {
        CMediaInfo info;
        EXPECT_EQ(ProbeMedia(info, path, nullptr), 0) << path;
        return info;
    }

    test::CTempFolder m_folder;
    std::filesystem::path m_work;
    // Points at the process-wide object returned by SampleMedia, so the fixture does not own it.
    const test::CSampleMedia* m_samples = nullptr;
};

// Every name carries a quote, a dollar sign or a double quote. The final 3000000 is the total time
// in microseconds for the 3 s sample, and it comes back as m_totalTime in each report.
TEST_F(MediaEncoderTest, MergeGivesOneVideoAndOneAudioStreamWithProgress)
{
    const std::string video = Copy(m_samples->m_video, "v 'one'.mp4");
    const std::string audio = Copy(m_samples->m_audio, "a $one.m4a");
    const std::string output = (m_work / "merged \"clip\".mp4").string();
    // The output already exists, so the merge has to overwrite it; the -y at the end of every
    // argument list allows that.
    test::WriteTextFile(output, "a file from an earlier run is replaced");
    test::CRecordingObserver observer;
    CommandWord word{kCommandRun};

    ASSERT_EQ(MergeVideoAudio(video, audio, output, "mp4", "", "", &observer, &word, 3000000), 0);

    const CMediaInfo info = Probe(output);
    EXPECT_EQ(info.m_videoStreams.size(), 1u);
    EXPECT_EQ(info.m_audioStreams.size(), 1u);
    // Durations are in microseconds: the 3 s sample gives 3e6, and the check allows ±0.1 s.
    EXPECT_NEAR(static_cast<double>(info.m_duration), 3e6, 0.1e6);
    ASSERT_NE(info.SelectedVideo(), nullptr);
    EXPECT_EQ(info.SelectedVideo()->m_codecName, "h264");
    EXPECT_EQ(info.SelectedAudio()->m_codecName, "aac");

    // Progress calls may or may not appear between "start" and "final", depending on speed, so
    // only the two ends and the call before "end" are pinned.
    ASSERT_GE(observer.m_calls.size(), 3u);
    EXPECT_EQ(observer.m_calls.front(), "start");
    EXPECT_EQ(observer.m_calls.back(), "end");
    EXPECT_EQ(observer.m_calls[observer.m_calls.size() - 2], "final");
    ASSERT_FALSE(observer.m_finals.empty());
    const CMediaEncoderProgress& last = observer.m_finals.back();
    EXPECT_EQ(last.m_totalTime, 3000000);
    // The processed time comes from the encoder's own reports, so its tolerance is looser than the
    // one for the probed container duration.
    EXPECT_NEAR(static_cast<double>(last.m_processedTime), 3e6, 0.2e6);
    EXPECT_GT(last.m_outputSize, 0);
}

TEST_F(MediaEncoderTest, ConcatOfTenSegmentsHasTheSummedDuration)
{
    std::vector<std::string> segments;
    int64_t summed = 0;
    for (size_t i = 0; i < m_samples->m_segments.size(); ++i)
    {
        segments.push_back(
            Copy(m_samples->m_segments[i], "it's piece " + std::to_string(i) + ".ts"));
        // The expected total is built from what each copied segment actually probes as, not from
        // its nominal length.
        summed += Probe(segments.back()).m_duration;
    }
    const auto list = m_work / "list $1.txt";
    // FormatConcatList has to write paths that contain apostrophes ("it's piece N.ts") in a form
    // the concat demuxer reads back unchanged.
    test::WriteTextFile(list, FormatConcatList(segments));
    const std::string output = (m_work / "joined.mp4").string();

    // Null observer and command word are accepted.
    ASSERT_EQ(ConcatFiles(list.string(), output, nullptr, nullptr), 0);

    const CMediaInfo info = Probe(output);
    EXPECT_EQ(info.m_videoStreams.size(), 1u);
    EXPECT_EQ(info.m_audioStreams.size(), 1u);
    EXPECT_NEAR(static_cast<double>(info.m_duration), static_cast<double>(summed), 0.25e6);
    // Ten segments of 0.4 s each make 10 × 0.4 = 4 s, or 4e6 µs.
    EXPECT_NEAR(static_cast<double>(info.m_duration), 4e6, 0.3e6);
}

// 1000 is a position inside the 3 s sample; 60000 in the next test lies past its end.
TEST_F(MediaEncoderTest, ExtractImageWritesADecodableJpegOfTheAskedSize)
{
    const std::string input = Copy(m_samples->m_video, "in.mp4");
    const std::string output = (m_work / "cover `1`.jpg").string();
    ASSERT_EQ(ExtractImage(input, output, 1000, 160, 120, "", nullptr), 0);

    CMediaInfo info;
    // With countFrames the probe decodes the picture, so a frame count of 1 shows the JPEG is
    // readable and not just a header.
    ASSERT_EQ(ProbeMedia(info, output, /*countFrames=*/true, nullptr), 0);
    ASSERT_EQ(info.m_videoStreams.size(), 1u);
    const CMediaStreamInfo& picture = *info.SelectedVideo();
    EXPECT_EQ(picture.m_codecName, "mjpeg");
    EXPECT_EQ(picture.m_width, 160);
    EXPECT_EQ(picture.m_height, 120);
    EXPECT_EQ(picture.m_frameCount, 1) << "the probe decoded the picture";
}

TEST_F(MediaEncoderTest, ExtractImagePastTheEndFailsEvenOverAnOldImage)
{
    const std::string input = Copy(m_samples->m_video, "in.mp4");
    const auto output = m_work / "cover.jpg";
    test::WriteTextFile(output, "an image from an earlier run");
    // The stale file at the output path must not make the call look successful, so the result is
    // -1 even though a file of that name exists.
    EXPECT_EQ(ExtractImage(input, output.string(), 60000, 0, 0, "", nullptr), -1);
}

// testsrc2 without a duration never ends, and the null muxer throws the output away, so only the
// observer can end this run. CRecordingObserver answers a poll with m_pollAnswer only after it has
// received at least one progress report. Execute returns 1 for a stopped run, and the 8 s bound
// shows the stop takes effect promptly.
TEST_F(MediaEncoderTest, ObserverPollAnswerStopsARunningEncoder)
{
    CMediaEncoderOptions options; // an endless generated picture into nowhere
    options.m_input1Format = "lavfi";
    options.m_input1Path = "testsrc2=size=320x240:rate=25";
    options.m_outputFormat = "null";
    options.m_outputPath = "/dev/null";
    test::CRecordingObserver observer;
    observer.m_pollAnswer = 1;
    CMediaEncoder encoder;
    encoder.SetObserver(&observer);
    const auto start = Clock::now();
    EXPECT_EQ(encoder.Execute(options, nullptr), 1);
    EXPECT_LT(Clock::now() - start, 8s);
    EXPECT_FALSE(observer.m_progress.empty());
    EXPECT_GT(observer.m_polls, 0);
}

// Stand-in encoders through CLIPVANE_FFMPEG.
class MediaEncoderStandInTest : public ::testing::Test
{
protected:
    // Writes a script named ffmpeg inside the awkward folder. The script first appends its
    // arguments to m_log and then runs body. CLIPVANE_FFMPEG makes the encoder start this script
    // instead of a program found on PATH.
    void UseStandIn(const std::string& body)
    {
        const auto program = test::WriteScript(m_folder.Path() / test::kAwkwardName / "ffmpeg",
                                               test::LogArgumentsLine(m_log) + body);
        m_home.Set("CLIPVANE_FFMPEG", program.string());
    }

    test::CTempFolder m_folder;
    test::CTempHome m_home;
    // Declared after m_folder because members are initialised in declaration order; placed
    // earlier, it would call Path() on an object not yet constructed.
    std::filesystem::path m_log = m_folder.Path() / "runs.log";
};

// Every run exits 1. A merge is retried once with -vsync drop added after the video codec. A list
// concat is retried once with the aac_adtstoasc bitstream filter. Image extraction is tried only
// once.
TEST_F(MediaEncoderStandInTest, FailedMergeAndConcatRetryOnceWithTheirFixUp)
{
    UseStandIn("exit 1\n");
    CMediaEncoder encoder;
    EXPECT_EQ(encoder.MergeWithCodecs("/v.mp4", 0, "/a.m4a", 0, "/out.mp4", "mp4", "", "", nullptr),
              -1);
    EXPECT_EQ(
        test::ReadArgumentLog(m_log),
        (Runs{WithProgressOptions("-i \"/v.mp4\" -i \"/a.m4a\" -map 0:0 -codec:v copy -map "
                                  "1:0 -codec:a copy -f mp4 \"/out.mp4\" -y"),
              WithProgressOptions("-i \"/v.mp4\" -i \"/a.m4a\" -map 0:0 -codec:v copy "
                                  "-vsync drop -map 1:0 -codec:a copy -f mp4 \"/out.mp4\" -y")}));

    // The script appends to the log, so it is removed between calls to leave only the next call's
    // runs.
    std::filesystem::remove(m_log);
    EXPECT_EQ(ConcatFiles("/list.txt", "/out.mp4", nullptr, nullptr), -1);
    EXPECT_EQ(
        test::ReadArgumentLog(m_log),
        (Runs{WithProgressOptions("-safe 0 -f concat -i \"/list.txt\" -c copy \"/out.mp4\" -y"),
              WithProgressOptions("-safe 0 -f concat -i \"/list.txt\" -bsf:a "
                                  "\"aac_adtstoasc\" -c copy \"/out.mp4\" -y")}));

    std::filesystem::remove(m_log);
    // The inputs are joined with "|" into a single concat: URL. Only the retry's arguments are
    // compared, and in that run the bitstream filter comes before -f.
    EXPECT_EQ(encoder.ConcatByProtocol({"/1.ts", "/2.ts"}, "/o.ts", "mpegts", nullptr), -1);
    const Runs runs = test::ReadArgumentLog(m_log);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], WithProgressOptions("-i \"concat:/1.ts|/2.ts\" -bsf:a "
                                           "\"aac_adtstoasc\" -f mpegts -c copy \"/o.ts\" -y"));

    std::filesystem::remove(m_log);
    EXPECT_EQ(ExtractImage("/in.mp4", (m_folder / "o.jpg").string(), 5000, 320, 180, "", nullptr),
              -1);
    EXPECT_EQ(test::ReadArgumentLog(m_log).size(), 1u) << "no retry for images";
}

TEST_F(MediaEncoderStandInTest, SuccessWithoutAnImageIsAFailure)
{
    // Exit 0 without writing anything: ExtractImage checks for the output file and reports -1 when
    // it is missing.
    UseStandIn("exit 0\n");
    EXPECT_EQ(ExtractImage("/in.mp4", (m_folder / "o.jpg").string(), 0, 0, 0, "", nullptr), -1);
    // A relative output name is made absolute, so "-x.jpg" cannot pass for an option.
    CMediaEncoder encoder;
    EXPECT_EQ(encoder.CopyWithoutVideoAudio("/in.mkv", "-x.mkv", "matroska", nullptr), 0);
    // The log is not removed after ExtractImage, so runs[0] is the image run and runs[1] is
    // CopyWithoutVideoAudio, which returns 0 without checking its output.
    const Runs runs = test::ReadArgumentLog(m_log);
    ASSERT_EQ(runs.size(), 2u);
    // The output path is the second-to-last word because every argument list ends with "-y".
    EXPECT_EQ(runs[1][runs[1].size() - 2], (std::filesystem::current_path() / "-x.mkv").string());
}

// The script sleeps 30 s, and the word is set to cancel after 300 ms. A result of 1 within 5 s and
// a single logged run show that the cancel ended the first run and suppressed the retry.
TEST_F(MediaEncoderStandInTest, StopDuringTheFirstRunPreventsTheRetry)
{
    UseStandIn("sleep 30\n");
    CommandWord word{kCommandRun};
    std::jthread setter(
        [&word]
        {
            std::this_thread::sleep_for(300ms);
            word = kCommandCancel;
        });
    const auto start = Clock::now();
    CMediaEncoder encoder;
    EXPECT_EQ(encoder.MergeWithCodecs("/v", 0, "/a", 0, "/o", "mp4", "", "", &word), 1);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(test::ReadArgumentLog(m_log).size(), 1u);

    // A failed run with the word already set is not repeated either.
    std::filesystem::remove(m_log);
    UseStandIn("exit 1\n");
    // The word is already stop before the call, yet the first run still happens (one log entry).
    // Its failure then turns into 1 instead of a retry.
    word = kCommandStop;
    EXPECT_EQ(ConcatFiles("/l", "/o", nullptr, &word), 1);
    EXPECT_EQ(test::ReadArgumentLog(m_log).size(), 1u);
}

// The retry happens even when the program cannot be started. That is why the observer sees a
// start, final, end triple once for each attempt, and both attempts finish within 1 s.
TEST_F(MediaEncoderStandInTest, MissingEncoderFailsAtOnceButStillTellsTheObserver)
{
    m_home.Set("CLIPVANE_FFMPEG", (m_folder / "no such ffmpeg").string());
    test::CRecordingObserver observer;
    const auto start = Clock::now();
    EXPECT_EQ(MergeVideoAudio("/v", "/a", "/o", "mp4", "", "", &observer, nullptr), -1);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(observer.m_calls,
              (std::vector<std::string>{"start", "final", "end", "start", "final", "end"}));
}

// The first block has placeholders, so its report carries processed time 0. In the second block
// the later out_time_us replaces -5, the trailing \r is removed, and progress=end turns the report
// into a final one. After the process exits, a second final repeats the same values. The line
// without "=" is ignored.
TEST_F(MediaEncoderStandInTest, ProgressBlocksReachTheObserver)
{
    // Two blocks as ffmpeg writes them, with the placeholders it uses before the first frame.
    UseStandIn("printf 'frame=0\\nout_time_us=N/A\\ntotal_size=N/A\\nprogress=continue\\n'\n"
               "printf 'frame=75\\nout_time_us=-5\\n'\n"
               "printf 'out_time_us=2960000\\r\\ntotal_size=48213\\nspeed=12x\\nprogress=end\\n'\n"
               "printf 'garbage without an equals sign\\n'\n"
               "exit 0\n");
    test::CRecordingObserver observer;
    CMediaEncoder encoder;
    encoder.SetObserver(&observer);
    // Each report gets this total in m_totalTime.
    encoder.SetTotalTime(3000000);
    // Unlike ExtractImage, ExtractFrame returns 0 here although "/out" was never written.
    EXPECT_EQ(encoder.ExtractFrame("/in", "/out", 0, 0, 0, "", nullptr), 0);

    EXPECT_EQ(observer.m_calls,
              (std::vector<std::string>{"start", "progress", "final", "final", "end"}));
    ASSERT_EQ(observer.m_progress.size(), 1u);
    EXPECT_EQ(observer.m_progress[0].m_processedTime, 0);
    EXPECT_EQ(observer.m_progress[0].m_totalTime, 3000000);
    ASSERT_EQ(observer.m_finals.size(), 2u);
    for (const CMediaEncoderProgress& final : observer.m_finals)
    {
        EXPECT_EQ(final.m_totalTime, 3000000);
        EXPECT_EQ(final.m_processedTime, 2960000);
        EXPECT_EQ(final.m_outputSize, 48213);
        EXPECT_EQ(final.m_frameCount, 75);
    }
    EXPECT_EQ(encoder.LastProgress().m_processedTime, 2960000);
}

TEST(MediaEncoderMessageTest, MessagesNeedAnObserverAndAKnownCode)
{
    CMediaEncoder encoder;
    CMediaEncoderProgress progress;
    progress.m_processedTime = 42;
    // Without an observer the message is refused before anything is stored, so LastProgress keeps
    // its default of 0.
    EXPECT_EQ(encoder.OnEncoderMessage(kEncoderMessageProgress, progress), -1);
    EXPECT_EQ(encoder.LastProgress().m_processedTime, 0) << "nothing is copied without observer";

    test::CRecordingObserver observer;
    encoder.SetObserver(&observer);
    // With an observer, the progress is stored first. The unknown code 23 then returns -1 without
    // calling the observer.
    EXPECT_EQ(encoder.OnEncoderMessage(23, progress), -1);
    EXPECT_EQ(encoder.LastProgress().m_processedTime, 42) << "copied before the code is checked";
    EXPECT_TRUE(observer.m_calls.empty());
    observer.m_pollAnswer = 1;
    EXPECT_EQ(encoder.OnEncoderMessage(kEncoderMessageProgress, progress), 0);
    // The poll answer is 1 only because the progress message just before it filled m_progress.
    // Polls are counted, not recorded in m_calls.
    EXPECT_EQ(encoder.OnEncoderMessage(kEncoderMessagePoll, progress), 1);
    EXPECT_EQ(encoder.OnEncoderMessage(kEncoderMessageFinal, progress), 0);
    EXPECT_EQ(observer.m_calls, (std::vector<std::string>{"progress", "final"}));
}

} // namespace
} // namespace clipvane
