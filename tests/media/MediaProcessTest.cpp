// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaProcess.h"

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

class MediaProcessTest : public ::testing::Test
{
protected:
    // Every call overwrites the same "tool" script in the awkward folder.
    std::filesystem::path Script(const std::string& body)
    {
        return test::WriteScript(m_folder.Path() / test::kAwkwardName / "tool", body);
    }
    // Sets only the program and the arguments, so the working folder and output file keep their
    // defaults.
    int Run(const std::filesystem::path& program, const CommandWord* command,
            std::vector<std::string> arguments = {})
    {
        CProcessCommand process;
        process.m_program = program;
        process.m_arguments = std::move(arguments);
        return m_process.Run(process, command);
    }
    // Sets the command word from another thread after a while.
    std::jthread SetLater(CommandWord& word, int32_t value, std::chrono::milliseconds after)
    {
        // The jthread joins when it is destroyed, so the caller's block waits for the setter. The
        // word is captured by reference and must outlive the thread.
        return std::jthread(
            [&word, value, after]
            {
                std::this_thread::sleep_for(after);
                word = value;
            });
    }

    test::CTempFolder m_folder;
    CMediaProcess m_process;
};

TEST_F(MediaProcessTest, ExitCodeDecidesTheResult)
{
    // Exit 0 gives 0. A nonzero exit, or an end by signal, gives -1, with or without a command
    // word.
    const std::pair<const char*, int> cases[] = {
        {"exit 0\n", 0}, {"exit 3\n", -1}, {"kill -KILL $$\n", -1}, // ended by a signal
    };
    for (const auto& [body, expected] : cases)
    {
        EXPECT_EQ(Run(Script(body), nullptr), expected) << body;
        CommandWord word{kCommandRun};
        EXPECT_EQ(Run(Script(body), &word), expected) << body;
    }
}

TEST_F(MediaProcessTest, MissingOrUnrunnableProgramFailsAtOnce)
{
    // Written without the execute bit, so the file exists but cannot be run.
    test::WriteTextFile(m_folder / "not-executable", "#!/bin/sh\nexit 0\n");
    const auto start = Clock::now();
    EXPECT_EQ(Run(m_folder / "missing", nullptr), -1);
    EXPECT_EQ(Run(m_folder / "not-executable", nullptr), -1);
    EXPECT_EQ(Run(m_folder.Path(), nullptr), -1);
    // Missing, not executable, a folder, and an empty path all give -1, and together they take
    // under 1 s.
    EXPECT_EQ(Run({}, nullptr), -1);
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(MediaProcessTest, ArgumentsArriveWholeAndNothingIsReadFromTheTerminal)
{
    const auto log = m_folder / "log";
    // "cat" would wait forever on an inherited terminal; standard input must be empty.
    const auto program = Script("cat >/dev/null\n" + test::LogArgumentsLine(log) + "exit 0\n");
    // The arguments include an empty one, shell metacharacters and a backslash. They must arrive
    // unchanged, in order, and without a shell running them, so no "injected" file appears in
    // either folder.
    const std::vector<std::string> arguments = {
        "-i", test::kAwkwardName, "", "semi;colon", "*", "$(touch injected)", "back\\slash"};
    EXPECT_EQ(Run(program, nullptr, arguments), 0);
    EXPECT_EQ(test::ReadArgumentLog(log), std::vector<std::vector<std::string>>{arguments});
    EXPECT_FALSE(std::filesystem::exists(m_folder / test::kAwkwardName / "injected"));
    EXPECT_FALSE(std::filesystem::exists("injected"));
}

TEST_F(MediaProcessTest, StandardOutputGoesToTheFileInTheWorkingFolder)
{
    const auto folder = m_folder.Path() / test::kAwkwardName;
    // pwd shows the working folder. Standard error is not written to the output file.
    const auto program = Script("pwd; echo out; echo err >&2\n");
    CProcessCommand process;
    process.m_program = program;
    process.m_workingFolder = folder;
    process.m_outputFile = m_folder.Path() / "out put";
    // The longer old contents must be gone afterwards, so the output file is truncated rather than
    // overwritten in place.
    test::WriteTextFile(process.m_outputFile, "old contents that are longer");
    EXPECT_EQ(m_process.Run(process, nullptr), 0);
    EXPECT_EQ(test::ReadTextFile(process.m_outputFile), folder.string() + "\nout\n");
}

TEST_F(MediaProcessTest, CancelEndsAProgramThatStopsOnTerm)
{
    const auto marker = m_folder / "still running";
    // The sleeping child is in the program's process group, so it ends too.
    const auto program = Script("sleep 30\ntouch '" + marker.string() + "'\n");
    CommandWord word{kCommandRun};
    const auto start = Clock::now();
    {
        auto setter = SetLater(word, kCommandCancel, 300ms);
        // Cancel returns 1.
        EXPECT_EQ(Run(program, &word), 1);
    }
    EXPECT_LT(Clock::now() - start, 3s);
    // Gives any surviving sleep time to reach the touch before the marker is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(MediaProcessTest, CancelKillsAProgramThatIgnoresTermAfterTheGrace)
{
    const auto program = Script("trap '' TERM\nsleep 30\n");
    CommandWord word{kCommandRun};
    const auto start = Clock::now();
    {
        auto setter = SetLater(word, kCommandCancel, 200ms);
        EXPECT_EQ(Run(program, &word), 1);
    }
    const auto took = Clock::now() - start;
    // The program ignores TERM, so the run takes at least the grace period before the kill.
    EXPECT_GE(took, CMediaProcess::kTerminateGrace);
    EXPECT_LT(took, CMediaProcess::kTerminateGrace + 3s);
}

TEST_F(MediaProcessTest, StopAndInterruptWaitForTheEndButCountAsStopped)
{
    for (const int32_t value : {kCommandStop, kCommandInterrupt})
    {
        const auto marker = m_folder / "finished";
        std::filesystem::remove(marker);
        const auto program = Script("sleep 1\ntouch '" + marker.string() + "'\nexit 5\n");
        CommandWord word{kCommandRun};
        {
            auto setter = SetLater(word, value, 100ms);
            // Stop and interrupt let the program run to its end: the marker exists, and exit 5,
            // which alone would give -1, still counts as stopped (1).
            EXPECT_EQ(Run(program, &word), 1) << value;
        }
        EXPECT_TRUE(std::filesystem::exists(marker)) << value;
    }
}

TEST_F(MediaProcessTest, ProgramPathsComeFromTheEnvironmentOrPath)
{
    test::CTempHome home;
    const auto standIn = Script("exit 0\n");
    home.Set("CLIPVANE_FFMPEG", standIn.string());
    home.Set("CLIPVANE_FFPROBE", (m_folder / "missing").string());
    EXPECT_EQ(EncoderProgramPath(), standIn);
    EXPECT_EQ(ProbeProgramPath(), m_folder / "missing");
    // A path from the environment is returned even when nothing is there; IsRunnableProgram is
    // what tells.
    EXPECT_FALSE(IsRunnableProgram(ProbeProgramPath()));

    home.Set("CLIPVANE_FFMPEG", "");
    home.Set("CLIPVANE_FFPROBE", "");
    test::WriteScript(m_folder / "bin" / "ffprobe", "exit 0\n");
    // With the variables empty, PATH is searched entry by entry. Only bin holds an ffprobe, and no
    // entry holds an ffmpeg, so the encoder path comes back empty.
    home.Set("PATH",
             "relative:" + (m_folder / "empty").string() + ":" + (m_folder / "bin").string());
    EXPECT_EQ(ProbeProgramPath(), m_folder / "bin" / "ffprobe");
    EXPECT_EQ(EncoderProgramPath(), std::filesystem::path());
}

} // namespace
} // namespace clipvane
