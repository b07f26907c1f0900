// SPDX-License-Identifier: GPL-3.0-or-later
// The window program with a long list, for bench/gui.sh:
//   clipvane-bench-gui LIST_FILE [SECONDS]
// Opens the main window on LIST_FILE (thousands of tasks), reports the time until it is shown
// with the list loaded, starts five slow downloads from a sample service on loopback, measures
// the user-interface thread's CPU share over SECONDS (20) while they run, then scrolls through
// the list page by page and reports the frame times. Nothing of the real home folder is used.
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"
#include "ui/DownloadView.h"
#include "ui/MainFrame.h"
#include "ui/QuietDesktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

namespace
{

using namespace clipvane;

double ThreadCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Lets the event loop run (and sleep when there is nothing to do) for a while.
void RunEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s LIST_FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string listFile = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    test::UseTestHome();
    QElapsedTimer startClock;
    startClock.start();
    QApplication application(argc, argv);
    test::CTempHome home;
    test::CTempFolder downloads;
    test::CTestHttpServer server;
    home.Set("CLIPVANE_SERVICE_BASE", server.BaseUrl());
    home.Set("http_proxy", "");
    const std::string media(8 << 20, 'x'); // long enough to download all through
    server.Serve("/media/slow.mp4", {.body = media, .bytesPerSecond = 30000});
    QStringList ids;
    for (int index = 0; index < 5; ++index)
    {
        test::CSampleVideo video;
        video.id = std::to_string(7302000000000000001LL + index);
        video.title = "Slow " + std::to_string(index);
        video.urls = {server.Url("/media/slow.mp4")};
        video.covers = {};
        video.withMetaCover = false;
        server.Serve("/embed/v2/" + video.id, {.body = test::EmbedPage(video)});
        ids << QString::fromStdString(video.id);
    }
    CAppSettings settings;
    settings.m_defaultFolder = downloads.Path().string();
    settings.m_connectionType = kConnectionDirect;
    settings.m_maxConnectionsPerDownload = 2;
    settings.m_trayIcon = false;
    SetAppSettings(settings);

    test::CQuietDesktop desktop;
    CMediaSourceFinder finder;
    finder.Startup();
    auto* view =
        new CDownloadView(finder, CAppFolders(), QString::fromStdString(listFile), desktop);
    int result = 0;
    {
        CMainFrame frame(view, desktop);
        frame.resize(1240, 760);
        view->Open();
        frame.show();
        QApplication::processEvents();
        const double shownSeconds = static_cast<double>(startClock.elapsed()) / 1000.0;
        const size_t tasks = view->Manager().Count();
        std::printf("start-up to a shown window with %zu tasks: %.2f s\n", tasks, shownSeconds);

        view->AddText(ids.join('\n'), true);
        RunEvents(3000); // the downloads get going
        const double before = ThreadCpuSeconds();
        RunEvents(seconds * 1000);
        const double used = ThreadCpuSeconds() - before;
        int downloading = 0;
        for (size_t index = 0; index < view->Manager().Count(); ++index)
        {
            downloading += view->Manager().Task(index).IsActive() ? 1 : 0;
        }
        std::printf("user-interface thread with %d downloading: %.1f%% of one core over %d s\n",
                    downloading, 100.0 * used / seconds, seconds);

        // A scripted scroll: one page at a time through the list, each frame painted at once.
        QScrollBar* scroll = view->List().verticalScrollBar();
        std::vector<double> frames;
        const int step = std::max(1, scroll->pageStep());
        for (int position = 0; position <= scroll->maximum() && frames.size() < 400;
             position += step)
        {
            QElapsedTimer frameClock;
            frameClock.start();
            scroll->setValue(position);
            view->List().viewport()->repaint();
            frames.push_back(static_cast<double>(frameClock.nsecsElapsed()) / 1e6);
        }
        std::sort(frames.begin(), frames.end());
        if (!frames.empty())
        {
            std::printf("scroll: %zu pages, frame time median %.1f ms, 95th percentile %.1f ms, "
                        "worst %.1f ms\n",
                        frames.size(), frames[frames.size() / 2], frames[frames.size() * 95 / 100],
                        frames.back());
        }
        result = downloading > 0 ? 0 : 1;
        frame.close();
    }
    finder.Shutdown();
    return result;
}
