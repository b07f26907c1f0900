// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real clipvane-cli program against the sample service on loopback.
#include "base/FileLock.h"
#include "base/TextUtils.h"
#include "media/MediaProbe.h"
#include "model/DownloadListFile.h"
#include "sources/JsonValues.h"

#include "cli/CliFixture.h"
#include "support/ChildProcess.h"
#include "support/SamplePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;

TEST_F(CliTest, IdsAddressesUrlListsPageSourceAndPlaylists)
{
    AddVideo("4001");
    AddVideo("4002");
    AddVideo("4003");
    const std::string list = (m_home.Home() / "list.txt").string();
    test::WriteTextFile(list,
                        "4003\r\n\r\n   \r\n" + m_server.Url("/engine-hls/index.m3u8") + "\r\n");
    const std::string page = (m_home.Home() / "page.html").string();
    // A page whose video is an HLS playlist.
    test::WriteTextFile(page, test::Html5VideoPage(m_server.Url("/engine-hls/index.m3u8"), ""));

    ASSERT_EQ(Run({"4001", m_server.Url("/@someone/video/4002?lang=en"), "-a", list, "-"}, page), 0)
        << m_output;
    EXPECT_TRUE(HasFile("Video 4001.mp4", m_clip));
    EXPECT_TRUE(HasFile("Video 4002.mp4", m_clip));
    EXPECT_TRUE(HasFile("Video 4003.mp4", m_clip));
    EXPECT_NE(m_output.find("Video 4001.mp4: Completed"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("5 completed, 0 failed, 0 skipped."), std::string::npos) << m_output;
    size_t files = 0;
    bool playlistNamed = false;
    for (const auto& entry : std::filesystem::directory_iterator(m_downloads.Path()))
    {
        files += entry.file_size() > 10000 ? 1u : 0u;
        playlistNamed = playlistNamed || entry.path().stem() == "index";
    }
    EXPECT_EQ(files, 5u) << "the playlist and the page's video too";
    EXPECT_TRUE(playlistNamed) << "a bare playlist is named after itself, never after a piece";
    std::vector<std::unique_ptr<CMediaDownloadTask>> kept;
    ReadDownloadList(ListFile().string(), kept);
    EXPECT_EQ(kept.size(), 5u) << "the command remembers what it completed";
    EXPECT_TRUE(std::all_of(kept.begin(), kept.end(),
                            [](const auto& task) { return task->IsCompleted(); }));

    // The same command again makes no second copy; a file the person deleted comes back.
    std::filesystem::remove(m_downloads.Path() / "Video 4002.mp4");
    const size_t before = m_server.Requests().size();
    ASSERT_EQ(Run({"4001", m_server.Url("/@someone/video/4002?lang=en"), "-a", list, "-"}, page), 0)
        << m_output;
    EXPECT_NE(m_output.find("Video 4001.mp4: already downloaded, skipped"), std::string::npos)
        << m_output;
    EXPECT_NE(m_output.find("1 completed, 0 failed, 4 skipped."), std::string::npos) << m_output;
    EXPECT_TRUE(HasFile("Video 4002.mp4", m_clip));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_downloads.Path()),
                            std::filesystem::directory_iterator()),
              5)
        << "no \"(1)\" copies";
    const auto requests = m_server.Requests();
    for (size_t index = before; index < requests.size(); ++index)
    {
        EXPECT_EQ(requests[index].path.find("4001"), std::string::npos)
            << "a video that is there is not asked for: " << requests[index].path;
    }
}

// Batch files as yt-dlp and wget read them: comments and blank lines are skipped, "-a -" reads
// standard input, and a line that is no input is told with its number and skipped, the run
// going on and ending with status 1. A list that cannot be read says why.
TEST_F(CliTest, BatchFilesSkipCommentsAndTellBadLines)
{
    AddVideo("4901");
    AddVideo("4902");
    AddVideo("4903");
    const std::string list = (m_home.Home() / "favourites.txt").string();
    test::WriteTextFile(list, "\xEF\xBB\xBF# my favourites\n; an old note\n\n4901\r\nnot a video\n"
                              "   " +
                                  m_server.Url("/@someone/video/4902") + "  \n");
    EXPECT_EQ(Run({"-a", list}), 1) << m_output;
    EXPECT_TRUE(HasFile("Video 4901.mp4", m_clip));
    EXPECT_TRUE(HasFile("Video 4902.mp4", m_clip));
    EXPECT_NE(m_output.find(list + ", line 5: \"not a video\" is neither a video address nor a "
                                   "video ID; skipped"),
              std::string::npos)
        << m_output;

    const std::string piped = (m_home.Home() / "piped.txt").string();
    test::WriteTextFile(piped, "# from a pipe\n4903\n");
    EXPECT_EQ(Run({"-a", "-"}, piped), 0) << m_output;
    EXPECT_TRUE(HasFile("Video 4903.mp4", m_clip));

    const std::string missing = (m_home.Home() / "no-such-list.txt").string();
    EXPECT_EQ(Run({"-a", missing}), 2);
    EXPECT_NE(m_output.find("cannot read the list " + missing + ": No such file or directory"),
              std::string::npos)
        << m_output;
}

TEST_F(CliTest, AnInterruptPausesEverythingAndTheSameCommandResumes)
{
    for (const char* id : {"4101", "4102"})
    {
        const std::string media = std::string("/media/slow-") + id + ".mp4";
        m_server.Serve(media, {.body = m_clip, .bytesPerSecond = 40000});
        AddVideo(id, media);
    }
    const std::string output = (m_home.Home() / "output.txt").string();
    {
        test::CChildProcess program(Command({"4101", "4102"}), output);
        // Both have found their source and are downloading, however busy the machine is.
        const auto downloading = [&]
        {
            return m_server.RequestCount("/media/slow-4101.mp4") > 0 &&
                   m_server.RequestCount("/media/slow-4102.mp4") > 0 &&
                   m_server.BodyBytesSent() >= 200000;
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!downloading() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(downloading()) << test::ReadTextFile(output);
        program.Signal(SIGINT);
        EXPECT_EQ(program.Wait(30s), 130);
    }
    m_output = test::ReadTextFile(output);
    EXPECT_NE(m_output.find("Interrupted: 2 downloads paused"), std::string::npos) << m_output;
    {
        // A service manager's SIGTERM pauses the same way, and ends with 128 and the signal.
        test::CChildProcess program(Command({"4101", "4102"}), output);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        const int64_t before = m_server.BodyBytesSent();
        while (m_server.BodyBytesSent() < before + 40000 &&
               std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(50ms);
        }
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(30s), 143) << test::ReadTextFile(output);
    }
    ASSERT_EQ(Run({"--list"}), 0);
    EXPECT_NE(m_output.find("Paused"), std::string::npos) << m_output;

    for (const char* id : {"4101", "4102"})
    {
        m_server.Serve(std::string("/media/slow-") + id + ".mp4",
                       {.body = m_clip, .bytesPerSecond = 1000000});
    }
    m_server.ClearLog();
    ASSERT_EQ(Run({"4101", "4102"}), 0) << m_output;
    EXPECT_TRUE(HasFile("Video 4101.mp4", m_clip));
    EXPECT_TRUE(HasFile("Video 4102.mp4", m_clip));
    EXPECT_EQ(m_server.RequestCount("/embed/v2/4101"), 0u) << "resumed, not searched again";
    EXPECT_LT(m_server.BodyBytesSent(), static_cast<int64_t>(2 * m_clip.size()) - 100000);
    EXPECT_EQ(Run({"--clear"}), 0);
}

// A kill in the middle of five downloads leaves a list that reads; the next start completes
// every file from it.
TEST_F(CliTest, AfterAKillTheSavedListCompletesEveryDownload)
{
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 20000});
    std::vector<std::string> ids;
    for (int number = 0; number < 5; ++number)
    {
        ids.push_back(std::to_string(4201 + number));
        AddVideo(ids.back(), "/media/slow.mp4");
    }
    std::vector<std::string> arguments = ids;
    arguments.insert(arguments.begin(), {"-j", "5"});
    const std::string output = (m_home.Home() / "output.txt").string();
    {
        test::CChildProcess program(Command(arguments), output);
        std::vector<std::unique_ptr<CMediaDownloadTask>> saved;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool savedWithProgress = false;
        while (!savedWithProgress && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(200ms);
            saved.clear();
            if (ReadDownloadList(ListFile().string(), saved) == 0 && saved.size() == 5)
            {
                savedWithProgress = saved[4]->m_completedSize > 0;
            }
        }
        ASSERT_TRUE(savedWithProgress) << "the list was saved while downloading";
        program.Signal(SIGKILL);
        EXPECT_EQ(program.Wait(10s), 128 + SIGKILL);
    }
    std::vector<std::unique_ptr<CMediaDownloadTask>> afterKill;
    ASSERT_EQ(ReadDownloadList(ListFile().string(), afterKill), 0) << "the list is whole";
    ASSERT_EQ(afterKill.size(), 5u);

    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 1000000});
    ASSERT_EQ(Run({"-j", "5"}), 0) << m_output; // no inputs: the kept downloads go on
    for (const std::string& id : ids)
    {
        EXPECT_TRUE(HasFile("Video " + id + ".mp4", m_clip)) << id;
    }
}

// A kill while a playlist's pieces are being appended to its partial file: the next start
// goes on from the pieces the list says the file holds, and the video is the pieces byte for
// byte.
TEST_F(CliTest, AKillWhilePiecesAreAppendedResumesToTheWholeVideo)
{
    const std::filesystem::path hls = test::EngineMedia().hls;
    std::string joined;
    std::istringstream lines(test::ReadTextFile(hls / "index.m3u8"));
    const auto servePieces = [&](int64_t bytesPerSecond)
    {
        for (const auto& entry : std::filesystem::directory_iterator(hls))
        {
            if (entry.path().extension() == ".ts")
            {
                m_server.Serve(
                    "/engine-hls/" + entry.path().filename().string(),
                    {.body = test::ReadTextFile(entry.path()), .bytesPerSecond = bytesPerSecond});
            }
        }
    };
    for (std::string line; std::getline(lines, line);)
    {
        joined += line.empty() || line[0] == '#' ? "" : test::ReadTextFile(hls / line);
    }
    servePieces(100000);
    const std::string output = (m_home.Home() / "output.txt").string();
    const std::vector<std::string> arguments = {m_server.Url("/engine-hls/index.m3u8")};
    {
        test::CChildProcess program(Command(arguments), output);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool appending = false;
        while (!appending && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(100ms);
            std::vector<std::unique_ptr<CMediaDownloadTask>> saved;
            appending = ReadDownloadList(ListFile().string(), saved) == 0 && saved.size() == 1 &&
                        !saved[0]->m_intermediates.m_streams.empty() &&
                        saved[0]->m_intermediates.m_streams[0]->m_appendedSubstreams > 2;
        }
        ASSERT_TRUE(appending) << "the list was saved with appended pieces";
        program.Signal(SIGKILL);
        EXPECT_EQ(program.Wait(10s), 128 + SIGKILL);
    }
    EXPECT_FALSE(std::filesystem::exists(m_downloads.Path() / "index.ts"));

    servePieces(0);
    m_server.ClearLog();
    ASSERT_EQ(Run({}), 0) << m_output;
    EXPECT_TRUE(HasFile("index.ts", joined));
    EXPECT_EQ(m_server.RequestCount("/engine-hls/seg000.ts"), 0u) << "appended pieces stay";
}

// A kill at the first byte of media: the same command then resumes into the same file, and
// nothing but the whole video is left under any name, also with "-e skip".
TEST_F(CliTest, AKillAtTheFirstByteLeavesNothingThatCountsAsDone)
{
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 50000});
    AddVideo("4301", "/media/slow.mp4");
    const std::string output = (m_home.Home() / "output.txt").string();
    {
        test::CChildProcess program(Command({"-e", "skip", "4301"}), output);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (m_server.BodyBytesSent() == 0 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(5ms);
        }
        program.Signal(SIGKILL);
        EXPECT_EQ(program.Wait(10s), 128 + SIGKILL);
    }
    EXPECT_FALSE(std::filesystem::exists(m_downloads.Path() / "Video 4301.mp4"))
        << "nothing under the final name";

    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 2000000});
    ASSERT_EQ(Run({"-e", "skip", "4301"}), 0) << m_output;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_downloads.Path()))
    {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Video 4301.mp4"});
    EXPECT_TRUE(HasFile("Video 4301.mp4", m_clip));
}

// Kills at seeded random moments, the first second included, over several rounds: the run
// after them leaves each video once, byte-identical, and nothing else under any name.
TEST_F(CliTest, ASeededSoakOfKillsLeavesEveryFileWhole)
{
    constexpr unsigned kSeed = 20261213;
    std::mt19937 random(kSeed);
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 150000});
    const std::vector<std::string> ids = {"4901", "4902", "4903"};
    for (const std::string& id : ids)
    {
        AddVideo(id, "/media/slow.mp4");
    }
    std::vector<std::string> arguments = {"-j", "3"};
    arguments.insert(arguments.end(), ids.begin(), ids.end());
    const std::string output = (m_home.Home() / "output.txt").string();
    for (int round = 0; round < 6; ++round)
    {
        const auto killAfter = std::chrono::milliseconds(random() % 2500);
        test::CChildProcess program(Command(arguments), output);
        std::this_thread::sleep_for(killAfter);
        program.Signal(SIGKILL);
        const int status = program.Wait(30s);
        EXPECT_TRUE(status == 128 + SIGKILL || status == 0)
            << "seed " << kSeed << ", round " << round << ": " << status;
    }
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 2000000});
    ASSERT_EQ(Run(arguments), 0) << "seed " << kSeed << ": " << m_output;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_downloads.Path()))
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Video 4901.mp4", "Video 4902.mp4", "Video 4903.mp4"}))
        << "seed " << kSeed;
    for (const std::string& id : ids)
    {
        EXPECT_TRUE(HasFile("Video " + id + ".mp4", m_clip)) << "seed " << kSeed << ", " << id;
    }
}

// The window program's settings are the defaults; options change them for one run only.
TEST_F(CliTest, SettingsComeFromTheSettingsFileAndStayAsTheyAre)
{
    AddVideo("4351");
    const std::filesystem::path config = m_home.ConfigHome() / "Quorrel/Clipvane.conf";
    const std::string stored = "[Settings]\nDefaultFolder=" + m_downloads.Path().string() +
                               "/from-settings\nMaxSimultaneousDownloads=1\n";
    test::WriteTextFile(config, stored);
    m_withFolder = false;
    ASSERT_EQ(Run({"-j", "4", "--retries", "3", "4351"}), 0) << m_output;
    EXPECT_TRUE(HasFile("from-settings/Video 4351.mp4", m_clip));
    EXPECT_EQ(test::ReadTextFile(config), stored) << "never written back";
}

TEST_F(CliTest, AScheduledStartWaitsForItsTime)
{
    AddVideo("4361");
    const time_t start = std::time(nullptr) + 3;
    std::tm local{};
    char when[32];
    std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", localtime_r(&start, &local));
    ASSERT_EQ(Run({"--at", when, "4361"}), 0) << m_output;
    EXPECT_GE(std::time(nullptr), start);
    EXPECT_NE(m_output.find("starts at " + std::string(when)), std::string::npos) << m_output;
    EXPECT_TRUE(HasFile("Video 4361.mp4", m_clip));
}

TEST_F(CliTest, TheArchiveSkipsVideosDownloadedBefore)
{
    AddVideo("4301");
    const std::string archive = (m_home.Home() / "archive.txt").string();
    ASSERT_EQ(Run({"--archive", archive, "4301"}), 0) << m_output;
    EXPECT_EQ(test::ReadTextFile(archive), "tiktok 4301\n") << m_output;
    std::filesystem::remove(m_downloads.Path() / "Video 4301.mp4");
    m_server.ClearLog();
    ASSERT_EQ(Run({"--archive", archive, m_server.Url("/@x/video/4301")}), 0) << m_output;
    EXPECT_NE(m_output.find("in the archive, skipped"), std::string::npos) << m_output;
    EXPECT_EQ(m_server.RequestCount("/embed/v2/4301"), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_downloads.Path() / "Video 4301.mp4"));
}

TEST_F(CliTest, EachExistingFilePolicy)
{
    AddVideo("4401");
    struct Case
    {
        const char* policy;
        int status;
        const char* keptName; // the name that holds the download, if any
    };
    const Case cases[] = {
        {"rename", 0, "Video 4401 (1).mp4"},
        {"overwrite", 0, "Video 4401.mp4"},
        {"skip", 0, nullptr},
        {"cancel", 1, nullptr},
    };
    for (const Case& current : cases)
    {
        std::filesystem::remove_all(m_downloads.Path());
        std::filesystem::create_directories(m_downloads.Path());
        test::WriteTextFile(m_downloads.Path() / "Video 4401.mp4", "old");
        EXPECT_EQ(Run({"-e", current.policy, "4401"}), current.status) << current.policy << "\n"
                                                                       << m_output;
        if (current.keptName != nullptr)
        {
            EXPECT_TRUE(HasFile(current.keptName, m_clip)) << current.policy;
        }
        if (std::string(current.policy) != "overwrite")
        {
            EXPECT_TRUE(HasFile("Video 4401.mp4", "old")) << current.policy;
        }
        Run({"--clear"});
    }
}

TEST_F(CliTest, UsageErrorsAndAnUnreachableService)
{
    const std::vector<std::vector<std::string>> usage = {
        {"--bogus"}, {"-j", "0"}, {"-q", "huge"}, {"-a", "/no/such/list.txt"}, {}};
    for (const auto& arguments : usage)
    {
        EXPECT_EQ(Run(arguments), 2) << (arguments.empty() ? "" : arguments.front());
        EXPECT_NE(m_output.find("clipvane-cli: "), std::string::npos) << m_output;
    }
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(m_output.find("Usage: clipvane-cli"), std::string::npos);
    EXPECT_NE(m_output.find("XDG_VIDEOS_DIR, else ~/Videos"), std::string::npos)
        << "where downloads go by default";
    for (const std::string_view line : SplitText(m_output, '\n'))
    {
        EXPECT_LT(ColumnsOfText(line), 80u) << "fits an 80-column terminal: " << line;
    }
    // A download folder that cannot be written is refused before any request.
    const std::filesystem::path readOnly = m_home.Home() / "read-only";
    std::filesystem::create_directories(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    std::vector<std::string> unwritable = {m_home.Home().string() + "/list.txt/videos"};
    test::WriteTextFile(m_home.Home() / "list.txt", "4501\n");
    if (::geteuid() != 0) // root writes anywhere
    {
        unwritable.push_back((readOnly / "videos").string());
    }
    for (const std::string& folder : unwritable)
    {
        EXPECT_EQ(Run({"-o", folder, "4501"}), 2) << folder;
        EXPECT_NE(m_output.find("clipvane-cli: cannot download into " + folder), std::string::npos)
            << m_output;
    }
    EXPECT_TRUE(m_server.Requests().empty()) << "refused before any network use";
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(m_output, "clipvane-cli " CLIPVANE_VERSION "\n")
        << "the build's version, as About shows it";

    m_home.Set("CLIPVANE_SERVICE_BASE", "http://127.0.0.1:" + std::to_string(test::PickFreePort()));
    EXPECT_EQ(Run({"--retries", "0", "4501"}), 1) << m_output;
    EXPECT_NE(m_output.find("4501: Failed: "), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("0 completed, 1 failed"), std::string::npos) << m_output;
}

// Separate video and audio, as DASH (a template with $Number%05d$ and timelines with repeats,
// two video qualities) and as an HLS master whose variant takes its audio from a rendition group
// (in fMP4 pieces and in MPEG-TS pieces), given by their addresses or played by a page's video
// element: each becomes one file with one video and one audio track of the whole length.
TEST_F(CliTest, SeparateVideoAndAudioBecomeOneFileWithBothTracks)
{
    test::EngineMedia();
    m_server.Serve("/player.html",
                   {.body = test::Html5VideoPage("/engine-hls-audio/master.m3u8", "")});
    m_server.Serve("/dash-player.html",
                   {.body = "<html><head><title>Dash page</title></head><body>"
                            "<video src=\"/engine-dash/manifest.mpd\"></video></body></html>"});
    ASSERT_EQ(Run({m_server.Url("/engine-dash/manifest.mpd"),
                   m_server.Url("/engine-hls-audio/master.m3u8"), m_server.Url("/player.html"),
                   m_server.Url("/engine-hls-ts-audio/ts-master.m3u8"),
                   m_server.Url("/dash-player.html")}),
              0)
        << m_output;
    std::map<std::string, std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_downloads.Path()))
    {
        files[entry.path().stem().string()] = entry.path();
    }
    ASSERT_EQ(files.size(), 5u) << m_output;
    EXPECT_TRUE(files.contains("manifest") && files.contains("master") &&
                files.contains("ts-master") && files.contains("Dash page"))
        << m_output;
    for (const auto& [name, path] : files)
    {
        CMediaInfo info;
        ASSERT_EQ(ProbeMedia(info, path.string(), nullptr), 0) << name;
        ASSERT_EQ(info.m_videoStreams.size(), 1u) << name;
        ASSERT_EQ(info.m_audioStreams.size(), 1u) << name;
        for (const CMediaStreamInfo& stream : info.m_streams)
        {
            EXPECT_NEAR(static_cast<double>(stream.m_duration) / 1e6, 4.0, 0.15)
                << name << " stream " << stream.m_index;
        }
        // The preferred quality (HD 1080) is not there: the closest below it, not the smallest.
        EXPECT_EQ(info.SelectedVideo()->m_height, 240) << name;
    }
    size_t audioPieces = 0;
    for (const test::CRequestRecord& request : m_server.Requests())
    {
        audioPieces += request.path.starts_with("/engine-dash/chunk-2-") ? 1u : 0u;
    }
    EXPECT_EQ(audioPieces, 8u) << "each audio piece fetched once per download";
}

// Streams that cannot be downloaded fail at once, each with its reason, and leave nothing: a
// live and a protected DASH manifest, an encrypted HLS playlist, and a master playlist whose
// variant gives its pieces as byte ranges.
TEST_F(CliTest, StreamsThatCannotBeDownloadedFailWithTheirReason)
{
    const std::string set = R"(<AdaptationSet mimeType="video/mp4"><Representation id="v"
        bandwidth="5"><SegmentTemplate duration="1" media="$Number$.m4s"/></Representation>
        </AdaptationSet>)";
    m_server.Serve("/dash/live.mpd",
                   {.body = "<MPD type=\"dynamic\"><Period>" + set + "</Period></MPD>"});
    m_server.Serve("/dash/drm.mpd",
                   {.body = "<MPD type=\"static\" mediaPresentationDuration=\"PT4S\"><Period>" +
                            std::string(set).insert(set.find("<Repr"),
                                                    "<ContentProtection schemeIdUri="
                                                    "\"urn:mpeg:dash:mp4protection:2011\"/>") +
                            "</Period></MPD>"});
    m_server.Serve("/hls/locked.m3u8", {.body = test::EncryptedPlaylist()});
    m_server.Serve("/hls/ranges/master.m3u8",
                   {.body = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=320x240\nv.m3u8\n"});
    m_server.Serve("/hls/ranges/v.m3u8",
                   {.body = "#EXTM3U\n#EXT-X-MAP:URI=\"all.mp4\",BYTERANGE=\"800@0\"\n"
                            "#EXTINF:1,\n#EXT-X-BYTERANGE:5000@800\nall.mp4\n#EXT-X-ENDLIST\n"});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({m_server.Url("/dash/live.mpd"), m_server.Url("/dash/drm.mpd"),
                   m_server.Url("/hls/locked.m3u8"), m_server.Url("/hls/ranges/master.m3u8")}),
              1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    for (const char* reason :
         {"Failed: Cannot be downloaded: the manifest describes a live stream\n",
          "Failed: Cannot be downloaded: the stream is protected (DRM)\n",
          "Failed: Cannot be downloaded: the stream is encrypted\n",
          "Failed: Cannot be downloaded: the playlist gives its pieces as byte ranges, which this "
          "program does not read\n"})
    {
        EXPECT_NE(m_output.find(reason), std::string::npos) << reason << "\n" << m_output;
    }
    EXPECT_NE(m_output.find("0 completed, 4 failed"), std::string::npos) << m_output;
    EXPECT_TRUE(std::filesystem::is_empty(m_downloads.Path()));
    EXPECT_EQ(m_server.RequestCount("/hls/ranges/all.mp4"), 0u) << "refused before any piece";
}

// Failures are told once, with their cause and without internals; text that is no input never
// reaches the network.
TEST_F(CliTest, FailuresAreToldOnceWithTheirCause)
{
    EXPECT_EQ(Run({"4701", "just some words"}), 2);
    EXPECT_NE(m_output.find("\"just some words\" is neither a video address nor a video ID"),
              std::string::npos)
        << m_output;
    EXPECT_TRUE(m_server.Requests().empty()) << "refused before any network use";

    m_server.Serve("/media/gone.mp4", {.body = "gone", .status = 404});
    AddVideo("4702", "/media/gone.mp4");
    AddVideo("4703");
    EXPECT_EQ(Run({"4702"}), 1);
    EXPECT_NE(m_output.find("Video 4702.mp4: Failed: Cannot download this video/audio: HTTP 404\n"),
              std::string::npos)
        << m_output;
    EXPECT_EQ(m_output.find("type="), std::string::npos) << "no internal details";
    EXPECT_NE(m_output.find("0 completed, 1 failed, 0 skipped.\n  failed: 4702: Cannot download"),
              std::string::npos)
        << "the summary names the input as given, to be copied back: " << m_output;

    EXPECT_EQ(Run({"4703"}), 0) << m_output;
    EXPECT_EQ(m_output.find("4702"), std::string::npos) << "an earlier failure is not told again";

    // A bare word is no video ID, however much it looks like one of another site.
    EXPECT_EQ(Run({"4703", "hello"}), 2) << m_output;
    EXPECT_NE(m_output.find("\"hello\" is neither a video address nor a video ID"),
              std::string::npos)
        << m_output;

    // A host that refuses is named with its port and the system's reason.
    const std::string closed = "127.0.0.1:" + std::to_string(test::PickFreePort());
    const std::string address = "http://" + closed + "/clips/far%20away.mp4";
    EXPECT_EQ(Run({address}), 1) << m_output;
    EXPECT_NE(m_output.find("failed: " + address +
                            ": Cannot download this video/audio: cannot "
                            "connect to " +
                            closed + ": Connection refused"),
              std::string::npos)
        << m_output;
    EXPECT_EQ(m_output.find("internet"), std::string::npos) << m_output;
}

// A playlist whose every piece answers with headers and then nothing, with retries kept
// short by the settings: all the pieces share one budget of retry rounds, so the run ends after
// a few dozen requests with the reason, instead of trying each piece on its own.
TEST_F(CliTest, AServerThatNeverSendsGetsFewRetriesAndAReason)
{
    test::WriteTextFile(m_home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nStallTimeout=1\nInterval.2=1\nMaxAttempts.2=2\n");
    const int pieces = 30;
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int i = 0; i < pieces; ++i)
    {
        const std::string name = "seg" + std::to_string(i) + ".ts";
        playlist += "#EXTINF:1,\n" + name + "\n";
        m_server.Serve("/silent/" + name, {.body = std::string(200000, 'x'), .stallAfter = 0});
    }
    m_server.Serve("/silent/index.m3u8", {.body = playlist + "#EXT-X-ENDLIST\n"});

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({m_server.Url("/silent/index.m3u8")}), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 90s);
    EXPECT_NE(m_output.find("Cannot download this video/audio: the server stopped sending data"),
              std::string::npos)
        << m_output;
    size_t requests = 0;
    for (const test::CRequestRecord& request : m_server.Requests())
    {
        requests += request.path.ends_with(".ts") ? 1u : 0u;
    }
    // Four rounds of at most four pieces at once after the first go; every piece asked twice on
    // its own would be 60.
    EXPECT_LE(requests, 40u);
}

// Two runs at once on one data folder, as with wget or yt-dlp: the second, with other inputs,
// runs beside the first; --list shows the first's download as running, --clear leaves it
// alone, and only the very same command waits for its turn. The first's list, files and cache
// stay whole, and runs on different data folders share one archive without losing entries.
TEST_F(CliTest, TwoRunsAtOnceNeverSpoilEachOther)
{
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 200000});
    AddVideo("4801", "/media/slow.mp4");
    AddVideo("4802", "/media/slow.mp4");
    AddVideo("4803");
    const std::string archive = (m_home.Home() / "archive.txt").string();
    // What the window program would hold while its downloads keep pieces in the cache folder.
    const std::filesystem::path cache = m_home.CacheHome() / "Quorrel/Clipvane/Temp";
    test::WriteTextFile(cache / "piece-of-another-program", "bytes");
    CFileLock windowProgram;
    ASSERT_TRUE(windowProgram.Lock(cache.string() + ".lock", CFileLock::Mode::Shared, false));

    const std::string output = (m_home.Home() / "first.txt").string();
    test::CChildProcess first(Command({"--archive", archive, "4801"}), output);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (m_server.RequestCount("/media/slow.mp4") == 0 &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(Run({"4803"}), 0) << m_output;
    EXPECT_TRUE(HasFile("Video 4803.mp4", m_clip));
    EXPECT_EQ(Run({"--list"}), 0) << m_output;
    EXPECT_NE(m_output.find("Running (in another clipvane-cli)  Video 4801.mp4"), std::string::npos)
        << m_output;
    EXPECT_NE(m_output.find("Completed  Video 4803.mp4"), std::string::npos) << m_output;
    EXPECT_EQ(Run({"--archive", archive, "4801"}), 1) << m_output;
    EXPECT_NE(m_output.find("the same command is running in another clipvane-cli"),
              std::string::npos)
        << m_output;
    EXPECT_EQ(Run({"--clear"}), 1) << m_output;
    EXPECT_NE(m_output.find("another clipvane-cli is using the list"), std::string::npos)
        << m_output;

    const std::string dataHome = m_home.DataHome().string();
    m_home.Set("XDG_DATA_HOME", (m_home.Home() / "other-data").string());
    EXPECT_EQ(Run({"--archive", archive, "4802"}), 0) << m_output;
    m_home.Set("XDG_DATA_HOME", dataHome);
    EXPECT_EQ(first.Wait(120s), 0) << test::ReadTextFile(output);

    EXPECT_TRUE(HasFile("Video 4801.mp4", m_clip));
    EXPECT_TRUE(HasFile("Video 4802.mp4", m_clip));
    const std::string recorded = test::ReadTextFile(archive);
    EXPECT_NE(recorded.find("tiktok 4801\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("tiktok 4802\n"), std::string::npos) << recorded;
    EXPECT_EQ(test::ReadTextFile(cache / "piece-of-another-program"), "bytes")
        << "the cache folder stays while another program uses it";
}

// Scripts read one JSON object per finished download from standard output, and nothing else
// there; -v tells each request and step on standard error. Output that is no terminal moves
// no cursor, and tells a long download's progress with its percent and bytes.
TEST_F(CliTest, ScriptsReadJsonAndLogsReadProgress)
{
    m_server.Serve("/media/gone.mp4", {.body = "gone", .status = 404});
    m_server.Serve("/media/slow-4402.mp4", {.body = m_clip, .bytesPerSecond = 200000});
    AddVideo("4401");
    AddVideo("4402", "/media/slow-4402.mp4");
    AddVideo("4403", "/media/gone.mp4");
    const std::filesystem::path errors = m_home.Home() / "errors.txt";
    std::vector<std::string> command = Command({"--json", "-v", "-x1", "4401", "4402", "4403"});
    command.insert(command.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", errors.string()});
    const std::string output = (m_home.Home() / "output.txt").string();
    test::CChildProcess program(command, output);
    EXPECT_EQ(program.Wait(120s), 1);
    const std::string json = test::ReadTextFile(output);
    const std::string log = test::ReadTextFile(errors);

    std::map<std::string, Json::Value> finished;
    for (const std::string_view line : SplitText(json, '\n'))
    {
        Json::Value object;
        if (!line.empty())
        {
            ASSERT_TRUE(ParseJson(line, object)) << "every line is JSON: " << line;
            finished[StringOf(Member(object, "input"))] = object;
        }
    }
    ASSERT_EQ(finished.size(), 3u) << json;
    const Json::Value& done = finished["4401"];
    EXPECT_EQ(StringOf(Member(done, "state")), "completed");
    EXPECT_EQ(StringOf(Member(done, "id")), "4401");
    EXPECT_EQ(StringOf(Member(done, "title")), "Video 4401");
    EXPECT_EQ(StringOf(Member(done, "file")), (m_downloads.Path() / "Video 4401.mp4").string());
    EXPECT_EQ(IntegerOf(Member(done, "size")), static_cast<int64_t>(m_clip.size()));
    EXPECT_EQ(StringOf(Member(finished["4403"], "state")), "failed");
    EXPECT_EQ(StringOf(Member(finished["4403"], "error")),
              "Cannot download this video/audio: HTTP 404");
    EXPECT_FALSE(Member(finished["4403"], "file").isString());

    EXPECT_NE(log.find("GET " + m_server.Url("/embed/v2/4401") + " -> 200, "), std::string::npos)
        << log;
    EXPECT_NE(log.find("GET " + m_server.Url("/media/gone.mp4") + " -> 404, "), std::string::npos)
        << log;
    EXPECT_NE(log.find("Video 4401.mp4: Downloading"), std::string::npos) << "each step: " << log;
    EXPECT_NE(log.find("2 completed, 1 failed, 0 skipped."), std::string::npos) << log;
    bool progressTold = false;
    for (const std::string_view line : SplitText(log, '\n'))
    {
        progressTold = progressTold || (line.starts_with("Video 4402.mp4: Downloading ") &&
                                        line.find("% ") != std::string_view::npos &&
                                        line.find(" KB of 1.1 MB") != std::string_view::npos);
    }
    EXPECT_TRUE(progressTold) << "percent and bytes, not only the speed: " << log;
    EXPECT_EQ(log.find("Downloading (1"), std::string::npos) << "no line per speed change";
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "no cursor movement in a log";
}

// A page of videos (an author's page) is downloaded video by video: the archive records and
// skips the videos, never the page, and a video given directly and through the page is fetched
// once. Running the command again reads the page again and fetches only what it did not have.
TEST_F(CliTest, VideosOfAPageAreArchivedAndFetchedOnce)
{
    for (const char* id : {"4301", "4302", "4303"})
    {
        AddVideo(id);
    }
    m_server.Serve("/@author",
                   {.body = test::ProfilePage(m_server.BaseUrl(), {"4301", "4302", "4303"})});
    const std::string archive = (m_home.Home() / "archive.txt").string();
    test::WriteTextFile(archive, "tiktok 4303\n");
    // Every file in the download folder and below it.
    const auto files = [&]
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_downloads.Path()))
        {
            if (entry.is_regular_file())
            {
                found.insert(entry.path().lexically_relative(m_downloads.Path()).string());
            }
        }
        return found;
    };

    // An author's page is a playlist: its videos go into a folder named after the author,
    // numbered in the page's order.
    ASSERT_EQ(Run({"--archive", archive, "4301", m_server.Url("/@author")}), 0) << m_output;
    EXPECT_EQ(files(), (std::set<std::string>{"Video 4301.mp4", "@author/2. Video 4302.mp4"}))
        << "4301 once, 4303 not at all: " << m_output;
    EXPECT_TRUE(HasFile("@author/2. Video 4302.mp4", m_clip));
    EXPECT_NE(m_output.find("\n4303: in the archive, skipped"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("2 completed, 0 failed"), std::string::npos) << m_output;
    const std::string recorded = test::ReadTextFile(archive);
    EXPECT_NE(recorded.find("tiktok 4301\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("tiktok 4302\n"), std::string::npos) << recorded;
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 3) << "videos, not the page";

    // With every video of the page in the archive, the page itself is skipped, not failed.
    ASSERT_EQ(Run({"--archive", archive, m_server.Url("/@author")}), 0) << m_output;
    EXPECT_NE(m_output.find("Skipped (already downloaded)"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("0 completed, 0 failed, 1 skipped."), std::string::npos) << m_output;
    EXPECT_EQ(files().size(), 2u);

    // The first command again, without the archive, after the author posted a video: the
    // page is read again and only what the command does not have comes.
    AddVideo("4304");
    m_server.Serve("/@author", {.body = test::ProfilePage(m_server.BaseUrl(),
                                                          {"4304", "4301", "4302", "4303"})});
    ASSERT_EQ(Run({"4301", m_server.Url("/@author")}), 0) << m_output;
    EXPECT_NE(m_output.find("2 completed, 0 failed, 1 skipped."), std::string::npos) << m_output;
    EXPECT_TRUE(HasFile("@author/1. Video 4304.mp4", m_clip));
    EXPECT_TRUE(HasFile("@author/4. Video 4303.mp4", m_clip)) << "not archived this time";
    ASSERT_EQ(Run({"4301", m_server.Url("/@author")}), 0) << m_output;
    EXPECT_NE(m_output.find("0 completed, 0 failed, 2 skipped."), std::string::npos) << m_output;
    EXPECT_EQ(files().size(), 4u) << "no second copies";
}

// A link to a media file on any host downloads under the name the server gives, else the
// address's, over several connections; an address without an extension counts by its answer.
TEST_F(CliTest, DirectMediaLinksDownloadUnderTheirNames)
{
    // Slow enough that the second connection joins before the first is done.
    m_server.Serve("/files/holiday.mp4",
                   {.body = m_clip, .contentType = "video/mp4", .bytesPerSecond = 400000});
    m_server.Serve("/files/x7.mp4", {.body = m_clip,
                                     .contentType = "video/mp4",
                                     .headers = {{"Content-Disposition",
                                                  "attachment; filename=\"../../Escaped.mp4\"; "
                                                  "filename*=UTF-8''Caf%C3%A9%20clip.mp4"}}});
    m_server.Serve("/get",
                   {.body = m_clip,
                    .contentType = "video/mp4",
                    .headers = {{"Content-Disposition", "attachment; filename=\"../up.mp4\""}}});
    m_server.Serve("/watch", {.body = m_clip, .contentType = "video/mp4"});

    ASSERT_EQ(Run({m_server.Url("/files/holiday.mp4"), m_server.Url("/files/x7.mp4"),
                   m_server.Url("/get?id=3"), m_server.Url("/watch?v=9")}),
              0)
        << m_output;
    EXPECT_TRUE(HasFile("holiday.mp4", m_clip)) << m_output;
    EXPECT_TRUE(HasFile("Caf\xC3\xA9 clip.mp4", m_clip)) << "the server's name, from UTF-8";
    EXPECT_TRUE(HasFile("up.mp4", m_clip)) << "never outside the folder";
    EXPECT_TRUE(HasFile("watch.mp4", m_clip)) << "named after the address, typed by its answer";
    EXPECT_FALSE(std::filesystem::exists(m_downloads.Path().parent_path() / "up.mp4"));
    EXPECT_FALSE(std::filesystem::exists(m_downloads.Path().parent_path() / "Escaped.mp4"));
    EXPECT_NE(m_output.find("4 completed, 0 failed, 0 skipped."), std::string::npos) << m_output;
    EXPECT_EQ(m_output.find("Merging segments"), std::string::npos)
        << "one file in ranges has nothing to merge: " << m_output;

    // The first connection asks from the start, without a range; the second for a later one.
    std::set<std::string> ranges;
    for (const test::CRequestRecord& request : m_server.Requests())
    {
        if (request.path == "/files/holiday.mp4")
        {
            ranges.insert(request.Header("Range"));
        }
    }
    EXPECT_GE(ranges.size(), 2u) << "two connections on their own ranges";
}

// A direct link stopped half-way resumes where it stopped, like any other download.
TEST_F(CliTest, AnInterruptedDirectLinkResumes)
{
    const std::string address = m_server.Url("/files/slow.mp4");
    m_server.Serve("/files/slow.mp4",
                   {.body = m_clip, .contentType = "video/mp4", .bytesPerSecond = 100000});
    const std::string output = (m_home.Home() / "output.txt").string();
    {
        test::CChildProcess program(Command({address}), output);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (m_server.BodyBytesSent() < 300000 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(50ms);
        }
        program.Signal(SIGINT);
        EXPECT_EQ(program.Wait(30s), 130) << test::ReadTextFile(output);
    }
    // Still paced, so that a headers-only question does not count a whole body as sent.
    m_server.Serve("/files/slow.mp4",
                   {.body = m_clip, .contentType = "video/mp4", .bytesPerSecond = 1000000});
    m_server.ClearLog();
    ASSERT_EQ(Run({address}), 0) << m_output;
    EXPECT_TRUE(HasFile("slow.mp4", m_clip));
    EXPECT_LT(m_server.BodyBytesSent(), static_cast<int64_t>(m_clip.size()) - 200000)
        << "resumed, not fetched again";
}

// A cookies file (as a browser's export extension writes it) goes with every request of a
// download, and what the service sets meanwhile stays for that download.
TEST_F(CliTest, ACookiesFileOpensWhatNeedsASession)
{
    m_server.Serve("/private/clip.mp4",
                   {.body = m_clip, .contentType = "video/mp4", .requiredCookies = {"sid=abc"}});
    // A page that starts a session of its own, and a video that needs both cookies.
    m_server.Serve("/private/page.html", {.body = test::Html5VideoPage("/private/session.mp4", ""),
                                          .contentType = "text/html",
                                          .headers = {{"Set-Cookie", "visit=1; Path=/private"}},
                                          .requiredCookies = {"sid=abc"}});
    m_server.Serve(
        "/private/session.mp4",
        {.body = m_clip, .contentType = "video/mp4", .requiredCookies = {"sid=abc", "visit=1"}});
    const std::string cookies = (m_home.Home() / "cookies.txt").string();
    const std::string contents = "# Netscape HTTP Cookie File\r\n"
                                 "#HttpOnly_127.0.0.1\tFALSE\t/private\tFALSE\t0\tsid\tabc\r\n";
    test::WriteTextFile(cookies, contents);

    EXPECT_EQ(Run({"--retries", "0", m_server.Url("/private/clip.mp4")}), 1);
    EXPECT_NE(m_output.find("HTTP 403"), std::string::npos) << m_output;

    ASSERT_EQ(Run({"--cookies", cookies, m_server.Url("/private/clip.mp4"),
                   m_server.Url("/private/page.html")}),
              0)
        << m_output;
    EXPECT_TRUE(HasFile("clip.mp4", m_clip));
    EXPECT_TRUE(HasFile("Tom & Jerry 'live'.mp4", m_clip)) << m_output;
    EXPECT_EQ(test::ReadTextFile(cookies), contents) << "the file is never written";

    // The setting does the same for every run.
    std::filesystem::remove(m_downloads.Path() / "clip.mp4");
    test::WriteTextFile(m_home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nCookiesFile=" + cookies + "\n");
    ASSERT_EQ(Run({m_server.Url("/private/clip.mp4")}), 0) << m_output;
    EXPECT_TRUE(HasFile("clip.mp4", m_clip));
}

// A cookies file that cannot be used stops the run at once and says what is wrong where.
TEST_F(CliTest, AMissingOrMalformedCookiesFileIsAUsageError)
{
    const std::string cookies = (m_home.Home() / "cookies.txt").string();
    test::WriteTextFile(cookies, "# Netscape HTTP Cookie File\n"
                                 "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\n"
                                 "127.0.0.1 FALSE / FALSE 0 other value\n");
    EXPECT_EQ(Run({"--cookies", cookies, m_server.Url("/files/a.mp4")}), 2);
    EXPECT_NE(m_output.find("clipvane-cli: the cookies file " + cookies +
                            ", line 3: expected 7 fields separated by tabs"),
              std::string::npos)
        << m_output;

    const std::string missing = (m_home.Home() / "no-such-cookies.txt").string();
    EXPECT_EQ(Run({"--cookies", missing, m_server.Url("/files/a.mp4")}), 2);
    EXPECT_NE(m_output.find("clipvane-cli: the cookies file " + missing +
                            " cannot be read: No such file or directory"),
              std::string::npos)
        << m_output;

    test::WriteTextFile(m_home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nCookiesFile=" + missing + "\n");
    EXPECT_EQ(Run({m_server.Url("/files/a.mp4")}), 2);
    EXPECT_NE(m_output.find(missing), std::string::npos) << m_output;
    EXPECT_TRUE(m_server.Requests().empty()) << "refused before any network use";
}

// A list file that cannot be read is kept aside, and the person is told where.
TEST_F(CliTest, AnUnreadableListIsKeptAsideAndNamed)
{
    AddVideo("4601");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{"4601"}})
    {
        test::WriteTextFile(ListFile(), "<Downloads><Download>cut off");
        Run(arguments);
        const std::string told = "could not be read; it was kept as ";
        const size_t at = m_output.find(told);
        ASSERT_NE(at, std::string::npos) << m_output;
        const std::string kept =
            m_output.substr(at + told.size(), m_output.find('\n', at) - at - told.size());
        EXPECT_EQ(test::ReadTextFile(kept), "<Downloads><Download>cut off") << kept;
    }
    EXPECT_TRUE(HasFile("Video 4601.mp4", m_clip));
}

} // namespace
} // namespace clipvane
