// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback test server as a program, for benchmarks and demos:
//   clipvane-test-server [--port N] [--delay MS] [--rate BYTES_PER_SECOND] FOLDER
// serves the files below FOLDER on 127.0.0.1 until it is interrupted.
#include "support/TestHttpServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string folder;
    long delay = 0;
    long long rate = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--delay" && i + 1 < argc)
        {
            delay = std::atol(argv[++i]);
        }
        else if (argument == "--rate" && i + 1 < argc)
        {
            rate = std::atoll(argv[++i]);
        }
        else if (!argument.starts_with("--"))
        {
            folder = argument;
        }
        else
        {
            folder.clear();
            break;
        }
    }
    if (folder.empty())
    {
        std::fprintf(stderr, "usage: %s [--delay MS] [--rate BYTES_PER_SECOND] FOLDER\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the server's threads inherit the mask

    clipvane::test::CTestHttpServer server;
    server.ServeFolder(folder);
    server.SetDefaultFirstByteDelay(std::chrono::milliseconds(delay));
    server.SetDefaultBytesPerSecond(rate);
    std::printf("%s\n", server.BaseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    // What was served, for benchmarks that count bytes fetched twice.
    std::fprintf(stderr, "body bytes sent: %lld\n", static_cast<long long>(server.BodyBytesSent()));
    return 0;
}
