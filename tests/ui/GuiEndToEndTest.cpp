// SPDX-License-Identifier: GPL-3.0-or-later
// The real window program (offscreen) against the sample service on loopback: addresses given
// on its command line and by a second instance download to completion and are in the list it
// saves when it ends.
#include "model/DownloadListFile.h"

#include "engine/EngineMedia.h"
#include "support/ChildProcess.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;

// WaitFor checks `done` first and then the deadline, so a condition that turns true on the last
// poll still counts. Between checks it sleeps 100 ms, so a timeout is noticed up to about 100 ms
// plus one call of `done` after `limit` has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(GuiEndToEndTest, CommandLineAndSecondInstanceDownloadAndAreSavedAtExit)
{
    test::CTempHome home;
    test::CTempFolder downloads;
    test::CTestHttpServer server;
    // These variables are set for the child program: the sample service base points at the local
    // server, so the embed pages below are fetched from it, and an empty http_proxy together with
    // the offscreen platform lets it run on loopback without a display.
    home.Set("CLIPVANE_SERVICE_BASE", server.BaseUrl());
    home.Set("http_proxy", "");
    home.Set("QT_QPA_PLATFORM", "offscreen");
    // The same clip bytes are served here and later compared, in full, with each downloaded file.
    const std::string clip = test::ReadTextFile(test::EngineMedia().clip);
    server.Serve("/media/clip.mp4", {.body = clip});
    // Each id gets an embed page at /embed/v2/<id> that links to the served clip. Its title, for
    // example "Video 5001", is the file name checked later as "Video 5001.mp4".
    for (const char* id : {"5001", "5002"})
    {
        test::CSampleVideo video;
        video.id = id;
        video.title = std::string("Video ") + id;
        video.urls = {server.Url("/media/clip.mp4")};
        video.covers = {};
        video.withMetaCover = false;
        server.Serve(std::string("/embed/v2/") + id, {.body = test::EmbedPage(video)});
    }
    // The settings file is written before the first start. Downloads go to the temporary folder,
    // and SaveCompleted=1 is set because the list read at the end must still hold both finished
    // tasks.
    test::WriteTextFile(home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nDefaultFolder=" + downloads.Path().string() +
                            "\nSaveCompleted=1\nDropBox=0\nTrayIcon=0\nConnectionType=1\n");
    const std::filesystem::path data = home.DataHome() / "Quorrel/Clipvane";
    const std::string output = (home.Home() / "first.txt").string();

    // The first instance is given the phrase "5001". Its console output goes to `output`, which is
    // printed when an expectation fails.
    test::CChildProcess first({CLIPVANE_GUI_PATH, "5001"}, output);
    // The program listens for later starts before it makes its list file.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(data / "Default.download"); }, 60s))
        << test::ReadTextFile(output);
    // The second start with "5002" must end with 0. Its download is then expected in the first
    // instance's folder, which shows the argument was passed to the first instance.
    EXPECT_EQ(test::RunProgram({CLIPVANE_GUI_PATH, "5002"}), 0) << "handed over and ended";

    // `complete` compares the whole file with the clip, so a file that is only partly written does
    // not count as done.
    const auto complete = [&](const char* name)
    { return test::ReadTextFile(downloads.Path() / name) == clip; };
    EXPECT_TRUE(
        WaitFor([&] { return complete("Video 5001.mp4") && complete("Video 5002.mp4"); }, 120s))
        << test::ReadTextFile(output);
    // SIGTERM asks the first instance to end normally, and that is when it writes the list and the
    // window placement read below.
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(60s), 0) << test::ReadTextFile(output);

    std::vector<std::unique_ptr<CMediaDownloadTask>> saved;
    // ReadDownloadList returns 0 on success. The tasks come back in start order, so "5001" is
    // first.
    ASSERT_EQ(ReadDownloadList((data / "Default.download").string(), saved), 0);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]->m_options.m_phrase, "5001");
    EXPECT_EQ(saved[1]->m_options.m_phrase, "5002");
    for (const auto& task : saved)
    {
        EXPECT_TRUE(task->IsCompleted()) << task->m_options.m_phrase;
    }
    const std::string settings = test::ReadTextFile(home.ConfigHome() / "Quorrel/Clipvane.conf");
    // 19 is the length of "MainWindow.Width = ", so atoi reads the number right after the key. For
    // example, "MainWindow.Width = 800" gives 800.
    const size_t width = settings.find("MainWindow.Width = ");
    ASSERT_NE(width, std::string::npos) << settings;
    EXPECT_GT(std::atoi(settings.c_str() + width + 19), 0) << "the placement is recorded at exit";
}

// A direct media link behind a cookie, given to the window program with the settings' cookies
// file: it downloads under the server's name.
TEST(GuiEndToEndTest, ADirectLinkWithTheSettingsCookiesDownloads)
{
    test::CTempHome home;
    test::CTempFolder downloads;
    test::CTestHttpServer server;
    home.Set("http_proxy", "");
    home.Set("QT_QPA_PLATFORM", "offscreen");
    const std::string clip = test::ReadTextFile(test::EngineMedia().clip);
    // The file is served only to a request that carries the cookie sid=abc. Its
    // Content-Disposition names it "Beach Day.mp4", the name waited for below.
    server.Serve("/files/abc123",
                 {.body = clip,
                  .contentType = "video/mp4",
                  .headers = {{"Content-Disposition", "attachment; filename=\"Beach Day.mp4\""}},
                  .requiredCookies = {"sid=abc"}});
    const std::string cookies = (home.Home() / "cookies.txt").string();
    // The cookie is written as one line in the Netscape cookie format, with tab-separated fields:
    // domain, subdomain flag, path, secure flag, expiry, name and value.
    test::WriteTextFile(cookies, "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\n");
    test::WriteTextFile(home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nDefaultFolder=" + downloads.Path().string() +
                            "\nDropBox=0\nTrayIcon=0\nConnectionType=1\nAutoCheckUpdate=0\n"
                            "CookiesFile=" +
                            cookies + "\n");
    const std::string output = (home.Home() / "output.txt").string();
    // The media link itself is the only argument. No service base is set for this test.
    test::CChildProcess program({CLIPVANE_GUI_PATH, server.Url("/files/abc123")}, output);
    EXPECT_TRUE(WaitFor(
        [&] { return test::ReadTextFile(downloads.Path() / "Beach Day.mp4") == clip; }, 120s))
        << test::ReadTextFile(output);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60s), 0) << test::ReadTextFile(output);
}

// --help and --version are answered in the terminal and the program ends, with or without a
// display; without one, the usage text names the command-line program.
TEST(GuiEndToEndTest, HelpAndVersionPrintAndEnd)
{
    test::CTempHome home;
    // With all three variables empty the program finds no display, yet --help and --version must
    // still answer.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    {
        home.Set(variable, "");
    }
    const std::string output = (home.Home() / "output.txt").string();
    // `run` starts the program with one argument and returns its exit code within 30 s. Each run
    // writes to the same output file, which is read right after it.
    const auto run = [&](const char* argument)
    {
        test::CChildProcess program({CLIPVANE_GUI_PATH, argument}, output);
        return program.Wait(30s);
    };
    EXPECT_EQ(run("--version"), 0);
    // The version answer must be exactly "clipvane ", then the build's version string, then a
    // newline.
    EXPECT_EQ(test::ReadTextFile(output), std::string("clipvane ") + CLIPVANE_VERSION + "\n");
    for (const char* argument : {"--help", "-h"})
    {
        EXPECT_EQ(run(argument), 0) << argument;
        const std::string told = test::ReadTextFile(output);
        EXPECT_TRUE(told.starts_with("Usage: clipvane ")) << told;
        EXPECT_NE(told.find("clipvane-cli --help"), std::string::npos) << told;
    }
    // With the offscreen platform Qt has a display, but --help must still print and end without
    // opening a window.
    home.Set("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EQ(run("--help"), 0) << "no window with a display either";
    EXPECT_TRUE(test::ReadTextFile(output).starts_with("Usage: clipvane "));
}

// The README's run command on a machine without a display says so at once, before it
// installs or builds anything, and names the command-line program.
TEST(GuiEndToEndTest, TheRunScriptWithoutADisplayNamesTheCommandLineAtOnce)
{
    test::CTempHome home;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    {
        home.Set(variable, "");
    }
    const std::string output = (home.Home() / "output.txt").string();
    const auto started = std::chrono::steady_clock::now();
    // The run script is given an id argument. Without a display it must end with exit code 1.
    test::CChildProcess script({CLIPVANE_SOURCE_DIR "/scripts/run", "7234567890123456789"}, output);
    EXPECT_EQ(script.Wait(60s), 1);
    // Finishing in under 5 s shows the display check comes before any install or build step.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "nothing was built first";
    const std::string told = test::ReadTextFile(output);
    EXPECT_NE(told.find("There is no display"), std::string::npos) << told;
    EXPECT_NE(told.find("clipvane-cli"), std::string::npos) << told;
}

} // namespace
} // namespace clipvane
