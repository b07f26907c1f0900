// What a download must never do, through the real clipvane-cli: take bytes of two versions of a
// file, lose a person's file, or make a name the file system refuses.
#include "cli/CliFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace clipvane
{
namespace
{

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

} // namespace
} // namespace clipvane
