// SPDX-License-Identifier: GPL-3.0-or-later
// The update check, the About box and their dialogs, against the loopback test server.
#include "app/AppSettings.h"
#include "app/ProductInfo.h"
#include "ui/AboutDlg.h"
#include "ui/Commands.h"
#include "ui/DownloadView.h"
#include "ui/LinkButton.h"
#include "ui/MainFrame.h"
#include "ui/NewVersionDlg.h"
#include "ui/UpdateChecker.h"
#include "ui/UpdateProgressDlg.h"

#include "support/TempHome.h"
#include "support/TestHttpServer.h"
#include "ui/ChildWidgets.h"
#include "ui/RecordingDesktop.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace clipvane
{
namespace
{

using test::ChildWithText;
using test::CRecordingDesktop;

// The exact text of the warning box a failed on-demand check shows; CDialogWatcher records whole
// message-box texts, so this must match character for character.
const QString kFailed = "Failed to get update information!\nPlease try again later.";
const QString kUpToDate =
    "You are already using the newest version.\nPlease check again in future.";
// Not text that any dialog shows: CDialogWatcher records this marker when the modal widget is a
// CNewVersionDlg, so expectations can list it beside message-box texts.
const QString kNewVersion = "new version dialog";

// Wraps Application elements in an XML prologue and an Updates root, e.g.
// Description(Application("99.0.0")) gives "<?xml
// version=\"1.0\"?>\n<Updates><Application>…</Application></Updates>\n".
std::string Description(const std::string& application)
{
    return "<?xml version=\"1.0\"?>\n<Updates>" + application + "</Updates>\n";
}

// The download address that every Application() names; m_desktop.m_opened gets one copy of it for
// each download control that is used.
const char kDownloadPage[] = "https://downloads.example.com/clipvane/99";

// Builds one Application element with Version, Level 1 and DownloadURL kDownloadPage, and appends
// `more` as it is before the closing tag. Application("") gives an empty Version element, which
// the cases expect to fail.
std::string Application(const std::string& version, const std::string& more = {})
{
    return "<Application><Version>" + version + "</Version><Level>1</Level>" + "<DownloadURL>" +
           kDownloadPage + "</DownloadURL>" + more + "</Application>";
}

// Watches for modal dialogs as a person would see them, every 20 ms, and lets the test's
// `answer` deal with each one once. Message boxes are recorded by their text, the new-version
// dialog as kNewVersion; both are answered with Return unless `answer` closed them.
class CDialogWatcher
{
public:
    using Answer = std::function<void(QWidget&)>;

    // A modal dialog's exec() runs its own event loop, and the timer keeps firing inside it. So
    // Look runs while ChooseInMainMenu is still blocked in the dialog, and the test needs no hook
    // into where dialogs are made.
    explicit CDialogWatcher(Answer answer = {}) : m_answer(std::move(answer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(20);
    }

    // One entry per recorded dialog, in the order first seen; progress and About dialogs are
    // answered but not recorded.
    QStringList m_seen;
    // Runs parallel to the message-box entries of m_seen only, so it can be shorter than m_seen.
    QList<QMessageBox::Icon> m_icons; // of the message boxes among them

private:
    // Deals only with the topmost visible modal widget, and only once. It records the widget if it
    // is a message box or a new-version dialog, lets the answer act, then presses Return if the
    // widget is still open.
    void Look()
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isVisible() || m_handled.contains(dialog))
        {
            return;
        }
        // The widget is marked before the answer runs because an answer may spin the event loop
        // (qWait). The timer can then call Look again for the same widget, and this mark makes it
        // return at once.
        m_handled << dialog;
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
        {
            m_seen << box->text();
            m_icons << box->icon();
        }
        else if (qobject_cast<CNewVersionDlg*>(dialog) != nullptr)
        {
            m_seen << kNewVersion;
        }
        // Goes null if the answer or a key press deletes the dialog, so the Return below is
        // skipped instead of touching a freed widget.
        QPointer<QWidget> alive(dialog);
        if (m_answer)
        {
            m_answer(*dialog);
        }
        // A progress dialog never gets Return; it is left to the check or to the answer's Cancel.
        if (alive && alive->isVisible() && qobject_cast<CUpdateProgressDlg*>(dialog) == nullptr)
        {
            QTest::keyClick(dialog, Qt::Key_Return);
        }
    }

    Answer m_answer;
    QTimer m_timer;
    // Holds QPointers, so entries for deleted dialogs go null. A later dialog created at a freed
    // address is then not mistaken for one already handled.
    QList<QPointer<QWidget>> m_handled;
};

// Each test gets a temporary home, the loopback server, and a desktop whose m_opened lists each
// address the program asked to open. Settings start with tray icon, drop box and automatic check
// off, on a direct connection.
class UpdateCheckTest : public ::testing::Test
{
protected:
    UpdateCheckTest()
    {
        CAppSettings settings;
        settings.m_trayIcon = false;
        settings.m_dropBox = false;
        settings.m_connectionType = kConnectionDirect;
        settings.m_autoCheckUpdate = false; // the tests that want the silent check turn it on
        SetAppSettings(settings);
        // The finder starts before any window is built from it; the destructor reverses this.
        m_finder.Startup();
    }

    // The frame goes first because its view was built with references to m_finder and m_desktop.
    // Settings are then reset so the next test does not inherit this test's changes.
    ~UpdateCheckTest() override
    {
        m_frame.reset();
        m_finder.Shutdown();
        SetAppSettings(CAppSettings());
    }

    // A main window whose update check asks the test server. Showing it starts the silent
    // check when "AutoCheckUpdate" is on and a check is due.
    CMainFrame& MakeWindow()
    {
        // The old window and its checker are destroyed before the new one is built, since the
        // looping tests call this once per case.
        m_frame.reset();
        // The download list file lies inside the temporary home.
        auto* view = new CDownloadView(
            m_finder, CAppFolders(m_home.Home().string()),
            QString::fromStdString((m_home.Home() / "test.download").string()), m_desktop);
        m_frame = std::make_unique<CMainFrame>(view, m_desktop);
        // Set before any show(), because showing may start the silent check at once.
        m_frame->UpdateChecker().SetDescriptionUrl(m_server.Url("/updates.xml"));
        return *m_frame;
    }

    // Triggers the "main" popup-menu action whose data equals the command id. Triggering is
    // synchronous, so any modal dialog it opens has already been handled by a watcher when this
    // returns. ASSERT and FAIL here end only this helper, not the calling test.
    void ChooseInMainMenu(int id)
    {
        for (QAction* action : m_frame->PopupMenu("main")->actions())
        {
            if (action->data().toInt() == id)
            {
                ASSERT_TRUE(action->isEnabled()) << id;
                action->trigger();
                return;
            }
        }
        FAIL() << "no item " << id;
    }

    // Starts the program's window with a silent check due and waits for the check's end.
    void RunSilentCheck()
    {
        // A one-day interval with a last check at time 0 makes a check due at once. Any watcher
        // must already exist, because dialogs appear while ended.wait spins the event loop.
        UpdateAppSettings(
            [](CAppSettings& settings)
            {
                settings.m_autoCheckUpdate = true;
                settings.m_autoCheckUpdateDays = 1;
                settings.m_lastUpdateCheck = 0;
            });
        CMainFrame& frame = MakeWindow();
        // The spy is made before show(), so a CheckEnded emitted during show() is still caught;
        // the wait allows up to 15 s.
        QSignalSpy ended(&frame.UpdateChecker(), &CUpdateChecker::CheckEnded);
        frame.show();
        ASSERT_TRUE(ended.wait(15000));
    }

    test::CTempHome m_home;
    test::CTestHttpServer m_server;
    CRecordingDesktop m_desktop;
    CMediaSourceFinder m_finder;
    std::unique_ptr<CMainFrame> m_frame;
};

// Every kind of answer, on demand and silent: the on-demand check tells each outcome, the silent
// one shows only a newer version; both record the time of the check before the network is used.
TEST_F(UpdateCheckTest, EachAnswerOnDemandAndSilent)
{
    // onDemand is the one dialog the menu command must show; silent is the one the silent check
    // shows, or empty for none.
    struct Case
    {
        const char* name;
        test::CRouteBehaviour route;
        QString onDemand;
        QString silent;
    };
    // A two-part version such as "99.1" counts as 0.0.0, so it is never newer. URL is accepted in
    // place of DownloadURL, but an Application with neither must fail.
    const Case cases[] = {
        {"newer", {.body = Description(Application("99.0.0"))}, kNewVersion, kNewVersion},
        {"equal", {.body = Description(Application(kProductVersion))}, kUpToDate, ""},
        {"older", {.body = Description(Application("0.9.1"))}, kUpToDate, ""},
        {"two parts count as 0.0.0", {.body = Description(Application("99.1"))}, kUpToDate, ""},
        {"URL instead of DownloadURL",
         {.body = Description("<Application><Version>99.0.0</Version><URL>u</URL></Application>")},
         kNewVersion,
         kNewVersion},
        {"not well-formed", {.body = "<Updates><Application><Version>9"}, kFailed, ""},
        {"no Updates", {.body = "<Other>" + Application("99.0.0") + "</Other>"}, kFailed, ""},
        {"no Application",
         {.body = Description("<Program><Version>9.0.0</Version></Program>")},
         kFailed,
         ""},
        {"empty Version", {.body = Description(Application(""))}, kFailed, ""},
        {"no address",
         {.body = Description("<Application><Version>99.0.0</Version></Application>")},
         kFailed,
         ""},
        {"HTTP 404", {.body = "missing", .status = 404}, kFailed, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case serves its own answer at the same path that MakeWindow gives the checker.
        m_server.Serve("/updates.xml", c.route);
        // Cleared so the count checked at the end of the loop covers this case alone.
        m_desktop.m_opened.clear();

        MakeWindow();
        // Reset so the time check below proves the on-demand check wrote the time.
        UpdateAppSettings([](CAppSettings& settings) { settings.m_lastUpdateCheck = 0; });
        // Taken before the command, in whole seconds, so EXPECT_GE passes even if the check
        // finishes within the same second.
        const int64_t before = std::time(nullptr);
        {
            // The extra scope ends this watcher before the silent check, so two watchers never
            // answer the same dialog.
            CDialogWatcher watcher;
            ChooseInMainMenu(kCmdCheckForUpdates);
            EXPECT_EQ(watcher.m_seen, QStringList{c.onDemand});
            if (c.onDemand != kNewVersion)
            {
                // A failure must show a Warning icon and "up to date" an Information icon.
                EXPECT_EQ(watcher.m_icons, QList{c.onDemand == kFailed ? QMessageBox::Warning
                                                                       : QMessageBox::Information});
            }
        }
        EXPECT_GE(AppSettings()->m_lastUpdateCheck, before);

        // Made before RunSilentCheck, because the silent check's dialogs appear while that call
        // waits.
        CDialogWatcher watcher;
        RunSilentCheck();
        EXPECT_EQ(watcher.m_seen, c.silent.isEmpty() ? QStringList() : QStringList{c.silent});
        EXPECT_GE(AppSettings()->m_lastUpdateCheck, before);
        // Return never touches the auto-check box, so the setting RunSilentCheck turned on must
        // still be on.
        EXPECT_TRUE(AppSettings()->m_autoCheckUpdate) << "an untouched box changes nothing";
        // Return takes "Download New Version"; on a message box it opens nothing.
        EXPECT_EQ(m_desktop.m_opened.size(), c.onDemand == kNewVersion ? 2 : 0);
    }
}

// The new-version dialog shows the versions and the description with its "\n" as line breaks;
// "Download New Version" and the links open the download page the description names.
TEST_F(UpdateCheckTest, TheNewVersionDialogAndItsDownload)
{
    // The C++ escape "\\n" puts a backslash and an n into the XML; the dialog must show them as a
    // line break.
    m_server.Serve(
        "/updates.xml",
        {.body = Description(Application(
             "99.0.1", "<Description>Faster downloads.\\nFewer clicks.</Description>"))});
    MakeWindow();
    {
        QString description;
        QStringList labels;
        CDialogWatcher watcher(
            [&](QWidget& dialog)
            {
                if (auto* newVersion = qobject_cast<CNewVersionDlg*>(&dialog))
                {
                    description = newVersion->DescriptionBox()->toPlainText();
                    for (QLabel* label : dialog.findChildren<QLabel*>())
                    {
                        labels << label->text();
                    }
                    EXPECT_EQ(dialog.windowTitle(), "Clipvane");
                    if (auto* link = ChildWithText<CLinkButton>(dialog, "99.0.1"))
                    {
                        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
                    }
                    if (auto* learn =
                            ChildWithText<CLinkButton>(dialog, "Learn more about the new version"))
                    {
                        QTest::mouseClick(learn, Qt::LeftButton, {},
                                          QPoint(4, learn->height() / 2));
                    }
                }
            });
        ChooseInMainMenu(kCmdCheckForUpdates);
        EXPECT_EQ(watcher.m_seen, QStringList{kNewVersion});
        EXPECT_EQ(description, "Faster downloads.\nFewer clicks.");
        EXPECT_TRUE(labels.contains("A newer version of Clipvane is available:"));
        EXPECT_TRUE(labels.contains(QString("Your version is %1.").arg(kProductVersion)));
        // Three openings: the version link, the "Learn more" link, then the watcher's Return,
        // which takes "Download New Version".
        EXPECT_EQ(m_desktop.m_opened, (QStringList{kDownloadPage, kDownloadPage, kDownloadPage}));
    }

    // Cancel closes it without the download page.
    m_desktop.m_opened.clear();
    // Escape rejects the dialog, so the watcher then finds it hidden and sends no Return.
    CDialogWatcher cancelling(
        [](QWidget& dialog)
        {
            if (qobject_cast<CNewVersionDlg*>(&dialog) != nullptr)
            {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        });
    ChooseInMainMenu(kCmdCheckForUpdates);
    EXPECT_EQ(cancelling.m_seen, QStringList{kNewVersion});
    EXPECT_TRUE(m_desktop.m_opened.isEmpty());
}

// "Cancel" in the progress dialog ends a slow check with nothing more shown; the bar moved
// while it waited.
TEST_F(UpdateCheckTest, CancellingTheProgressShowsNothingMore)
{
    // The 20 s wait for the first byte keeps the fetch hanging far past the 5 s bound checked
    // below, so only Cancel can end it in time.
    m_server.Serve("/updates.xml", {.body = Description(Application("99.0.0")),
                                    .firstByteDelay = std::chrono::milliseconds(20000)});
    MakeWindow();
    int barValue = -1;
    QElapsedTimer clock;
    CDialogWatcher watcher(
        [&](QWidget& dialog)
        {
            if (auto* progress = qobject_cast<CUpdateProgressDlg*>(&dialog))
            {
                EXPECT_EQ(dialog.windowTitle(), "Clipvane");
                ChildWithText<QLabel>(dialog, "Checking for updates...");
                // Spins the event loop for 450 ms so the bar can advance; the value read next must
                // land in 6..12.
                QTest::qWait(450);
                barValue = progress->Bar()->value();
                if (auto* cancel = ChildWithText<QPushButton>(dialog, "Cancel"))
                {
                    // The clock measures from the click until ChooseInMainMenu returns, read at
                    // the elapsed check below.
                    clock.start();
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    // Cancel must disable itself as soon as it is clicked.
                    EXPECT_FALSE(cancel->isEnabled());
                }
            }
        });
    QSignalSpy ended(&m_frame->UpdateChecker(), &CUpdateChecker::CheckEnded);
    ChooseInMainMenu(kCmdCheckForUpdates);
    // CheckEnded fires exactly once, even for a cancelled check.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_LT(clock.elapsed(), 5000) << "the fetch stops soon after Cancel";
    EXPECT_GE(barValue, 6);
    EXPECT_LE(barValue, 12);
    // The progress dialog is never recorded, so an empty list means no message box or new-version
    // dialog followed Cancel.
    EXPECT_TRUE(watcher.m_seen.isEmpty()) << watcher.m_seen.join('|').toStdString();
    EXPECT_TRUE(m_desktop.m_opened.isEmpty());
}

// Unticking "Auto check for updates" in either dialog turns the setting off once the check
// has ended.
TEST_F(UpdateCheckTest, UntickingAutoCheckTurnsItOff)
{
    // Returns an answer that unticks the box only in a dialog of exactly the given class, since
    // meta-objects are compared by address and subclasses do not match. The returned lambda holds
    // a reference to a static meta-object, which outlives it.
    const auto untickIn = [](const QMetaObject& dialogType)
    {
        return [&dialogType](QWidget& dialog)
        {
            if (dialog.metaObject() == &dialogType)
            {
                if (auto* box = ChildWithText<QCheckBox>(dialog, "Auto check for updates"))
                {
                    EXPECT_TRUE(box->isChecked());
                    // Clicks 6 px in, at half height, on the box's indicator side.
                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                }
            }
        };
    };
    struct Case
    {
        const char* name;
        std::string version;
        const QMetaObject& dialog;
    };
    const Case cases[] = {
        {"progress dialog, up to date", kProductVersion, CUpdateProgressDlg::staticMetaObject},
        {"progress dialog, newer", "99.0.0", CUpdateProgressDlg::staticMetaObject},
        {"new-version dialog", "99.0.0", CNewVersionDlg::staticMetaObject},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_server.Serve("/updates.xml", {.body = Description(Application(c.version)),
                                        .firstByteDelay = std::chrono::milliseconds(1000)});
        MakeWindow();
        // Turned on because the fixture leaves it off, and the answer expects the box to start
        // ticked.
        UpdateAppSettings([](CAppSettings& settings) { settings.m_autoCheckUpdate = true; });
        CDialogWatcher watcher(untickIn(c.dialog));
        ChooseInMainMenu(kCmdCheckForUpdates);
        // The progress dialog is never recorded. Each case therefore records exactly one dialog:
        // the up-to-date box or the new-version dialog.
        EXPECT_EQ(watcher.m_seen.size(), 1);
        // Read after ChooseInMainMenu returns, that is, after the check has ended.
        EXPECT_FALSE(AppSettings()->m_autoCheckUpdate);
    }
}

TEST_F(UpdateCheckTest, WithoutAnAddressNothingIsFetched)
{
    CMainFrame& frame = MakeWindow();
    // Clears the address that MakeWindow set.
    frame.UpdateChecker().SetDescriptionUrl("");
    UpdateAppSettings([](CAppSettings& settings) { settings.m_autoCheckUpdate = true; });
    frame.show();
    CDialogWatcher watcher;
    ChooseInMainMenu(kCmdCheckForUpdates);
    // Gives a stray request or a second dialog time to appear before counting.
    QTest::qWait(100);
    ASSERT_EQ(watcher.m_seen.size(), 1);
    EXPECT_TRUE(watcher.m_seen.front().startsWith("No address for update information"));
    EXPECT_FALSE(watcher.m_seen.front().contains("CLIPVANE_UPDATE_URL"))
        << "a person has no use for a build variable";
    // With no fetch made, no request reaches the server and the time of the check stays
    // unrecorded.
    EXPECT_EQ(m_server.Requests().size(), 0u);
    EXPECT_EQ(AppSettings()->m_lastUpdateCheck, 0);
}

// About from its menu item: the name, the major version and the version from the build, the
// tagline, and links to the web site and a mail to the support address when the build names
// them (by default it names neither, and the dialog has no links).
TEST_F(UpdateCheckTest, AboutShowsTheBuildsVersionAndItsLinks)
{
    MakeWindow();
    QString title;
    QStringList labels;
    CDialogWatcher watcher(
        [&](QWidget& dialog)
        {
            if (qobject_cast<CAboutDlg*>(&dialog) == nullptr)
            {
                return;
            }
            title = dialog.windowTitle();
            for (QLabel* label : dialog.findChildren<QLabel*>())
            {
                labels << label->text();
            }
            for (CLinkButton* button : dialog.findChildren<CLinkButton*>())
            {
                // Clicks every link in the order findChildren returns them; the expected list puts
                // the web site before the mail.
                QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
            }
        });
    ChooseInMainMenu(kCmdAbout);
    EXPECT_EQ(title, "About Clipvane");
    EXPECT_TRUE(labels.contains(QString("Clipvane %1").arg(CLIPVANE_VERSION_MAJOR)));
    // The two literals join at compile time, so this needs CLIPVANE_VERSION to expand to a string
    // literal.
    EXPECT_TRUE(labels.contains("Version " CLIPVANE_VERSION)) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains("Download videos from TikTok in batch mode at amazing speed!"));
    QStringList links;
    // Built from the same build constants the dialog reads; with both off, the expected list is
    // empty.
    if (kHasWebSite)
    {
        links << kWebSiteUrl;
    }
    if (kHasSupportMail)
    {
        links << QString("mailto:") + kSupportMailAddress +
                     "?subject=About%20Clipvane%20" CLIPVANE_VERSION;
    }
    EXPECT_EQ(m_desktop.m_opened, links);
    // After Return takes OK, no modal dialog remains.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace clipvane
