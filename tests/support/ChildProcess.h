#pragma once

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
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }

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
