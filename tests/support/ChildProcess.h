// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace clipvane::test
{

// A helper program a test runs beside itself (an HTTPS server, say); ended and reaped with the
// object.
class CChildProcess
{
public:
    // Starts `arguments[0]` (looked up on PATH) with its output thrown away.
    explicit CChildProcess(const std::vector<std::string>& arguments);
    // Starts it with standard output and error going to the file `output`, and standard input
    // read from `input` when one is named.
    CChildProcess(const std::vector<std::string>& arguments, const std::string& output,
                  const std::string& input = {});
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signal);
    // Waits for the end; answers the exit status (128 + the signal for one ended by a signal),
    // or -1 when it did not end within the limit.
    int Wait(std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
};

// Runs a program to its end; answers its exit status, or -1.
int RunProgram(const std::vector<std::string>& arguments);

// Waits until something accepts connections on 127.0.0.1:port, at most `seconds`.
bool WaitForPort(int port, int seconds);

// A port that was free a moment ago.
int PickFreePort();

} // namespace clipvane::test
