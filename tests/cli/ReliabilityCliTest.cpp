// SPDX-License-Identifier: GPL-3.0-or-later
// What a download must never do, through the real clipvane-cli: take bytes of two versions of a
// file, lose a person's file, or make a name the file system refuses.
#include "base/TextUtils.h"
#include "cli/CliFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace clipvane
{
namespace
{

// A small tmpfs over a folder while it lives; Mounted() is false where none can be mounted.
class CSmallDisk
{
public:
    CSmallDisk(const std::filesystem::path& folder, const char* options) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
        m_why = m_mounted ? "" : std::strerror(errno);
    }
    ~CSmallDisk()
    {
        if (m_mounted)
        {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    bool MakeReadOnly() const
    {
        return ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Writes a file until no byte more fits.
    void Fill(const std::filesystem::path& filler) const
    {
        std::FILE* file = std::fopen(filler.c_str(), "wb");
        const std::string block(4096, 'x');
        while (file != nullptr && std::fwrite(block.data(), 1, block.size(), file) == block.size())
        {
        }
        if (file != nullptr)
        {
            std::fclose(file);
        }
    }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
    std::string m_why;
};

class ReliabilityCliTest : public CliTest
{
protected:
    // Starts the program with `arguments`, waits until the server has sent `bytes` body bytes,
    // then presses Ctrl+C; the program must end paused.
    void InterruptAfter(std::vector<std::string> arguments, int64_t bytes)
    {
        const std::string output = (m_home.Home() / "interrupted.txt").string();
        test::CChildProcess program(Command(std::move(arguments)), output);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (m_server.BodyBytesSent() < bytes && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GE(m_server.BodyBytesSent(), bytes) << test::ReadTextFile(output);
        program.Signal(SIGINT);
        ASSERT_EQ(program.Wait(30s), 130) << test::ReadTextFile(output);
    }
};

// The server's file changes (same length, another ETag) between Ctrl+C and the rerun: the
// rerun starts over instead of splicing the two versions.
TEST_F(ReliabilityCliTest, AFileThatChangedWhilePausedStartsOver)
{
    std::string changed = m_clip;
    for (size_t index = changed.size() / 2; index < changed.size() / 2 + 4096; ++index)
    {
        changed[index] = static_cast<char>(~changed[index]);
    }
    m_server.Serve("/media/changing.mp4", {.body = m_clip, .bytesPerSecond = 60000});
    AddVideo("8001", "/media/changing.mp4");
    InterruptAfter({"8001"}, static_cast<int64_t>(m_clip.size() / 4));

    m_server.Serve("/media/changing.mp4", {.body = changed});
    m_server.ClearLog();
    ASSERT_EQ(Run({"8001"}), 0) << m_output;
    EXPECT_TRUE(HasFile("Video 8001.mp4", changed)) << "only the new version's bytes";
    bool askedForTheOldVersion = false;
    for (const test::CRequestRecord& request : m_server.Requests())
    {
        askedForTheOldVersion = askedForTheOldVersion || !request.Header("If-Range").empty();
    }
    EXPECT_TRUE(askedForTheOldVersion) << "the resumed ranges named the version they continue";
}

// A relative output folder is the current folder's: the list keeps it as a full path, so a
// later run from elsewhere neither deletes nor writes anything there. A list of an older
// version that holds a relative folder does not resume, and deletes nothing through it.
TEST_F(ReliabilityCliTest, RelativeFoldersNeverReachTheList)
{
    m_withFolder = false;
    test::CTempFolder here;
    test::CTempFolder elsewhere;
    m_server.Serve("/media/slow-8101.mp4", {.body = m_clip, .bytesPerSecond = 60000});
    AddVideo("8101", "/media/slow-8101.mp4");
    const std::filesystem::path ours = here.Path() / "out" / "Video 8101.mp4.part";
    const std::filesystem::path theirs = elsewhere.Path() / "out" / "Video 8101.mp4.part";
    std::filesystem::create_directories(theirs.parent_path());
    test::WriteTextFile(theirs, "a file of the person's own");

    m_runIn = here.Path();
    InterruptAfter({"-o", "out", "8101"}, 100000);
    ASSERT_TRUE(std::filesystem::exists(ours));
    EXPECT_NE(test::ReadTextFile(ListFile()).find((here.Path() / "out").string()),
              std::string::npos);
    m_runIn = elsewhere.Path();
    ASSERT_EQ(Run({"--clear"}), 0) << m_output;
    EXPECT_FALSE(std::filesystem::exists(ours)) << "the download's own partial file went";
    EXPECT_EQ(test::ReadTextFile(theirs), "a file of the person's own");

    // The one list an older version kept for every command, with the folder as it was typed.
    m_runIn = here.Path();
    InterruptAfter({"-o", "out", "8101"}, 200000);
    const std::string list = test::ReadTextFile(ListFile());
    std::filesystem::remove(ListFile());
    test::WriteTextFile(DataFolder() / "Command line.download",
                        ReplaceAll(list, (here.Path() / "out").string(), "out"));
    m_runIn = elsewhere.Path();
    EXPECT_EQ(Run({"8101"}), 1) << m_output;
    EXPECT_NE(m_output.find("\"out\" is a relative folder"), std::string::npos) << m_output;
    EXPECT_EQ(test::ReadTextFile(theirs), "a file of the person's own");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(theirs.parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing written there";
}

// A data folder with no room left: nothing is fetched while the list cannot record the
// download, the download says why it waits, and it goes on once there is room again.
TEST_F(ReliabilityCliTest, AListThatCannotBeSavedStopsNewTransfersAndSaysWhy)
{
    const std::filesystem::path data = m_home.DataHome() / "Quorrel/Clipvane";
    const CSmallDisk disk(data, "size=256k");
    if (!disk.Mounted())
    {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Why() << ")";
    }
    disk.Fill(data / "filler");
    AddVideo("8201", "/media/clip.mp4");
    const std::string output = (m_home.Home() / "output.txt").string();
    test::CChildProcess program(Command({"8201"}), output);
    const auto waiting = [&]
    {
        return test::ReadTextFile(output).find("cannot be saved: No space left on device") !=
               std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!waiting() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(waiting()) << test::ReadTextFile(output);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_server.RequestCount("/media/clip.mp4"), 0u) << "nothing fetched meanwhile";

    std::filesystem::remove(data / "filler");
    EXPECT_EQ(program.Wait(60s), 0) << test::ReadTextFile(output);
    EXPECT_TRUE(HasFile("Video 8201.mp4", m_clip));
}

// A data folder that cannot be written is named with the system's reason, not taken for a
// list in use by another process.
TEST_F(ReliabilityCliTest, AReadOnlyDataFolderIsToldAsSuch)
{
    const std::filesystem::path data = m_home.DataHome() / "Quorrel/Clipvane";
    const CSmallDisk disk(data, "size=1m");
    if (!disk.Mounted() || !disk.MakeReadOnly())
    {
        GTEST_SKIP() << "a read-only tmpfs cannot be mounted here (" << disk.Why() << ")";
    }
    AddVideo("8301");
    EXPECT_EQ(Run({"8301"}), 1) << m_output;
    EXPECT_NE(m_output.find(".download.lock: Read-only file system"), std::string::npos)
        << m_output;
    EXPECT_EQ(m_output.find("another clipvane-cli"), std::string::npos) << m_output;
    EXPECT_EQ(m_output.find("running in another"), std::string::npos) << m_output;
}

// Titles of thousands of bytes (accented, CJK, emoji, and a mix that crosses the limit in the
// middle of a character) and a Content-Disposition name of the same kind: every name, its
// partial file's name and its " (1)" twin fit the file system's 255 bytes, cut between
// characters.
TEST_F(ReliabilityCliTest, LongTitlesGiveNamesThatFitInBytes)
{
    const auto repeat = [](std::string_view piece, size_t times)
    {
        std::string text;
        for (size_t index = 0; index < times; ++index)
        {
            text += piece;
        }
        return text;
    };
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"8401", repeat("a", 300)},
        {"8402", repeat("\xC3\xA9", 300)},         // é
        {"8403", repeat("\xE6\xBC\xA2", 300)},     // 漢
        {"8404", repeat("\xF0\x9F\x98\x80", 200)}, // 😀
        {"8405", repeat("b", 243) + repeat("\xF0\x9F\x98\x80\xC3\xA9", 4)},
        {"8406", repeat("\xC3\xA9", 300)}, // the same title again: numbered
    };
    std::vector<std::string> inputs;
    for (const auto& [id, title] : titles)
    {
        test::CSampleVideo video;
        video.id = id;
        video.title = title;
        video.urls = {m_server.Url("/media/clip.mp4")};
        video.covers = {m_server.Url("/covers/c.jpg")};
        m_server.Serve("/embed/v2/" + id, {.body = test::EmbedPage(video)});
        inputs.push_back(id);
    }
    std::string encoded;
    for (int index = 0; index < 300; ++index)
    {
        encoded += "%C3%A9";
    }
    m_server.Serve(
        "/files/download",
        {.body = m_clip,
         .contentType = "video/mp4",
         .headers = {{"Content-Disposition", "attachment; filename*=UTF-8''" + encoded + ".mp4"}}});
    inputs.push_back(m_server.Url("/files/download"));
    inputs.insert(inputs.begin(), "--cover");

    ASSERT_EQ(Run(inputs), 0) << m_output;
    size_t videos = 0;
    size_t covers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_downloads.Path()))
    {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        EXPECT_LE(name.size() + std::string_view(".part").size(), 255u);
        EXPECT_TRUE(IsValidUtf8(name));
        if (name.ends_with(".mp4"))
        {
            ++videos;
            EXPECT_EQ(test::ReadTextFile(entry.path()), m_clip);
        }
        covers += name.ends_with(".jpg") ? 1u : 0u;
    }
    EXPECT_EQ(videos, titles.size() + 1);
    EXPECT_EQ(covers, videos) << "each video's cover beside it";
}

// A link at a partial or final name, dangling or not, is someone else's: the download takes the
// next free name, even when told to overwrite, and the link and what it leads to stay as they
// were.
TEST_F(ReliabilityCliTest, LinksAtADownloadsNamesAreNeverFollowedOrDeleted)
{
    AddVideo("8501");
    AddVideo("8502");
    const std::filesystem::path dangling = m_downloads.Path() / "Video 8501.mp4.part";
    std::filesystem::create_symlink(m_home.Home() / "nowhere" / "x", dangling);
    const std::filesystem::path mine = m_home.Home() / "mine.txt";
    test::WriteTextFile(mine, "the person's own file");
    const std::filesystem::path linked = m_downloads.Path() / "Video 8502.mp4";
    std::filesystem::create_symlink(mine, linked);

    ASSERT_EQ(Run({"--if-exists", "overwrite", "8501", "8502"}), 0) << m_output;
    EXPECT_TRUE(HasFile("Video 8501 (1).mp4", m_clip));
    EXPECT_TRUE(HasFile("Video 8502 (1).mp4", m_clip));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_FALSE(std::filesystem::exists(m_home.Home() / "nowhere")) << "never followed";
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    EXPECT_EQ(test::ReadTextFile(mine), "the person's own file");
}

// A password in an address is nobody's business but the server's: progress lines, --list and
// the list file (its owner's alone) never show it, and a redirect to another host never takes
// it along.
TEST_F(ReliabilityCliTest, PasswordsInAddressesAreNeverShownNorPassedOn)
{
    const std::string port = std::to_string(m_server.Port());
    m_server.Serve("/auth/start.mp4",
                   {.redirectTo = "http://localhost:" + port + "/media/clip.mp4"});
    ASSERT_EQ(Run({"http://user:secret@127.0.0.1:" + port + "/auth/start.mp4"}), 0) << m_output;
    EXPECT_EQ(m_output.find("secret"), std::string::npos) << m_output;
    bool sentToItsHost = false;
    for (const test::CRequestRecord& request : m_server.Requests())
    {
        if (request.path == "/auth/start.mp4")
        {
            sentToItsHost = sentToItsHost || !request.Header("Authorization").empty();
        }
        if (request.path == "/media/clip.mp4")
        {
            EXPECT_EQ(request.Header("Authorization"), "") << "not to another host";
        }
    }
    EXPECT_TRUE(sentToItsHost);

    m_server.Serve("/auth/slow.mp4",
                   {.body = m_clip, .contentType = "video/mp4", .bytesPerSecond = 60000});
    InterruptAfter({"http://user:secret@127.0.0.1:" + port + "/auth/slow.mp4"}, 100000);
    ASSERT_EQ(Run({"--list"}), 0) << m_output;
    EXPECT_EQ(m_output.find("secret"), std::string::npos) << m_output;
    EXPECT_EQ(std::filesystem::status(ListFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Run({"--clear"}), 0);
}

// The download folder removed while the bytes arrive: the failure names the folder and the
// system's reason, not the server.
TEST_F(ReliabilityCliTest, ARemovedDownloadFolderIsNamedInTheFailure)
{
    m_withFolder = false;
    const std::filesystem::path folder = m_downloads.Path() / "gone";
    m_server.Serve("/media/slow-8601.mp4", {.body = m_clip, .bytesPerSecond = 400000});
    AddVideo("8601", "/media/slow-8601.mp4");
    const std::string output = (m_home.Home() / "output.txt").string();
    test::CChildProcess program(Command({"-x", "1", "-o", folder.string(), "8601"}), output);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (m_server.BodyBytesSent() < 100000 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(20ms);
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(program.Wait(60s), 1);
    m_output = test::ReadTextFile(output);
    EXPECT_NE(m_output.find("\"" + folder.string() + "\": No such file or directory"),
              std::string::npos)
        << m_output;
    EXPECT_EQ(m_output.find("the server sent no data"), std::string::npos) << m_output;
}

// Servers that never finish a file, with short stall and retry settings: a trickle of a byte a
// second that ignores ranges, and one that sends headers and then nothing. The retry budget
// bounds every path: each connection asks at most once per round of back-off (a trickle of a
// few bytes is no progress that would start the rounds over), and the download fails when the
// rounds are spent.
TEST_F(ReliabilityCliTest, ServersThatNeverFinishGetBoundedRequests)
{
    const std::filesystem::path settings = m_home.ConfigHome() / "Quorrel/Clipvane.conf";
    m_server.Serve(
        "/media/trickle.mp4",
        {.body = m_clip, .contentType = "video/mp4", .ignoreRange = true, .bytesPerSecond = 1});
    m_server.Serve("/media/silent.mp4",
                   {.body = m_clip, .contentType = "video/mp4", .stallAfter = 0});

    // Forty seconds of the trickle at the default rounds: a handful of requests, not a storm.
    test::WriteTextFile(settings, "[Settings]\nStallTimeout=3\nInterval.2=1\n");
    {
        const std::string output = (m_home.Home() / "trickle.txt").string();
        test::CChildProcess program(Command({"-x", "4", m_server.Url("/media/trickle.mp4")}),
                                    output);
        std::this_thread::sleep_for(40s);
        program.Signal(SIGINT);
        EXPECT_EQ(program.Wait(30s), 130) << test::ReadTextFile(output);
    }
    EXPECT_LE(m_server.RequestCount("/media/trickle.mp4"), 20u);
    ASSERT_EQ(Run({"--clear"}), 0);

    // With fewer rounds, both fail once the rounds are spent, each round one request for each
    // connection at most.
    test::WriteTextFile(settings, "[Settings]\nStallTimeout=3\nInterval.2=1\nMaxAttempts.2=2\n");
    for (const char* path : {"/media/trickle.mp4", "/media/silent.mp4"})
    {
        SCOPED_TRACE(path);
        m_server.ClearLog();
        EXPECT_EQ(Run({"-x", "4", m_server.Url(path)}), 1) << m_output;
        EXPECT_NE(m_output.find("the server stopped sending data"), std::string::npos) << m_output;
        // The first go with its three new ranges, then four rounds of four connections.
        EXPECT_LE(m_server.RequestCount(path), 5u + 4u * 4u);
    }
}

// A busy server's Retry-After, in seconds or as a date, is waited for before the next request,
// and the download says that it waits and why.
TEST_F(ReliabilityCliTest, RetryAfterIsWaitedForAndShown)
{
    test::WriteTextFile(m_home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nInterval.2=1\n");
    // An HTTP date a few seconds from when it is asked for.
    const auto dateIn = [](int seconds)
    {
        char date[64];
        const std::time_t later = std::time(nullptr) + seconds;
        std::tm utc = {};
        gmtime_r(&later, &utc);
        std::strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return std::string(date);
    };
    struct Case
    {
        const char* id;
        const char* path;
        std::function<std::string()> retryAfter;
        int status;
        std::chrono::milliseconds atLeast;
    };
    const Case cases[] = {
        {"8701", "/media/busy.mp4", [] { return std::string("3"); }, 503, 2900ms},
        {"8702", "/media/slow-down.mp4", [&] { return dateIn(4); }, 429, 2500ms},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        m_server.Serve(c.path, {.body = m_clip,
                                .contentType = "video/mp4",
                                .failFirst = 1,
                                .failStatus = c.status,
                                .failRetryAfter = c.retryAfter()});
        AddVideo(c.id, c.path);
        m_server.ClearLog();
        ASSERT_EQ(Run({"-x", "1", c.id}), 0) << m_output;
        EXPECT_TRUE(HasFile("Video " + std::string(c.id) + ".mp4", m_clip));
        std::vector<std::chrono::steady_clock::time_point> times;
        for (const test::CRequestRecord& request : m_server.Requests())
        {
            if (request.path == c.path)
            {
                times.push_back(request.at);
            }
        }
        ASSERT_GE(times.size(), 2u);
        EXPECT_GE(times[1] - times[0], c.atLeast) << "the first pause would be a second";
        EXPECT_NE(m_output.find("s: the server asks to slow down"), std::string::npos) << m_output;
    }
}

// A proxy that refuses connections and one that takes them and never answers: both are named
// with what went wrong, and the silent one is left within the stall time.
TEST_F(ReliabilityCliTest, AProxyThatFailsIsNamed)
{
    test::WriteTextFile(m_home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nStallTimeout=2\n");
    AddVideo("8801");
    const int closed = test::PickFreePort();
    EXPECT_EQ(Run({"--proxy", "127.0.0.1:" + std::to_string(closed), "8801"}), 1) << m_output;
    EXPECT_NE(m_output.find("Cannot reach the proxy 127.0.0.1:" + std::to_string(closed) +
                            ": Connection refused"),
              std::string::npos)
        << m_output;

    // Connections wait in its backlog: taken, never answered.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 64), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string silent = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({"--proxy", silent, "8801"}), 1) << m_output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "not a minute per page";
    EXPECT_NE(m_output.find("Cannot reach the proxy " + silent + ": it does not answer"),
              std::string::npos)
        << m_output;
    ::close(listener);
    EXPECT_EQ(m_output.find("Cannot find video/audio source"), std::string::npos) << m_output;
}

// A connection cut in the middle, then the server refusing the file: the failure shows the
// last reason, the refusal, not the cut that came before it.
TEST_F(ReliabilityCliTest, AFailureShowsItsLastReason)
{
    test::WriteTextFile(m_home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nInterval.2=1\n");
    m_server.Serve("/files/refused.mp4",
                   {.body = m_clip,
                    .contentType = "video/mp4",
                    .expireAfterBytes = static_cast<int64_t>(m_clip.size() / 3)});
    EXPECT_EQ(Run({"-x", "4", m_server.Url("/files/refused.mp4")}), 1) << m_output;
    EXPECT_NE(m_output.find("Failed: Cannot download this video/audio: HTTP 403"),
              std::string::npos)
        << m_output;
}

} // namespace
} // namespace clipvane
