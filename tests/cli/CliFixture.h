// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real clipvane-cli program against the sample service on loopback: a fixture with a
// temporary home, a download folder and the server, and a run of the program to its end.
#include "engine/EngineMedia.h"
#include "support/ChildProcess.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

namespace clipvane
{

using namespace std::chrono_literals;

class CliTest : public ::testing::Test
{
protected:
    CliTest()
    {
        m_home.Set("CLIPVANE_SERVICE_BASE", m_server.BaseUrl());
        m_home.Set("http_proxy", "");
        m_clip = test::ReadTextFile(test::EngineMedia().clip);
        m_server.Serve("/media/clip.mp4", {.body = m_clip});
        m_server.Serve("/covers/c.jpg", {.body = test::GreyJpeg(72, 128)});
        m_server.ServeFolder(test::EngineMedia().folder);
    }

    void AddVideo(const std::string& id, const std::string& media = "/media/clip.mp4")
    {
        test::CSampleVideo video;
        video.id = id;
        video.title = "Video " + id;
        video.urls = {m_server.Url(media)};
        video.covers = {m_server.Url("/covers/c.jpg")};
        video.withMetaCover = false;
        m_server.Serve("/embed/v2/" + id, {.body = test::EmbedPage(video)});
    }

    std::vector<std::string> Command(std::vector<std::string> arguments) const
    {
        std::vector<std::string> command = {CLIPVANE_CLI_PATH, "--no-proxy", "-x", "2"};
        if (!m_runIn.empty())
        {
            // The program runs in that folder, as from a shell there.
            command.insert(command.begin(), {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"",
                                             "sh", m_runIn.string()});
        }
        if (m_withFolder)
        {
            command.insert(command.end(), {"-o", m_downloads.Path().string()});
        }
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    // Runs the program to its end; answers the exit status, its output in m_output.
    int Run(std::vector<std::string> arguments, const std::string& input = {})
    {
        const std::string output = (m_home.Home() / "output.txt").string();
        test::CChildProcess program(Command(std::move(arguments)), output, input);
        const int status = program.Wait(180s);
        m_output = test::ReadTextFile(output);
        return status;
    }

    bool HasFile(const std::string& name, const std::string& bytes) const
    {
        return test::ReadTextFile(m_downloads.Path() / name) == bytes;
    }

    std::filesystem::path DataFolder() const { return m_home.DataHome() / "Quorrel/Clipvane"; }

    // The list a command keeps ("Command line KEY.download"): the newest, when there are several.
    std::filesystem::path ListFile() const
    {
        std::filesystem::path newest;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(DataFolder(), error))
        {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("Command line ") && name.ends_with(".download") &&
                (newest.empty() ||
                 entry.last_write_time() > std::filesystem::last_write_time(newest, error)))
            {
                newest = entry.path();
            }
        }
        return !newest.empty() ? newest : DataFolder() / "Command line.download";
    }

    test::CTempHome m_home;
    test::CTempFolder m_downloads;
    test::CTestHttpServer m_server;
    std::string m_clip;
    std::string m_output;
    bool m_withFolder = true;
    std::filesystem::path m_runIn; // the program's current folder; empty: the test's
};

} // namespace clipvane
