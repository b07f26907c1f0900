// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's parts, on Qt's offscreen platform.
#include "app/ProductInfo.h"
#include "app/SettingsStore.h"
#include "base/TextUtils.h"
#include "engine/DownloadRequests.h"
#include "model/DownloadListFile.h"
#include "ui/Commands.h"
#include "ui/Desktop.h"
#include "ui/DesktopFiles.h"
#include "ui/DownloadApp.h"
#include "ui/DownloadListModel.h"
#include "ui/DownloadRowDelegate.h"
#include "ui/DownloadView.h"
#include "ui/DropBox.h"
#include "ui/FolderRow.h"
#include "ui/MainFrame.h"
#include "ui/OptionsBar.h"
#include "ui/SingleInstance.h"

#include "engine/EngineMedia.h"
#include "engine/TaskFiles.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"
#include "ui/ChildWidgets.h"
#include "ui/RecordingDesktop.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace clipvane
{
namespace
{

using test::CRecordingDesktop;

// Fixture that builds one main window over a download view and a recording desktop, so each test
// can drive commands, menus, cell buttons and modal messages and then read what the desktop was
// asked to do. The application settings are global: the constructor installs its own and the
// destructor puts the defaults back, so one test's changes never reach the next.
class UiTest : public ::testing::Test
{
protected:
    // Settings are installed before the view and the frame are built, so both already find the
    // temporary downloads folder as the default and neither a tray icon nor a drop box is asked
    // for.
    UiTest()
    {
        CAppSettings settings;
        settings.m_defaultFolder = m_downloads.Path().string();
        settings.m_trayIcon = false;
        settings.m_dropBox = false;
        SetAppSettings(settings);
        // The finder is started before the view that is given it, and is shut down in the
        // destructor only after the frame is gone.
        m_finder.Startup();
        // The view comes from new and is handed to the frame; the fixture keeps only the raw
        // pointer and never deletes it. Its app folder is the temporary one where later tests put
        // a player and a terms file, and its list file lies in the temporary home.
        m_view = new CDownloadView(m_finder, CAppFolders(m_appFolder.Path().string()), ListFile(),
                                   m_desktop);
        m_frame = std::make_unique<CMainFrame>(m_view, m_desktop);
    }

    // Teardown runs in reverse of setup: the frame goes while the finder is still running, then
    // the finder stops, then the default settings come back for the next test.
    ~UiTest() override
    {
        m_frame.reset();
        m_finder.Shutdown();
        SetAppSettings(CAppSettings());
    }

    // Path of the view's download-list file inside the temporary home; the unreadable-list test
    // writes junk there and then checks that this path is gone.
    QString ListFile() const
    {
        return QString::fromStdString((m_home.Home() / "test.download").string());
    }

    // The view's download manager, which holds the tasks in list order; Count and Task(index) are
    // what Phrases and most checks read.
    CMediaDownloadManager& Manager() { return m_view->Manager(); }

    // Does `act` and answers the text of the message the window then shows, empty when it
    // shows none. The message is modal: it is read and closed from a timer while it runs.
    static QString ReadMessageAfter(const std::function<void()>& act)
    {
        // Stays empty until the timer below has copied a box's text, so the wait after act()
        // fails, after qWaitFor's default five seconds, when no message ever appears.
        QString told;
        // A stack timer rather than a single shot: act() may sit inside a modal loop for as long
        // as the box is up, and the timer keeps firing inside that loop every 20 ms, which is the
        // only way to reach the box before act() returns.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout,
                         [&]
                         {
                             if (auto* box =
                                     qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                             {
                                 told = box->text();
                                 // Closing the box ends its modal loop, which lets act() return;
                                 // without it the call would never come back.
                                 box->close();
                             }
                         });
        watcher.start(20);
        act();
        // The watcher is still running during this wait, so a message that shows only after act()
        // has returned is caught as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); })) << "a message was shown";
        return told;
    }

    // Opens the view's list file and answers the message that Open then shows; used by the tests
    // of an unreadable list and an unusable cookies file.
    QString OpenAndReadMessage()
    {
        return ReadMessageAfter([this] { m_view->Open(); });
    }

    // Each task's phrase in manager order, empty for an empty list; tests compare it after adding,
    // sorting, moving and removing rows to see both the content and the order.
    std::vector<std::string> Phrases()
    {
        std::vector<std::string> phrases;
        for (size_t index = 0; index < Manager().Count(); ++index)
        {
            phrases.push_back(Manager().Task(index).m_options.m_phrase);
        }
        return phrases;
    }

    // Adds the phrase as one new task without starting it (the false argument), takes it as the
    // last task and forces it into the finished state with the given result, bypassing any real
    // download.
    CMediaDownloadTask& AddFinished(const std::string& phrase, int32_t result, int64_t size = 0)
    {
        m_view->AddText(QString::fromStdString(phrase), false);
        CMediaDownloadTask& task = Manager().Task(Manager().Count() - 1);
        task.SetMainState(kMainStateFinished);
        task.SetResult(result);
        task.m_source.m_size = size; // the expected size sorts unfinished tasks
        return task;
    }

    // Shows the window and makes it the active one, as it is for a person at the keyboard.
    void ShowActive()
    {
        // A fixed 1000×600 size gives every test the same column and row layout, so cell
        // rectangles worked out later match what the list actually draws.
        m_frame->resize(1000, 600);
        m_frame->show();
        // Key clicks in these tests go to QApplication::focusWidget(), which needs an active
        // window; the assertion stops the helper as soon as activation does not happen.
        QApplication::setActiveWindow(m_frame.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    }

    // Triggers a command's item in one of the window's pop-up menus, as a click on it does.
    void ChooseInMenu(const QString& menu, int id)
    {
        // Items are matched by the command id kept in each action's data, not by caption; the
        // menus used here are "main", "more", "tray", "dropbox" and "paste".
        for (QAction* action : m_frame->PopupMenu(menu)->actions())
        {
            if (action->data().toInt() == id)
            {
                // A disabled action does nothing when triggered, so asserting first makes a
                // failure point at the command's enabled rule instead of at a missing effect
                // later.
                ASSERT_TRUE(action->isEnabled()) << id;
                action->trigger();
                return;
            }
        }
        // Reached only when no item carries the id, for example an item the build leaves out of
        // the menu.
        FAIL() << "no item " << id << " in the menu " << menu.toStdString();
    }

    // The buttons the row's cell shows, where the list draws them.
    QList<CCellButton> CellButtons(int row, int column)
    {
        // The cell's rectangle from visualRect is narrowed to the inner area, which depends on
        // whether the cover column shows and on the stored cover height; ButtonsOf then lays the
        // buttons out inside it in viewport coordinates.
        QTableView& list = m_view->List();
        const QRect cell = list.visualRect(m_view->Model().index(row, column));
        const QRect inner = CDownloadRowDelegate::InnerRect(
            cell, m_view->IsColumnShown(kListColumnCover), AppSettings()->m_coverHeight);
        // TaskAt(row) is dereferenced unchecked, so the row must exist in the model.
        return CDownloadRowDelegate::ButtonsOf(*m_view->Model().TaskAt(row), column, inner,
                                               list.fontMetrics());
    }

    bool HasCellButton(int row, int column, int command)
    {
        const QList<CCellButton> buttons = CellButtons(row, column);
        // False also for a cell that has no buttons at all, such as the address cell of a
        // completed task.
        return std::any_of(buttons.begin(), buttons.end(),
                           [command](const CCellButton& button)
                           { return button.m_command == command; });
    }

    // Clicks the row's cell button that runs `command`.
    void ClickCellButton(int row, int column, int command)
    {
        for (const CCellButton& button : CellButtons(row, column))
        {
            if (button.m_command == command)
            {
                // The pointer is moved onto the button before the click, as a person's would be,
                // so hover tracking in the viewport sees it before the press and release.
                QWidget* viewport = m_view->List().viewport();
                QTest::mouseMove(viewport, button.m_rect.center());
                QTest::mouseClick(viewport, Qt::LeftButton, {}, button.m_rect.center());
                return;
            }
        }
        // Reached when the cell, in its task's present state, shows no button for that command.
        FAIL() << "no button for " << command << " in row " << row << " column " << column;
    }

    // Members are destroyed in reverse order of these lines, so the frame goes before the finder
    // and desktop it was given, and the temporary home and folders outlive everything built on
    // them.
    test::CTempHome m_home;
    test::CTempFolder m_downloads;
    test::CTempFolder m_appFolder; // "AppFolder": where the player would be
    // Stands in for the desktop: tests put text into m_clipboard and read m_opened and m_powerOffs
    // instead of touching the real clipboard, launching files or powering off.
    CRecordingDesktop m_desktop;
    CMediaSourceFinder m_finder;
    // Not owned by the fixture; only m_frame is released in the destructor.
    CDownloadView* m_view = nullptr;
    std::unique_ptr<CMainFrame> m_frame;
};

// Counts text worked through: zero tasks give an empty string, "download" is singular only for 1,
// and each part is named only when its count is above zero, so 2, 0, 0 gives just "2 downloads".
TEST_F(UiTest, CountsAndSpeedTexts)
{
    EXPECT_EQ(CMainFrame::CountsText(0, 0, 0), "");
    EXPECT_EQ(CMainFrame::CountsText(1, 1, 0), "1 download: 1 completed");
    EXPECT_EQ(CMainFrame::CountsText(3, 0, 2), "3 downloads: 2 processing");
    EXPECT_EQ(CMainFrame::CountsText(4, 1, 2), "4 downloads: 1 completed, 2 processing");
    EXPECT_EQ(CMainFrame::CountsText(2, 0, 0), "2 downloads");
    // Speeds are bytes per second shown in whole KB rounded up: 1 and 1024 both give 1, 1025 gives
    // 2, 128000 / 1024 gives exactly 125, and 0 gives an empty text rather than "0".
    const std::pair<qint64, const char*> speeds[] = {
        {0, ""}, {1, "1"}, {1024, "1"}, {1025, "2"}, {128000, "125"}};
    for (const auto& [speed, text] : speeds)
    {
        EXPECT_EQ(DropBoxSpeedText(speed), text) << speed;
    }
    CDropBox box;
    box.SetSpeed(128000);
    EXPECT_TRUE(box.IsBusy());
    box.SetSpeed(0);
    EXPECT_FALSE(box.IsBusy()) << "the idle picture at 0";
    // With a 1280×800 screen, the no-position marker (-1, -1) and a point too near the right edge
    // both land on the same default spot, while a point well inside is kept unchanged.
    EXPECT_EQ(CDropBox::Placement({-1, -1}, {1280, 800}), QPoint(1184, 400));
    EXPECT_EQ(CDropBox::Placement({1250, 10}, {1280, 800}), QPoint(1184, 400)) << "off screen";
    EXPECT_EQ(CDropBox::Placement({100, 200}, {1280, 800}), QPoint(100, 200));
}

// Added text is split into one task per non-blank line, except text that looks like a page's
// source, which stays whole as one task; the options bar's folder is stored in each task.
TEST_F(UiTest, AddedTextMakesOneDownloadPerLineOrOnePageSource)
{
    const QString chosen = QString::fromStdString((m_downloads.Path() / "chosen").string());
    std::filesystem::create_directories(chosen.toStdString());
    m_view->OptionsBar().SetFolder(chosen);
    // Three tasks from five lines: the blank line is dropped, surrounding spaces and the CR are
    // trimmed, and the line of digits alone is typed as a video ID.
    EXPECT_EQ(m_view->AddText("https://a.example/1\n\n  https://a.example/2 \r\n7234\n", false), 3);
    // HTML text keeps its newlines and becomes one page-source task rather than three line tasks.
    EXPECT_EQ(m_view->AddText("<html>\n<video src=x>\n</html>", false), 1);
    // Whitespace-only text adds nothing and answers 0.
    EXPECT_EQ(m_view->AddText("  \n \n", false), 0);
    EXPECT_EQ(Phrases(), (std::vector<std::string>{"https://a.example/1", "https://a.example/2",
                                                   "7234", "<html>\n<video src=x>\n</html>"}));
    EXPECT_EQ(Manager().Task(0).m_options.m_folder, chosen.toStdString());
    EXPECT_EQ(Manager().Task(2).m_options.m_phraseType, kPhraseVideoId);
    EXPECT_EQ(Manager().Task(3).m_options.m_phraseType, kPhrasePageSource);
    // AddText with false adds the task but starts no worker thread.
    EXPECT_FALSE(Manager().Task(0).IsThreadRunning()) << "added without starting";

    m_desktop.m_clipboard.clear();
    // The empty-clipboard message is a modal box; accept it as soon as it shows.
    QTimer::singleShot(0,
                       []
                       {
                           if (QWidget* box = QApplication::activeModalWidget())
                           {
                               box->close();
                           }
                       });
    m_frame->Actions().Action(kCmdPaste)->trigger();
    // Still four tasks: pasting an empty clipboard adds nothing.
    EXPECT_EQ(Manager().Count(), 4u);
    m_desktop.m_clipboard = "https://a.example/3";
    m_frame->Actions().Action(kCmdPaste)->trigger();
    EXPECT_EQ(Phrases().back(), "https://a.example/3");
}

TEST_F(UiTest, DroppedTextShortcutFilesAndFolders)
{
    test::CTempFolder folder;
    // The first shortcut uses CRLF lines; the second has an upper-case extension, lies in a
    // subfolder and has a URL= line in another section before its real one; the text file holds an
    // address but is no shortcut.
    test::WriteTextFile(folder.Path() / "a.url",
                        "[InternetShortcut]\r\nURL=https://a.example/a\r\n");
    test::WriteTextFile(folder.Path() / "sub/b.URL",
                        "[Other]\nURL=no\n[InternetShortcut]\nURL=https://a.example/b\n");
    test::WriteTextFile(folder.Path() / "notes.txt", "https://a.example/not");
    // DragDropStart off, so dropped entries are added without starting, which the loop at the end
    // checks.
    CAppSettings settings = *AppSettings();
    settings.m_dragDropStart = false;
    SetAppSettings(settings);

    QMimeData text;
    text.setText("https://a.example/x\n\nhttps://a.example/y");
    m_frame->AcceptDrop(text, {});
    EXPECT_EQ(Manager().Count(), 2u) << "three lines, one blank";

    QMimeData files;
    // A dropped folder adds only the shortcuts directly in it: a.url, count 2 to 3. With Ctrl the
    // walk goes into subfolders and adds a.url again and sub/b.URL, count 3 to 5, so a repeated
    // address is not skipped.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.Path().string()))});
    m_frame->AcceptDrop(files, {});
    EXPECT_EQ(Phrases().back(), "https://a.example/a") << "the folder's own shortcut";
    EXPECT_EQ(Manager().Count(), 3u);
    m_frame->AcceptDrop(files, Qt::ControlModifier);
    EXPECT_EQ(Manager().Count(), 5u) << "with Ctrl, its subfolders too";
    EXPECT_EQ(Phrases().back(), "https://a.example/b");
    for (size_t index = 0; index < Manager().Count(); ++index)
    {
        EXPECT_FALSE(Manager().Task(index).IsThreadRunning()) << "DragDropStart off";
    }
    // A plain text file gives no URL, even though it holds an address.
    EXPECT_EQ(CollectShortcutUrls({(folder.Path() / "notes.txt").string()}, false).size(), 0u);
}

TEST_F(UiTest, CommandRulesFollowTheFocusedTask)
{
    m_frame->UpdateCommands();
    // Refreshes command states before reading one, so each answer matches the current list and
    // focused row.
    const auto enabled = [&](int id)
    {
        QAction* action = m_frame->Actions().Action(id);
        m_frame->UpdateCommands();
        return action->isEnabled();
    };
    // An empty list has nothing to start or remove, while the commands that need no task stay
    // available.
    EXPECT_FALSE(enabled(kCmdStartAll)) << "an empty list";
    EXPECT_FALSE(enabled(kCmdRemoveAll));
    EXPECT_TRUE(enabled(kCmdPasteAndStart));
    EXPECT_TRUE(enabled(kCmdSettings));
    EXPECT_TRUE(enabled(kCmdAbout));
    EXPECT_TRUE(enabled(kCmdCheckForUpdates));

    m_view->AddText("https://a.example/new", false);
    AddFinished("https://a.example/done", kResultCompleted);
    AddFinished("https://a.example/failed", kResultFailed);
    m_view->SelectOnly(0);
    m_frame->UpdateCommands();
    EXPECT_TRUE(enabled(kCmdStart));
    EXPECT_FALSE(enabled(kCmdRestart)) << "a new task has nothing to restart";
    EXPECT_FALSE(enabled(kCmdPause));
    EXPECT_FALSE(enabled(kCmdPlay));
    EXPECT_TRUE(enabled(kCmdOpenWebPage));
    EXPECT_TRUE(enabled(kCmdStartAll));
    // PlayAll depends on any completed task being in the list, not on the focused row, which here
    // is the new one.
    EXPECT_TRUE(enabled(kCmdPlayAll)) << "one task is completed";

    m_view->SelectOnly(1);
    m_frame->UpdateCommands();
    EXPECT_FALSE(enabled(kCmdStart)) << "completed";
    EXPECT_TRUE(enabled(kCmdPlay));
    EXPECT_TRUE(enabled(kCmdRestart));
    EXPECT_TRUE(enabled(kCmdCopyFileName));

    // Copy URL acts on the focused row, so the completed task's phrase lands on the recording
    // clipboard.
    m_frame->Actions().Action(kCmdCopyUrl)->trigger();
    EXPECT_EQ(m_desktop.m_clipboard, "https://a.example/done");
    m_frame->Actions().Action(kCmdSelectAll)->trigger();
    EXPECT_EQ(m_view->List().selectionModel()->selectedRows().size(), 3);
    // With all three rows selected, only the failed task goes; the new and completed ones stay in
    // order.
    m_frame->Actions().Action(kCmdRemoveFailed)->trigger();
    EXPECT_EQ(Phrases(),
              (std::vector<std::string>{"https://a.example/new", "https://a.example/done"}));
    m_view->SelectOnly(0);
    // The Delete key on the list removes the selected row, like the remove command.
    QTest::keyClick(&m_view->List(), Qt::Key_Delete);
    EXPECT_EQ(Phrases(), std::vector<std::string>{"https://a.example/done"}) << "Delete removes";

    // Toggle commands write straight through to the global settings and show their state as the
    // action's check mark.
    m_frame->Actions().Action(kCmdAutoRemoveCompleted)->trigger();
    EXPECT_TRUE(AppSettings()->m_autoRemoveCompleted);
    EXPECT_TRUE(m_frame->Actions().Action(kCmdAutoRemoveCompleted)->isChecked());
    // Power-off-when-done only arms the manager: nothing is finished yet, so no power-off reaches
    // the desktop.
    m_frame->Actions().Action(kCmdPowerOffWhenDone)->trigger();
    EXPECT_TRUE(Manager().PowerOffWhenDone());
    EXPECT_EQ(m_desktop.m_powerOffs, 0);
}

TEST_F(UiTest, ColumnsShowHideAndRowHeights)
{
    QTableView& list = m_view->List();
    // With the cover column shown the row height is 105; hiding it drops the height to 83, and
    // showing it again restores 105.
    EXPECT_EQ(list.verticalHeader()->defaultSectionSize(), 105) << "cover height + 9";
    EXPECT_TRUE(list.isColumnHidden(kListColumnResolution)) << "hidden by default";
    // Column command ids run from kCmdColumnFirst at column 1, so the command for a column is
    // kCmdColumnFirst plus that column minus one, as the Status line below uses.
    m_frame->Actions().Action(kCmdColumnFirst)->trigger(); // Cover
    EXPECT_TRUE(list.isColumnHidden(kListColumnCover));
    EXPECT_EQ(list.verticalHeader()->defaultSectionSize(), 83);
    // In the stored column mask the cover's bit has the value 2; hiding the cover clears it.
    EXPECT_EQ(AppSettings()->m_columns & 2, 0);
    m_frame->Actions().Action(kCmdColumnFirst)->trigger();
    EXPECT_EQ(list.verticalHeader()->defaultSectionSize(), 105);
    m_frame->Actions().Action(kCmdColumnFirst + kListColumnStatus - 1)->trigger();
    EXPECT_FALSE(list.isColumnHidden(kListColumnStatus)) << "Status cannot be hidden";
    // A hand resize of the address column is stored at once, and index 0 of m_columnWidths holds
    // that column's width.
    list.horizontalHeader()->resizeSection(kListColumnUrl, 321);
    EXPECT_EQ(AppSettings()->m_columnWidths[0], 321) << "widths are kept";
}

TEST_F(UiTest, SortingIsStableAndASecondClickReverses)
{
    // Sizes are c 300, a 100, b 300, d 100. Ascending by size gives a, d (both 100, added in that
    // order) then c, b (both 300), so equal keys keep their list order.
    AddFinished("c", kResultFailed, 300);
    AddFinished("a", kResultFailed, 100);
    AddFinished("b", kResultFailed, 300);
    AddFinished("d", kResultFailed, 100);
    QHeaderView* header = m_view->List().horizontalHeader();
    // The header's signal is emitted directly, without pixel clicks; the view reacts to
    // sectionClicked.
    emit header->sectionClicked(kListColumnSize);
    EXPECT_EQ(Phrases(), (std::vector<std::string>{"a", "d", "c", "b"}))
        << "equal sizes keep order";
    // A second click on the same header reverses by size: c, b (300) then a, d (100); ties still
    // keep list order, so this is not the previous list read backwards (b, c, d, a).
    emit header->sectionClicked(kListColumnSize);
    EXPECT_EQ(Phrases(), (std::vector<std::string>{"c", "b", "a", "d"}));
    // A click on another column keeps the descending direction: by phrase descending, d, c, b, a.
    emit header->sectionClicked(kListColumnUrl);
    EXPECT_EQ(Phrases(), (std::vector<std::string>{"d", "c", "b", "a"})) << "direction kept";
}

TEST_F(UiTest, ClosingWithoutATrayEndsTheProgram)
{
    // Counts each ExitRequested, the frame's way of asking the program to end.
    QSignalSpy exit(m_frame.get(), &CMainFrame::ExitRequested);
    m_frame->show();
    // The tray item's text follows the window's visibility; a shown window offers to hide.
    EXPECT_EQ(m_frame->MainWindowItemText(), "Hide Main Window");
    // After the toggle TrayIconShown answers true even though, as asserted next, this platform has
    // no tray to show it in.
    m_frame->Actions().Action(kCmdShowTrayIcon)->trigger();
    ASSERT_TRUE(m_frame->TrayIconShown());
    // Offscreen there is no notification area: closing must end, not hide the only window.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // With the tray choice on but no tray area, closing asks once for the program to end instead
    // of only hiding.
    m_frame->close();
    EXPECT_EQ(exit.count(), 1);
    m_frame->Actions().Action(kCmdShowTrayIcon)->trigger();
    EXPECT_FALSE(m_frame->TrayIconShown());
    // The Exit command asks again, whatever the tray choice: the spy now holds two requests.
    m_frame->Actions().Action(kCmdExit)->trigger();
    EXPECT_EQ(exit.count(), 2);
}

TEST_F(UiTest, RowButtonsFollowTheTaskState)
{
    // A fixed 300×105 cell and the application font make the layout independent of the list's
    // state; each button is checked to be 19 high, at least 52 wide and a multiple of 4 wide.
    const QFontMetrics metrics(QApplication::font());
    const QRect cell(0, 0, 300, 105);
    const auto texts = [&](const CMediaDownloadTask& task, int column)
    {
        QStringList names;
        for (const CCellButton& button :
             CDownloadRowDelegate::ButtonsOf(task, column, cell, metrics))
        {
            names << button.m_text;
            EXPECT_EQ(button.m_rect.height(), 19);
            EXPECT_GE(button.m_rect.width(), 52);
            EXPECT_EQ(button.m_rect.width() % 4, 0);
        }
        return names.join(',');
    };
    m_view->AddText("https://a.example/x", false);
    CMediaDownloadTask& fresh = Manager().Task(0);
    // A fresh task offers Browse in the address cell and Start in the status cell, and nothing in
    // the file-name cell since it has no file yet.
    EXPECT_EQ(texts(fresh, kListColumnUrl), "Browse");
    EXPECT_EQ(texts(fresh, kListColumnStatus), "Start");
    EXPECT_EQ(texts(fresh, kListColumnFileName), "");
    // Once queued, the status button turns into Pause.
    fresh.SetMainState(kMainStateQueued);
    EXPECT_EQ(texts(fresh, kListColumnStatus), "Pause");
    CMediaDownloadTask& done = AddFinished("7234", kResultCompleted);
    // A completed task with a destination file offers Play and Open Folder in its file-name cell,
    // and nothing in its address or status cells.
    done.SetDestinationFile("/tmp/x.mp4");
    EXPECT_EQ(texts(done, kListColumnUrl), "");
    EXPECT_EQ(texts(done, kListColumnFileName), "Play,Open Folder");
    EXPECT_EQ(texts(done, kListColumnStatus), "");
    CMediaDownloadTask& failed = AddFinished("7235", kResultFailed);
    // "Send Feedback" only when the build names a mail address; never "Start".
    EXPECT_EQ(texts(failed, kListColumnStatus), kHasSupportMail ? "Send Feedback" : "");
}

// With no placement stored, the window opens at 1000×600, centred in the screen's free area, or
// smaller where that does not fit: with a frame of a 40-pixel title bar and 8-pixel borders it
// stays whole on the screen, a 1024×768 one with a panel or a dock included. Nothing in the
// window asks for more room, so the window keeps that size.
TEST_F(UiTest, TheFirstPlacementFitsSmallScreens)
{
    // The available area of a screen and the inner window size that FirstPlacement must give for
    // it.
    struct Case
    {
        QRect available;
        QSize inside;
    };
    // Worked sizes: the outer frame adds 16 in width and 48 in height, so 800×600 gives 784×552
    // and 954 wide gives 938. The 1024×736 case keeps 1000×600, since 1016×648 still fits.
    const Case cases[] = {
        {{0, 0, 1920, 1050}, {1000, 600}},
        {{0, 0, 1024, 768}, {1000, 600}},
        {{0, 32, 1024, 736}, {1000, 600}},
        {{70, 27, 954, 741}, {938, 600}}, // a dock at the left and a bar at the top
        {{0, 0, 800, 600}, {784, 552}},
    };
    for (const Case& c : cases)
    {
        const QRect placed = CMainFrame::FirstPlacement(c.available);
        EXPECT_EQ(placed.size(), c.inside) << c.available.width() << "x" << c.available.height();
        // The outer rectangle adds two 8-pixel borders in width and the 40-pixel title bar plus an
        // 8-pixel border in height to the inner size.
        const QRect outer(placed.topLeft(), placed.size() + QSize(16, 48));
        EXPECT_TRUE(c.available.contains(outer))
            << c.available.width() << "x" << c.available.height();
        // Left and right gaps may differ by one pixel, which absorbs an odd leftover when the
        // spare width is split.
        EXPECT_LE(
            std::abs((outer.left() - c.available.left()) - (c.available.right() - outer.right())),
            1)
            << "centred";
    }

    // The window's minimum size hint must fit the smallest case, 784×552; otherwise the layout
    // would hold the window larger than its first placement.
    const QSize needed = m_frame->minimumSizeHint();
    EXPECT_LE(needed.width(), 784) << needed.width();
    EXPECT_LE(needed.height(), 552) << needed.height();
    // With no stored placement, placing from settings uses FirstPlacement on the primary screen's
    // free area, so the shown size must equal it.
    m_frame->PlaceFromSettings();
    m_frame->show();
    EXPECT_EQ(
        m_frame->size(),
        CMainFrame::FirstPlacement(QApplication::primaryScreen()->availableGeometry()).size());
}

// A row's cover cell shows the cover picture from its cache file, or a white box with a
// placeholder when there is none.
TEST_F(UiTest, CoverCellShowsThePictureOrThePlaceholder)
{
    m_view->AddText("https://a.example/x", false);
    m_view->AddText("https://a.example/y", false);
    // Only the first row gets a cover file. The bounds red above 200 and green below 60 leave room
    // for JPEG compression changing the pure red; the white check is taken 4 pixels inside the
    // second row's cover cell.
    QImage red(144, 256, QImage::Format_RGB32);
    red.fill(Qt::red);
    const std::string coverFile = (m_home.Home() / "cover.jpg").string();
    ASSERT_TRUE(red.save(QString::fromStdString(coverFile)));
    Manager().Task(0).m_destination.m_thumbnailCacheFile = coverFile;
    m_frame->resize(1000, 600);
    m_frame->show();
    const QRect cell = m_view->List().visualRect(m_view->Model().index(0, kListColumnCover));
    const QRect empty = m_view->List().visualRect(m_view->Model().index(1, kListColumnCover));
    // grab() renders the viewport into an image, so pixels can be read without a real screen.
    const QImage shot = m_view->List().viewport()->grab().toImage();
    const QColor inside = shot.pixelColor(cell.center());
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60) << "the cover picture is drawn";
    EXPECT_EQ(shot.pixelColor(empty.left() + 4, empty.center().y()), QColor(Qt::white))
        << "a white box without a picture";
}

TEST_F(UiTest, RenamingInPlaceMovingRowsAndPasteKinds)
{
    CMediaDownloadTask& done = AddFinished("https://a.example/done", kResultCompleted);
    const std::filesystem::path file = m_downloads.Path() / "Old name.mp4";
    test::WriteTextFile(file, "video");
    done.SetDestinationFile(file.string());
    test::WriteTextFile(m_downloads.Path() / "Taken.mp4", "other");
    CDownloadListModel& model = m_view->Model();
    const QModelIndex name = model.index(0, kListColumnFileName);
    // The file-name cell becomes editable once the task has a destination file, and its edit value
    // is the bare file name with the extension.
    ASSERT_TRUE(model.flags(name).testFlag(Qt::ItemIsEditable));
    EXPECT_EQ(model.data(name, Qt::EditRole).toString(), "Old name.mp4");
    // "New: name" becomes "New  name.mp4": the colon turns into a blank and the old extension is
    // added back, and the file itself is moved, as reading its content at the new path shows.
    EXPECT_TRUE(model.setData(name, "New: name", Qt::EditRole));
    EXPECT_EQ(done.m_destination.m_file, (m_downloads.Path() / "New  name.mp4").string())
        << "made safe, the extension kept";
    EXPECT_EQ(test::ReadTextFile(m_downloads.Path() / "New  name.mp4"), "video");
    QSignalSpy failed(&model, &CDownloadListModel::RenameFailed);
    // Renaming onto a taken name shows a modal box, closed by this single shot from within its
    // loop, emits RenameFailed once and leaves the other file's content unchanged.
    QTimer::singleShot(0,
                       []
                       {
                           if (QWidget* box = QApplication::activeModalWidget())
                           {
                               box->close();
                           }
                       });
    EXPECT_FALSE(model.setData(name, "Taken.mp4", Qt::EditRole)) << "the name is taken";
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(test::ReadTextFile(m_downloads.Path() / "Taken.mp4"), "other");
    // The address cell is never editable.
    EXPECT_FALSE(model.flags(model.index(0, kListColumnUrl)).testFlag(Qt::ItemIsEditable));

    m_view->AddText("second", false);
    m_view->AddText("third", false);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // Moving the first task to the end makes the model emit one rowsMoved, not a removal and an
    // insertion, and TaskAt then follows the manager's new order.
    Manager().MoveTask(0, 2);
    EXPECT_EQ(Phrases(), (std::vector<std::string>{"second", "third", "https://a.example/done"}));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(model.TaskAt(2), &done) << "the rows follow the list";

    // "Paste Page Source" keeps two lines without angle brackets as a single page-source task,
    // where a plain paste would make one task per line.
    m_desktop.m_clipboard = "no angle brackets\nbut two lines";
    m_frame->Actions().Action(kCmdPastePageSource)->trigger();
    EXPECT_EQ(Phrases().back(), "no angle brackets\nbut two lines") << "one page-source download";
    EXPECT_EQ(Manager().Task(Manager().Count() - 1).m_options.m_phraseType, kPhrasePageSource);
}

// Two instances over the real local socket: addresses and the request to come forward reach
// the first; a socket left behind by a crash does not stop a new first instance.
TEST_F(UiTest, SingleInstanceHandOver)
{
    // The process id in the name keeps test runs that happen at the same time from sharing a
    // socket.
    const QString name = QString("clipvane-test-%1").arg(QCoreApplication::applicationPid());
    {
        // What a crashed instance leaves: a socket file nobody listens on.
        QLocalServer crashed;
        // Closing the server removes its socket; opening a file for writing at the same path then
        // leaves a name that nobody answers on.
        crashed.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(crashed.listen(name));
        const QString path = crashed.fullServerName();
        crashed.close();
        QFile stale(path);
        stale.open(QIODevice::WriteOnly);
    }
    CSingleInstance first(name);
    // A hand-over to a name nobody answers fails, which tells the caller to become the first
    // instance; Listen must then succeed despite the file in the way.
    EXPECT_FALSE(first.HandOver("nobody listens")) << "a stale socket is no instance";
    ASSERT_TRUE(first.Listen());
    QSignalSpy urls(&first, &CSingleInstance::UrlsReceived);
    QSignalSpy activation(&first, &CSingleInstance::ActivationRequested);
    CSingleInstance second(name);
    // A hand-over with text sends addresses and one with empty text only asks for the window; the
    // wait needs exactly one of each signal, and the first argument keeps the newline between the
    // two addresses.
    EXPECT_TRUE(second.HandOver("https://a.example/1\nhttps://a.example/2"));
    EXPECT_TRUE(second.HandOver({}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return urls.count() == 1 && activation.count() == 1; }));
    EXPECT_EQ(urls.front().front().toString(), "https://a.example/1\nhttps://a.example/2");
}

// The whole program in this process: it starts with an address, and closing its window (no
// notification area here) ends it the orderly way: the list and the settings are written.
TEST(DownloadAppTest, StartAndCloseSaveTheListAndTheSettings)
{
    test::CTempHome home;
    // Settings file written before the start: no drop box, tray choice on and connection type 1,
    // so it can later be seen whether the tray choice is written back.
    test::WriteTextFile(home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nDropBox=0\nTrayIcon=1\nConnectionType=1\n");
    home.Set("CLIPVANE_SERVICE_BASE", "http://127.0.0.1:9"); // nothing answers there
    CRecordingDesktop desktop;
    const QString name = QString("clipvane-app-test-%1").arg(QCoreApplication::applicationPid());
    // The program name and one ID as arguments: the started program holds exactly one task for it.
    CDownloadApp app({"clipvane", "7234567890123456789"}, &desktop, name);
    int exitCode = -1;
    // Start answers true when the program came up with its window; the exit code is not checked
    // here.
    ASSERT_TRUE(app.Start(exitCode));
    ASSERT_NE(app.Frame(), nullptr);
    EXPECT_EQ(app.Frame()->View().Manager().Count(), 1u) << "the address it was given";
    const std::filesystem::path list = home.DataHome() / "Quorrel/Clipvane/Default.download";
    EXPECT_TRUE(std::filesystem::exists(list)) << "made at start";
    EXPECT_TRUE(
        std::filesystem::exists(home.DataHome() / "mime/packages" / (std::string(kAppId) + ".xml")))
        << "the test program runs from the build folder: it registers the list files' type";

    app.Frame()->close(); // the close box: with no notification area this ends the program
    // The end runs through the event loop, so the test waits up to 20 seconds for it; afterwards
    // the app holds no frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.IsShutDown(); }, 20000));
    EXPECT_EQ(app.Frame(), nullptr);
    std::vector<std::unique_ptr<CMediaDownloadTask>> saved;
    // ReadDownloadList answers 0 when the list reads back; the single saved task carries the ID it
    // was given.
    ASSERT_EQ(ReadDownloadList(list.string(), saved), 0);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->m_options.m_phrase, "7234567890123456789");
    const std::string settings = test::ReadTextFile(home.ConfigHome() / "Quorrel/Clipvane.conf");
    // The input file had "TrayIcon=1" without blanks; finding "TrayIcon = 1" shows the file was
    // written anew at the end, along with the window's width.
    EXPECT_NE(settings.find("MainWindow.Width"), std::string::npos) << settings;
    EXPECT_NE(settings.find("TrayIcon = 1"), std::string::npos) << settings;
}

// The session ends (SIGTERM) while the Settings sheet is open: the sheet closes first and the
// program then ends the orderly way, without tearing the window down under the sheet's run.
TEST(DownloadAppTest, AnEndWhileADialogIsOpenClosesTheDialogFirst)
{
    test::CTempHome home;
    // Tray off, so closing would end the program, and automatic update checks off.
    test::WriteTextFile(home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nDropBox=0\nTrayIcon=0\nConnectionType=1\nAutoCheckUpdate=0\n");
    home.Set("CLIPVANE_SERVICE_BASE", "http://127.0.0.1:9");
    CRecordingDesktop desktop;
    const QString name = QString("clipvane-end-test-%1").arg(QCoreApplication::applicationPid());
    CDownloadApp app({"clipvane"}, &desktop, name);
    int exitCode = -1;
    ASSERT_TRUE(app.Start(exitCode));
    // Set on the first tick that finds a modal widget, the settings sheet, so Shutdown is called
    // only once and only while the sheet runs.
    bool endedInside = false;
    QTimer session;
    QObject::connect(&session, &QTimer::timeout,
                     [&]
                     {
                         if (QApplication::activeModalWidget() != nullptr && !endedInside)
                         {
                             endedInside = true;
                             app.Shutdown(); // what the end signal's handler calls
                         }
                     });
    session.start(20);
    app.Frame()->Actions().Action(kCmdSettings)->trigger(); // returns when the sheet closed
    // True only if the end was asked for while the sheet's modal loop was running.
    EXPECT_TRUE(endedInside);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.IsShutDown(); }, 20000));
    EXPECT_EQ(app.Frame(), nullptr);
    const std::string settings = test::ReadTextFile(home.ConfigHome() / "Quorrel/Clipvane.conf");
    EXPECT_NE(settings.find("MainWindow.Width"), std::string::npos) << "saved at the end";
}

// Every way a person gives a command runs it exactly once: its shortcut, its toolbar button and
// its item in each pop-up menu that shows it.
// Opening and closing the folder drop-down leaves the keyboard in the folder box; Ctrl+V there
// still adds the clipboard's address as a download and never types it into the folder. A
// folder that does not exist and that the program did not propose is refused, not created.
TEST_F(UiTest, CtrlVInTheFolderBoxAddsADownloadAndJunkFoldersAreRefused)
{
    ShowActive();
    QComboBox& box = m_frame->findChild<CFolderRow*>()->Box();
    const QString folder = box.currentText();
    // A click into the folder box, Alt+Down opening its drop-down and Escape closing it; the
    // keyboard should be back in the box or its editor.
    QTest::mouseClick(box.lineEdit(), Qt::LeftButton);
    QTest::keyClick(box.lineEdit(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus == &box || box.isAncestorOf(focus)) << "the box keeps the keyboard";
    m_desktop.m_clipboard = "https://a.example/video/1";
    // Ctrl+V goes to whatever has the keyboard, here the folder box's editor, and must reach the
    // paste command rather than the editor's own paste.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Manager().Count(), 1u) << "Ctrl+V added the address";
    EXPECT_EQ(box.currentText(), folder) << "and typed nothing into the folder";

    // A folder path under the temporary home that does not exist; it is typed into the box,
    // replacing its text, before the next paste.
    const std::filesystem::path junk = m_home.Home() / "Slowhttp:" / "127.0.0.1:41859";
    box.lineEdit()->selectAll();
    QTest::keyClicks(box.lineEdit(), QString::fromStdString(junk.string()));
    m_desktop.m_clipboard = "https://a.example/video/2";
    const QString told = ReadMessageAfter(
        [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier); });
    EXPECT_TRUE(told.contains("does not exist")) << told.toStdString();
    EXPECT_EQ(Manager().Count(), 1u) << "nothing added to a junk folder";
    // Not even the first missing level of that path was created.
    EXPECT_FALSE(std::filesystem::exists(junk.parent_path()));
}

// After Delete the next row is selected, so that Delete again removes it, down to the last.
TEST_F(UiTest, DeleteSelectsTheNextRow)
{
    for (const char* phrase : {"https://a.example/1", "https://a.example/2", "https://a.example/3"})
    {
        AddFinished(phrase, kResultCompleted);
    }
    ShowActive();
    QTableView& list = m_view->List();
    // A click on the second row's address cell selects it and gives the list the keyboard.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(m_view->Model().index(1, kListColumnUrl)).center());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    // After the first Delete the row that moved into the removed one's place, address 3, is
    // selected; the second Delete removes it and leaves address 1 selected, which the third Delete
    // removes.
    EXPECT_EQ(Phrases(), (std::vector<std::string>{"https://a.example/1", "https://a.example/3"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(Phrases(), std::vector<std::string>{"https://a.example/1"}) << "the row after it";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_TRUE(Phrases().empty());
}

// The main menu opens under its button, aligned to the button's right edge, inside the window.
TEST_F(UiTest, TheMainMenuOpensInsideTheWindow)
{
    ShowActive();
    m_frame->setGeometry(20, 20, 720, 520); // inside the offscreen screen's 800 pixels
    // A short wait lets the new geometry take effect before the menu is placed against it.
    QTest::qWait(20);
    QToolButton* button = nullptr;
    // Finds the toolbar button whose default action is the main-menu command; if several match,
    // the last one is used.
    for (QToolButton* candidate : m_frame->findChildren<QToolButton*>())
    {
        if (candidate->defaultAction() == m_frame->Actions().Action(kCmdMainMenu))
        {
            button = candidate;
        }
    }
    ASSERT_NE(button, nullptr);
    QRect opened;
    // The click opens the menu's own popup loop; 100 ms later this single shot records where the
    // menu opened and closes it, which lets the click return.
    QTimer::singleShot(100,
                       [&]
                       {
                           if (QWidget* menu = QApplication::activePopupWidget())
                           {
                               opened = menu->geometry();
                               menu->close();
                           }
                       });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.isValid(); }));
    const int buttonRight = button->mapToGlobal(QPoint(button->width(), 0)).x();
    // QRect::right() is one less than left plus width, so the menu's right edge plus one is
    // compared with the button's right edge, within 2 pixels.
    EXPECT_LE(std::abs(opened.right() + 1 - buttonRight), 2) << "aligned to the right edge";
    EXPECT_LE(opened.right(), m_frame->geometry().right());
}

// A toolbar button's prompt shows in the status bar while the pointer is on the button and goes
// when the pointer leaves, giving the speed its place back.
TEST_F(UiTest, AButtonsPromptGoesWhenThePointerLeaves)
{
    ShowActive();
    QToolButton* startAll = nullptr;
    for (QToolButton* button : m_frame->findChildren<QToolButton*>())
    {
        if (button->defaultAction() == m_frame->Actions().Action(kCmdStartAll))
        {
            startAll = button;
        }
    }
    ASSERT_NE(startAll, nullptr);
    // Hovering a toolbar button puts its prompt into the status bar's current message.
    QTest::mouseMove(startAll, startAll->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_frame->statusBar()->currentMessage().isEmpty(); }))
        << "the prompt shows";
    // To the empty middle of the toolbar strip, where nothing has a prompt of its own.
    QWidget* strip = m_frame->menuWidget();
    // Three quarters across the menu widget's strip, where no widget has a prompt of its own.
    QTest::mouseMove(strip, QPoint(strip->width() * 3 / 4, strip->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_frame->statusBar()->currentMessage().isEmpty(); }))
        << m_frame->statusBar()->currentMessage().toStdString();

    // A row's button: its prompt goes when the pointer moves below the last row, where no cell
    // sees it.
    CMediaDownloadTask& done = AddFinished("https://a.example/done", kResultCompleted);
    const std::filesystem::path file = m_downloads.Path() / "Done.mp4";
    test::WriteTextFile(file, "video");
    done.SetDestinationFile(file.string());
    // Tells the model the task changed, so the row is redrawn with the Play button before its
    // position is taken.
    m_view->Model().OnTaskChanged(done, 0);
    QTest::qWait(20);
    QWidget* viewport = m_view->List().viewport();
    for (const CCellButton& button : CellButtons(0, kListColumnFileName))
    {
        if (button.m_command == kCmdPlay)
        {
            QTest::mouseMove(viewport, button.m_rect.center());
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_frame->statusBar()->currentMessage().isEmpty(); }))
        << "the Play button's prompt";
    // Five pixels above the viewport's bottom edge, below the only row, where no cell can see the
    // pointer.
    QTest::mouseMove(viewport, QPoint(40, viewport->height() - 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_frame->statusBar()->currentMessage().isEmpty(); }))
        << m_frame->statusBar()->currentMessage().toStdString();

    // A download's Pause button, which goes when the download ends with the pointer still on it.
    CMediaDownloadTask& going = AddFinished("https://a.example/going", kResultCompleted);
    // AddFinished's task is turned back into an active one with result 0 so its status cell shows
    // Pause; the 300 ms wait lets the row redraw.
    going.SetMainState(kMainStateActive);
    going.SetResult(0);
    m_view->Model().OnTaskChanged(going, 0);
    QTest::qWait(300);
    const int row = static_cast<int>(Manager().Count()) - 1;
    for (const CCellButton& button : CellButtons(row, kListColumnStatus))
    {
        if (button.m_command == kCmdPause)
        {
            // The global cursor is placed as well as the synthetic move, so any code reading
            // QCursor::pos() also finds the pointer on the button.
            QCursor::setPos(viewport->mapToGlobal(button.m_rect.center()));
            QTest::mouseMove(viewport, button.m_rect.center());
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_frame->statusBar()->currentMessage().isEmpty(); }))
        << "the Pause button's prompt";
    // Finishing the task takes the Pause button away; its prompt must go although the pointer has
    // not moved.
    going.SetMainState(kMainStateFinished);
    going.SetResult(kResultCompleted);
    m_view->Model().OnTaskChanged(going, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_frame->statusBar()->currentMessage().isEmpty(); }))
        << "gone with its button: " << m_frame->statusBar()->currentMessage().toStdString();
}

// However narrow the stored File Name column, a completed row shows its buttons whole, and
// renaming in place (F2) keeps to the name's cell.
TEST_F(UiTest, TheFileNameColumnHoldsItsButtonsAndItsEditor)
{
    // Index 1 of m_columnWidths is the file-name column's stored width, set to 60 before the
    // window is built.
    UpdateAppSettings([](CAppSettings& settings) { settings.m_columnWidths[1] = 60; });
    CMediaDownloadTask& done = AddFinished("https://a.example/done", kResultCompleted);
    const std::filesystem::path file = m_downloads.Path() / "Done.mp4";
    test::WriteTextFile(file, "video");
    done.SetDestinationFile(file.string());
    ShowActive();
    QTableView& list = m_view->List();
    const QRect cell = list.visualRect(m_view->Model().index(0, kListColumnFileName));
    // The completed task with a file on disk shows Open Folder, and every button's rectangle must
    // lie wholly inside the cell.
    ASSERT_TRUE(HasCellButton(0, kListColumnFileName, kCmdOpenFolder));
    for (const CCellButton& button : CellButtons(0, kListColumnFileName))
    {
        EXPECT_TRUE(cell.contains(button.m_rect)) << button.m_text.toStdString() << " is whole";
    }

    // F2 renames in place over the name, inside its cell, however long the name.
    const std::filesystem::path longName =
        m_downloads.Path() / "A name that goes on and on well past the width of its cell.mp4";
    // The file is renamed on disk and the task is given the new path, so its name is longer than
    // the cell is wide.
    std::filesystem::rename(file, longName);
    done.SetDestinationFile(longName.string());
    m_view->Model().OnTaskChanged(done, 0); // as a finished download reports itself
    // Commands are updated after the change report, so the test waits for Rename to become enabled
    // instead of checking at once.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_frame->Actions().Action(kCmdRename)->isEnabled(); }));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    // F2 on the selected row opens the in-place editor, which takes the keyboard; End moves to the
    // end of the long name, and the editor must still lie inside the file-name cell.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "F2 renames in place";
    QTest::keyClick(editor, Qt::Key_End);
    const QRect placed(editor->mapTo(list.viewport(), QPoint(0, 0)), editor->size());
    EXPECT_TRUE(cell.contains(placed)) << "the editor stays in the File Name cell";
    // Escape cancels the edit, so the file keeps its name.
    QTest::keyClick(editor, Qt::Key_Escape);
}

// The progress line under the status is for rows still going: a finished row shows no
// "Left: 0 KB  100%" under "Completed".
TEST_F(UiTest, OnlyUnfinishedRowsShowTheirProgressLine)
{
    CMediaDownloadTask& done = AddFinished("https://a.example/done", kResultCompleted);
    done.SetProgress(1000, 1000, kProgressBytes);
    // A finished task shows no progress line, even with its progress at 1000 of 1000 bytes.
    EXPECT_EQ(CDownloadRowDelegate::ProgressLine(done), "");
    CMediaDownloadTask& going = AddFinished("https://a.example/going", kResultCompleted);
    going.SetMainState(kMainStateActive);
    // 400 of 1000 bytes is 40%, which the active task's line must contain.
    going.SetProgress(400, 1000, kProgressBytes);
    EXPECT_TRUE(CDownloadRowDelegate::ProgressLine(going).contains("40%"))
        << CDownloadRowDelegate::ProgressLine(going).toStdString();
}

// The status bar's counts fit their pane, however many downloads there are.
TEST_F(UiTest, TheCountsPaneFitsItsText)
{
    QStringList many;
    for (int index = 0; index < 1200; ++index)
    {
        many << QString("https://a.example/%1").arg(index);
    }
    // One AddText with 1200 lines makes 1200 tasks; the first 400 are made active and the rest
    // completed.
    m_view->AddText(many.join('\n'), false);
    for (size_t index = 0; index < Manager().Count(); ++index)
    {
        CMediaDownloadTask& task = Manager().Task(index);
        task.SetMainState(index < 400 ? kMainStateActive : kMainStateFinished);
        task.SetResult(index < 400 ? 0 : kResultCompleted);
    }
    ShowActive();
    // The counts pane is refreshed with the commands; the 50 ms wait lets the layout settle before
    // the label's width is read.
    m_frame->UpdateCommands();
    QTest::qWait(50);
    QLabel* counts = nullptr;
    for (QLabel* label : m_frame->statusBar()->findChildren<QLabel*>())
    {
        // The counts label is the status-bar label whose text contains "downloads:"; if several
        // match, the last is used.
        if (label->text().contains("downloads:"))
        {
            counts = label;
        }
    }
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->text(), "1200 downloads: 800 completed, 400 processing");
    // The label must be at least as wide as its text's advance, so "1200 downloads: 800 completed,
    // 400 processing" shows whole.
    EXPECT_GE(counts->width(), counts->fontMetrics().horizontalAdvance(counts->text()))
        << "the whole text shows";
}

TEST_F(UiTest, EachTriggerRunsItsCommandOnce)
{
    ShowActive();
    // With the list holding the keyboard, Ctrl+V goes through the command's shortcut and must add
    // exactly one task.
    m_view->List().setFocus();
    m_desktop.m_clipboard = "https://a.example/1";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Manager().Count(), 1u) << "Ctrl+V";

    QToolButton* paste = nullptr;
    for (QToolButton* button : m_frame->findChildren<QToolButton*>())
    {
        if (button->defaultAction() == m_frame->Actions().Action(kCmdPasteAndStart))
        {
            paste = button;
        }
    }
    ASSERT_NE(paste, nullptr);
    m_desktop.m_clipboard = "https://a.example/2";
    // The click lands 8 pixels from the button's left edge at half its height.
    QTest::mouseClick(paste, Qt::LeftButton, {}, QPoint(8, paste->height() / 2));
    EXPECT_EQ(Manager().Count(), 2u) << "the toolbar's Paste button";

    // Each pop-up menu's paste item runs with its own clipboard text; the count must rise by
    // exactly one per item, so an item run twice would show up as two.
    const std::pair<const char*, int> pastes[] = {
        {"tray", kCmdPaste}, {"dropbox", kCmdPasteAndStart}, {"paste", kCmdPaste}};
    size_t expected = 2;
    for (const auto& [menu, id] : pastes)
    {
        m_desktop.m_clipboard = QString("https://a.example/%1/%2").arg(menu).arg(id);
        ChooseInMenu(menu, id);
        EXPECT_EQ(Manager().Count(), ++expected) << menu;
    }

    // A toggle run twice would land back on its old value; a changed value with a matching check
    // mark shows it ran once.
    const bool autoPlay = AppSettings()->m_autoPlayAll;
    ChooseInMenu("main", kCmdAutoPlayAll);
    EXPECT_NE(AppSettings()->m_autoPlayAll, autoPlay) << "a toggle flips once";
    EXPECT_EQ(m_frame->Actions().Action(kCmdAutoPlayAll)->isChecked(), !autoPlay);
    const bool statusBar = m_frame->statusBar()->isVisible();
    ChooseInMenu("main", kCmdShowStatusBar);
    EXPECT_NE(m_frame->statusBar()->isVisible(), statusBar);

    m_desktop.m_opened.clear();
    // Terms-Of-Use.txt in the app folder: the command must open exactly that path, once.
    const std::filesystem::path terms = m_appFolder.Path() / "Terms-Of-Use.txt";
    test::WriteTextFile(terms, "terms");
    ChooseInMenu("main", kCmdTermsOfUse);
    EXPECT_EQ(m_desktop.m_opened, QStringList{QString::fromStdString(terms.string())});

    CMediaDownloadTask& done = AddFinished("https://a.example/done", kResultCompleted);
    const std::filesystem::path file = m_downloads.Path() / "Done.mp4";
    test::WriteTextFile(file, "video");
    done.SetDestinationFile(file.string());
    // A shell script in the app folder with owner read, write and run rights serves as the player;
    // Play All from the "more" menu must open it once and nothing else.
    const std::filesystem::path player = m_appFolder.Path() / "MediaPlayer";
    test::WriteTextFile(player, "#!/bin/sh\n");
    std::filesystem::permissions(player, std::filesystem::perms::owner_all);
    m_desktop.m_opened.clear();
    ChooseInMenu("more", kCmdPlayAll);
    EXPECT_EQ(m_desktop.m_opened, QStringList{QString::fromStdString(player.string())})
        << "the player runs once";
}

// "Visit Web Site", "Email Us" and a failed row's "Send Feedback" lead to the web site and the
// mail address the build names (CLIPVANE_HOMEPAGE, CLIPVANE_SUPPORT_MAIL); a build without them,
// as by default, offers none of the three. A mail names this version; its body names the failed
// address, whose "&" must not end the body early, and the error. A row without an address sends
// nothing.
TEST_F(UiTest, TheMakersLinksFollowTheBuildsAddresses)
{
    ShowActive();
    // Whether the main pop-up menu has an item carrying the command id.
    const auto inMainMenu = [this](int id)
    {
        const QList<QAction*> actions = m_frame->PopupMenu("main")->actions();
        return std::any_of(actions.begin(), actions.end(),
                           [id](QAction* action) { return action->data().toInt() == id; });
    };
    EXPECT_EQ(inMainMenu(kCmdVisitWebSite), kHasWebSite);
    EXPECT_EQ(inMainMenu(kCmdEmailUs), kHasSupportMail);
    // A failed task whose address holds "@", "?", "&" and dots, with the no-internet error, whose
    // text the mail body must carry.
    CMediaDownloadTask& failed =
        AddFinished("https://www.tiktok.com/@a/video/7?lang=en&x=1", kResultFailed);
    failed.SetError(kErrorNoInternet);
    EXPECT_EQ(HasCellButton(0, kListColumnStatus, kCmdEmailUs), kHasSupportMail);
    if (kHasWebSite)
    {
        m_desktop.m_opened.clear();
        ChooseInMenu("main", kCmdVisitWebSite);
        EXPECT_EQ(m_desktop.m_opened, QStringList{kWebSiteUrl});
    }
    if (!kHasSupportMail)
    {
        return;
    }

    // The subject is percent-encoded and ends with the version string joined at compile time; the
    // Email Us item opens exactly this link.
    const QString subject =
        QString("mailto:") + kSupportMailAddress + "?subject=About%20Clipvane%20" CLIPVANE_VERSION;
    m_desktop.m_opened.clear();
    ChooseInMenu("main", kCmdEmailUs);
    EXPECT_EQ(m_desktop.m_opened, QStringList{subject});
    m_desktop.m_opened.clear();
    ClickCellButton(0, kListColumnStatus, kCmdEmailUs);
    ASSERT_EQ(m_desktop.m_opened.size(), 1);
    const QString link = m_desktop.m_opened.front();
    // In the body every mark of the address is percent-encoded, even the dot as %2E, and "&"
    // becomes %26, so the body is not cut short; lines end in %0D%0A. The error's number after
    // "type%3D" is not checked.
    EXPECT_TRUE(link.startsWith(
        subject + "&body=Failed%20to%20download%20video%2Faudio%20from%3A%0D%0A"
                  "https%3A%2F%2Fwww%2Etiktok%2Ecom%2F%40a%2Fvideo%2F7%3Flang%3Den%26x%3D1%0D%0A"
                  "Error%3A%20Cannot%20connect%20to%20the%20internet%2C%20type%3D"))
        << link.toStdString();
    // The body ends with a line break.
    EXPECT_TRUE(link.endsWith("%0D%0A")) << link.toStdString();

    // With its phrase cleared, the failed row's feedback button opens nothing.
    failed.m_options.m_phrase.clear();
    m_desktop.m_opened.clear();
    ClickCellButton(0, kListColumnStatus, kCmdEmailUs);
    EXPECT_TRUE(m_desktop.m_opened.isEmpty());
}

// The window opens ready for the keyboard: the list has the focus, so the first Ctrl+V adds a
// download instead of typing into the folder box. A later start with addresses brings the
// running window to the front.
// The settings of a window program started by a test: no drop box, no tray icon, no proxy, and
// downloads into `folder`.
void WriteAppSettings(const test::CTempHome& home, const test::CTempFolder& folder)
{
    // Replaces the settings file: no drop box, no tray icon, connection type 1, and DefaultFolder
    // set to the folder's path.
    test::WriteTextFile(home.ConfigHome() / "Quorrel/Clipvane.conf",
                        "[Settings]\nDropBox=0\nTrayIcon=0\nConnectionType=1\nDefaultFolder=" +
                            folder.Path().string() + "\n");
}

// Starts the program and makes its window the active one; none when either fails.
CMainFrame* StartActive(CDownloadApp& app)
{
    // The exit code is not read; a failed start or a missing frame answers null before any wait.
    int exitCode = -1;
    if (!app.Start(exitCode) || app.Frame() == nullptr)
    {
        return nullptr;
    }
    QApplication::setActiveWindow(app.Frame());
    // Null also when the window never becomes active within the wait.
    return QTest::qWaitForWindowActive(app.Frame()) ? app.Frame() : nullptr;
}

// Puts `text` on the clipboard and presses Ctrl+V wherever the keyboard is.
void PasteWithKeyboard(CRecordingDesktop& desktop, const QString& text)
{
    desktop.m_clipboard = text;
    // With the same text in both clipboards, a key that went to a text box would visibly type the
    // address there instead of adding a download.
    QGuiApplication::clipboard()->setText(text); // what a text box would paste
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
}

TEST(DownloadAppTest, TheFirstPasteAddsADownloadAndAHandOverComesToTheFront)
{
    test::CTempHome home;
    test::CTempFolder downloads;
    WriteAppSettings(home, downloads);
    home.Set("CLIPVANE_SERVICE_BASE", "http://127.0.0.1:9"); // nothing answers there
    CRecordingDesktop desktop;
    const QString name = QString("clipvane-focus-test-%1").arg(QCoreApplication::applicationPid());
    CDownloadApp app({"clipvane"}, &desktop, name);
    CMainFrame* started = StartActive(app);
    ASSERT_NE(started, nullptr);
    CMainFrame& frame = *started;
    // Right after the start the list, not the folder box, has the keyboard.
    EXPECT_EQ(QApplication::focusWidget(), &frame.View().List());

    PasteWithKeyboard(desktop, "https://www.tiktok.com/@a/video/7234567890123456789");
    EXPECT_EQ(frame.View().Manager().Count(), 1u) << "the first Ctrl+V adds a download";
    // The folder is still the configured default, so the address was not typed into the folder
    // box.
    EXPECT_EQ(frame.View().OptionsBar().Folder().toStdString(), downloads.Path().string());

    // The window is minimized first, so that coming back from a hand-over can be seen.
    frame.showMinimized();
    const size_t before = frame.View().Manager().Count();
    CSingleInstance second(name);
    ASSERT_TRUE(second.HandOver("7234567890123456780"));
    // The handed-over ID becomes one more task, added within the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.View().Manager().Count() == before + 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isMinimized(); })) << "in front";
    app.Shutdown();
    // No remembered folder contains "://", so no address was ever stored as a folder.
    for (const std::string& folder : AppSettings()->m_recentFolders.Entries())
    {
        EXPECT_EQ(folder.find("://"), std::string::npos) << folder;
    }
}

// The window program against the sample service on loopback, started for one test.
class ServedWindowTest : public ::testing::Test
{
protected:
    // Settings point at the temporary downloads folder, the service base at the loopback test
    // server, and the proxy variable is emptied so that no proxy from the environment applies.
    ServedWindowTest()
    {
        WriteAppSettings(m_home, m_downloads);
        m_home.Set("CLIPVANE_SERVICE_BASE", m_server.BaseUrl());
        m_home.Set("http_proxy", "");
    }
    // Shuts the program down only if a test started it; m_app is then destroyed before the
    // desktop, server and temporary folders declared before it.
    ~ServedWindowTest() override
    {
        if (m_app)
        {
            m_app->Shutdown();
        }
    }

    // Starts the program with its window active; none when that fails.
    CMainFrame* StartWindow()
    {
        const QString name =
            QString("clipvane-served-test-%1").arg(QCoreApplication::applicationPid());
        m_app = std::make_unique<CDownloadApp>(QStringList{"clipvane"}, &m_desktop, name);
        CMainFrame* frame = StartActive(*m_app);
        // Set only when the window started; WaitUntilAllEnded dereferences it, so it may be called
        // only after a non-null StartWindow.
        m_manager = frame != nullptr ? &frame->View().Manager() : nullptr;
        return frame;
    }

    // Waits until every row's download has ended; false after two minutes.
    bool WaitUntilAllEnded()
    {
        // A task counts as ended only when it is finished and its thread has stopped; an empty
        // list ends the wait at once.
        return QTest::qWaitFor(
            [this]
            {
                for (size_t index = 0; index < m_manager->Count(); ++index)
                {
                    const CMediaDownloadTask& task = m_manager->Task(index);
                    if (!task.IsFinished() || task.IsThreadRunning())
                    {
                        return false;
                    }
                }
                return true;
            },
            120000);
    }

    test::CTempHome m_home;
    test::CTempFolder m_downloads;
    test::CTestHttpServer m_server;
    // Content of the engine's sample clip, both what the server sends and what each downloaded
    // file is compared with.
    const std::string m_clip = test::ReadTextFile(test::EngineMedia().clip);
    CRecordingDesktop m_desktop;
    std::unique_ptr<CDownloadApp> m_app;
    CMediaDownloadManager* m_manager = nullptr;
};

// What a person copies from the service today, pasted with Ctrl+V: a share link makes one row,
// which completes from the video page the link leads to (whose media answers only with the
// page's cookie) and then names that page. A paste of a video page without an embed page, an
// older page, a bare ID and a private video adds four rows: three complete, and the fourth says
// why it cannot.
TEST_F(ServedWindowTest, PastedShareLinksPagesAndIdsCompleteOrSayWhyNot)
{
    // The clip is answered only to requests carrying this cookie, which each served page sets for
    // the whole site with Path=/.
    const std::string cookie = "tt_chain_token=window-1";
    m_server.Serve("/v/clean.mp4",
                   {.body = m_clip, .contentType = "video/mp4", .requiredCookies = {cookie}});
    m_server.Serve("/covers/c.jpg", {.body = test::GreyJpeg(72, 128)});
    const auto servePage = [&](const std::string& path, const std::string& page)
    {
        m_server.Serve(path, {.body = page,
                              .contentType = "text/html",
                              .headers = {{"Set-Cookie", cookie + "; Path=/"}}});
    };
    // A detail page for one item: description "Pasted " plus the ID, the served cover, and one
    // encoding pointing at the served clip.
    const auto video = [&](const std::string& id, test::PageShape shape)
    {
        test::CSampleItem item;
        item.id = id;
        item.desc = "Pasted " + id;
        item.cover = m_server.Url("/covers/c.jpg");
        item.encodings = {{m_server.Url("/v/clean.mp4?expire=1"), 576, 1024}};
        return test::VideoDetailPage(item, shape);
    };
    servePage("/@sampler/video/7600000000000000001",
              video("7600000000000000001", test::PageShape::Rehydration));
    // The share path only redirects to the first video page with a query added.
    m_server.Serve("/t/ZMpaste/",
                   {.redirectTo = m_server.Url("/@sampler/video/7600000000000000001?_r=1&_t=x")});
    servePage("/@sampler/video/7600000000000000002",
              video("7600000000000000002", test::PageShape::RehydrationEscaped));
    servePage("/@sampler/video/7600000000000000003",
              video("7600000000000000003", test::PageShape::SigiState));
    servePage("/@/video/7600000000000000004",
              video("7600000000000000004", test::PageShape::Rehydration));
    // The fifth page is built from an empty item, and its row is expected to fail as a private
    // video.
    servePage("/@sampler/video/7600000000000000005",
              test::VideoDetailPage({}, test::PageShape::Rehydration, 10216));

    ASSERT_NE(StartWindow(), nullptr);
    PasteWithKeyboard(m_desktop, "https://vm.tiktok.com/ZMpaste/");
    ASSERT_EQ(m_manager->Count(), 1u) << "one row";
    const CMediaDownloadTask& shared = m_manager->Task(0);
    EXPECT_TRUE(WaitUntilAllEnded());
    EXPECT_TRUE(shared.IsCompleted()) << shared.FailureText();
    // After the redirect the task's phrase becomes the page address without its query.
    EXPECT_EQ(shared.m_options.m_phrase, m_server.Url("/@sampler/video/7600000000000000001"));
    // The file is named from the item's description, "Pasted " plus the ID, with the .mp4
    // extension.
    EXPECT_EQ(test::ReadTextFile(m_downloads.Path() / "Pasted 7600000000000000001.mp4"), m_clip);

    PasteWithKeyboard(m_desktop,
                      QString::fromStdString(
                          m_server.Url("/@sampler/video/7600000000000000002?is_from_webapp=1") +
                          "\nhttps://www.tiktok.com/@sampler/video/7600000000000000003\n"
                          "7600000000000000004\n" +
                          m_server.Url("/@sampler/video/7600000000000000005")));
    // One row from the share link plus one per pasted line, 1 + 4 = 5.
    ASSERT_EQ(m_manager->Count(), 5u);
    EXPECT_TRUE(WaitUntilAllEnded());
    for (const char* id : {"7600000000000000002", "7600000000000000003", "7600000000000000004"})
    {
        EXPECT_EQ(test::ReadTextFile(m_downloads.Path() / ("Pasted " + std::string(id) + ".mp4")),
                  m_clip)
            << id;
    }
    // The private video's row, index 4, reads "Failed" with the reason as its detail.
    const CTaskStatus refused = m_manager->Task(4).GetStatus();
    EXPECT_EQ(refused.m_text, "Failed");
    EXPECT_EQ(refused.m_detail, "This video is private");
}

// A caption of hundreds of emoji, pasted as an address in the window, gives a file whose name
// and partial name fit the file system's 255 bytes, cut between characters.
TEST_F(ServedWindowTest, APastedVideoWithAVeryLongCaptionCompletes)
{
    m_server.Serve("/media/clip.mp4", {.body = m_clip});
    test::CSampleVideo video;
    video.id = "7700000000000000001";
    for (int index = 0; index < 200; ++index)
    {
        // Each repetition adds four bytes for the character and one for the blank, 200 × 5 = 1000
        // bytes, far beyond a 255-byte name.
        video.title += "\xF0\x9F\x8E\xB5 "; // a note and a blank
    }
    video.urls = {m_server.Url("/media/clip.mp4")};
    video.covers = {};
    video.withMetaCover = false;
    // The video is served only as an embed page under /embed/v2/ followed by its ID.
    m_server.Serve("/embed/v2/" + video.id, {.body = test::EmbedPage(video)});

    ASSERT_NE(StartWindow(), nullptr);
    PasteWithKeyboard(m_desktop,
                      "https://www.tiktok.com/@a/video/" + QString::fromStdString(video.id));
    ASSERT_EQ(m_manager->Count(), 1u);
    EXPECT_TRUE(WaitUntilAllEnded());
    const CMediaDownloadTask& task = m_manager->Task(0);
    EXPECT_TRUE(task.IsCompleted()) << task.FailureText();
    const std::filesystem::path saved(task.m_destination.m_file);
    EXPECT_EQ(test::ReadTextFile(saved), m_clip);
    // Five bytes are kept free next to the name for the partial file's name; valid UTF-8 shows
    // that no character was cut in half.
    EXPECT_LE(saved.filename().string().size() + 5, 255u);
    EXPECT_TRUE(IsValidUtf8(saved.filename().string()));
}

// A list file that cannot be read is kept aside, and the window says where.
TEST_F(UiTest, AnUnreadableListIsReportedInTheWindow)
{
    // A list cut off in the middle: Open moves it aside to a name carrying the ".unreadable-"
    // suffix and says so, and nothing is left at the list's own path.
    test::WriteTextFile(ListFile().toStdString(), "<Downloads><Download>cut off");
    const QString told = OpenAndReadMessage();
    EXPECT_TRUE(told.contains(ListFile() + ".unreadable-")) << told.toStdString();
    EXPECT_FALSE(QFile::exists(ListFile()));
}

// A cookies file that cannot be used is told when the window opens, with the line at fault.
TEST_F(UiTest, AnUnusableCookiesFileIsReportedInTheWindow)
{
    const std::string cookies = (m_home.Home() / "cookies.txt").string();
    test::WriteTextFile(cookies, "# Netscape HTTP Cookie File\n.example.com TRUE / FALSE 0 a b\n");
    UpdateAppSettings([&](CAppSettings& settings) { settings.m_cookiesFile = cookies; });
    const QString told = OpenAndReadMessage();
    EXPECT_TRUE(
        told.startsWith(QString::fromStdString("The cookies file " + cookies + ", line 2: ")))
        << told.toStdString();
}

// A hidden column keeps its width for when it is shown again.
TEST_F(UiTest, AHiddenColumnComesBackAtItsWidth)
{
    ShowActive();
    QTableView& list = m_view->List();
    QHeaderView* header = list.horizontalHeader();
    header->resizeSection(kListColumnUrl, 333);
    // Opens the header's context menu and toggles its "Video URL" item from a single shot that
    // runs inside the menu's loop and closes it; the ASSERT there returns only from that callback.
    const auto toggleFromHeaderMenu = [&]
    {
        QTimer::singleShot(0,
                           []
                           {
                               auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                               ASSERT_NE(menu, nullptr);
                               for (QAction* action : menu->actions())
                               {
                                   if (action->text() == "Video URL")
                                   {
                                       action->trigger();
                                   }
                               }
                               menu->close();
                           });
        emit header->customContextMenuRequested(QPoint(10, 5));
    };
    toggleFromHeaderMenu();
    ASSERT_TRUE(list.isColumnHidden(kListColumnUrl));
    // Hiding does not overwrite the stored 333 with a zero width, and showing brings the section
    // back at 333.
    EXPECT_EQ(AppSettings()->m_columnWidths[0], 333) << "hiding keeps the width";
    toggleFromHeaderMenu();
    ASSERT_FALSE(list.isColumnHidden(kListColumnUrl));
    EXPECT_EQ(header->sectionSize(kListColumnUrl), 333);
    EXPECT_EQ(AppSettings()->m_columnWidths[0], 333);
}

// "Clear Recent List" forgets the recent folders, not the folder in the box.
TEST_F(UiTest, ClearingTheRecentFoldersKeepsTheChosenFolder)
{
    // The recent folders are reduced to one entry before a second view is built.
    UpdateAppSettings(
        [](CAppSettings& settings)
        {
            settings.m_recentFolders.Clear();
            settings.AddRecentFolder("/srv/old");
        });
    // A second view with no app folders and its own list file, so it shares no file with the
    // fixture's view; it has no parent, so the unique_ptr owns it.
    auto* view = new CDownloadView(m_finder, CAppFolders(), ListFile() + ".2", m_desktop);
    std::unique_ptr<QWidget> owner(view);
    view->OptionsBar().SetFolder("/srv/chosen");
    auto* combo = view->OptionsBar().findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->itemText(combo->count() - 1), "Clear Recent List");
    EXPECT_FALSE(combo->itemIcon(combo->count() - 1).isNull()) << "lined up with the folders";
    // The item before "Clear Recent List" is a separator, which QComboBox marks with "separator"
    // as its accessible description.
    EXPECT_EQ(combo->itemData(combo->count() - 2, Qt::AccessibleDescriptionRole).toString(),
              "separator")
        << "set apart from them";
    // End and Return in the open drop-down choose its last item, "Clear Recent List".
    combo->showPopup();
    QTest::keyClick(combo->view(), Qt::Key_End);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(AppSettings()->m_recentFolders.Count(), 0u);
    EXPECT_EQ(view->OptionsBar().Folder(), "/srv/chosen");
    // The stored list is empty and the box keeps only the chosen folder as its single item.
    EXPECT_EQ(combo->count(), 1);
}

// A row whose file was already there plays it from its "Play" button.
TEST_F(UiTest, ThePlayButtonOfAnExistingFilePlaysIt)
{
    // A row canceled because its file already existed (the error is set with true); its Play
    // button must open that existing file once.
    CMediaDownloadTask& existed = AddFinished("https://a.example/existed", kResultCanceled);
    existed.SetError(kErrorFileExists, true);
    const std::filesystem::path file = m_downloads.Path() / "Existed.mp4";
    test::WriteTextFile(file, "video");
    existed.SetDestinationFile(file.string());
    ShowActive();
    m_desktop.m_opened.clear();
    ClickCellButton(0, kListColumnFileName, kCmdPlay);
    EXPECT_EQ(m_desktop.m_opened, QStringList{QString::fromStdString(file.string())});
}

// A finished download's row shows where it ended, not the last progress report before.
TEST_F(UiTest, AFinishedRowShowsItsFinalProgress)
{
    test::CTestHttpServer server;
    const std::string clip = test::ReadTextFile(test::EngineMedia().clip);
    // 300000 bytes per second keeps the download going long enough for progress reports to arrive
    // before the end; two connections per download over a direct connection.
    server.Serve("/media/clip.mp4", {.body = clip, .bytesPerSecond = 300000});
    server.Serve("/page", {.body = test::Html5VideoPage(server.Url("/media/clip.mp4"), ""),
                           .contentType = "text/html"});
    UpdateAppSettings(
        [](CAppSettings& settings)
        {
            settings.m_connectionType = kConnectionDirect;
            settings.m_maxConnectionsPerDownload = 2;
        });
    // AddText with true starts the download at once.
    ASSERT_EQ(m_view->AddText(QString::fromStdString(server.Url("/page")), true), 1);
    CMediaDownloadTask& task = Manager().Task(0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return task.IsFinished() && !task.IsThreadRunning(); }, 60000));
    ASSERT_TRUE(task.IsCompleted()) << task.GetStatus().m_text;
    ASSERT_TRUE(task.HasProgress());
    // At the end the position equals the length and the shown percentage is "100%", not the last
    // report before the end.
    EXPECT_EQ(task.m_progressPos.Get(), task.m_progressLength.Get());
    EXPECT_EQ(task.Texts().m_percentage, "100%");
}

// Over the real local socket: a message above the size cap is dropped whole.
TEST_F(UiTest, AnOversizedHandOverIsDropped)
{
    const QString name = QString("clipvane-cap-test-%1").arg(QCoreApplication::applicationPid());
    CSingleInstance first(name);
    ASSERT_TRUE(first.Listen());
    QSignalSpy urls(&first, &CSingleInstance::UrlsReceived);
    QLocalSocket sender;
    sender.connectToServer(name);
    ASSERT_TRUE(sender.waitForConnected(2000));
    // A first line "urls" followed by 16 MiB plus 10 bytes, just over the size cap.
    sender.write("urls\n" + QByteArray(16 * 1024 * 1024 + 10, 'x'));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sender.state() == QLocalSocket::UnconnectedState; }, 20000))
        << "the first instance ends the connection";
    CSingleInstance second(name);
    // A proper hand-over after the dropped one still gets through.
    EXPECT_TRUE(second.HandOver("https://a.example/after"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return urls.count() >= 1; }));
    // The extra 100 ms lets any late signal arrive; exactly one signal, with the later address,
    // shows the oversized message gave none.
    QTest::qWait(100);
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.front().front().toString(), "https://a.example/after");
}

} // namespace
} // namespace clipvane

namespace clipvane
{
namespace
{

// Runs steps against whatever modal dialog is on top: each step waits for its dialog (found by
// its title) and acts on it, so that nested modal runs can be driven from a timer.
class CModalScript : public QObject
{
public:
    using Step = std::pair<QString, std::function<void(QWidget&)>>;

    // Every 20 ms the timer looks at the active modal widget; when it is visible and has the next
    // step's title, that step is scheduled and m_next moves on at once, so the next tick cannot
    // schedule it again. A widget with another title is left alone.
    explicit CModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this,
                [this]
                {
                    QWidget* modal = QApplication::activeModalWidget();
                    if (m_next < m_steps.size() && modal != nullptr && modal->isVisible() &&
                        modal->windowTitle() == m_steps[m_next].first)
                    {
                        // Run from its own event: a step that opens a nested modal run must not
                        // hold this timer, which Qt does not fire again until its slot returns.
                        QTimer::singleShot(
                            0, modal, [step = m_steps[m_next++].second, modal] { step(*modal); });
                    }
                });
        m_timer.start(20);
    }

    // True when every step has been scheduled; it does not wait for the last one to have run.
    bool Done() const { return m_next == m_steps.size(); }

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
};

// Switches the sheet's tab widget to the page with that caption; an unknown caption leaves the
// page unchanged, and a sheet without a tab widget is not allowed.
void ShowPage(QWidget& sheet, const QString& page)
{
    auto* pages = sheet.findChild<QTabWidget*>();
    for (int i = 0; i < pages->count(); ++i)
    {
        if (pages->tabText(i) == page)
        {
            pages->setCurrentIndex(i);
        }
    }
}

// Select all and Backspace empty the box by keyboard, then the text is typed key by key; with
// empty text the box is left empty.
void TypeInto(QLineEdit* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

class SettingsSheetTest : public UiTest
{
protected:
    // The frame is given an INI store at the temporary settings path, so OK writes there and tests
    // can read the file back with a new store.
    SettingsSheetTest() : m_store(m_home.ConfigHome() / "Quorrel/Clipvane.conf")
    {
        m_frame->SetSettingsStore(&m_store);
    }

    // Opens "Settings..." from its menu item and lets the script answer.
    void OpenSettings(CModalScript& script)
    {
        // trigger() runs the sheet modally and returns only when it has closed; by then every step
        // should have been reached.
        m_frame->Actions().Action(kCmdSettings)->trigger();
        EXPECT_TRUE(script.Done()) << "the sheet closed before the script ran out";
    }

    CIniSettingsStore m_store;
};

TEST_F(SettingsSheetTest, PagesShowTheStoredValuesAndOkAppliesAndSavesThem)
{
    UpdateAppSettings(
        [](CAppSettings& settings)
        {
            settings.m_overwrite = kFileExistsSkipAll; // 14, set by an answer: shown as "Prompt me"
            settings.m_connectionType = 2;             // shown as direct
            settings.m_proxyServer = "proxy.example";
            settings.m_recentFolders.Clear();
            settings.AddRecentFolder("/videos/a");
        });
    ASSERT_TRUE(m_frame->Actions().Action(kCmdSettings)->isEnabled());
    CModalScript script(
        {{"Settings", [](QWidget& sheet)
          {
              // The stored 14 shows as "Prompt me", and connection type 2 as the direct choice,
              // with the proxy boxes disabled until the manual choice is clicked.
              EXPECT_TRUE(test::ChildWithText<QRadioButton>(sheet, "Prompt me")->isChecked());
              ShowPage(sheet, "Internet");
              EXPECT_TRUE(
                  test::ChildWithText<QRadioButton>(sheet, "Direct internet connection (no proxy)")
                      ->isChecked());
              auto* server = sheet.findChild<QLineEdit*>("proxyServer");
              EXPECT_EQ(server->text(), "proxy.example");
              EXPECT_FALSE(server->isEnabled()) << "no proxy, no proxy boxes";
              test::ClickMark(
                  test::ChildWithText<QRadioButton>(sheet, "Manual proxy configuration:"));
              EXPECT_TRUE(server->isEnabled());
              TypeInto(sheet.findChild<QLineEdit*>("proxyPort"), "3128");
              TypeInto(sheet.findChild<QLineEdit*>("simultaneousDownloads"), "40");
              ShowPage(sheet, "History");
              auto* clear = test::ChildWithText<QPushButton>(sheet, "Clear Recent Folders");
              EXPECT_TRUE(clear->isEnabled());
              // Unticking "Save recent folders" disables "Clear Recent Folders" at once.
              test::ClickMark(test::ChildWithText<QCheckBox>(sheet, "Save recent folders"));
              EXPECT_FALSE(clear->isEnabled());
              ShowPage(sheet, "Downloads");
              auto* connections = sheet.findChild<QSpinBox*>("connectionsPerDownload");
              connections->setFocus();
              connections->selectAll();
              QTest::keyClicks(connections, "8");
              auto* codec = sheet.findChild<QComboBox*>("preferredVideoCodec");
              EXPECT_EQ(codec->currentText(), "H.264 (plays everywhere)");
              codec->setFocus();
              // Down from the H.264 entry picks the next codec, stored as "h265"; Return presses
              // OK.
              QTest::keyClick(codec, Qt::Key_Down);
              QTest::keyClick(&sheet, Qt::Key_Return);
          }}});
    OpenSettings(script);
    const auto settings = AppSettings();
    EXPECT_EQ(settings->m_preferredVideoCodec, "h265");
    // OK stores "Prompt me" as 0, the manual proxy choice as connection type 3, the port 3128 and
    // 8 connections.
    EXPECT_EQ(settings->m_overwrite, 0) << "\"Prompt me\" is stored as 0";
    EXPECT_EQ(settings->m_connectionType, 3);
    EXPECT_EQ(settings->m_proxyPort, 3128);
    EXPECT_EQ(settings->m_maxConnectionsPerDownload, 8);
    EXPECT_FALSE(settings->m_saveRecentFolders);
    EXPECT_TRUE(settings->m_recentFolders.Entries().empty()) << "an unkept list goes at once";
    EXPECT_EQ(settings->m_maxSimultaneousDownloads, 40) << "the scheduler's limit, at once";

    // Saved: a new start reads them back, with the range rule applied to the limit.
    CIniSettingsStore reread(m_home.ConfigHome() / "Quorrel/Clipvane.conf");
    CAppSettings loaded;
    loaded.Load(reread, CAppFolders(m_appFolder.Path().string()));
    EXPECT_EQ(loaded.m_connectionType, 3);
    EXPECT_EQ(loaded.m_maxConnectionsPerDownload, 8);
    // 40 applies at once to the running settings, but reading the file back gives 5, since 40 lies
    // above the range the loader accepts.
    EXPECT_EQ(loaded.m_maxSimultaneousDownloads, 5) << "40 is above the stored range";
}

TEST_F(SettingsSheetTest, ClearingIsAtOnceAndABoxWithoutANumberKeepsTheSheetOpen)
{
    UpdateAppSettings([](CAppSettings& settings) { settings.AddRecentUrl("https://a.example/1"); });
    CModalScript script(
        {{"Settings",
          [](QWidget& sheet)
          {
              ShowPage(sheet, "History");
              // Clearing the recent addresses takes effect when the button is pressed, before OK
              // or Cancel.
              QTest::mouseClick(test::ChildWithText<QPushButton>(sheet, "Clear Recent URLs"),
                                Qt::LeftButton);
              ShowPage(sheet, "Internet");
              // An empty box for simultaneous downloads makes OK show a message titled with the
              // program's name instead of closing the sheet.
              TypeInto(sheet.findChild<QLineEdit*>("simultaneousDownloads"), "");
              QTest::keyClick(&sheet, Qt::Key_Return);
          }},
         {"Clipvane",
          [](QWidget& message)
          {
              EXPECT_TRUE(message.findChildren<QLabel*>().size() > 0);
              bool said = false;
              for (QLabel* label : message.findChildren<QLabel*>())
              {
                  said = said || label->text() == "Please enter an integer.";
              }
              EXPECT_TRUE(said);
              QTest::keyClick(&message, Qt::Key_Return);
          }},
         {"Settings", [](QWidget& sheet)
          {
              EXPECT_NE(sheet.findChild<QTabWidget*>(), nullptr) << "the sheet stays open";
              // Escape cancels the sheet, yet the addresses stay cleared and nothing is read back
              // under the section's "01" key.
              QTest::keyClick(&sheet, Qt::Key_Escape);
          }}});
    OpenSettings(script);
    EXPECT_TRUE(AppSettings()->m_recentUrls.Entries().empty()) << "cleared, though cancelled";
    CIniSettingsStore reread(m_home.ConfigHome() / "Quorrel/Clipvane.conf");
    EXPECT_FALSE(reread.ReadString(kRecentUrlsSection, "01").has_value());
}

// Unticking "Save recent folders" empties the folder box's list at once, not after a restart.
TEST_F(SettingsSheetTest, UntickingRecentFoldersEmptiesTheFolderBoxAtOnce)
{
    // A remembered folder is added and the options bar refreshed, so the drop-down lists it before
    // the sheet opens.
    UpdateAppSettings([](CAppSettings& settings)
                      { settings.m_recentFolders.Add("/srv/videos/old-one"); });
    m_view->OptionsBar().RefreshRecentFolders();
    QComboBox& box = m_frame->findChild<CFolderRow*>()->Box();
    ASSERT_NE(box.findText("/srv/videos/old-one"), -1);
    const QString shown = box.currentText();
    CModalScript script({{"Settings", [](QWidget& sheet)
                          {
                              ShowPage(sheet, "History");
                              test::ClickMark(
                                  test::ChildWithText<QCheckBox>(sheet, "Save recent folders"));
                              QTest::keyClick(&sheet, Qt::Key_Return);
                          }}});
    OpenSettings(script);
    EXPECT_FALSE(AppSettings()->m_saveRecentFolders);
    EXPECT_EQ(box.findText("/srv/videos/old-one"), -1) << "gone from the drop-down";
    // Only the drop-down's list empties; the folder shown in the box stays.
    EXPECT_EQ(box.currentText(), shown) << "the folder in the box stays";
}

// The cookies file is checked when OK is pressed: one that cannot be used keeps the sheet open
// and says why; a good one is applied and saved.
TEST_F(SettingsSheetTest, ACookiesFileIsCheckedBeforeItIsTaken)
{
    const std::string missing = (m_home.Home() / "missing.txt").string();
    const std::string good = (m_home.Home() / "cookies.txt").string();
    // A tab-separated cookie line with seven fields, which the sheet accepts.
    test::WriteTextFile(good, ".example.com\tTRUE\t/\tFALSE\t0\tsid\tabc\n");
    QString told;
    CModalScript script({{"Settings",
                          [&](QWidget& sheet)
                          {
                              ShowPage(sheet, "Downloads");
                              TypeInto(sheet.findChild<QLineEdit*>("cookiesFile"),
                                       QString::fromStdString(missing));
                              // OK with a missing file shows a message, and the sheet stays open
                              // on its page.
                              QTest::keyClick(&sheet, Qt::Key_Return);
                          }},
                         {"Clipvane",
                          [&](QWidget& message)
                          {
                              told = qobject_cast<QMessageBox*>(&message)->text();
                              QTest::keyClick(&message, Qt::Key_Return);
                          }},
                         {"Settings", [&](QWidget& sheet)
                          {
                              auto* box = sheet.findChild<QLineEdit*>("cookiesFile");
                              EXPECT_TRUE(box->isVisible()) << "the sheet stays open on its page";
                              // The keyboard is back in the cookies box, ready for a corrected
                              // path.
                              EXPECT_EQ(sheet.focusWidget(), box);
                              TypeInto(box, QString::fromStdString(good));
                              QTest::keyClick(&sheet, Qt::Key_Return);
                          }}});
    OpenSettings(script);
    EXPECT_EQ(told.toStdString(),
              "The cookies file " + missing + " cannot be read: No such file or directory.");
    EXPECT_EQ(AppSettings()->m_cookiesFile, good);
    CIniSettingsStore reread(m_home.ConfigHome() / "Quorrel/Clipvane.conf");
    EXPECT_EQ(reread.ReadString(kSettingsSection, "CookiesFile"), good);
}

TEST_F(SettingsSheetTest, TheConnectionTestRunsBesideTheWindowAndTellsItsResult)
{
    test::CTestHttpServer server;
    // The service base points at a loopback server that answers "/" with a short page.
    server.Serve("/", {.body = "home"});
    m_home.Set("CLIPVANE_SERVICE_BASE", server.BaseUrl());
    QString told;
    CModalScript script(
        {{"Settings",
          [](QWidget& sheet)
          {
              ShowPage(sheet, "Internet");
              QTest::mouseClick(test::ChildWithText<QPushButton>(sheet, "Test Internet Connection"),
                                Qt::LeftButton);
          }},
         {"Clipvane",
          [&](QWidget& message)
          {
              for (QLabel* label : message.findChildren<QLabel*>())
              {
                  // Keeps the text of the last label that starts with "Internet", the result line
                  // of the message box.
                  told = label->text().startsWith("Internet") ? label->text() : told;
              }
              QTest::keyClick(&message, Qt::Key_Return);
          }},
         {"Settings", [](QWidget& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }}});
    OpenSettings(script);
    EXPECT_EQ(told, "Internet Connection: OK!");
}

} // namespace
} // namespace clipvane
