// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ChildProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so the child inherits the test's environment.
extern char** environ;

namespace clipvane::test
{
namespace
{

// The argv pointers point into the caller's strings and stay valid only for this call.
// posix_spawnp looks argv[0] up on PATH. The function answers -1 when the spawn fails.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output = "/dev/null",
            const std::string& input = {})
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Standard error is duplicated from standard output, so this must come after the open of
    // descriptor 1. Both streams then write to the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!input.empty())
    {
        // Standard input is redirected only when a file is named; otherwise the child shares the
        // test's standard input.
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

} // namespace

CChildProcess::CChildProcess(const std::vector<std::string>& arguments) : m_pid(Spawn(arguments))
{
}

CChildProcess::CChildProcess(const std::vector<std::string>& arguments, const std::string& output,
                             const std::string& input)
    : m_pid(Spawn(arguments, output, input))
{
}

void CChildProcess::Signal(int signal)
{
    // This does nothing when the spawn failed or the child has already been reaped by Wait.
    if (m_pid > 0)
    {
        ::kill(m_pid, signal);
    }
}

// Polls without blocking every 20 ms until the child ends or the deadline passes. Reaping clears
// m_pid, so the destructor leaves the child alone. An end by signal gives 128 + the signal number,
// so SIGTERM (15) gives 143. A timeout or a waitpid error answers -1 but keeps m_pid, so the
// destructor still kills the child.
int CChildProcess::Wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_pid > 0)
    {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid)
        {
            m_pid = -1;
            if (WIFEXITED(status))
            {
                return WEXITSTATUS(status);
            }
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline)
        {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

CChildProcess::~CChildProcess()
{
    // A child still running is killed and reaped with a blocking wait, so no zombie is left
    // behind.
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

int RunProgram(const std::vector<std::string>& arguments)
{
    const pid_t pid = Spawn(arguments);
    int status = 0;
    // -1 covers a failed spawn, a failed wait and a child that did not exit normally, such as one
    // ended by a signal.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool WaitForPort(int port, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Each attempt uses a fresh socket, closed right after the connect. The attempts are
        // retried every 50 ms until the deadline.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(port);
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        if (connected)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int PickFreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding port 0 lets the kernel pick a free port, which getsockname then reports. The socket
    // is closed at once, so another program can take the port before the caller uses it.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace clipvane::test
