// SPDX-License-Identifier: GPL-3.0-or-later
// clipvane: the window program.
#include "app/CommandLine.h"
#include "app/ProductInfo.h"
#include "ui/DesktopFiles.h"
#include "ui/DownloadApp.h"
#include "ui/FileTypeRegistration.h"

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

// Whether a window system is there to show windows on (or a platform was chosen explicitly).
bool HasDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
        {
            return true;
        }
    }
    return false;
}

// How to start the command-line program: by name when installed, else beside this build.
std::string CommandLineProgram()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || clipvane::RunsInstalled(self))
    {
        return "clipvane-cli";
    }
    return (self.parent_path() / "cli/clipvane-cli").string();
}

int g_signalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (a session's end, Ctrl+C in a terminal) end the program the orderly way:
// the list is saved and the settings written.
void HandleEndSignals(QObject* owner, const std::function<void()>& onSignal)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
    {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner,
                     [onSignal]
                     {
                         char byte = 0;
                         [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
                         onSignal();
                     });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // What a terminal asks for is answered there, with or without a display.
    clipvane::CDownloadCommandLine commandLine;
    commandLine.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (commandLine.m_versionRequested)
    {
        std::printf("clipvane %s\n", clipvane::kProductVersion);
        return 0;
    }
    if (commandLine.m_terminalUsageRequested || (commandLine.m_usageRequested && !HasDisplay()))
    {
        std::fwrite(clipvane::kTerminalUsageText.data(), 1, clipvane::kTerminalUsageText.size(),
                    stdout);
        return 0;
    }
    if (!HasDisplay())
    {
        std::fprintf(stderr,
                     "clipvane: there is no display to show the window on.\n"
                     "To download without a window use the command-line program, clipvane-cli "
                     "(%s --help).\n",
                     CommandLineProgram().c_str());
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Clipvane");
    QApplication::setOrganizationName("Quorrel");
    // Lets the desktop match the windows to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(clipvane::kAppId.data(), clipvane::kAppId.size()));
    QApplication::setQuitOnLastWindowClosed(false); // the tray and the drop box live on
    clipvane::CDownloadApp app(QApplication::arguments());
    int exitCode = 0;
    if (!app.Start(exitCode))
    {
        return exitCode;
    }
    HandleEndSignals(&app, [&app] { app.Shutdown(); });
    return QApplication::exec();
}
