// SPDX-License-Identifier: GPL-3.0-or-later
// The questions a download asks in the window: the selection, quality and file-exists dialogs
// driven as a person does, and their answers reaching the download threads that asked.
#include "engine/MediaDownloadManager.h"
#include "media/MediaProbe.h"
#include "ui/AutoCloseDialog.h"
#include "ui/DownloadView.h"
#include "ui/FileExistsDlg.h"
#include "ui/MainFrame.h"
#include "ui/MediaSelectDlg.h"
#include "ui/SelectQualityDlg.h"
#include "ui/WindowPrompts.h"

#include "engine/EngineMedia.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"
#include "ui/ChildWidgets.h"
#include "ui/QuietDesktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;

// Offers builds `count` entries. The first is titled "First: one/two", so that its ':' and '/'
// test the file-name example; the others are "Entry 2", "Entry 3", and so on. The second field is
// (i + 1) * 61000, which gives 61000, 122000 and 183000 for three entries.
std::vector<CEntryOffer> Offers(int count)
{
    std::vector<CEntryOffer> offers;
    for (int i = 0; i < count; ++i)
    {
        offers.push_back({i == 0 ? "First: one/two" : "Entry " + std::to_string(i + 1),
                          (i + 1) * 61000, "", ""});
    }
    return offers;
}

// Returns null when the dialog has no button box or the box lacks that button. Click then fails
// through ASSERT_NE, which returns from Click only and not from the calling test.
QPushButton* ButtonOf(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box != nullptr ? box->button(which) : nullptr;
}

void Click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

QCheckBox* CheckBoxNamed(QDialog& dialog, const QString& text)
{
    return test::ChildWithText<QCheckBox>(dialog, text);
}

// Toggles a list row's check box with the space key, as a person at the keyboard does.
void ToggleRow(QTableWidget& list, int row)
{
    // The list takes the focus and the row becomes current first, so the space key toggles that
    // row and no other.
    list.setFocus();
    list.setCurrentCell(row, 0);
    QTest::keyClick(&list, Qt::Key_Space);
}

class PromptDialogsTest : public ::testing::Test
{
protected:
    // Every test starts from default settings with the countdown's second length set to 20 for
    // tests. The destructor sets the length back to 0 and the settings back to defaults, so
    // neither carries into the next test.
    PromptDialogsTest()
    {
        SetAppSettings(CAppSettings());
        CAutoCloseDialog::SetSecondLengthForTests(20);
    }
    ~PromptDialogsTest() override
    {
        CAutoCloseDialog::SetSecondLengthForTests(0);
        SetAppSettings(CAppSettings());
    }

    // Each test gets its own temporary home.
    test::CTempHome m_home;
};

TEST_F(PromptDialogsTest, TheCountdownAnswersForThePersonUnlessTheBoxIsUnticked)
{
    {
        // Left alone, it counts down and takes the ticked rows.
        CMediaSelectDlg dialog(Offers(3), nullptr);
        // Rows start ticked, so toggling row 1 before the dialog opens leaves rows 0 and 2, and
        // the countdown then takes {0, 2}.
        ToggleRow(*dialog.List(), 1);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        // At 5 seconds or fewer the label shows a single digit after "00:0", which is what the
        // prefix check relies on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.SecondsLeft() <= 5; }, 5000));
        EXPECT_TRUE(dialog.AutoCloseBox()->text().startsWith("Auto close in 00:0"))
            << dialog.AutoCloseBox()->text().toStdString();
        ASSERT_TRUE(finished.wait(5000));
        // The first argument of `finished` is the dialog's result code.
        EXPECT_EQ(finished.front().front().toInt(), QDialog::Accepted);
        EXPECT_EQ(dialog.Chosen(), (std::vector<size_t>{0, 2}));
    }
    {
        // Unticking holds the count; ticking again goes on from where it stood.
        CAutoCloseDialog::SetSecondLengthForTests(100);
        // With a second length of 100 the countdown runs slower, so the test can untick the box at
        // about 12 seconds and watch the count hold.
        CMediaSelectDlg dialog(Offers(2), nullptr);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.SecondsLeft() <= 12; }, 5000));
        // Unticking stops the count. The value is read at once, then checked unchanged after 400
        // ms, and shown with two digits, so 12 reads "Auto close in 00:12".
        test::ClickMark(dialog.AutoCloseBox());
        const int held = dialog.SecondsLeft();
        QTest::qWait(400);
        EXPECT_EQ(dialog.SecondsLeft(), held);
        EXPECT_EQ(dialog.AutoCloseBox()->text(), QString::asprintf("Auto close in 00:%02d", held));
        // Ticking the box again lets the count run out. It ends at 0, and both offers are taken
        // because no row was toggled.
        test::ClickMark(dialog.AutoCloseBox());
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(dialog.SecondsLeft(), 0);
        EXPECT_EQ(dialog.Chosen().size(), 2u);
    }
    // The shorter second length is set back for the dialogs that follow.
    CAutoCloseDialog::SetSecondLengthForTests(20);
    {
        // An unticked box is remembered in bit 0 of "AutoClose" alone; Cancel chooses nothing.
        CMediaSelectDlg dialog(Offers(2), nullptr);
        dialog.open();
        test::ClickMark(dialog.AutoCloseBox());
        Click(ButtonOf(dialog, QDialogButtonBox::Cancel));
        EXPECT_TRUE(dialog.Chosen().empty());
        // The defaults have all 16 bits set, and unticking clears only bit 0: 65535 with bit 0
        // cleared is 65534.
        EXPECT_EQ(AppSettings()->m_autoClose, 65535 & ~1);
    }
    {
        // This dialog reads the remembered bit, so it opens with the box unticked and does not
        // close by itself.
        CMediaSelectDlg dialog(Offers(2), nullptr);
        dialog.open();
        QTest::qWait(300);
        EXPECT_TRUE(dialog.isVisible()) << "no countdown while the box stays unticked";
        EXPECT_FALSE(dialog.AutoCloseBox()->isChecked());
        // A double click takes that row alone.
        QTableWidget& list = *dialog.List();
        // The test clicks once on the row 1 cell in column 2, then double-clicks the same point.
        // The dialog is accepted with row 1 alone, even though every row started ticked.
        const QRect cell = list.visualItemRect(list.item(1, 2));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Chosen(), (std::vector<size_t>{1}));
    }
}

TEST_F(PromptDialogsTest, APlaylistNamesItsFilesAndRemembersTheFolderChoice)
{
    // The naming starts with a new folder "My list" and the pattern "<index>. <title>".
    CPlaylistNaming naming{true, "My list", "<index>. <title>"};
    CPlaylistSelectDlg dialog(Offers(120), naming, nullptr);
    dialog.open();
    EXPECT_EQ(dialog.windowTitle(), "Playlist");
    // In the example, ':' and '/' in "First: one/two" come out as spaces, and the index is written
    // as 001.
    EXPECT_EQ(dialog.ExampleLine().toStdString(),
              "For example, the 1st file will be save as: \" 001. First  one two \"");
    auto* format = dialog.findChildren<QLineEdit*>().at(1);
    format->selectAll();
    QTest::keyClicks(format, "<title> [<index>]");
    EXPECT_EQ(dialog.ExampleLine().toStdString(),
              "For example, the 1st file will be save as: \" First  one two [001] \"");

    auto* createFolder = CheckBoxNamed(dialog, "Create a folder for the playlist");
    auto* folderName = dialog.findChildren<QLineEdit*>().at(0);
    EXPECT_TRUE(folderName->isEnabled());
    // Unticking "Create a folder for the playlist" disables the folder name box along with it.
    test::ClickMark(createFolder);
    EXPECT_FALSE(folderName->isEnabled()) << "the folder name is greyed with its box";
    Click(ButtonOf(dialog, QDialogButtonBox::Ok));
    // All 120 entries are ticked unless the person unticks some.
    EXPECT_EQ(dialog.Chosen().size(), 120u);
    const CPlaylistNaming chosen = dialog.Naming();
    EXPECT_FALSE(chosen.m_createFolder);
    EXPECT_EQ(chosen.m_fileNamePattern, "<title> [<index>]");
    // The folder choice is also written to the app settings, where the next playlist dialog reads
    // it.
    EXPECT_FALSE(AppSettings()->m_createFolderForPlaylist) << "remembered for the next playlist";
}

// Two videos (720p preferred, 1080p) and one audio, as "Select Quality" lists them.
CSelectQualityList SampleQualities()
{
    // The stream indices 7, 3 and 5 differ from the row positions 0, 1 and 2, so ChosenStream
    // shows whether a stream or a row position was returned. m_bold marks the 720p row as
    // preferred, and m_grey greys the 1080p row.
    CSelectQualityList content;
    content.m_groups = {"Video (2)", "Audio (1)"};
    content.m_rows = {
        {.m_streamIndex = 7,
         .m_group = 0,
         .m_format = "mp4",
         .m_quality = "720p",
         .m_bold = true,
         .m_videoQuality = 720},
        {.m_streamIndex = 3,
         .m_group = 0,
         .m_format = "mp4",
         .m_quality = "1080p",
         .m_grey = true,
         .m_videoQuality = 1080},
        {.m_streamIndex = 5,
         .m_group = 1,
         .m_format = "m4a",
         .m_quality = "128 kbps",
         .m_audioQuality = 128},
    };
    content.m_prompt = "Please choose a stream to download.";
    content.m_title = "A title";
    content.m_duration = "00:01:05";
    return content;
}

TEST_F(PromptDialogsTest, SelectQualityTakesTheChosenRowAfterSorting)
{
    const CSelectQualityList content = SampleQualities();
    CSelectQualityDlg dialog(content, nullptr);
    dialog.open();
    QTreeWidget& list = *dialog.List();
    QPushButton* ok = ButtonOf(dialog, QDialogButtonBox::Ok);
    // OK stays disabled until a row is chosen.
    EXPECT_FALSE(ok->isEnabled()) << "OK waits for a chosen row";
    const QTreeWidgetItem* video = list.topLevelItem(0);
    ASSERT_EQ(video->childCount(), 2);
    EXPECT_TRUE(video->child(0)->font(0).bold()) << "the preferred quality";
    // The greyed row is drawn in 0x808080.
    EXPECT_EQ(video->child(1)->foreground(0).color(), QColor(0x80, 0x80, 0x80));

    // Choose 1080p, then sort by quality twice: the choice stays with its stream.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(video->child(1)).center());
    EXPECT_TRUE(ok->isEnabled());
    // The click lands 10 px inside header section 1, the quality column. The first sort puts 720p
    // before 1080p, although "1080p" comes first as plain text.
    const int qualityX = list.header()->sectionViewportPosition(1) + 10;
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {}, QPoint(qualityX, 5));
    EXPECT_EQ(list.topLevelItem(0)->child(0)->text(1), "720p") << "ascending first";
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {}, QPoint(qualityX, 5));
    EXPECT_EQ(list.topLevelItem(0)->child(0)->text(1), "1080p") << "the same column reverses";
    Click(ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // 3 is the stream index of the 1080p row. It stays with that row through both sorts.
    EXPECT_EQ(dialog.ChosenStream(), 3);
}

TEST_F(PromptDialogsTest, FileExistsProposesTheNextFreeNameAndRemembersAlways)
{
    test::CTempFolder folder;
    // Since "video.mp4" and "video (1).mp4" exist, the first free name is "video (2)".
    test::WriteTextFile(folder / "video.mp4", "a");
    test::WriteTextFile(folder / "video (1).mp4", "b");
    const std::string where = folder.Path().string();
    {
        CFileExistsDlg dialog(where, "video", ".mp4", nullptr);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        EXPECT_EQ(dialog.NewNameBox()->text(), "video (2)");
        // Only " (2)" is selected, so typing replaces the suffix and keeps the base name.
        EXPECT_EQ(dialog.NewNameBox()->selectedText(), " (2)") << "typing replaces the suffix";
        // Left alone, the countdown ends with the "new name" answer and the proposed title.
        ASSERT_TRUE(finished.wait(5000)) << "left alone, it closes by itself";
        EXPECT_EQ(dialog.Answer(), kFileExistsNewName);
        EXPECT_EQ(dialog.NewTitle(), "video (2)");
    }
    {
        CFileExistsDlg dialog(where, "video", ".mp4", nullptr);
        dialog.open();
        auto radios = dialog.findChildren<QRadioButton*>();
        // Choosing the second radio button turns off the new-name box.
        test::ClickMark(radios.at(1));
        EXPECT_FALSE(dialog.NewNameBox()->isEnabled());
        // With "Always use this action" ticked, the overwrite answer becomes
        // kFileExistsOverwriteAll.
        test::ClickMark(CheckBoxNamed(dialog, "Always use this action"));
        test::ClickMark(dialog.AutoCloseBox());
        Click(ButtonOf(dialog, QDialogButtonBox::Ok));
        EXPECT_EQ(dialog.Answer(), kFileExistsOverwriteAll);
        // 16 is bit 4. Unticking the countdown here clears only that bit, which leaves 65535 minus
        // 16, or 65519.
        EXPECT_EQ(AppSettings()->m_autoClose & 16, 0) << "the unticked countdown is remembered";
        EXPECT_EQ(AppSettings()->m_autoClose | 16, 65535) << "and nothing else changed";
    }
}

// The keys answer the questions from the first moment, with the focus wherever the dialog put
// it: the list has it on the chosen row, the arrows move, Space ticks, Enter takes; Tab goes
// through the dialog in the order it reads.
TEST_F(PromptDialogsTest, TheKeysAnswerTheQuestionsAndTabFollowsTheLayout)
{
    // The dialog must be the active window before any key is pressed, because every press goes to
    // the current focus widget.
    const auto showActive = [](QDialog& dialog)
    {
        dialog.open();
        QApplication::setActiveWindow(&dialog);
        return QTest::qWaitForWindowActive(&dialog);
    };
    // Each key goes to whatever widget has the focus at that moment, just as typed keys do.
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    // Where each press of Tab puts the focus: a button by its first word, else its kind.
    const auto tabs = [&](int count)
    {
        // For each Tab press the test records where the focus landed, then joins the results with
        // commas for a single comparison.
        QStringList visited;
        for (int step = 0; step < count; ++step)
        {
            press(Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            if (auto* button = qobject_cast<QAbstractButton*>(focus))
            {
                // For a button, the '&' mnemonic marker is removed and the first word kept, so
                // "&OK" gives "OK".
                visited << button->text().remove('&').section(' ', 0, 0);
            }
            else
            {
                // Any focus that is not a button or a line edit is recorded as "list".
                visited << (qobject_cast<QLineEdit*>(focus) != nullptr ? "edit" : "list");
            }
        }
        return visited.join(',').toStdString();
    };
    {
        CMediaSelectDlg dialog(Offers(3), nullptr);
        ASSERT_TRUE(showActive(dialog));
        ASSERT_EQ(QApplication::focusWidget(), dialog.List());
        // Rows start ticked, so Space unticks row 0 and, two rows down, Space unticks row 2.
        // Return then accepts with row 1 alone: {1}.
        press(Qt::Key_Space); // the first row
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Space); // the third
        press(Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Chosen(), std::vector<size_t>{1});
    }
    {
        CSelectQualityList qualities = SampleQualities();
        // Row 0 in group order is the 720p row, which the focus starts on.
        qualities.m_preselectedRow = 0; // the row closest to the wanted quality
        CSelectQualityDlg dialog(qualities, nullptr);
        ASSERT_TRUE(showActive(dialog));
        ASSERT_EQ(QApplication::focusWidget(), dialog.List());
        ASSERT_EQ(dialog.List()->currentItem()->text(1), "720p") << "on the preferred row";
        // Down moves from 720p to 1080p, whose stream index is 3.
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.ChosenStream(), 3) << "the row below: 1080p";
    }
    {
        test::CTempFolder folder;
        CFileExistsDlg dialog(folder.Path().string(), "video", ".mp4", nullptr);
        ASSERT_TRUE(showActive(dialog));
        // The file-exists dialog puts the focus in the new-name box first.
        ASSERT_EQ(QApplication::focusWidget(), dialog.NewNameBox());
        // The two choices are one stop, as radio buttons are: the arrows move between them.
        EXPECT_EQ(tabs(8), "Overwrite,Always,Automatically,OK,Cancel,edit,edit,Overwrite")
            << "from the name down the dialog, then the path at its top";
    }
    {
        CPlaylistSelectDlg dialog(Offers(2), CPlaylistNaming(), nullptr);
        ASSERT_TRUE(showActive(dialog));
        ASSERT_EQ(QApplication::focusWidget(), dialog.List());
        // In the playlist dialog the focus starts on the list, and Tab goes through the buttons
        // and the naming boxes before it returns to the list.
        EXPECT_EQ(tabs(9), "Check,Uncheck,Auto,OK,Cancel,Create,edit,edit,list")
            << "down the dialog, then its top";
    }
}

// Presses Return (OK) in each selection dialog that shows up, counting how many were open at once.
class CPerson : public QObject
{
public:
    // Every 10 ms the timer runs Look on the thread that owns the timer.
    CPerson()
    {
        connect(&m_look, &QTimer::timeout, this, &CPerson::Look);
        m_look.start(10);
    }

    // m_answered counts the Returns pressed, and m_mostAtOnce is the highest number of selection
    // dialogs seen visible at the same time.
    int m_answered = 0;
    int m_mostAtOnce = 0;
    // When false, Look still counts the open dialogs but answers none.
    bool m_answering = true;

private:
    void Look()
    {
        // Every visible top-level CMediaSelectDlg counts, not only the modal one, so two dialogs
        // shown together would raise m_mostAtOnce to 2.
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            open +=
                qobject_cast<CMediaSelectDlg*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
        }
        m_mostAtOnce = std::max(m_mostAtOnce, open);
        auto* dialog = qobject_cast<CMediaSelectDlg*>(QApplication::activeModalWidget());
        // Only the active modal selection dialog is answered, and only while it is visible.
        if (m_answering && dialog != nullptr && dialog->isVisible())
        {
            ++m_answered;
            QTest::keyClick(dialog, Qt::Key_Return); // the default button: OK
        }
    }

    QTimer m_look;
};

TEST_F(PromptDialogsTest, DownloadThreadsAskOneAfterTheOtherAndAClosingWindowReleasesThem)
{
    // m_autoClose = 0 clears every countdown bit, so each dialog waits for an answer.
    UpdateAppSettings([](CAppSettings& settings) { settings.m_autoClose = 0; });
    QWidget window;
    CWindowPrompts prompts(&window);
    CPerson person;
    // The command word is shared with the asking threads, and ChooseEntries watches it. Setting it
    // to kCommandStop from the GUI thread ends that question.
    CommandWord taskCommand{kCommandRun};
    // Each call to `ask` runs ChooseEntries on its own thread. The GUI thread shows the dialogs
    // while qWaitFor processes its events.
    auto ask = [&]
    {
        return std::async(std::launch::async,
                          [&] { return prompts.ChooseEntries(Offers(3), &taskCommand); });
    };
    auto first = ask();
    auto second = ask();
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            return first.wait_for(0s) == std::future_status::ready &&
                   second.wait_for(0s) == std::future_status::ready;
        },
        10000));
    // Pressing Return accepts with all three rows still ticked, so each thread gets {0, 1, 2}.
    EXPECT_EQ(first.get(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(second.get(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(person.m_answered, 2);
    EXPECT_EQ(person.m_mostAtOnce, 1) << "one dialog after the other";

    // Nobody answers. A task stopped while its question is open takes the dialog with it.
    person.m_answering = false;
    // Every 20 ms this timer checks for an open modal dialog. When it finds one, it stops itself
    // and marks the task stopped.
    QTimer stopping;
    QObject::connect(&stopping, &QTimer::timeout,
                     [&]
                     {
                         if (QApplication::activeModalWidget() != nullptr)
                         {
                             stopping.stop();
                             taskCommand = kCommandStop;
                         }
                     });
    stopping.start(20);
    auto stopped = ask();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stopped.wait_for(0s) == std::future_status::ready; }, 5000));
    // A question stopped while open returns no entries, and its dialog is gone.
    EXPECT_TRUE(stopped.get().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The shared command goes back to run so the next question is not stopped at once.
    taskCommand = kCommandRun;

    // Nobody answers. A task stopped while it waits for its turn behind an open question
    // returns at once; then the window closes with the open one. The dialog runs in a nested
    // event loop, so all this comes from a timer.
    CommandWord waitingCommand{kCommandRun};
    std::future<std::vector<size_t>> waiting;
    QTimer closing;
    // The first tick with a modal dialog open stops the waiting question. Later ticks wait until
    // that thread has returned, then call Abandon, which must also close the open dialog.
    QObject::connect(&closing, &QTimer::timeout,
                     [&]
                     {
                         if (QApplication::activeModalWidget() == nullptr)
                         {
                             return;
                         }
                         if (waitingCommand == kCommandRun)
                         {
                             waitingCommand = kCommandStop;
                         }
                         else if (waiting.wait_for(0s) == std::future_status::ready)
                         {
                             closing.stop();
                             prompts.Abandon();
                         }
                     });
    closing.start(20);
    // `open` shows its dialog, and `waiting` queues behind it on a second command word, so it can
    // be stopped on its own.
    auto open = ask();
    waiting = std::async(std::launch::async,
                         [&] { return prompts.ChooseEntries(Offers(3), &waitingCommand); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            return open.wait_for(0s) == std::future_status::ready &&
                   waiting.wait_for(0s) == std::future_status::ready;
        },
        5000))
        << "neither a stopped waiting question nor an abandoned one leaves its thread waiting";
    // Both threads get an empty choice: one because it was stopped while waiting, the other
    // because its dialog was abandoned.
    EXPECT_TRUE(open.get().empty());
    EXPECT_TRUE(waiting.get().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The window with the sample service on loopback: a profile page holds three videos.
class PromptsInTheWindowTest : public PromptDialogsTest
{
protected:
    PromptsInTheWindowTest()
    {
        // The window under test looks up the sample service at the local server and connects
        // directly.
        m_home.Set("CLIPVANE_SERVICE_BASE", m_server.BaseUrl());
        m_home.Set("http_proxy", "");
        m_clip = test::ReadTextFile(test::EngineMedia().clip);
        m_server.Serve("/media/clip.mp4", {.body = m_clip});
        for (const char* id : {"5001", "5002", "5003"})
        {
            test::CSampleVideo video;
            video.id = id;
            video.title = std::string("Video ") + id;
            video.urls = {m_server.Url("/media/clip.mp4")};
            video.withMetaCover = false;
            m_server.Serve(std::string("/embed/v2/") + id, {.body = test::EmbedPage(video)});
        }
        // The same links on an author's page (a playlist) and on any other page.
        m_server.Serve("/@three",
                       {.body = test::ProfilePage(m_server.BaseUrl(), {"5001", "5002", "5003"})});
        m_server.Serve("/picks",
                       {.body = test::ProfilePage(m_server.BaseUrl(), {"5001", "5002", "5003"})});
        // Downloads go to the temporary folder over a direct connection, with no tray icon and no
        // drop box.
        UpdateAppSettings(
            [&](CAppSettings& settings)
            {
                settings.m_defaultFolder = m_downloads.Path().string();
                settings.m_connectionType = kConnectionDirect;
                settings.m_trayIcon = false;
                settings.m_dropBox = false;
            });
        // The finder is started before the view that takes it is made.
        m_finder.Startup();
        // The view keeps its download list in test.download inside the temporary home.
        m_view = new CDownloadView(
            m_finder, CAppFolders(m_appFolder.Path().string()),
            QString::fromStdString((m_home.Home() / "test.download").string()), m_desktop);
        m_frame = std::make_unique<CMainFrame>(m_view, m_desktop);
        m_view->Open();
    }
    ~PromptsInTheWindowTest() override
    {
        // The frame is destroyed before the finder is shut down, the reverse of the order in which
        // they were set up.
        m_frame.reset();
        m_finder.Shutdown();
    }

    // A person who answers the first `Dialog` that shows up, once, by `answer`; m_answered says
    // whether they did. They make the dialog the active window first, as a click on it does.
    template <class Dialog> void AnswerFirst(std::function<void(Dialog&)> answer)
    {
        // The check runs on each tick of m_person, on the GUI thread. Only a visible modal dialog
        // of type Dialog is answered, and only once.
        QObject::connect(&m_person, &QTimer::timeout,
                         [this, answer = std::move(answer)]
                         {
                             auto* dialog =
                                 qobject_cast<Dialog*>(QApplication::activeModalWidget());
                             if (dialog == nullptr || !dialog->isVisible() || m_answered)
                             {
                                 return;
                             }
                             // When nothing has the focus, one tick makes the dialog active and
                             // the next tick answers it, so keys reach the dialog.
                             if (QApplication::focusWidget() == nullptr)
                             {
                                 QApplication::setActiveWindow(dialog);
                                 return;
                             }
                             m_answered = true;
                             answer(*dialog);
                         });
        // The person looks every 20 ms.
        m_person.start(20);
    }

    bool HasVideo(const std::string& id) const
    {
        // A video counts as downloaded only when "Video <id>.mp4" matches the clip byte for byte.
        return test::ReadTextFile(m_downloads.Path() / ("Video " + id + ".mp4")) == m_clip;
    }

    test::CTestHttpServer m_server;
    test::CTempFolder m_downloads;
    test::CTempFolder m_appFolder;
    test::CQuietDesktop m_desktop;
    CMediaSourceFinder m_finder;
    CDownloadView* m_view = nullptr;
    std::unique_ptr<CMainFrame> m_frame;
    std::string m_clip;
    // The timer that drives the person set up by AnswerFirst.
    QTimer m_person;
    // Set once the person has answered, and checked by each test.
    bool m_answered = false;
};

TEST_F(PromptsInTheWindowTest, APageWithSeveralVideosAsksWhichAndDownloadsTheTickedOnes)
{
    // With no countdown, the selection dialog waits for the person.
    UpdateAppSettings([](CAppSettings& settings) { settings.m_autoClose = 0; });
    // The person unticks the second video and presses OK.
    AnswerFirst<CMediaSelectDlg>(
        [](CMediaSelectDlg& dialog)
        {
            EXPECT_EQ(dialog.windowTitle(), "Which to download?");
            EXPECT_EQ(dialog.List()->rowCount(), 3);
            // Row 1 is video 5002, so only 5001 and 5003 are downloaded.
            ToggleRow(*dialog.List(), 1);
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
    m_view->AddText(QString::fromStdString(m_server.Url("/picks")), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasVideo("5001") && HasVideo("5003"); }, 60000));
    EXPECT_TRUE(m_answered);
    EXPECT_FALSE(std::filesystem::exists(m_downloads.Path() / "Video 5002.mp4"));
    // One task for each ticked video, so the task for the page itself is not counted among them.
    EXPECT_EQ(m_view->Manager().Count(), 2u) << "one task per ticked video";
}

// An author's page is a playlist: "Playlist" asks which videos, and the folder and the name
// format the person gives there name the files.
TEST_F(PromptsInTheWindowTest, AnAuthorsPageIsAPlaylistSavedAsThePersonSays)
{
    UpdateAppSettings([](CAppSettings& settings) { settings.m_autoClose = 0; });
    AnswerFirst<CPlaylistSelectDlg>(
        [](CPlaylistSelectDlg& dialog)
        {
            EXPECT_EQ(dialog.windowTitle(), "Playlist");
            const QList<QLineEdit*> boxes = dialog.findChildren<QLineEdit*>();
            ASSERT_EQ(boxes.size(), 2);
            // The folder name box is filled in with the author's name from the path.
            EXPECT_EQ(boxes.at(0)->text(), "@three") << "the author's name";
            boxes.at(1)->selectAll();
            QTest::keyClicks(boxes.at(1), "<title> [<index>]");
            // Unticking row 1 leaves out video 5002.
            ToggleRow(*dialog.List(), 1);
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
    m_view->AddText(QString::fromStdString(m_server.Url("/@three")), true);
    // The files go to a folder named after the author inside the downloads folder.
    const std::filesystem::path folder = m_downloads.Path() / "@three";
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            // Each index keeps its place in the playlist, so 5003 is "[3]" even though 5002 was
            // skipped.
            return test::ReadTextFile(folder / "Video 5001 [1].mp4") == m_clip &&
                   test::ReadTextFile(folder / "Video 5003 [3].mp4") == m_clip;
        },
        60000));
    EXPECT_TRUE(m_answered);
    EXPECT_FALSE(std::filesystem::exists(folder / "Video 5002 [2].mp4"));
}

// Escape in "Which to download?" cancels the download and says no more: no source is missing.
TEST_F(PromptsInTheWindowTest, ACancelledChoiceSaysCanceledAndNothingElse)
{
    UpdateAppSettings([](CAppSettings& settings) { settings.m_autoClose = 0; });
    AnswerFirst<CMediaSelectDlg>([](CMediaSelectDlg&)
                                 { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
    m_view->AddText(QString::fromStdString(m_server.Url("/@three")), true);
    // Task 0 is the task for the page, and the cancelled choice ends it.
    CMediaDownloadTask& task = m_view->Manager().Task(0);
    // The test waits until the task has finished and its thread has stopped, so the status read
    // below is final.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return task.IsFinished() && !task.IsThreadRunning(); }, 60000));
    EXPECT_TRUE(m_answered);
    // The status is "Canceled", with an empty detail.
    EXPECT_EQ(task.GetStatus().m_text, "Canceled");
    EXPECT_EQ(task.GetStatus().m_detail, "") << "no made-up reason";
}

// A DASH manifest without the preferred quality asks "Select Quality"; the person picks the
// smaller video, which is downloaded and merged with the manifest's audio.
TEST_F(PromptsInTheWindowTest, ADashManifestAsksForTheQualityAndMergesTheChosenVideo)
{
    UpdateAppSettings(
        [](CAppSettings& settings)
        {
            settings.m_autoClose = 0;
            // With closest-quality choice turned off, a manifest without the preferred quality
            // must ask the person.
            settings.m_autoChooseClosestQuality = false;
        });
    // The sample media folder is served, and it holds the DASH manifest under /engine-dash/.
    m_server.ServeFolder(test::EngineMedia().folder);
    AnswerFirst<CSelectQualityDlg>(
        [](CSelectQualityDlg& dialog)
        {
            QTreeWidget& list = *dialog.List();
            ASSERT_EQ(list.topLevelItemCount(), 2);
            EXPECT_EQ(list.topLevelItem(0)->text(0), "Video (2)");
            EXPECT_EQ(list.topLevelItem(1)->text(0), "Audio (1)");
            const QTreeWidgetItem* videos = list.topLevelItem(0);
            for (int row = 0; row < videos->childCount(); ++row)
            {
                // The row chosen is the video whose column 2 starts with "160x120".
                if (videos->child(row)->text(2).startsWith("160x120"))
                {
                    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                                      list.visualItemRect(videos->child(row)).center());
                }
            }
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
    m_view->AddText(QString::fromStdString(m_server.Url("/engine-dash/manifest.mpd")), true);
    // The output is named after the manifest's base name.
    const std::filesystem::path file = m_downloads.Path() / "manifest.mp4";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(file); }, 60000));
    EXPECT_TRUE(m_answered);
    CMediaInfo info;
    // ProbeMedia returns 0 on success. The merged file must hold one audio stream and one video
    // stream 160 pixels wide.
    ASSERT_EQ(ProbeMedia(info, file.string(), nullptr), 0);
    ASSERT_EQ(info.m_audioStreams.size(), 1u);
    ASSERT_EQ(info.m_videoStreams.size(), 1u);
    EXPECT_EQ(info.SelectedVideo()->m_width, 160) << "the chosen quality";
}

TEST_F(PromptsInTheWindowTest, TheProgramEndsWhileADownloadWaitsForAnAnswer)
{
    UpdateAppSettings([](CAppSettings& settings) { settings.m_autoClose = 0; });
    bool asked = false;
    QTimer closing;
    QObject::connect(&closing, &QTimer::timeout,
                     [&]
                     {
                         // This fires only once, at the first modal question, by asking the
                         // application to exit while a download thread waits for the answer.
                         if (QApplication::activeModalWidget() != nullptr && !asked)
                         {
                             asked = true;
                             QCoreApplication::exit(0); // as the desktop session ending does
                         }
                     });
    closing.start(20);
    m_view->AddText(QString::fromStdString(m_server.Url("/@three")), true);
    // A 30 s limit gives the page time to load and the question to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 30000));
    // The window goes away while the download thread waits for the dialog's answer.
    const auto started = std::chrono::steady_clock::now();
    // Destroying the frame must release the waiting download thread, which is measured against 10
    // s.
    m_frame.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "no download thread hangs";
    // No video was saved, because the question was never answered.
    EXPECT_FALSE(std::filesystem::exists(m_downloads.Path() / "Video 5001.mp4"));

    // The exit request stays pending and would end every later event loop (a dialog's exec, a
    // wait) at once; a main loop run to its end clears it for the tests after this one.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // exec runs until the queued exit, which ends the pending exit request.
    QCoreApplication::exec();
}

} // namespace
} // namespace clipvane
