// SPDX-License-Identifier: GPL-3.0-or-later
// The add-download dialogs, opened the ways a person opens them: "Properties..." and a double
// click on a row, and the Add commands with their keys.
#include "ui/DownloadDlg.h"
#include "app/AppFolders.h"
#include "sources/MediaSourceSearch.h"
#include "ui/Commands.h"
#include "ui/DownloadView.h"
#include "ui/MainFrame.h"
#include "ui/OptionsBar.h"

#include "support/TempHome.h"
#include "support/TestHttpServer.h"
#include "ui/ChildWidgets.h"
#include "ui/RecordingDesktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// Finds a push button by its exact text through ChildWithText, so a missing button is already a
// recorded test failure and the result is null.
QPushButton* ButtonOf(QWidget& dialog, const QString& text)
{
    return test::ChildWithText<QPushButton>(dialog, text);
}

// Clicks the middle of the button with the left button; when the button is missing nothing is
// clicked, and the failure the lookup recorded is enough to fail the test.
void Click(QWidget& dialog, const QString& text)
{
    if (QPushButton* button = ButtonOf(dialog, text))
    {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

// The address box of the "Download" dialog: the box with the example address as its tip.
QComboBox* AddressBox(QWidget& dialog)
{
    // The first combo box whose tool tip begins with the example prefix wins; a dialog without
    // such a box gives null.
    for (QComboBox* box : dialog.findChildren<QComboBox*>())
    {
        if (box->toolTip().startsWith("Example URL: "))
        {
            return box;
        }
    }
    return nullptr;
}

// The folder box: the other combo box.
QComboBox* FolderBox(QWidget& dialog)
{
    for (QComboBox* box : dialog.findChildren<QComboBox*>())
    {
        // AddressBox is searched again for each candidate; when the dialog has no address box it
        // gives null, so the first combo box is taken as the folder box.
        if (box != AddressBox(dialog))
        {
            return box;
        }
    }
    return nullptr;
}

// Drops local files on a widget as a file manager does.
void DropFiles(QWidget* target, const QStringList& paths)
{
    // The QMimeData lives on this stack frame and both events point to it, so it must outlive the
    // two sendEvent calls, which deliver synchronously.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
    {
        urls << QUrl::fromLocalFile(path);
    }
    mime.setUrls(urls);
    // Both events land on the centre of the target's rectangle, in the target's own coordinates.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // A target that refuses the drag-enter never gets a drop from a real drag, so the helper stops
    // here; as an ASSERT in a void helper it returns only from DropFiles, and the calling test
    // carries on.
    ASSERT_TRUE(enter.isAccepted());
    // The drop event takes a QPointF where the enter event took a QPoint; the position is the
    // same.
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

// Each test gets a fresh home, a downloads folder, its own settings and a shown, active main
// window over a download view; the destructor undoes these so no state reaches the next test.
class DownloadDlgTest : public ::testing::Test
{
protected:
    DownloadDlgTest()
    {
        m_home.Set("CLIPVANE_SERVICE_BASE", "http://127.0.0.1:9"); // nothing answers there
        // Settings start from defaults: tasks added without a folder get the temporary downloads
        // folder, which later checks compare against, and the recent address list starts empty so
        // the address box's item count is known.
        CAppSettings settings;
        settings.m_defaultFolder = m_downloads.Path().string();
        settings.m_trayIcon = false;
        settings.m_dropBox = false;
        settings.m_recentUrls.Clear();
        SetAppSettings(settings);
        // The finder is started before the view takes it and is shut down in the destructor only
        // after the frame is gone.
        m_finder.Startup();
        // The fixture keeps only a raw pointer to the view and never deletes it; the frame is
        // built over it.
        m_view = new CDownloadView(m_finder, CAppFolders(), ListFile(), m_desktop);
        m_frame = std::make_unique<CMainFrame>(m_view, m_desktop);
        m_frame->resize(1000, 600);
        m_frame->show();
        // The frame must be the active window before key clicks such as Ctrl+N can reach it.
        QApplication::setActiveWindow(m_frame.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    }

    ~DownloadDlgTest() override
    {
        // The frame goes first, before the finder it was built against is shut down, and the
        // settings return to defaults last.
        m_frame.reset();
        m_finder.Shutdown();
        SetAppSettings(CAppSettings());
    }

    QString ListFile() const
    {
        // The download list is kept in the temporary home, so it goes away with it.
        return QString::fromStdString((m_home.Home() / "test.download").string());
    }

    CMediaDownloadManager& Manager() { return m_view->Manager(); }

    // Runs `drive` on the add-download dialog once its modal run has begun (a modal run
    // blocks the test), then makes sure it is gone, so that a failed expectation cannot leave
    // the test waiting on it. Gives up after a few seconds without a dialog.
    void WhenDialogShows(std::function<void(CDownloadDlg&)> drive)
    {
        // The timer is a child of the frame and checks every 10 ms; because the caller's trigger
        // blocks inside the dialog's modal loop, this must be armed before the command that opens
        // the dialog, and the lambda then runs inside that loop.
        auto* poll = new QTimer(m_frame.get());
        // The clock lives on the heap because the lambda copies only its pointer and outlives this
        // call; the lambda deletes it once it stops polling.
        auto* clock = new QElapsedTimer;
        clock->start();
        QObject::connect(poll, &QTimer::timeout,
                         [poll, clock, drive = std::move(drive)]
                         {
                             auto* dialog =
                                 qobject_cast<CDownloadDlg*>(QApplication::activeModalWidget());
                             // Until a CDownloadDlg is the active modal widget each tick returns
                             // early; after 5000 ms the polling ends either way.
                             if (dialog == nullptr && clock->elapsed() < 5000)
                             {
                                 return;
                             }
                             // The timer is stopped and deleted later, not at once, because this
                             // code runs inside its own timeout; from here on the lambda runs no
                             // more.
                             poll->stop();
                             poll->deleteLater();
                             delete clock;
                             if (dialog == nullptr)
                             {
                                 ADD_FAILURE() << "no add-download dialog";
                                 return;
                             }
                             // An ASSERT inside drive returns only from drive, so control always
                             // comes back here.
                             drive(*dialog);
                             // A dialog that drive left open, by an early return or by never
                             // closing it, is rejected, which ends its modal run and lets the
                             // blocked trigger return.
                             if (dialog->isVisible())
                             {
                                 dialog->reject();
                             }
                         });
        poll->start(10);
    }

    // Opens the row's pop-up menu with a right click and reads it.
    void ReadRowMenu(int row, std::function<void(QMenu&)> read)
    {
        // The right click aims at the middle of the row's status cell, mapped to global
        // coordinates for the event.
        QTableView& list = m_view->List();
        const QPoint at = list.visualRect(m_view->Model().index(row, kListColumnStatus)).center();
        // The zero-delay timer is queued before the event is sent: the synchronous event opens the
        // menu in a nested event loop, and that loop runs the reader while the menu is up.
        QTimer::singleShot(0,
                           [read = std::move(read)]
                           {
                               auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                               if (menu == nullptr)
                               {
                                   ADD_FAILURE() << "no pop-up menu";
                                   return;
                               }
                               // An ASSERT inside read returns only from the lambda, so the menu
                               // is still closed afterwards and the context-menu call can return.
                               read(*menu);
                               menu->close();
                           });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &event);
    }

    // The toolbar button of a command.
    QToolButton* ToolbarButton(int command)
    {
        // Matches buttons by their default action, which is the frame's action for the command;
        // null when no toolbar button carries it.
        for (QToolButton* button : m_frame->findChildren<QToolButton*>())
        {
            if (button->defaultAction() == m_frame->Actions().Action(command))
            {
                return button;
            }
        }
        return nullptr;
    }

    // Clicks the command's item in the next pop-up menu that opens.
    void ClickInNextMenu(int command)
    {
        // Like WhenDialogShows this must be armed before the click that opens the menu, since that
        // click blocks while the menu runs; unlike it there is no time limit, and it polls every
        // 10 ms until any pop-up appears.
        auto* poll = new QTimer(m_frame.get());
        QObject::connect(poll, &QTimer::timeout,
                         [poll, command]
                         {
                             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                             if (menu == nullptr)
                             {
                                 return;
                             }
                             poll->stop();
                             poll->deleteLater();
                             for (QAction* action : menu->actions())
                             {
                                 // Items are found by the command number in their data, not by
                                 // their text, and clicked in the middle of the item's geometry as
                                 // a person would.
                                 if (action->data().toInt() == command)
                                 {
                                     QTest::mouseClick(menu, Qt::LeftButton, {},
                                                       menu->actionGeometry(action).center());
                                     return;
                                 }
                             }
                             // When the menu has no such item, the failure is recorded and the
                             // menu is closed so the click that opened it can return.
                             ADD_FAILURE() << "no item " << command;
                             menu->close();
                         });
        poll->start(10);
    }

    // Ctrl+N in the list, where the window's keys are pressed.
    void PressCtrlN()
    {
        QApplication::setActiveWindow(m_frame.get()); // as it is again once a dialog has closed
        // An ASSERT here returns only from PressCtrlN, and then no key is pressed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
        // Focus is put on the list so the key click arrives where a person would press it.
        m_view->List().setFocus();
        QTest::keyClick(&m_view->List(), Qt::Key_N, Qt::ControlModifier);
    }

    // Expects the text to give exactly one task, then returns the manager's last task, the one
    // just added; it passes false as the second argument, where the running-task test passes true
    // and then waits for the task's thread.
    CMediaDownloadTask& AddTask(const QString& text)
    {
        EXPECT_EQ(m_view->AddText(text, false), 1);
        return Manager().Task(Manager().Count() - 1);
    }

    // Declaration order is construction order: the temporary home and downloads folder exist
    // before the finder and view, and are destroyed after them.
    test::CTempHome m_home;
    test::CTempFolder m_downloads;
    test::CRecordingDesktop m_desktop;
    CMediaSourceFinder m_finder;
    CDownloadView* m_view = nullptr;
    std::unique_ptr<CMainFrame> m_frame;
};

// The task is added after the options bar's folder is set, so it takes that folder, which the
// dialog must then show.
TEST_F(DownloadDlgTest, PropertiesEditsThePageSourceAndFolderAndClearsTheOptionFlags)
{
    const QString html = "<html><video src=\"https://a.example/v.mp4\"></video></html>";
    const QString first = QString::fromStdString((m_downloads.Path() / "first").string());
    std::filesystem::create_directories(first.toStdString());
    m_view->OptionsBar().SetFolder(first);
    CMediaDownloadTask& task = AddTask(html);
    ASSERT_EQ(task.m_options.m_phraseType, kPhrasePageSource);
    // Nonzero option flags let the test see OK reset them to 0.
    task.m_options.m_flags = 0x21;
    // Selecting the row and refreshing the commands enables Properties, which is checked before it
    // is triggered.
    m_view->SelectOnly(0);
    m_frame->UpdateCommands();
    ASSERT_TRUE(m_frame->Actions().Action(kCmdProperties)->isEnabled());

    WhenDialogShows(
        [&](CDownloadDlg& dialog)
        {
            EXPECT_EQ(dialog.windowTitle(), "Download from Page Source");
            EXPECT_EQ(dialog.Input(), html);
            EXPECT_EQ(dialog.Folder(), first);
            // Opened for an existing task, the dialog offers OK as its default button and hides
            // Download Now.
            EXPECT_TRUE(ButtonOf(dialog, "OK")->isVisible());
            EXPECT_TRUE(ButtonOf(dialog, "OK")->isDefault());
            EXPECT_FALSE(ButtonOf(dialog, "Download Now")->isVisible());
            // Clear empties the text box before the new source is typed into it.
            Click(dialog, "Clear");
            auto* text = dialog.findChild<QPlainTextEdit*>();
            QTest::keyClicks(text, "<video src=x>");
            QLineEdit* folder = FolderBox(dialog)->lineEdit();
            // Selecting all first makes the typed path replace the folder shown instead of being
            // added to it.
            folder->selectAll();
            QTest::keyClicks(folder, "/srv/second");
            Click(dialog, "OK");
        });
    // trigger blocks in the dialog's modal run until the driver armed above ends it with OK, so
    // the checks below see what OK stored.
    m_frame->Actions().Action(kCmdProperties)->trigger();
    EXPECT_EQ(task.m_options.m_phrase, "<video src=x>");
    EXPECT_EQ(task.m_options.m_folder, "/srv/second");
    // The flags, set to 0x21 before, come back as 0, and the phrase type stays page source.
    EXPECT_EQ(task.m_options.m_flags, 0u);
    EXPECT_EQ(task.m_options.m_phraseType, kPhrasePageSource);

    // Cancel keeps everything.
    WhenDialogShows(
        [](CDownloadDlg& dialog)
        {
            // SetInput changes the dialog's text without typing; after Cancel the task's phrase
            // must still be what OK stored in the first round.
            dialog.SetInput("changed");
            Click(dialog, "Cancel");
            EXPECT_EQ(dialog.result(), kDownloadDlgCancel);
        });
    m_frame->Actions().Action(kCmdProperties)->trigger();
    EXPECT_EQ(task.m_options.m_phrase, "<video src=x>");
}

// A double click edits an unfinished row in the address dialog; an edited address that is now
// a video ID is downloaded as one.
TEST_F(DownloadDlgTest, ADoubleClickEditsAnUnfinishedRowAndPlaysACompletedOne)
{
    // Added with an address, the task opens in the plain "Download" dialog.
    CMediaDownloadTask& task = AddTask("https://a.example/@u/video/1");
    WhenDialogShows(
        [](CDownloadDlg& dialog)
        {
            EXPECT_EQ(dialog.windowTitle(), "Download");
            EXPECT_EQ(dialog.Input(), "https://a.example/@u/video/1");
            QLineEdit* address = AddressBox(dialog)->lineEdit();
            address->selectAll();
            // Replacing the address with nineteen digits makes the task's phrase a video ID after
            // OK, which the checks after the double click read.
            QTest::keyClicks(address, "7234567890123456789");
            QTest::keyClick(&dialog, Qt::Key_Return); // "OK" is the default button
        });
    QTableView& list = m_view->List();
    // Above the cell's buttons.
    const QPoint at =
        list.visualRect(m_view->Model().index(0, kListColumnFileName)).topLeft() + QPoint(20, 12);
    const auto doubleClick = [&]
    {
        // A person's double click: a click, then the second press that the system reports
        // as the double click.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick();
    EXPECT_EQ(task.m_options.m_phrase, "7234567890123456789");
    EXPECT_EQ(task.m_options.m_phraseType, kPhraseVideoId);

    // Finished and completed, the same row must now play instead of opening a dialog.
    task.SetMainState(kMainStateFinished);
    task.SetResult(kResultCompleted);
    bool dialogShown = false;
    // Should a modal dialog open anyway, this timer runs inside its loop, notes it and closes it,
    // so the test reports a failure instead of hanging.
    QTimer::singleShot(0,
                       [&dialogShown]
                       {
                           if (QWidget* dialog = QApplication::activeModalWidget())
                           {
                               dialogShown = true;
                               dialog->close();
                           }
                       });
    doubleClick();
    // Runs the queued timer when no dialog opened, so the flag is settled before the check.
    QApplication::processEvents();
    EXPECT_FALSE(dialogShown) << "a completed row plays instead";
}

// OK stores nothing into a task whose download thread runs (the thread reads its options) or
// that left the list while its dialog was open.
TEST_F(DownloadDlgTest, ARunningOrRemovedTaskIsNotChangedByItsDialog)
{
    // Of the 100000 body bytes only the first 10 are ever sent, so the task's thread stays
    // running; the server's destructor stops it when the test ends.
    test::CTestHttpServer server;
    // The page's first bytes come, the rest never: the search waits on it.
    server.Serve("/watch/1", {.body = std::string(100000, ' '), .stallAfter = 10});
    const QString address = QString::fromStdString(server.Url("/watch/1"));
    // True as the second argument, then a wait of up to five seconds, qWaitFor's default, until
    // the task's thread runs.
    ASSERT_EQ(m_view->AddText(address, true), 1);
    CMediaDownloadTask& running = Manager().Task(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.IsThreadRunning(); }));
    // A flag value that must be unchanged after OK.
    running.m_options.m_flags = 0x4;
    QString told;
    WhenDialogShows(
        [&told](CDownloadDlg& dialog)
        {
            dialog.SetInput("7234567890123456789");
            // OK on a running task opens a message box; this queued timer runs in that box's modal
            // loop, keeps its text and accepts it so OK's handling can finish.
            QTimer::singleShot(
                0,
                [&told]
                {
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    {
                        told = box->text();
                        box->accept();
                    }
                });
            Click(dialog, "OK");
        });
    m_frame->Actions().Action(kCmdProperties)->trigger();
    // The message's opening sentence is checked, then that neither the address nor the flags set
    // before the dialog changed.
    EXPECT_TRUE(told.startsWith("This download is running.")) << told.toStdString();
    EXPECT_EQ(running.m_options.m_phrase, address.toStdString());
    EXPECT_EQ(running.m_options.m_flags, 0x4u);

    // The second task, at index 1, is selected so Properties opens its dialog.
    AddTask("https://a.example/goes");
    m_view->SelectOnly(1);
    WhenDialogShows(
        [this](CDownloadDlg& dialog)
        {
            // The task is removed while its dialog is open, then OK is pressed; one task must
            // remain, so OK added nothing in its place.
            Manager().RemoveTask(Manager().Task(1)); // as "AutoRemoveCompleted" does
            dialog.SetInput("https://a.example/changed");
            Click(dialog, "OK");
        });
    m_frame->Actions().Action(kCmdProperties)->trigger();
    EXPECT_EQ(Manager().Count(), 1u);
}

// With no folder of its own the task's dialog starts at the first recent folder, or at the
// Videos folder when there is none.
TEST_F(DownloadDlgTest, ATaskWithoutAFolderOpensAtTheFirstRecentFolderOrVideos)
{
    const QString videos = QString::fromStdString(CAppFolders::UserVideosFolder());
    // AddRecentFolder puts the newest entry first, so after adding recent-1 then recent-2 the
    // first entry is recent-2; an empty list falls back to the Videos folder.
    const std::pair<std::vector<std::string>, QString> cases[] = {
        {{"/srv/recent-1", "/srv/recent-2"}, "/srv/recent-2"}, // newest first
        {{}, videos},
    };
    CMediaDownloadTask& task = AddTask("https://a.example/1");
    m_view->SelectOnly(0);
    // Each round resets the recent folders, empties the task's folder and reads the folder the
    // dialog shows; the driver leaves the dialog open, so WhenDialogShows rejects it.
    for (const auto& [recent, expected] : cases)
    {
        UpdateAppSettings(
            [&recent](CAppSettings& settings)
            {
                settings.m_recentFolders.Clear();
                for (const std::string& folder : recent)
                {
                    settings.AddRecentFolder(folder);
                }
            });
        task.m_options.m_folder.clear();
        QString shown;
        WhenDialogShows([&shown](CDownloadDlg& dialog) { shown = dialog.Folder(); });
        m_frame->Actions().Action(kCmdProperties)->trigger();
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(DownloadDlgTest, DroppedShortcutFillsTheAddressAndADroppedFolderTheFolder)
{
    test::CTempFolder dropped;
    // Four candidates in drop order: a text file, a shortcut without a URL line, one with CRLF
    // line ends and an upper-case extension, and a later shortcut; the input must come from
    // clip.URL, the first one with an address.
    test::WriteTextFile(dropped.Path() / "notes.txt", "https://a.example/not-this");
    test::WriteTextFile(dropped.Path() / "empty.url", "[InternetShortcut]\nIconIndex=0\n");
    test::WriteTextFile(dropped.Path() / "clip.URL",
                        "[InternetShortcut]\r\nURL=https://a.example/@u/video/2\r\n");
    test::WriteTextFile(dropped.Path() / "later.url", "[InternetShortcut]\nURL=https://no/\n");
    const auto path = [&](const char* name)
    { return QString::fromStdString((dropped / name).string()); };
    const QString folder = QString::fromStdString(dropped.Path().string());

    WhenDialogShows(
        [&](CDownloadDlg& dialog)
        {
            // The folder comes first in the drop on the address box, which must neither fill the
            // address from it nor take it as the download folder.
            DropFiles(AddressBox(dialog)->lineEdit(), {folder, path("notes.txt"), path("empty.url"),
                                                       path("clip.URL"), path("later.url")});
            EXPECT_EQ(dialog.Input(), "https://a.example/@u/video/2");
            EXPECT_NE(dialog.Folder(), folder) << "a folder on the input is not the folder";
            // Only a drop on the folder box sets the folder.
            DropFiles(FolderBox(dialog)->lineEdit(), {folder});
            EXPECT_EQ(dialog.Folder(), folder);
            Click(dialog, "Cancel");
        });
    // Ctrl+N opens the dialog the driver cancels; the count shows the dropped address was not
    // added.
    PressCtrlN();
    EXPECT_EQ(Manager().Count(), 0u) << "cancelled";
}

// The dialog's stay-on-top choice lives in bit 1 of "AlwaysOnTop"; the main window's bit 0
// stays as it was.
TEST_F(DownloadDlgTest, AlwaysOnTopIsRememberedInItsOwnBit)
{
    // Bit 0 is set for the main window before the dialog's bit is toggled.
    UpdateAppSettings([](CAppSettings& settings) { settings.m_alwaysOnTop = 1; });
    // Each round opens the dialog with Ctrl+N, flips the check box and cancels.
    const auto toggleOnce = [&](bool expectedBefore)
    {
        WhenDialogShows(
            [expectedBefore](CDownloadDlg& dialog)
            {
                auto* onTop = dialog.findChild<QCheckBox*>();
                ASSERT_NE(onTop, nullptr);
                EXPECT_EQ(onTop->text(), "Always On Top");
                EXPECT_EQ(onTop->isChecked(), expectedBefore);
                // The stay-on-top hint is read from the native window, so the stored choice must
                // already be applied when the dialog shows.
                EXPECT_EQ(dialog.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint),
                          expectedBefore)
                    << "applied on opening";
                // Aimed at x 6, on the mark, since the middle of a wide box may not take clicks.
                QTest::mouseClick(onTop, Qt::LeftButton, {}, QPoint(6, onTop->height() / 2));
                EXPECT_EQ(dialog.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint),
                          !expectedBefore)
                    << "applied at once";
                EXPECT_TRUE(dialog.isVisible()) << "still open";
                // Cancel closes the dialog, yet the choice is kept, as the checks on the setting
                // show.
                Click(dialog, "Cancel");
            });
        PressCtrlN();
    };
    toggleOnce(false);
    // 1 with bit 1 added gives 3; the second round clears bit 1 again and leaves 1.
    EXPECT_EQ(AppSettings()->m_alwaysOnTop, 3);
    toggleOnce(true);
    EXPECT_EQ(AppSettings()->m_alwaysOnTop, 1);
}

// Ctrl+N, an ID and "Download Later": one new task, not started, whose address and folder join
// the recent lists (the address only while "SaveRecentURLs" is on).
TEST_F(DownloadDlgTest, DownloadLaterAddsOneUnstartedTaskAndRemembersTheAddress)
{
    // Runs once with saving of recent addresses on and once off, each time with a fresh recent
    // list of one older address.
    for (const bool saveRecentUrls : {true, false})
    {
        UpdateAppSettings(
            [saveRecentUrls](CAppSettings& settings)
            {
                settings.m_recentUrls.Clear();
                settings.m_recentUrls.Add("https://a.example/older");
                settings.m_saveRecentUrls = saveRecentUrls;
            });
        const size_t before = Manager().Count();
        // A different ID per round keeps the two rounds' tasks and recent entries apart.
        const QString id = saveRecentUrls ? "7234567890123456781" : "7234567890123456782";
        WhenDialogShows(
            [&](CDownloadDlg& dialog)
            {
                EXPECT_EQ(dialog.windowTitle(), "Download");
                // Opened by Ctrl+N for a new download, the dialog makes Download Now its default
                // and hides OK.
                EXPECT_TRUE(ButtonOf(dialog, "Download Now")->isDefault());
                EXPECT_FALSE(ButtonOf(dialog, "OK")->isVisible());
                QComboBox* address = AddressBox(dialog);
                // The address box lists only the seeded older address.
                ASSERT_EQ(address->count(), 1);
                EXPECT_EQ(address->itemText(0), "https://a.example/older");
                // Nothing typed: the dialog says so and stays open.
                QTimer::singleShot(0,
                                   []
                                   {
                                       if (auto* box = qobject_cast<QMessageBox*>(
                                               QApplication::activeModalWidget()))
                                       {
                                           box->accept();
                                       }
                                   });
                // With the box empty, Download Later opens a message box; the queued timer accepts
                // it from inside that box's loop, and the dialog must still be open afterwards.
                Click(dialog, "Download Later");
                ASSERT_TRUE(dialog.isVisible());
                QTest::keyClicks(address->lineEdit(), id);
                // After the ID is typed, the same button adds the task and closes the dialog.
                Click(dialog, "Download Later");
            });
        PressCtrlN();
        ASSERT_EQ(Manager().Count(), before + 1);
        const CMediaDownloadTask& task = Manager().Task(before);
        EXPECT_EQ(task.m_options.m_phrase, id.toStdString());
        // The folder is the fixture's default folder, since the dialog was left at it.
        EXPECT_EQ(task.m_options.m_folder, m_downloads.Path().string());
        EXPECT_EQ(task.m_mainState, kMainStateNew) << "not started";
        const CRecentList& recent = AppSettings()->m_recentUrls;
        // Entry 0 is the new ID only when saving is on; otherwise the older address stays first.
        EXPECT_EQ(recent.Entry(0), saveRecentUrls ? id.toStdString() : "https://a.example/older");
        // The folder joins the recent folders in both rounds.
        EXPECT_EQ(AppSettings()->m_recentFolders.Entry(0), m_downloads.Path().string());
    }
}

// "Download Now" adds and starts; the Add pop-up's other two dialogs take several addresses
// (one per line) or one page source.
TEST_F(DownloadDlgTest, TheAddCommandsAddWhatTheirDialogsHold)
{
    // One row per Add command: the command, the title its dialog must show, the text to paste, and
    // the phrase kinds of the tasks expected, in order.
    struct CCase
    {
        int m_command;
        QString m_title;
        QString m_text;
        std::vector<int32_t> m_kinds;
    };
    // The multiple-address text holds a blank line and an ID with spaces around it, and must give
    // two tasks, an address then a video ID.
    const CCase cases[] = {
        {kCmdAddUrl, "Download", "7234567890123456783", {kPhraseVideoId}},
        {kCmdAddMultipleUrls,
         "Download",
         "https://a.example/@u/video/4\n\n  7234567890123456785 \n",
         {kPhraseAddress, kPhraseVideoId}},
        {kCmdAddPageSource,
         "Download from Page Source",
         "<html>\n<video src=\"https://a.example/v.mp4\">\n</html>",
         {kPhrasePageSource}},
    };
    for (const CCase& item : cases)
    {
        const size_t before = Manager().Count();
        WhenDialogShows(
            [&](CDownloadDlg& dialog)
            {
                EXPECT_EQ(dialog.windowTitle(), item.m_title);
                EXPECT_FALSE(dialog.windowIcon().isNull());
                // The paste button reads the clipboard through the recording desktop, so the text
                // is set there.
                m_desktop.m_clipboard = item.m_text;
                // The single-address dialog labels its paste button differently from the other
                // two.
                Click(dialog, item.m_command == kCmdAddUrl ? "Paste URL" : "Paste");
                Click(dialog, "Download Now");
            });
        // Each by a click where a person finds it: the toolbar's Add button, the item in its
        // arrow's menu, the item in the main menu.
        QToolButton* add = ToolbarButton(kCmdAddUrl);
        ASSERT_NE(add, nullptr);
        if (item.m_command == kCmdAddUrl)
        {
            // A click near the left edge hits the button's own part, which runs Add URL.
            QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(8, add->height() / 2));
        }
        else if (item.m_command == kCmdAddMultipleUrls)
        {
            ClickInNextMenu(item.m_command);
            // A click 4 pixels from the right edge hits the arrow, which opens the menu the armed
            // poll picks from.
            QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(add->width() - 4, add->height() / 2));
        }
        else
        {
            ClickInNextMenu(item.m_command);
            QToolButton* main = ToolbarButton(kCmdMainMenu);
            ASSERT_NE(main, nullptr);
            // The main menu button opens the menu that holds the page-source item.
            QTest::mouseClick(main, Qt::LeftButton);
        }
        // Waits up to 5000 ms for exactly as many new tasks as the case expects.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Manager().Count() == before + item.m_kinds.size(); }, 5000))
            << item.m_command;
        for (size_t index = 0; index < item.m_kinds.size(); ++index)
        {
            const CMediaDownloadTask& task = Manager().Task(before + index);
            EXPECT_EQ(task.m_options.m_phraseType, item.m_kinds[index]);
            // The task's own thread leaves the new state as it begins.
            EXPECT_TRUE(QTest::qWaitFor([&] { return task.m_mainState != kMainStateNew; }, 5000))
                << "started";
        }
    }
    // Cleared by the fixture, the recent addresses gain one from the single ID and two from the
    // multiple-address dialog: three in all, with no page source added.
    EXPECT_EQ(AppSettings()->m_recentUrls.Count(), 3u) << "no page source among the addresses";
}

// The row menu leaves out only the starting commands that do not apply, greys the rest, and
// makes Play the default of a completed row and Properties of any other.
// Why a download failed can be read and copied: the pointer over the status shows the whole
// reason, the row's menu copies it, and the status column takes the window's spare width.
TEST_F(DownloadDlgTest, AFailuresWholeReasonIsShownAndCopied)
{
    // The first row is a plain task whose menu later shows Copy Error Text greyed.
    AddTask("https://a.example/fine");
    CMediaDownloadTask& failed = AddTask("https://a.example/failed");
    // The error and its cause are set and the task is finished as failed, with no download taking
    // place.
    failed.SetError(kErrorDownload, true);
    const std::string reason =
        "\"/home/me/Videos/a folder with a long name/and another one\": No such file or directory";
    failed.SetFailureCause(reason);
    failed.SetMainState(kMainStateFinished);
    failed.SetResult(kResultFailed);
    // The full text is the fixed message followed by the cause, as both the tool tip and the
    // copied text must read.
    const std::string whole = "Cannot download this video/audio: " + reason;

    QTableView& list = m_view->List();
    const QPoint at = list.visualRect(m_view->Model().index(1, kListColumnStatus)).center();
    // A tool-tip event over the failed row's status cell, as hovering sends one.
    QHelpEvent hover(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &hover);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
    // The tool tip wraps the full text in "Failed (" and ")".
    EXPECT_EQ(QToolTip::text().toStdString(), "Failed (" + whole + ")");

    ReadRowMenu(1,
                [](QMenu& menu)
                {
                    for (QAction* action : menu.actions())
                    {
                        if (action->text() == "Copy Error Text")
                        {
                            // An ASSERT here returns only from the reader; ReadRowMenu closes the
                            // menu regardless.
                            ASSERT_TRUE(action->isEnabled());
                            action->trigger();
                        }
                    }
                });
    // Triggering the item put the full text, without the "Failed (" wrapper, on the recorded
    // clipboard.
    EXPECT_EQ(m_desktop.m_clipboard.toStdString(), whole);
    ReadRowMenu(0,
                [](QMenu& menu)
                {
                    for (QAction* action : menu.actions())
                    {
                        if (action->text() == "Copy Error Text")
                        {
                            EXPECT_FALSE(action->isEnabled()) << "a row that did not fail";
                        }
                    }
                });

    // A wider window, then a short wait so the layout and header settle before the status column's
    // right edge is compared with the viewport width.
    m_frame->resize(1600, 700);
    QTest::qWait(50);
    const QHeaderView& header = *list.horizontalHeader();
    EXPECT_EQ(header.sectionViewportPosition(kListColumnStatus) +
                  header.sectionSize(kListColumnStatus),
              list.viewport()->width())
        << "the status reaches the window's right edge";
}

TEST_F(DownloadDlgTest, TheRowMenuShowsItsDefaultAndLeavesOutOnlyTheStartingCommands)
{
    // Three rows: completed, failed and new.
    CMediaDownloadTask& done = AddTask("https://a.example/done");
    done.SetMainState(kMainStateFinished);
    done.SetResult(kResultCompleted);
    CMediaDownloadTask& failed = AddTask("https://a.example/failed");
    failed.SetMainState(kMainStateFinished);
    failed.SetResult(kResultFailed);
    AddTask("https://a.example/new");

    struct CCase
    {
        int m_row;
        int m_default;
        QList<int> m_absent;
        QList<int> m_greyed;
        QList<int> m_enabled;
    };
    // Each case gives the row, its default command, and the commands left out, greyed and enabled;
    // a completed row lacks Start, a new one lacks Restart, and a failed one lacks none.
    const CCase cases[] = {
        {0, kCmdPlay, {kCmdStart}, {kCmdPause, kCmdStop}, {kCmdRestart, kCmdRename}},
        {1, kCmdProperties, {}, {kCmdPlay, kCmdRename, kCmdPause}, {kCmdStart, kCmdRestart}},
        {2, kCmdProperties, {kCmdRestart}, {kCmdPlay, kCmdOpenFolder}, {kCmdStart, kCmdRemove}},
    };
    for (const CCase& item : cases)
    {
        ReadRowMenu(item.m_row,
                    [&item](QMenu& menu)
                    {
                        // Items are keyed by the command number in their data.
                        QHash<int, QAction*> items;
                        for (QAction* action : menu.actions())
                        {
                            items.insert(action->data().toInt(), action);
                        }
                        ASSERT_NE(menu.defaultAction(), nullptr);
                        EXPECT_EQ(menu.defaultAction()->data().toInt(), item.m_default);
                        // Properties is enabled on every row.
                        EXPECT_TRUE(items.value(kCmdProperties)->isEnabled());
                        for (const int id : item.m_absent)
                        {
                            EXPECT_FALSE(items.contains(id)) << item.m_row << " " << id;
                        }
                        for (const int id : item.m_greyed)
                        {
                            // An ASSERT here ends the reader for this row only; the menu still
                            // closes.
                            ASSERT_TRUE(items.contains(id)) << item.m_row << " " << id;
                            EXPECT_FALSE(items.value(id)->isEnabled()) << item.m_row << " " << id;
                        }
                        for (const int id : item.m_enabled)
                        {
                            ASSERT_TRUE(items.contains(id)) << item.m_row << " " << id;
                            EXPECT_TRUE(items.value(id)->isEnabled()) << item.m_row << " " << id;
                        }
                    });
    }
}

} // namespace
} // namespace clipvane
