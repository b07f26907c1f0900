// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window with a realistic list, the add-download dialogs and the questions a
// download asks, to PNG files for a reviewer to look at:
//   clipvane-screenshot OUTPUT_FOLDER
// A sample service on loopback serves a few videos: some complete, two download slowly, one
// is missing (it fails), one is paused and the rest wait in the queue. Run it under Xvfb
// (scripts/screenshot) or with QT_QPA_PLATFORM=offscreen; it never touches the real home folder.
#include "app/ProductInfo.h"
#include "engine/EngineMedia.h"
#include "engine/UpdateCheckJob.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"
#include "ui/AboutDlg.h"
#include "ui/Commands.h"
#include "ui/DownloadDlg.h"
#include "ui/DownloadView.h"
#include "ui/DropBox.h"
#include "ui/FileExistsDlg.h"
#include "ui/MainFrame.h"
#include "ui/MediaSelectDlg.h"
#include "ui/NewVersionDlg.h"
#include "ui/QuietDesktop.h"
#include "ui/SelectQualityDlg.h"
#include "ui/SettingsSheet.h"
#include "ui/UpdateProgressDlg.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

namespace
{

using namespace clipvane;

// A colourful stand-in for a video's cover picture.
std::string CoverJpeg(int seed)
{
    // The image is portrait, 360 by 640. Each seed gets its own hues: seed 2 gives 134 at the top
    // and (134 + 140) % 360 = 274 at the bottom.
    QImage image(360, 640, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 360, 640);
    gradient.setColorAt(0, QColor::fromHsv((seed * 67) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 67 + 140) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    // The circle's radius grows 7 pixels per seed, from 90 for seed 0 to 139 for seed 7.
    painter.drawEllipse(QPoint(180, 300), 90 + seed * 7, 90 + seed * 7);
    // Painting ends before the image is encoded, so the saved JPEG holds every stroke.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded at quality 85 into the in-memory buffer. Its bytes come back as a
    // std::string so the server can use them as a response body.
    image.save(&buffer, "JPEG", 85);
    return bytes.toStdString();
}

// The address and page-source dialogs as "Add URL..." and "Add Page Source..." open them.
bool SaveDialogs(CDesktop& desktop, QWidget& parent, const QString& output)
{
    // Each pair holds a command id and the PNG name. ForCommand builds whichever dialog that
    // command opens.
    const std::pair<int, const char*> dialogs[] = {{kCmdAddUrl, "download-dialog.png"},
                                                   {kCmdAddPageSource, "page-source-dialog.png"}};
    bool saved = true;
    for (const auto& [command, file] : dialogs)
    {
        const std::unique_ptr<CDownloadDlg> dialog =
            CDownloadDlg::ForCommand(command, desktop, &parent);
        // The address dialog gets the example video URL. The page-source dialog gets a short HTML
        // fragment that ends in "..." as if cut off.
        dialog->SetInput(command == kCmdAddUrl
                             ? ExampleVideoUrl()
                             : "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>Drone over "
                               "the fjords</title></head>\n<body>\n<video src=\"https://"
                               "v16.example/clip.mp4\" poster=\"cover.jpg\"></video>\n...");
        dialog->show();
        // Processing events lets the dialog lay itself out and paint before it is grabbed.
        QApplication::processEvents();
        // The save comes before "&& saved", so a failed earlier save never skips a later dialog.
        // Once any save fails, saved stays false.
        saved = dialog->grab().save(output + "/" + file) && saved;
        dialog->hide();
    }
    return saved;
}

// Shows the dialog without a modal loop, grabs it after one round of events and hides it again.
// Returns whether the PNG was written.
bool SaveShown(QDialog& dialog, const QString& path)
{
    dialog.show();
    QApplication::processEvents();
    const bool saved = dialog.grab().save(path);
    dialog.hide();
    return saved;
}

// The questions of a download: which videos, a playlist, the quality and an existing file.
bool SaveQuestions(QWidget& parent, const QString& output, const std::string& folder,
                   const std::vector<std::string>& titles)
{
    std::vector<CEntryOffer> offers;
    for (size_t i = 0; i < titles.size(); ++i)
    {
        // Sizes grow by 9000 per title: 15000, 24000 and 33000 for three titles.
        offers.push_back({titles[i], static_cast<int64_t>(15000 + 9000 * i), "", ""});
    }
    CMediaSelectDlg which(offers, &parent);
    CPlaylistSelectDlg playlist(offers, {true, "Weekend favourites", "<index>. <title>"}, &parent);

    CSelectQualityList qualities;
    // Each row's m_group indexes this list. Rows 0 to 2 fall under "Video (3)" and row 3 under
    // "Audio (1)".
    qualities.m_groups = {"Video (3)", "Audio (1)"};
    // The rows cover each look: the first is bold and preselected, and the third is grey with an
    // empty size.
    qualities.m_rows = {
        {.m_streamIndex = 0,
         .m_icon = 0,
         .m_group = 0,
         .m_format = "mp4",
         .m_quality = "1080p",
         .m_videoInfo = "1080x1920, h264, 30 fps",
         .m_audioInfo = "aac, 44.1 kHz, stereo",
         .m_size = "18.4 MB",
         .m_bold = true},
        {.m_streamIndex = 1,
         .m_icon = 0,
         .m_group = 0,
         .m_format = "mp4",
         .m_quality = "720p",
         .m_videoInfo = "720x1280, h264, 30 fps",
         .m_audioInfo = "aac, 44.1 kHz, stereo",
         .m_size = "9.1 MB"},
        {.m_streamIndex = 2,
         .m_icon = 0,
         .m_group = 0,
         .m_format = "ts",
         .m_quality = "540p",
         .m_videoInfo = "540x960, h264",
         .m_audioInfo = "aac",
         .m_size = "",
         .m_grey = true},
        {.m_streamIndex = 3,
         .m_icon = 1,
         .m_group = 1,
         .m_format = "m4a",
         .m_quality = "128 kbps",
         .m_audioInfo = "aac, 44.1 kHz, stereo",
         .m_size = "0.9 MB"},
    };
    qualities.m_preselectedRow = 0;
    qualities.m_prompt = "Please choose a stream to download.";
    qualities.m_title = titles.front();
    qualities.m_duration = "00:00:58";
    CSelectQualityDlg quality(qualities, &parent);

    const std::string title = titles.front();
    // Writes a one-byte file named after the first title, so a file with that name really exists
    // in the folder when CFileExistsDlg is built.
    test::WriteTextFile(std::filesystem::path(folder) / (title + ".mp4"), "x");
    CFileExistsDlg exists(folder, title, ".mp4", &parent);

    // The bitwise & evaluates all four SaveShown calls, so every dialog is saved even if an
    // earlier one fails.
    return SaveShown(which, output + "/which-to-download-dialog.png") &
           SaveShown(playlist, output + "/playlist-dialog.png") &
           SaveShown(quality, output + "/select-quality-dialog.png") &
           SaveShown(exists, output + "/file-exists-dialog.png");
}

// The update check's progress and new-version dialogs, and About. The progress dialog asks a
// route of the sample service that keeps it waiting.
// Each page of the Settings sheet.
bool SaveSettingsPages(QWidget& parent, const QString& output)
{
    CSettingsSheet sheet(nullptr, &parent);
    const char* const files[] = {"settings-general.png", "settings-internet.png",
                                 "settings-history.png", "settings-downloads.png"};
    bool saved = true;
    sheet.show();
    // files holds four names and is indexed by page. If the sheet ever has more than four pages,
    // the array must grow with it.
    for (int page = 0; page < sheet.Pages()->count(); ++page)
    {
        sheet.Pages()->setCurrentIndex(page);
        QApplication::processEvents();
        // The save comes first, so each page is written even after a failed save.
        saved = sheet.grab().save(output + "/" + files[page]) && saved;
    }
    sheet.hide();
    return saved;
}

bool SaveUpdateDialogs(CDesktop& desktop, QWidget& parent, const QString& output,
                       const std::string& slowDescriptionUrl)
{
    // The job asks the /updates.xml route, whose first byte is held back for 30 seconds, so it is
    // still waiting when grabbed.
    auto waiting =
        std::make_shared<CUpdateCheckJob>(slowDescriptionUrl, kProductVersion, false, true);
    CUpdateProgressDlg progress(waiting, &parent);
    progress.show();
    QElapsedTimer clock;
    clock.start();
    // Events are handled for about 1.3 seconds, in slices of at most 50 ms, before the grab.
    while (clock.elapsed() < 1300)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 50); // the bar moves on
    }
    const bool progressSaved = progress.grab().save(output + "/update-progress-dialog.png");
    progress.hide();

    // The job gets an empty address and its result fields are filled in by hand. CNewVersionDlg is
    // therefore built from a ready result that names version 3.1.0.
    CUpdateCheckJob found("", kProductVersion, false, true);
    found.m_newestVersion = "3.1.0";
    found.m_description = "What is new:\n- Downloads of whole playlists\n- Faster start-up\n"
                          "- Covers in the list load sooner";
    CNewVersionDlg newVersion(found, desktop, &parent);
    CAboutDlg about(desktop, &parent);
    // As in SaveQuestions, & makes every dialog get saved regardless of earlier failures.
    return progressSaved & SaveShown(newVersion, output + "/new-version-dialog.png") &
           SaveShown(about, output + "/about-dialog.png");
}

} // namespace

// The Add button's pop-up, as its arrow opens it under the toolbar.
bool SaveAddMenu(CMainFrame& frame, const QString& output)
{
    QMenu* menu = frame.PopupMenu("add");
    // The point (150, 44) is relative to the frame and is mapped to screen coordinates for popup.
    menu->popup(frame.mapToGlobal(QPoint(150, 44)));
    QApplication::processEvents();
    const bool saved = menu->grab().save(output + "/add-menu.png");
    // The menu is closed so it does not cover the frame in later grabs.
    menu->close();
    return saved;
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        // Without an output folder the program prints its usage and exits with code 2.
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // The folder is made absolute at once, so every path built from output names the same place.
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    test::UseTestHome();
    QApplication application(argc, argv);
    test::CTempHome home;
    test::CTempFolder downloads;
    test::CTestHttpServer server;
    // CLIPVANE_SERVICE_BASE is set to the loopback server's base URL, and http_proxy is set empty,
    // through the temporary home.
    home.Set("CLIPVANE_SERVICE_BASE", server.BaseUrl());
    home.Set("http_proxy", "");

    const std::string clip = test::ReadTextFile(test::EngineMedia().clip);
    server.Serve("/media/clip.mp4", {.body = clip});
    // At 40000 bytes per second, the slow route takes about 3.75 seconds to pass the 150000 bytes
    // that the second wait below checks for.
    server.Serve("/media/slow.mp4", {.body = clip, .bytesPerSecond = 40000});
    // The 30-second delay far outlasts the 1.3-second wait in SaveUpdateDialogs.
    server.Serve("/updates.xml",
                 {.body = "<Updates/>", .firstByteDelay = std::chrono::seconds(30)});
    const char* const titles[] = {
        "Sunset skate session at the pier",
        "Grandma tries the new dance",
        "Three-minute pasta you will make tonight",
        "Cat vs. cucumber, the rematch",
        "Rainy Tokyo walk at night",
        "How to fold a fitted sheet",
        "Street food tour: the best dumplings",
        "Drone over the fjords",
    };
    QStringList ids;
    // The loop runs 8 times, one for each entry in titles.
    for (int index = 0; index < 8; ++index)
    {
        // The ids are consecutive: index 0 adds nothing to the constant and index 7 adds 7. Each
        // id names a cover route and an embed route.
        const std::string id = std::to_string(7301000000000000001LL + index);
        server.Serve("/covers/" + id + ".jpg", {.body = CoverJpeg(index)});
        test::CSampleVideo video;
        video.id = id;
        video.title = titles[index];
        // The sixth fails at a host that refuses, with a reason long enough to wrap.
        video.urls = {index == 5 ? std::string("http://127.0.0.1:9/media/fitted-sheet.mp4")
                                 : server.Url(index == 3 || index == 4 ? "/media/slow.mp4"
                                                                       : "/media/clip.mp4")};
        video.covers = {server.Url("/covers/" + id + ".jpg")};
        video.withMetaCover = false;
        server.Serve("/embed/v2/" + id, {.body = test::EmbedPage(video)});
        ids << QString::fromStdString(id);
    }

    CAppSettings settings;
    settings.m_defaultFolder = downloads.Path().string();
    // With at most three downloads at once, the first batch of three can all run together.
    settings.m_maxSimultaneousDownloads = 3;
    settings.m_connectionType = kConnectionDirect;
    settings.m_maxAttempts1 = 1;
    settings.m_maxAttempts2 = 1;
    settings.m_trayIcon = false;
    settings.m_columns |= 1 << 4; // the Resolution column too
    SetAppSettings(settings);

    test::CQuietDesktop desktop;
    CMediaSourceFinder finder;
    finder.Startup();
    auto* view = new CDownloadView(finder, CAppFolders(),
                                   QString::fromStdString((home.Home() / "list.download").string()),
                                   desktop);
    // result stays 1 unless every save succeeds.
    int result = 1;
    {
        // The frame lives inside this block, so it is destroyed before finder.Shutdown runs at the
        // end of main.
        CMainFrame frame(view, desktop);
        frame.resize(1240, 760);
        view->Open();
        frame.show();
        // The drop box is placed 80 pixels left of the frame's right edge and 120 pixels below its
        // top.
        frame.DropBox()->move(frame.geometry().right() - 80, frame.geometry().top() + 120);
        frame.DropBox()->show();
        // The first three complete; then the fourth and fifth download slowly.
        view->AddText(ids.mid(0, 3).join('\n'), true);
        QElapsedTimer clock;
        clock.start();
        // runFor stops at the deadline or as soon as done() is true. The deadline is counted from
        // the clock's last start, so each new phase restarts the clock first.
        const auto runFor = [&](int milliseconds, const std::function<bool()>& done)
        {
            while (clock.elapsed() < milliseconds && !done())
            {
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            }
        };
        CMediaDownloadManager& manager = view->Manager();
        runFor(60000, [&] { return manager.CountCompleted() == 3; });
        // ids.mid(3) adds the remaining five videos, indexes 3 to 7.
        view->AddText(ids.mid(3).join('\n'), true);
        // The sixth fails; pause the eighth while it waits, the seventh stays queued.
        manager.PauseTask(manager.Task(7));
        clock.restart();
        runFor(60000,
               [&]
               {
                   // The wait ends once the failing sixth task has finished and both slow tasks
                   // have passed 150000 bytes, or after 60 seconds.
                   return manager.Task(5).IsFinished() &&
                          manager.Task(3).m_completedSize > 150000 &&
                          manager.Task(4).m_completedSize > 150000;
               });
        clock.restart();
        // A predicate that never returns true turns runFor into a plain wait, here 1.5 seconds.
        runFor(1500, [] { return false; }); // the rows repaint
        view->SelectOnly(3);
        // The clock is not restarted here, so this waits only until 2000 ms after the last
        // restart, about half a second more.
        runFor(2000, [] { return false; });
        // The output folder is created before any image is saved into it.
        QDir().mkpath(output);
        // && stops at the first failed save, so the later images are then not written and result
        // becomes 1.
        const bool saved = frame.grab().save(output + "/main-window.png") &&
                           frame.DropBox()->grab().save(output + "/drop-box.png") &&
                           SaveAddMenu(frame, output) && SaveDialogs(desktop, frame, output) &&
                           SaveQuestions(frame, output, downloads.Path().string(),
                                         {titles[0], titles[1], titles[2]}) &&
                           SaveUpdateDialogs(desktop, frame, output, server.Url("/updates.xml")) &&
                           SaveSettingsPages(frame, output);
        // Only the main window's path is printed on stdout, even though more images are written.
        std::printf("%s\n", qPrintable(output + "/main-window.png"));
        result = saved ? 0 : 1;
        // The frame is closed before it is destroyed at the end of the block.
        frame.close();
    }
    // Shutdown runs only after the frame and its view are gone, pairing with Startup before the
    // view was built.
    finder.Shutdown();
    return result;
}
