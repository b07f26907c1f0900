// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/UniqueName.h"
#include "engine/HeadlessHost.h"
#include "engine/PieceAppending.h"
#include "engine/TaskCovers.h"
#include "media/MediaEncoder.h"
#include "media/MediaInfo.h"
#include "model/DownloadListFile.h"

#include "engine/EngineMedia.h"
#include "support/ChildProcess.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using test::CEngineMedia;
using test::CRouteBehaviour;
using test::CSampleVideo;
using test::EngineMedia;

// Reads the whole file into a string, so that comparing with m_clip or another file's bytes checks
// that two files are identical byte for byte.
std::string Bytes(const std::filesystem::path& path)
{
    return test::ReadTextFile(path);
}

// The sample service with videos 1001 (cover), 1002 (no cover at all) and 1003 (slow), and a
// host to run tasks in.
class PipelineTest : public ::testing::Test
{
protected:
    // Points the engine at the local test server and keeps requests from using any proxy set in
    // the environment. It then serves the media and cover, and registers the sample videos. The
    // host is created last, after the environment and settings are in place, and each test may
    // replace it.
    PipelineTest()
    {
        m_home.Set("CLIPVANE_SERVICE_BASE", m_server.BaseUrl());
        m_home.Set("http_proxy", "");
        CAppSettings settings;
        // A direct connection with few attempts and 1 as each interval keeps the failing cases
        // short; the refused-piece test counts on the attempts being bounded.
        settings.m_connectionType = kConnectionDirect;
        settings.m_maxAttempts1 = 1;
        settings.m_maxAttempts2 = 2;
        settings.m_interval1 = 1;
        settings.m_interval2 = 1;
        // Settings are process-wide, so the destructor puts the defaults back and one test's
        // choices do not reach the next.
        SetAppSettings(settings);
        const CEngineMedia& media = EngineMedia();
        // m_clip holds the exact bytes that every completed single-file download is compared with.
        m_clip = Bytes(media.clip);
        m_server.Serve("/media/clip.mp4", {.body = m_clip});
        // At 150000 bytes per second the slow copy lasts long enough for a test to pause it after
        // 50000 or 100000 bytes.
        m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 150000});
        // The 720 by 1280 grey cover is stored at 144 by 256, one fifth of each side, as the first
        // test expects.
        m_server.Serve("/covers/1001.jpg", {.body = test::GreyJpeg(720, 1280)});
        // The title holds characters a file name cannot keep. The expected name "Dancing  on the
        // roof.mp4" shows the result: ':' becomes a space, which gives two spaces after "Dancing",
        // '/' becomes a space, and the trailing '?' is gone.
        AddVideo("1001", "Dancing: on/the roof?", "/media/clip.mp4",
                 {m_server.Url("/covers/1001.jpg")});
        // With no cover address, the task has to take its cover from a frame of the video.
        AddVideo("1002", "No cover", "/media/clip.mp4", {});
        AddVideo("1003", "Slow one", "/media/slow.mp4", {m_server.Url("/covers/1001.jpg")});
        // The 1004 page sets only the id, so it names no media address; FailuresEndWithTheirTexts
        // expects it to end as "Cannot find video/audio source".
        m_server.Serve("/embed/v2/1004", {.body = test::EmbedPage(CSampleVideo{.id = "1004"})});
        m_host = std::make_unique<CHeadlessHost>();
    }

    ~PipelineTest() override { SetAppSettings(CAppSettings()); }

    // Serves an embed page under "/embed/v2/<id>". Calling it again with the same id replaces the
    // page, and the expired-address and hostile-answer tests rely on that. withMetaCover is false,
    // so the only covers are the ones listed.
    void AddVideo(const std::string& id, const std::string& title, const std::string& media,
                  std::vector<std::string> covers)
    {
        CSampleVideo video;
        video.id = id;
        video.title = title;
        video.urls = {m_server.Url(media)};
        video.covers = std::move(covers);
        video.withMetaCover = false;
        video.width = 640;
        video.height = 360;
        m_server.Serve("/embed/v2/" + id, {.body = test::EmbedPage(video)});
    }

    // Every task saves into the per-test downloads folder unless a test changes m_folder
    // afterwards.
    std::unique_ptr<CMediaDownloadTask> NewTask(const std::string& phrase, uint32_t flags = 0)
    {
        auto task = std::make_unique<CMediaDownloadTask>();
        task->m_options.m_phrase = phrase;
        task->m_options.m_folder = m_downloads.Path().string();
        task->m_options.m_flags = flags;
        task->m_options.m_mediaType = 1;
        return task;
    }

    // Starts the task and pauses it once `bytes` have arrived.
    void PauseAfter(CMediaDownloadTask& task, int64_t bytes)
    {
        ASSERT_EQ(task.Start(m_host->Context()), 0);
        // Waits until the task is in its downloading sub-state and strictly more than `bytes` have
        // arrived, so the pause falls in the middle of the transfer rather than before it starts.
        ASSERT_TRUE(m_host->Dispatcher().RunUntil(
            [&] { return task.m_subState == kSubStateDownloading && task.m_completedSize > bytes; },
            30s));
        // Stop only asks the task to end, so WaitForEnd waits for its thread before any test reads
        // the paused state.
        task.Stop();
        ASSERT_TRUE(m_host->WaitForEnd(task, 10s));
    }

    // The task as a later start reads it from the list file.
    void ThroughTheListFile(CMediaDownloadTask& task,
                            std::vector<std::unique_ptr<CMediaDownloadTask>>& read)
    {
        // Writes the list into the temporary home and reads it back. The read task then carries
        // only what the list file keeps, not any state held in memory by the original task.
        const std::string list = (m_home.Home() / "saved.download").string();
        ASSERT_EQ(WriteDownloadList(list, {&task}, false), 0);
        ASSERT_EQ(ReadDownloadList(list, read), 0);
        ASSERT_EQ(read.size(), 1u);
    }

    // Fails the test if the task has not ended within 120 seconds. It also fails if its thread is
    // still running, so later checks read a task that is no longer changing.
    void RunToEnd(CMediaDownloadTask& task)
    {
        ASSERT_TRUE(m_host->Run(task, 120s)) << "the task did not end";
        ASSERT_FALSE(task.IsThreadRunning());
    }

    // Members are destroyed in reverse order: the host goes first, then the server it talks to,
    // and the temporary folders last.
    test::CTempHome m_home;
    test::CTempFolder m_downloads;
    test::CTestHttpServer m_server;
    std::string m_clip;
    std::unique_ptr<CHeadlessHost> m_host;
};

TEST_F(PipelineTest, IdAddressAndPastedSourceEndCompleted)
{
    // The same video is named three ways: its bare id, a page address with a query string, and the
    // pasted source of a profile page that lists it.
    const std::string phrases[] = {
        "1001",
        m_server.Url("/@sample/video/1001?lang=en"),
        test::ProfilePage(m_server.BaseUrl(), {"1001"}),
    };
    for (const std::string& phrase : phrases)
    {
        const auto task = NewTask(phrase, kOptionCopyCover);
        RunToEnd(*task);
        const CTaskStatus status = task->GetStatus();
        EXPECT_EQ(status.m_text, "Completed") << task->LongErrorMessage();
        // The two spaces come from the ':' in the title being turned into a space.
        const std::string file = m_downloads.Path().string() + "/Dancing  on the roof.mp4";
        EXPECT_EQ(task->m_destination.m_file, file);
        EXPECT_TRUE(Bytes(file) == m_clip) << "byte-identical to what the service holds";
        EXPECT_EQ(task->m_destination.m_size, static_cast<int64_t>(m_clip.size()));
        // kOptionCopyCover makes the task fetch the cover and also save it as a .jpg beside the
        // video.
        EXPECT_NE(task->m_miscFlags & kMiscCoverCached, 0u) << "the cover was fetched";
        EXPECT_EQ(task->m_destination.m_cover.m_width, 144);
        EXPECT_EQ(task->m_destination.m_cover.m_height, 256);
        EXPECT_TRUE(std::filesystem::exists(m_downloads.Path() / "Dancing  on the roof.jpg"));
        // A completed task keeps no intermediate streams.
        EXPECT_TRUE(task->m_intermediates.m_streams.empty());
        // Removing the file lets the next phrase finish under the same name, instead of meeting
        // the existing-file policy.
        std::filesystem::remove(file);
    }
}

TEST_F(PipelineTest, ATaskWithoutCoverTakesTheFrameAtOneSecond)
{
    const auto task = NewTask("1002");
    RunToEnd(*task);
    EXPECT_EQ(task->GetStatus().m_text, "Completed") << task->LongErrorMessage();
    EXPECT_NE(task->m_miscFlags & kMiscCoverFromVideo, 0u);
    EXPECT_FALSE(task->m_destination.m_cover.Empty());
    // The frame taken as a cover is scaled to at most 144 wide, the same bound the fetched cover
    // meets.
    EXPECT_LE(task->m_destination.m_cover.m_width, 144);
}

TEST_F(PipelineTest, PauseResumesWithoutRepeatingStepsAndCancelDeletesFiles)
{
    const auto task = NewTask("1003");
    ASSERT_NO_FATAL_FAILURE(PauseAfter(*task, 100000));
    EXPECT_EQ(task->GetStatus().m_text, "Paused");
    // The byte count at the pause is used below to bound what the resumed run may fetch.
    const int64_t before = task->m_completedSize;
    EXPECT_EQ(task->m_result, kResultPaused);
    EXPECT_NE(task->m_stateFlags & 0x9u, 0u) << "source found and destination prepared";

    // Clearing the log makes the request and byte counts below cover only the resumed run.
    m_server.ClearLog();
    RunToEnd(*task);
    EXPECT_EQ(task->GetStatus().m_text, "Completed") << task->LongErrorMessage();
    EXPECT_EQ(m_server.RequestCount("/embed/v2/1003"), 0u) << "the source was not searched again";
    const auto size = static_cast<int64_t>(m_clip.size());
    // The resumed run may fetch only the missing bytes plus 5% of the clip as slack. For a clip of
    // 1000000 bytes paused at 120000, the limit is 880000 + 50000 = 930000.
    EXPECT_LE(m_server.BodyBytesSent(), size - before + size / 20)
        << "only the missing bytes were fetched";
    EXPECT_TRUE(Bytes(task->m_destination.m_file) == m_clip);

    // A paused task that is canceled loses its partial files.
    std::filesystem::remove(task->m_destination.m_file);
    const auto another = NewTask("1003");
    ASSERT_NO_FATAL_FAILURE(PauseAfter(*another, 50000));
    const std::string partial = another->m_intermediates.m_cacheFile;
    // While a download is under way, its bytes live under the final name plus ".part".
    EXPECT_EQ(partial, another->m_destination.m_file + ".part");
    ASSERT_TRUE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(another->m_destination.m_file))
        << "a paused download is not under its final name";
    another->Cancel();
    EXPECT_EQ(another->GetStatus().m_text, "Canceled");
    EXPECT_FALSE(std::filesystem::exists(partial));
}

// Earlier versions wrote a download in place under its final name; such a paused task, read
// from their list file, moves its bytes to the partial name and completes.
TEST_F(PipelineTest, APausedTaskOfAnEarlierVersionResumes)
{
    const auto task = NewTask("1003");
    ASSERT_NO_FATAL_FAILURE(PauseAfter(*task, 100000));
    const std::string destination = task->m_destination.m_file;
    // Moves the partial bytes to the final name and points the task, each stream and each
    // substream at that file. kFlagCacheIsParent is set, so the task starts from that layout.
    std::filesystem::rename(task->m_intermediates.m_cacheFile, destination);
    task->m_intermediates.m_cacheFile = destination;
    task->m_intermediates.m_flags |= kFlagCacheIsParent;
    for (const auto& stream : task->m_intermediates.m_streams)
    {
        stream->m_cacheFile = destination;
        for (const auto& substream : stream->m_substreams)
        {
            substream->m_cacheFile = destination;
        }
    }
    std::vector<std::unique_ptr<CMediaDownloadTask>> read;
    // Going through the list file checks that this layout survives being saved and read back.
    ASSERT_NO_FATAL_FAILURE(ThroughTheListFile(*task, read));

    m_server.ClearLog();
    RunToEnd(*read[0]);
    EXPECT_EQ(read[0]->GetStatus().m_text, "Completed") << read[0]->FailureText();
    EXPECT_TRUE(Bytes(destination) == m_clip);
    // Fewer body bytes than the whole clip means the bytes already under the final name were kept.
    EXPECT_LT(m_server.BodyBytesSent(), static_cast<int64_t>(m_clip.size()))
        << "the bytes it had were kept";
    // Once complete, no ".part" file remains beside the destination.
    EXPECT_FALSE(std::filesystem::exists(destination + ".part"));
}

TEST_F(PipelineTest, ExistingFilesFollowTheRememberedChoice)
{
    const std::string existing = m_downloads.Path().string() + "/Dancing  on the roof.mp4";
    // Each case pairs a remembered answer with the status, detail and file name it should produce.
    struct Case
    {
        int remembered;
        std::string status;
        std::string detail;
        std::string file;
    };
    // The detail texts differ on purpose: canceling reads "File already exists" and skipping reads
    // "file exists".
    const Case cases[] = {
        {kFileExistsNewNameAll, "Completed", "", "Dancing  on the roof (1).mp4"},
        {kFileExistsOverwriteAll, "Completed", "", "Dancing  on the roof.mp4"},
        {kFileExistsCancelAll, "Canceled", "File already exists", ""},
        {kFileExistsSkipAll, "Skipped", "file exists", ""},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the same state: the old file under the final name and no "(1)"
        // copy left from an earlier case.
        test::WriteTextFile(existing, "old file");
        std::filesystem::remove(m_downloads.Path() / "Dancing  on the roof (1).mp4");
        // Copies the current settings and changes only the remembered answer.
        CAppSettings settings = *AppSettings();
        settings.m_overwrite = c.remembered;
        SetAppSettings(settings);
        const auto task = NewTask("1001");
        RunToEnd(*task);
        const CTaskStatus status = task->GetStatus();
        EXPECT_EQ(status.m_text, c.status) << c.remembered;
        EXPECT_EQ(status.m_detail, c.detail) << c.remembered;
        if (!c.file.empty())
        {
            EXPECT_TRUE(Bytes(m_downloads.Path() / c.file) == m_clip) << c.remembered;
        }
        // Canceling and choosing a new name must leave the old file untouched; overwriting
        // replaces it, and the skip case does not check it.
        if (c.remembered == kFileExistsCancelAll || c.remembered == kFileExistsNewNameAll)
        {
            EXPECT_EQ(Bytes(existing), "old file") << c.remembered;
        }
        // The skipped flag is set only for "skip all".
        EXPECT_EQ(task->m_skipped.Get(), c.remembered == kFileExistsSkipAll);
    }
}

// A server that answers the media address with no media never leaves a file under the video's
// name, and the failure says why.
TEST_F(PipelineTest, HostileAnswersFailWithoutAFileUnderTheFinalName)
{
    struct Case
    {
        const char* path;
        CRouteBehaviour route;
        // An empty cause matches any text, because find("") returns 0.
        const char* cause;  // what the failure says after its short text
        bool leavesNothing; // no partial file either: no bytes arrived
    };
    const std::string page = "<!DOCTYPE html>\n<html><body>Sorry, this video is gone</body></html>";
    // The cases are an empty body, a web page, a playlist served as a file, a 404, a 301 redirect
    // to that 404 and a redirect to itself. The last case is a full clip sent without range
    // support and cut off after 300000 bytes. That one has bytes arrive, so a partial file may
    // stay until the task is canceled.
    const Case cases[] = {
        {"/empty.mp4", {.body = ""}, "the server sent no data", true},
        {"/page.mp4",
         {.body = page, .contentType = "text/html"},
         "the server sent a web page",
         true},
        {"/playlist.mp4",
         {.body = "#EXTM3U\n#EXTINF:1,\nseg0.ts\n"},
         "the server sent a playlist",
         true},
        {"/gone.mp4", {.body = "no", .status = 404}, "HTTP 404", true},
        {"/moved.mp4", {.redirectTo = "/gone.mp4", .redirectStatus = 301}, "HTTP 404", true},
        {"/loop.mp4", {.redirectTo = "/loop.mp4"}, "too many redirects", true},
        {"/dropped.mp4",
         {.body = m_clip, .ignoreRange = true, .acceptRanges = false, .resetAfter = 300000},
         "",
         false},
    };
    for (const Case& c : cases)
    {
        // Every case reuses id 2001, so AddVideo replaces its page with one that names this case's
        // path.
        m_server.Serve(c.path, c.route);
        AddVideo("2001", "Hostile", c.path, {});
        // A fresh folder per case lets the emptiness checks see only this case's files.
        test::CTempFolder folder;
        auto task = NewTask("2001");
        task->m_options.m_folder = folder.Path().string();
        RunToEnd(*task);
        EXPECT_EQ(task->GetStatus().m_text, "Failed") << c.path;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Hostile.mp4")) << c.path;
        const std::string text = task->FailureText();
        // Every failure text starts with the same fixed sentence, and the cause follows it.
        EXPECT_EQ(text.find("Cannot download this video/audio"), 0u) << c.path << ": " << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << c.path << ": " << text;
        if (c.leavesNothing)
        {
            EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << c.path;
        }
        // Forgetting the task takes its partial bytes too.
        task->Cancel();
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << c.path;
    }
}

// Answers "skip all" for an existing file, while the window changes another setting during the
// download, as a person may.
class CSkipAllWhileSettingsChange : public CPolicyPrompts
{
public:
    // Changes another setting inside the question before giving the answer. The test then checks
    // that storing the remembered answer does not write back an older copy of the settings and
    // lose m_columns.
    int AskFileExists(CFileExistsQuestion&, const CommandWord*) override
    {
        UpdateAppSettings([](CAppSettings& settings) { settings.m_columns = 14; });
        return kFileExistsSkipAll;
    }
};

TEST_F(PipelineTest, ARememberedAnswerChangesOnlyThatSetting)
{
    // kOverwriteAsk makes the task ask the prompts object instead of applying a remembered answer.
    UpdateAppSettings([](CAppSettings& settings) { settings.m_overwrite = kOverwriteAsk; });
    test::WriteTextFile(m_downloads.Path() / "Dancing  on the roof.mp4", "old file");
    CSkipAllWhileSettingsChange prompts;
    // Replaces the fixture's host with one that answers through these prompts; the prompts object
    // outlives it within the test.
    m_host = std::make_unique<CHeadlessHost>(&prompts);
    const auto task = NewTask("1001");
    RunToEnd(*task);
    EXPECT_TRUE(task->m_skipped.Get());
    EXPECT_EQ(AppSettings()->m_overwrite, kFileExistsSkipAll) << "remembered";
    EXPECT_EQ(AppSettings()->m_columns, 14) << "the change made meanwhile is kept";
}

TEST_F(PipelineTest, AFailedMergeKeepsBothFilesWhenAsked)
{
    const CEngineMedia& media = EngineMedia();
    m_server.Serve("/media/video.mp4", {.body = Bytes(media.videoOnly)});
    m_server.Serve("/media/audio.m4a", {.body = Bytes(media.audioOnly)});
    // Builds a task whose source is preset, so nothing is searched; the phrase is only an address.
    // The video stream needs a companion and is linked to the audio stream at index 1, so the task
    // fetches both and merges them.
    const auto presetTask = [&]
    {
        auto task = NewTask("https://www.tiktok.com/@x/video/9");
        auto source = std::make_unique<CMediaSource>("TikTok");
        source->m_title = "Split";
        CMediaStream& video = source->AddStream(kStreamKindVideo);
        video.m_url = m_server.Url("/media/video.mp4");
        video.m_format = "mp4";
        video.m_flags = kStreamFlagNeedsCompanion;
        CMediaStream& audio = source->AddStream(kStreamKindAudio);
        audio.m_url = m_server.Url("/media/audio.m4a");
        audio.m_format = "m4a";
        source->LinkCompanion(0, 1);
        task->m_options.m_streamSourceIndex = 0;
        task->m_presetSource = std::move(source);
        return task;
    };
    // The real encoder merges the two.
    {
        const auto task = presetTask();
        RunToEnd(*task);
        EXPECT_EQ(task->GetStatus().m_text, "Completed") << task->LongErrorMessage();
        CMediaInfo info;
        ASSERT_EQ(info.Open(task->m_destination.m_file, nullptr), 0);
        EXPECT_EQ(info.m_videoStreams.size(), 1u);
        EXPECT_EQ(info.m_audioStreams.size(), 1u);
        std::filesystem::remove(task->m_destination.m_file);
    }
    // Without an encoder the two files stay side by side; the task completes with the merge
    // error noted, which reads "Incomplete".
    m_home.Set("CLIPVANE_FFMPEG", (m_downloads.Path() / "no-such-ffmpeg").string());
    {
        const auto task = presetTask();
        RunToEnd(*task);
        const CTaskStatus status = task->GetStatus();
        EXPECT_EQ(status.m_text, "Incomplete") << task->LongErrorMessage();
        EXPECT_EQ(status.m_detail, "Cannot merge video and audio");
        // When the merge fails, each part keeps its own file, named with " [video]" or " [audio]",
        // and the destination points at the video part.
        EXPECT_TRUE(Bytes(m_downloads.Path() / "Split [video].mp4") == Bytes(media.videoOnly));
        EXPECT_TRUE(Bytes(m_downloads.Path() / "Split [audio].m4a") == Bytes(media.audioOnly));
        EXPECT_EQ(task->m_destination.m_file, (m_downloads.Path() / "Split [video].mp4").string());
    }
    // With m_keepOriginalFiles off, the same merge failure ends as "Failed" instead of
    // "Incomplete".
    CAppSettings settings = *AppSettings();
    settings.m_keepOriginalFiles = false;
    SetAppSettings(settings);
    {
        const auto task = presetTask();
        RunToEnd(*task);
        const CTaskStatus status = task->GetStatus();
        EXPECT_EQ(status.m_text, "Failed");
        EXPECT_EQ(status.m_detail, "Cannot merge video and audio");
        EXPECT_EQ(task->LongErrorMessage(),
                  "Cannot merge video and audio, type=1, vquality=0, fps=0.00, aquality=0.");
    }
}

TEST_F(PipelineTest, FailuresEndWithTheirTexts)
{
    struct Case
    {
        std::string phrase;
        std::string detail;
        int32_t error;
    };
    // No page is served for 9999, so the embed request gets a 404.
    const Case cases[] = {
        {"9999", "Cannot find video/audio source", kErrorNoSource}, // 404 embed page
        {"1004", "Cannot find video/audio source", kErrorNoSource}, // a page without media
    };
    for (const Case& c : cases)
    {
        const auto task = NewTask(c.phrase);
        RunToEnd(*task);
        const CTaskStatus status = task->GetStatus();
        EXPECT_EQ(status.m_text, "Failed") << c.phrase;
        EXPECT_EQ(status.m_detail, c.detail) << c.phrase;
        EXPECT_EQ(task->m_error, c.error) << c.phrase;
    }
    // The service cannot be reached at all: the host that refused is named, not "internet".
    const std::string port = std::to_string(test::PickFreePort());
    m_home.Set("CLIPVANE_SERVICE_BASE", "http://127.0.0.1:" + port);
    // A separate host is built after the service base changes and runs this last task.
    CHeadlessHost offline;
    const auto task = NewTask("1001");
    ASSERT_TRUE(offline.Run(*task, 60s));
    EXPECT_EQ(task->GetStatus().m_detail,
              "Cannot connect to 127.0.0.1:" + port + ": Connection refused");
    EXPECT_EQ(task->m_error, kErrorNoInternet);
}

TEST_F(PipelineTest, MediaInformationComesFromTheFile)
{
    CMediaDownloadTask task;
    const std::string clip = EngineMedia().clip.string();
    // Starts the reading of the file's information; WaitMediaInfoUpdate blocks until it has
    // finished before anything is checked.
    ASSERT_EQ(StartMediaInfoUpdate(task, m_host->Context().m_folders, kMediaInfoFull, clip), 0);
    WaitMediaInfoUpdate(task);
    EXPECT_EQ(task.m_destination.m_mediaType, 1);
    EXPECT_EQ(task.m_destination.m_size, static_cast<int64_t>(m_clip.size()));
    // The sample clip lasts about four seconds, with 100 ms allowed either way.
    EXPECT_NEAR(static_cast<double>(task.m_destination.m_durationInMs), 4000.0, 100.0);
    EXPECT_EQ(task.m_destination.m_videoWidth, 640);
    // m_videoDefinition holds the height, 360 for the 640 by 360 sample.
    EXPECT_EQ(task.m_destination.m_videoDefinition, 360);
    EXPECT_NE(task.m_miscFlags & kMiscMediaInfoKnown, 0u);
    // Known information is not read again, and a missing file changes nothing.
    EXPECT_EQ(
        UpdateMediaInfo(task, clip, kMediaInfoFull | kMediaInfoDuration, CAppFolders(), nullptr),
        0);
    CMediaDownloadTask missing;
    // A file that does not exist also returns 0 and leaves the size at 0.
    EXPECT_EQ(UpdateMediaInfo(missing, "/no/such/file.mp4", kMediaInfoFull, CAppFolders(), nullptr),
              0);
    EXPECT_EQ(missing.m_destination.m_size, 0);
}

// Records every status a task passes through.
class CStatusRecordingHost : public CHeadlessHost
{
public:
    // The mutex lets Statuses copy the list while the task may still be recording a status.
    void OnStateChanged(CMediaDownloadTask& task) override
    {
        const std::lock_guard lock(m_lock);
        m_statuses.push_back(task.GetStatus().m_text);
    }
    std::vector<std::string> Statuses()
    {
        const std::lock_guard lock(m_lock);
        // Returns a copy taken under the lock, so callers can slice and search it without holding
        // the lock.
        return m_statuses;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_statuses;
};

TEST_F(PipelineTest, AnExpiredAddressIsUpdatedAndTheDownloadCompletes)
{
    AddVideo("1005", "Moving video", "/media/old.mp4", {});
    // The media is served slowly, so the first run can be paused partway.
    m_server.Serve("/media/old.mp4", {.body = m_clip, .bytesPerSecond = 150000});
    CStatusRecordingHost host;
    const auto task = NewTask("1005");
    ASSERT_EQ(task->Start(host.Context()), 0);
    ASSERT_TRUE(host.Dispatcher().RunUntil(
        [&] { return task->m_subState == kSubStateDownloading && task->m_completedSize > 100000; },
        30s));
    task->Stop();
    ASSERT_TRUE(host.WaitForEnd(*task, 10s));
    ASSERT_EQ(task->GetStatus().m_text, "Paused");

    // The service moves the video: the old address is refused, the page names a new one.
    m_server.Serve("/media/old.mp4", {.body = "gone", .status = 403});
    m_server.Serve("/media/new.mp4", {.body = m_clip});
    AddVideo("1005", "Moving video", "/media/new.mp4", {});
    // Statuses recorded before this index belong to the first run, so only the later ones are
    // checked.
    const size_t firstRun = host.Statuses().size();
    ASSERT_TRUE(host.Run(*task, 60s));
    EXPECT_EQ(task->GetStatus().m_text, "Completed") << task->LongErrorMessage();
    const std::vector<std::string> all = host.Statuses();
    const std::vector<std::string> statuses(all.begin() + static_cast<std::ptrdiff_t>(firstRun),
                                            all.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Updating source"), statuses.end());
    // "Preparing" is absent from the second run because the destination was already set up before
    // the pause.
    EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "Preparing"), statuses.end())
        << "the destination was prepared in the first run";
    EXPECT_TRUE(Bytes(task->m_destination.m_file) == m_clip);
    // waitpid with -1 and WNOHANG returns -1 when this process has no child at all, so no helper
    // process is left behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child process is left";
}

// Records the progress texts the host totals while a task downloads.
class CRecordingHost : public CHeadlessHost
{
public:
    // Called each time the host totals progress; the texts are read only after Run returns.
    void OnProgressTotalled(CMediaDownloadTask& task) override
    {
        m_texts.push_back(task.Texts().m_progress);
    }
    std::vector<std::string> m_texts;
};

TEST_F(PipelineTest, ASegmentedStreamDownloadsWithWorkersAndJoins)
{
    const CEngineMedia& media = EngineMedia();
    m_server.ServeFolder(media.folder);
    // Late answers make the 300 pieces take about a second, a few progress ticks.
    m_server.SetDefaultFirstByteDelay(50ms);
    const std::string page = test::Html5VideoPage(m_server.Url("/engine-hls/index.m3u8"), "");
    m_server.Serve("/hls-page.html", {.body = page});
    CRecordingHost host;
    const auto task = NewTask(m_server.Url("/hls-page.html"));
    ASSERT_TRUE(host.Run(*task, 240s));
    EXPECT_EQ(task->GetStatus().m_text, "Completed") << task->LongErrorMessage();
    bool sawSubstreams = false;
    for (const std::string& text : host.m_texts)
    {
        // Some progress text must count substreams out of 300, which shows the pieces were tracked
        // one by one.
        sawSubstreams = sawSubstreams || text.ends_with(" / 300 substreams");
    }
    EXPECT_TRUE(sawSubstreams);
    CMediaInfo info;
    ASSERT_EQ(info.Open(task->m_destination.m_file, nullptr), 0);
    // The joined video lasts about 30 seconds, with 500 ms allowed either way.
    EXPECT_NEAR(static_cast<double>(info.DurationMilliseconds()), 30000.0, 500.0);
    // The cover frame was taken while the pieces still arrived: it is the finished video's.
    const std::string frame = (m_home.Home() / "frame.jpg").string();
    ASSERT_EQ(
        ExtractImage(task->m_destination.m_file, frame, kCoverFrameAtMs, 0, 0, "image2", nullptr),
        0);
    CCoverImage expected;
    ASSERT_EQ(LoadCover(frame, expected), 0);
    EXPECT_NE(task->m_miscFlags & kMiscCoverFromVideo, 0u);
    EXPECT_TRUE(task->m_destination.m_cover == expected);

    // The same playlist behind an address that does not say so is found by its first line.
    m_server.Serve("/engine-hls/live", {.body = Bytes(media.hls / "index.m3u8")});
    m_server.Serve("/live-page.html",
                   {.body = test::Html5VideoPage(m_server.Url("/engine-hls/live"), "")});
    // Removing the first result keeps the second task from meeting an existing file.
    std::filesystem::remove(task->m_destination.m_file);
    const auto live = NewTask(m_server.Url("/live-page.html"));
    ASSERT_TRUE(m_host->Run(*live, 240s));
    EXPECT_EQ(live->GetStatus().m_text, "Completed") << live->LongErrorMessage();
    ASSERT_EQ(info.Open(live->m_destination.m_file, nullptr), 0);
    EXPECT_NEAR(static_cast<double>(info.DurationMilliseconds()), 30000.0, 500.0);
    size_t leftovers = 0;
    // After both downloads, the cache folder may hold .jpg covers and nothing else.
    for (const auto& entry :
         std::filesystem::directory_iterator(m_home.CacheHome() / "Quorrel/Clipvane/Temp"))
    {
        leftovers += entry.path().extension() == ".jpg" ? 0u : 1u;
    }
    EXPECT_EQ(leftovers, 0u) << "only covers stay in the cache folder";
}

// The playlist's pieces, joined as they follow one another.
std::string JoinedPieces(const std::filesystem::path& playlist)
{
    std::string joined;
    std::istringstream lines(Bytes(playlist));
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty() && line[0] != '#')
        {
            joined += Bytes(playlist.parent_path() / line);
        }
    }
    return joined;
}

// Uses the error_code overloads, so a cache folder that does not exist yet counts as zero pieces
// instead of throwing; cover .jpg files are not counted.
size_t PieceFilesIn(const std::filesystem::path& cache)
{
    size_t pieces = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache, error))
    {
        pieces += entry.is_regular_file(error) && entry.path().extension() != ".jpg" ? 1u : 0u;
    }
    return pieces;
}

// Transport-stream pieces go into the partial file in order as they arrive, and their own files
// go: while the first piece is slow, only a bounded number of later ones wait in the cache, and
// the video is the pieces byte for byte.
TEST_F(PipelineTest, PiecesAreAppendedInOrderAsTheyArrive)
{
    const CEngineMedia& media = EngineMedia();
    m_server.ServeFolder(media.folder);
    // Only the first piece answers late, by three seconds. Every later piece arrives first and has
    // to wait for it before it can be appended.
    m_server.Serve("/engine-hls/seg000.ts",
                   {.body = Bytes(media.hls / "seg000.ts"), .firstByteDelay = 3s});
    m_server.Serve("/hls-page.html",
                   {.body = test::Html5VideoPage(m_server.Url("/engine-hls/index.m3u8"), "")});
    const std::filesystem::path cache = m_home.CacheHome() / "Quorrel/Clipvane/Temp";
    const auto task = NewTask(m_server.Url("/hls-page.html"));
    ASSERT_EQ(task->Start(m_host->Context()), 0);
    size_t most = 0;
    ASSERT_TRUE(m_host->Dispatcher().RunUntil(
        [&]
        {
            // Samples the number of waiting piece files at each poll and keeps the highest seen.
            most = std::max(most, PieceFilesIn(cache));
            return !task->IsThreadRunning();
        },
        120s));
    EXPECT_EQ(task->GetStatus().m_text, "Completed") << task->LongErrorMessage();
    // The cache may hold at most kPiecesAheadOfAppend waiting pieces, plus a slack of 16.
    EXPECT_LE(most, static_cast<size_t>(kPiecesAheadOfAppend) + 16u)
        << "pieces wait for the slow one only within the window";
    // The video equals the pieces joined in order, so they were appended without being changed.
    EXPECT_TRUE(Bytes(task->m_destination.m_file) == JoinedPieces(media.hls / "index.m3u8"));
    EXPECT_EQ(PieceFilesIn(cache), 0u);
}

// A kill may come after a piece was appended and deleted but before the list said so, or in the
// middle of an append: the next start cuts the partial file back to what the list says, fetches
// the piece whose file is gone again, and nothing else.
TEST_F(PipelineTest, AnAppendTheListDidNotRecordIsRedone)
{
    // Every .ts piece is throttled to 200000 bytes per second, so the pause falls partway through
    // the stream.
    const CEngineMedia& media = EngineMedia();
    m_server.ServeFolder(media.folder);
    for (const auto& entry : std::filesystem::directory_iterator(media.hls))
    {
        if (entry.path().extension() == ".ts")
        {
            m_server.Serve("/engine-hls/" + entry.path().filename().string(),
                           {.body = Bytes(entry.path()), .bytesPerSecond = 200000});
        }
    }
    m_server.Serve("/hls-page.html",
                   {.body = test::Html5VideoPage(m_server.Url("/engine-hls/index.m3u8"), "")});
    const auto task = NewTask(m_server.Url("/hls-page.html"));
    ASSERT_EQ(task->Start(m_host->Context()), 0);
    CDownloadStream* stream = nullptr;
    ASSERT_TRUE(m_host->Dispatcher().RunUntil(
        [&]
        {
            // The streams list is read under m_streamsLock while the task may still be building
            // it.
            const std::lock_guard lock(task->m_streamsLock);
            const auto& streams = task->m_intermediates.m_streams;
            stream = streams.empty() ? nullptr : streams[0].get();
            return stream != nullptr && stream->m_appendedSubstreams >= 3;
        },
        60s));
    task->Stop();
    ASSERT_TRUE(m_host->WaitForEnd(*task, 10s));
    ASSERT_EQ(task->GetStatus().m_text, "Paused");
    const int64_t appended = stream->m_appendedSubstreams;
    // After the pause, the partial file is exactly as long as the appended size the stream
    // records.
    ASSERT_EQ(std::filesystem::file_size(stream->m_cacheFile),
              static_cast<uintmax_t>(stream->m_appendedSize.Get()));

    // The list as it was saved before the last append, and the rest of a cut-off append.
    const CDownloadSubstream& last = *stream->m_substreams[static_cast<size_t>(appended - 1)];
    stream->m_appendedSubstreams = appended - 1;
    stream->m_appendedSize = stream->m_appendedSize - last.m_sourceInfo.m_size;
    // lastPiece keeps the leading '/', so it can be joined to "/engine-hls" to count requests for
    // that piece.
    const std::string lastPiece = last.m_sourceUrl.substr(last.m_sourceUrl.rfind('/'));
    {
        std::ofstream tail(stream->m_cacheFile, std::ios::binary | std::ios::app);
        // Adds 4 << 20 = 4194304 bytes of filler, which stands for the rest of an append that was
        // cut off; the next start must cut it away.
        tail << std::string(4 << 20, 'x'); // past the end of the whole video
    }
    std::vector<std::unique_ptr<CMediaDownloadTask>> read;
    ASSERT_NO_FATAL_FAILURE(ThroughTheListFile(*task, read));

    m_server.ClearLog();
    RunToEnd(*read[0]);
    EXPECT_EQ(read[0]->GetStatus().m_text, "Completed") << read[0]->LongErrorMessage();
    EXPECT_TRUE(Bytes(read[0]->m_destination.m_file) == JoinedPieces(media.hls / "index.m3u8"));
    // Only the piece rolled back from the count is asked for again, exactly once; the first piece,
    // appended earlier, is never asked for.
    EXPECT_EQ(m_server.RequestCount("/engine-hls" + lastPiece), 1u);
    EXPECT_EQ(m_server.RequestCount("/engine-hls/seg000.ts"), 0u);
}

// A full disk fails a download with the system's reason and leaves nothing under a final name.
// The pieces already appended to the partial file stay there and the rest stay in the cache,
// so that once there is room another try fetches nothing again. Needs a small tmpfs.
TEST_F(PipelineTest, AFullDiskFailsWithItsReason)
{
    test::CTempFolder disk;
    // Mounting a 1 MiB tmpfs needs privileges, so the test is skipped where the mount fails.
    if (::mount("tmpfs", disk.Path().c_str(), "tmpfs", 0, "size=1m") != 0)
    {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "): the full-disk case does not run";
    }
    // The unique_ptr with a custom deleter works as a scope guard: the tmpfs is detached when the
    // test leaves this scope, even after a failed assertion.
    const std::unique_ptr<const char, void (*)(const char*)> unmount(
        disk.Path().c_str(), [](const char* path) { ::umount2(path, MNT_DETACH); });
    const CEngineMedia& media = EngineMedia();
    m_server.ServeFolder(media.folder);
    m_server.Serve("/hls-page.html",
                   {.body = test::Html5VideoPage(m_server.Url("/engine-hls/index.m3u8"), "")});
    const std::filesystem::path cache = m_home.CacheHome() / "Quorrel/Clipvane/Temp";
    std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
    // Both a segmented download and a single-file download must fail on the full disk.
    for (const std::string& input : {m_server.Url("/hls-page.html"), std::string("1002")})
    {
        tasks.push_back(NewTask(input));
        CMediaDownloadTask& task = *tasks.back();
        task.m_options.m_folder = disk.Path().string();
        RunToEnd(task);
        EXPECT_EQ(task.GetStatus().m_text, "Failed") << input;
        EXPECT_NE(task.FailureText().find("No space left on device"), std::string::npos)
            << input << ": " << task.FailureText();
        // Whatever stays on the small disk is a ".part" file, never a file under a final name.
        for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
        {
            EXPECT_EQ(entry.path().extension(), ".part") << entry.path();
        }
    }
    // Only the segmented task is resumed, so the single-file task's partial file is removed.
    std::filesystem::remove(tasks[1]->m_intermediates.m_cacheFile);
    const CDownloadStream& stream = *tasks[0]->m_intermediates.m_streams[0];
    size_t pieces = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
    {
        pieces += entry.is_regular_file() && entry.path().extension() != ".jpg" ? 1u : 0u;
    }
    EXPECT_GT(stream.m_appendedSubstreams, 0);
    // Every one of the 300 pieces is either counted as appended or still waits in the cache.
    EXPECT_EQ(pieces + static_cast<size_t>(stream.m_appendedSubstreams.Get()), 300u)
        << "each piece is in the partial file or waits in the cache";
    EXPECT_EQ(std::filesystem::file_size(stream.m_cacheFile),
              static_cast<uintmax_t>(stream.m_appendedSize.Get()))
        << "the partial file ends with the last whole piece";

    // MS_REMOUNT grows the same tmpfs to 64 MiB and keeps the files already on it.
    ASSERT_EQ(::mount("tmpfs", disk.Path().c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
    m_server.ClearLog();
    RunToEnd(*tasks[0]);
    EXPECT_EQ(tasks[0]->GetStatus().m_text, "Completed") << tasks[0]->LongErrorMessage();
    // The resumed run fetches no body bytes at all, because each piece was already appended or
    // waiting in the cache.
    EXPECT_EQ(m_server.BodyBytesSent(), 0) << "no piece was fetched again";
    CMediaInfo info;
    ASSERT_EQ(info.Open(tasks[0]->m_destination.m_file, nullptr), 0);
    EXPECT_NEAR(static_cast<double>(info.DurationMilliseconds()), 30000.0, 500.0);
}

// A piece the server refuses ends the download as failed after its attempts, instead of being
// asked for again until the task is stopped.
TEST_F(PipelineTest, ASegmentedStreamWithARefusedPieceFails)
{
    const CEngineMedia& media = EngineMedia();
    m_server.ServeFolder(media.folder);
    // The sixth piece is always refused with a 404.
    m_server.Serve("/engine-hls/seg005.ts", {.body = "gone", .status = 404});
    m_server.Serve("/hls-page.html",
                   {.body = test::Html5VideoPage(m_server.Url("/engine-hls/index.m3u8"), "")});
    const auto task = NewTask(m_server.Url("/hls-page.html"));
    RunToEnd(*task);
    EXPECT_EQ(task->GetStatus().m_text, "Failed");
    EXPECT_EQ(task->m_error, kErrorDownload);
    // The refused piece is asked for at most four times before the task fails.
    EXPECT_LE(m_server.RequestCount("/engine-hls/seg005.ts"), 4u);
}

// Addresses inside a playlist are read against the address the playlist was found at, after its
// redirects: a root-relative segment comes from the server's root, a protocol-relative one from
// the host it names with the playlist's scheme, and "../" climbs out of the playlist's folder.
TEST_F(PipelineTest, PlaylistAddressesResolveAgainstThePlaylistsFinalAddress)
{
    const CEngineMedia& media = EngineMedia();
    m_server.ServeFolder(media.folder);
    // A second server on another port stands as the other host that the protocol-relative piece
    // names.
    test::CTestHttpServer cdn;
    cdn.ServeFolder(media.folder);
    m_server.Serve("/hls/x/seg003.ts", {.body = Bytes(media.hls / "seg003.ts")});
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                 "#EXTINF:0.1,\n/engine-hls/seg000.ts\n"
                                 "#EXTINF:0.1,\n//127.0.0.1:" +
                                 std::to_string(cdn.Port()) +
                                 "/engine-hls/seg001.ts\n"
                                 "#EXTINF:0.1,\n../../engine-hls/seg002.ts\n"
                                 "#EXTINF:0.1,\nseg003.ts\n"
                                 "#EXT-X-ENDLIST\n";
    m_server.Serve("/hls/x/index.m3u8", {.body = playlist});
    // The redirect makes /moved/ the first address. If the pieces were resolved against it,
    // "seg003.ts" would be asked for at /moved/seg003.ts, which is not served.
    m_server.Serve("/moved/index.m3u8", {.redirectTo = m_server.Url("/hls/x/index.m3u8")});
    const auto task = NewTask(m_server.Url("/moved/index.m3u8"));
    RunToEnd(*task);
    EXPECT_EQ(task->GetStatus().m_text, "Completed") << task->LongErrorMessage();
    for (const char* path : {"/engine-hls/seg000.ts", "/engine-hls/seg002.ts", "/hls/x/seg003.ts"})
    {
        EXPECT_EQ(m_server.RequestCount(path), 1u) << path;
    }
    EXPECT_EQ(cdn.RequestCount("/engine-hls/seg001.ts"), 1u);
    CMediaInfo info;
    ASSERT_EQ(info.Open(task->m_destination.m_file, nullptr), 0);
    // Four pieces of 0.1 s make about 400 ms, with 150 ms allowed either way.
    EXPECT_NEAR(static_cast<double>(info.DurationMilliseconds()), 400.0, 150.0)
        << "all four pieces are in the file";
}

// A piece whose address names nothing this program may fetch fails the download with a clear
// message before anything but the playlist is asked of the server; it is never left out.
TEST_F(PipelineTest, APlaylistPieceThatCannotBeFetchedFailsTheDownload)
{
    m_server.ServeFolder(EngineMedia().folder);
    const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    const std::string good = "#EXTINF:0.1,\nseg000.ts\n";
    // The first three playlists place a file:, data: or javascript: address among good pieces. The
    // fourth names a file: address in EXT-X-MAP.
    const std::string playlists[] = {
        head + good + "#EXTINF:0.1,\nfile:///etc/passwd\n" + good,
        head + good + "#EXTINF:0.1,\ndata:video/mp2t;base64,R0lGODlh\n",
        head + good + "#EXTINF:0.1,\njavascript:alert(1)\n",
        head + "#EXT-X-MAP:URI=\"file:///etc/passwd\"\n" + good,
    };
    for (size_t i = 0; i < std::size(playlists); ++i)
    {
        const std::string path = "/engine-hls/bad" + std::to_string(i) + ".m3u8";
        m_server.Serve(path, {.body = playlists[i]});
        m_server.ClearLog();
        const auto task = NewTask(m_server.Url(path));
        RunToEnd(*task);
        const CTaskStatus status = task->GetStatus();
        EXPECT_EQ(status.m_text, "Failed") << playlists[i];
        EXPECT_EQ(status.m_detail, "Cannot be downloaded") << playlists[i];
        // The only path asked for is the playlist, so even the good seg000.ts before the bad piece
        // is never fetched; the check happens before any piece is asked for.
        for (const test::CRequestRecord& request : m_server.Requests())
        {
            EXPECT_EQ(request.path, path) << "asked for " << request.target;
        }
    }
}

} // namespace
} // namespace clipvane
