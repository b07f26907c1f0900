// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainFrame.h"

#include "app/AppFolders.h"
#include "app/AppSettings.h"
#include "app/ProductInfo.h"
#include "engine/FeedbackMail.h"
#include "ui/AboutDlg.h"
#include "ui/Desktop.h"
#include "ui/DownloadView.h"
#include "ui/DropBox.h"
#include "ui/Icons.h"
#include "ui/OptionsBar.h"
#include "ui/SettingsSheet.h"
#include "ui/UpdateChecker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>

namespace clipvane
{
namespace
{

// The fixed height of the strip that stands in for the menu bar; BuildToolbarStrip applies it.
constexpr int kStripHeight = 52;

// The toolbar strip: a light band across the top with its bottom line.
class CToolbarStrip : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Fills the whole strip light grey, then draws a darker line on its last pixel row; the
    // layout's bottom margin of 1 keeps the toolbars off that line.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
        painter.setPen(QColor(0xE0, 0xE0, 0xE0));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// Item lists for MakeMenu, where 0 marks a separator; this list serves both the tray menu and the
// drop box's menu.
const QList<int> kTrayItems = {
    kCmdMainWindow, 0, kCmdPasteAndStart, kCmdPaste,        0, kCmdStartAll,
    kCmdPauseAll,   0, kCmdShowDropBox,   kCmdShowTrayIcon, 0, kCmdExit};
const QList<int> kMainItems = {kCmdAddUrl,
                               kCmdAddMultipleUrls,
                               kCmdAddPageSource,
                               0,
                               kCmdAutoRemoveCompleted,
                               kCmdAutoPlayAll,
                               kCmdAutoOpenFolder,
                               kCmdAutoQuitApp,
                               kCmdPowerOffWhenDone,
                               0,
                               kCmdShowOptionsBar,
                               kCmdShowStatusBar,
                               kCmdShowDropBox,
                               kCmdShowTrayIcon,
                               0,
                               kCmdSettings,
                               0,
                               kCmdCheckForUpdates,
                               kCmdEmailUs,
                               kCmdVisitWebSite,
                               kCmdTermsOfUse,
                               kCmdAbout};
const QList<int> kListItems = {kCmdStartAll,     kCmdPauseAll,  kCmdStopAll, kCmdRemoveCompleted,
                               kCmdRemoveFailed, kCmdRemoveAll, 0,           kCmdPlayAll};
const QList<int> kPasteItems = {kCmdPasteAndStart, kCmdPaste, 0, kCmdVideoUrlExample,
                                kCmdVideoIdExample};
const QList<int> kAddItems = {kCmdAddUrl, kCmdAddMultipleUrls, 0, kCmdAddPageSource};

// The commands that lead to the maker's web site or mail exist only when the build names them.
bool IsOffered(int id)
{
    // Any other id passes both tests and is offered; the web-site item needs kHasWebSite and the
    // mail item needs kHasSupportMail.
    return (id != kCmdVisitWebSite || kHasWebSite) && (id != kCmdEmailUs || kHasSupportMail);
}

// The commands shown with a check mark: the listed toggles plus every id from kCmdColumnFirst to
// kCmdColumnLast, both ends included.
bool IsCheckable(int id)
{
    switch (id)
    {
    case kCmdAutoRemoveCompleted:
    case kCmdAutoPlayAll:
    case kCmdAutoOpenFolder:
    case kCmdAutoQuitApp:
    case kCmdPowerOffWhenDone:
    case kCmdShowOptionsBar:
    case kCmdShowStatusBar:
    case kCmdShowDropBox:
    case kCmdShowTrayIcon:
    case kCmdAccelerate:
        return true;
    default:
        return id >= kCmdColumnFirst && id <= kCmdColumnLast;
    }
}

} // namespace

// Every action triggers RunCommand with its id through m_actions' callback. The order below
// matters: menus must exist before the strip attaches them, and the status bar's panes before
// UpdateCommands writes to m_countsPane.
CMainFrame::CMainFrame(CDownloadView* view, CDesktop& desktop, QWidget* parent)
    : QMainWindow(parent), m_view(view), m_desktop(desktop),
      m_actions(this, [this](int id) { RunCommand(id); }),
      m_updateChecker(new CUpdateChecker(desktop, this))
{
    setWindowTitle("Clipvane");
    setWindowIcon(Icons::App());
    setCentralWidget(m_view);
    setAcceptDrops(true);
    BuildMenus();
    BuildToolbarStrip();
    BuildStatusBar();
    for (const int id : {kCmdStart, kCmdRemove, kCmdRename, kCmdPause, kCmdPaste, kCmdPasteAndStart,
                         kCmdSelectAll, kCmdAddUrl, kCmdRemoveCompleted})
    {
        // Actions added to the window itself keep their shortcuts working even when no visible
        // menu or button carries them.
        addAction(m_actions.Action(id)); // their keys work anywhere in the window
    }
    m_dropBox = new CDropBox(this);
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    // With no primary screen, the drop box is placed against a 1280×800 area instead.
    const QSize screen = QApplication::primaryScreen() != nullptr
                             ? QApplication::primaryScreen()->availableGeometry().size()
                             : QSize(1280, 800);
    // Placement turns the stored top left and the screen size into the box's position.
    m_dropBox->move(
        CDropBox::Placement(QPoint(settings->m_dropBoxLeft, settings->m_dropBoxTop), screen));
    // Text and files dropped on the box are always added started, whatever the drag-and-drop
    // setting says.
    connect(m_dropBox, &CDropBox::TextDropped, this,
            [this](const QString& text) { m_view->AddText(text, true); });
    connect(m_dropBox, &CDropBox::FilesDropped, this,
            [this](const QStringList& paths, bool recursive)
            { m_view->AddDroppedFiles(paths, recursive, true); });
    connect(m_dropBox, &CDropBox::DoubleClicked, this, [this] { RunCommand(kCmdMainWindow); });
    connect(m_dropBox, &CDropBox::MenuRequested, this,
            [this](const QPoint& at) { PopupMenu("dropbox")->exec(at); });
    SetTrayIconShown(settings->m_trayIcon);
    // Only the lowest bit of the stored value decides whether the window stays on top.
    if ((settings->m_alwaysOnTop & 1) != 0)
    {
        setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    connect(m_view, &CDownloadView::CommandsChanged, this, &CMainFrame::UpdateCommands);
    connect(m_view, &CDownloadView::SpeedChanged, this, &CMainFrame::OnSpeedChanged);
    // The view's "Ready" text clears the status message, so an idle list shows nothing there.
    connect(m_view, &CDownloadView::StatusTextChanged, this,
            [this](const QString& text)
            { statusBar()->showMessage(text == "Ready" ? QString() : text); });
    // Sets every action's state before the window is first shown.
    UpdateCommands();
}

CMainFrame::~CMainFrame()
{
    // The list goes first, while the window is whole: closing it saves the list and may still
    // report changes.
    disconnect(m_view, nullptr, this, nullptr);
    // The view is disconnected first, so signals it sends while closing no longer reach this
    // frame; takeCentralWidget releases it from the window before it is deleted here.
    delete takeCentralWidget();
    m_view = nullptr;
}

// ---- Building

QMenu* CMainFrame::MakeMenu(const QList<int>& ids, int defaultId)
{
    // Each menu is a child of the window, which owns and later deletes it.
    auto* menu = new QMenu(this);
    for (const int id : ids)
    {
        if (id == 0)
        {
            menu->addSeparator();
            continue;
        }
        if (!IsOffered(id))
        {
            continue;
        }
        // An action can sit in several menus at once, so its text, enable and check states are
        // shared among them.
        QAction* action = m_actions.Action(id);
        menu->addAction(action);
        if (id == defaultId)
        {
            menu->setDefaultAction(action);
        }
    }
    // Item states are refreshed each time any of these menus is about to open.
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
    return menu;
}

void CMainFrame::BuildMenus()
{
    // Ids that appear in several lists are set more than once, with the same result each time;
    // kAddItems needs no pass because all of its ids are also in kMainItems.
    for (const int id : kMainItems + kTrayItems + kListItems + kPasteItems)
    {
        if (id != 0)
        {
            m_actions.Action(id)->setCheckable(IsCheckable(id));
        }
    }
    m_menus["main"] = MakeMenu(kMainItems);
    m_menus["tray"] = MakeMenu(kTrayItems, kCmdMainWindow);
    // A separate menu object with the same items as the tray menu, so the drop box and the tray
    // icon each have their own menu.
    m_menus["dropbox"] = MakeMenu(kTrayItems, kCmdMainWindow);
    m_menus["more"] = MakeMenu(kListItems);
    m_menus["paste"] = MakeMenu(kPasteItems, kCmdPasteAndStart);
    m_menus["add"] = MakeMenu(kAddItems);
}

QMenu* CMainFrame::PopupMenu(const QString& name)
{
    UpdateCommands();
    // An unknown name gives nullptr.
    return m_menus.value(name);
}

void CMainFrame::BuildToolbarStrip()
{
    auto* strip = new CToolbarStrip(this);
    strip->setFixedHeight(kStripHeight);
    auto* layout = new QHBoxLayout(strip);
    // The bottom margin of 1 keeps the toolbars clear of the line that CToolbarStrip paints.
    layout->setContentsMargins(8, 0, 4, 1);
    layout->setSpacing(8);
    m_commandBar = new QToolBar(strip);
    m_mainMenuBar = new QToolBar(strip);
    for (QToolBar* bar : {m_commandBar, m_mainMenuBar})
    {
        bar->setIconSize(QSize(24, 24));
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->setStyleSheet("QToolBar { border: none; background: transparent; }");
    }
    // Adds the action with its toolbar picture and returns the tool button that the toolbar made
    // for it, or nullptr if the widget is not one; a menu is attached only when both exist.
    const auto addButton =
        [this](QToolBar* bar, int id, QMenu* menu, QToolButton::ToolButtonPopupMode mode)
    {
        QAction* action = m_actions.Action(id);
        action->setIcon(Icons::Toolbar(id));
        bar->addAction(action);
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (button != nullptr && menu != nullptr)
        {
            button->setMenu(menu);
            button->setPopupMode(mode);
        }
        return button;
    };
    // MenuButtonPopup: clicking the button runs the action, while its arrow opens the menu.
    addButton(m_commandBar, kCmdPasteAndStart, m_menus["paste"], QToolButton::MenuButtonPopup);
    // Addresses typed, lists of them and page source: the button opens "Add URL...", its arrow
    // the others.
    addButton(m_commandBar, kCmdAddUrl, m_menus["add"], QToolButton::MenuButtonPopup);
    // With no menu attached, the popup mode has no effect and these are plain buttons.
    addButton(m_commandBar, kCmdStartAll, nullptr, QToolButton::DelayedPopup);
    addButton(m_commandBar, kCmdRemoveCompleted, nullptr, QToolButton::DelayedPopup);
    // InstantPopup: any click on this button opens the "more" menu; it shows only its icon.
    if (QToolButton* more =
            addButton(m_commandBar, kCmdMoreCommands, m_menus["more"], QToolButton::InstantPopup))
    {
        more->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // The main menu opens from RunCommand, aligned to its button's right edge.
    m_mainMenuButton = addButton(m_mainMenuBar, kCmdMainMenu, nullptr, QToolButton::InstantPopup);
    if (m_mainMenuButton != nullptr)
    {
        m_mainMenuButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Stretch 1 lets the command bar take the spare width, which pushes the main menu button to
    // the right edge.
    layout->addWidget(m_commandBar, 1, Qt::AlignVCenter);
    layout->addWidget(m_mainMenuBar, 0, Qt::AlignVCenter | Qt::AlignRight);
    setMenuWidget(strip); // there is no menu bar: the strip takes its place
}

void CMainFrame::BuildStatusBar()
{
    // The speed pane stretches on the left; the counts pane and a fixed 180-pixel blank label stay
    // at the right.
    m_speedPane = new QLabel(this);
    m_countsPane = new QLabel(this);
    m_countsPane->setMinimumWidth(240); // and wider when its text needs it
    auto* empty = new QLabel(this);
    empty->setFixedWidth(180);
    statusBar()->addWidget(m_speedPane, 1);
    statusBar()->addPermanentWidget(m_countsPane);
    statusBar()->addPermanentWidget(empty);
    statusBar()->setMinimumHeight(20);
}

// ---- Placement

void CMainFrame::PlaceFromSettings()
{
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    const QScreen* screen = QApplication::primaryScreen();
    const QRect available =
        screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // A stored geometry is used only when left and top differ from -1 and both sizes are positive;
    // RecordPlacementIn writes -1 for a maximised window, which makes the next start use the first
    // placement.
    if (settings->m_mainWindowLeft != -1 && settings->m_mainWindowTop != -1 &&
        settings->m_mainWindowWidth > 0 && settings->m_mainWindowHeight > 0)
    {
        setGeometry(settings->m_mainWindowLeft, settings->m_mainWindowTop,
                    settings->m_mainWindowWidth, settings->m_mainWindowHeight);
        return;
    }
    // As FirstPlacement's answer requires, its size goes to resize() and its top left goes to
    // move().
    const QRect placement = FirstPlacement(available);
    resize(placement.size());
    move(placement.topLeft());
}

QRect CMainFrame::FirstPlacement(const QRect& available)
{
    // Room for the title bar and borders the desktop draws around the window.
    constexpr QMargins kFrame(8, 40, 8, 8);
    // The margins add up to 16×48. Example: on an 800×600 area at the origin, the inside is
    // bounded to 784×552, and the outer 800×600 rectangle is centred at (0,0).
    const QSize frame(kFrame.left() + kFrame.right(), kFrame.top() + kFrame.bottom());
    // On a large area the 1000×600 request fits and is kept as it is; only smaller areas shrink
    // it.
    const QSize inside = QSize(1000, 600).boundedTo(available.size() - frame);
    QRect outer(QPoint(), inside + frame);
    outer.moveCenter(available.center());
    return QRect(outer.topLeft(), inside);
}

void CMainFrame::RecordPlacement()
{
    // The settings record is edited through UpdateAppSettings, with the work done in
    // RecordPlacementIn.
    UpdateAppSettings([this](CAppSettings& settings) { RecordPlacementIn(settings); });
}

void CMainFrame::RecordPlacementIn(CAppSettings& settings) const
{
    // The drop box's visibility and position are recorded whether it is shown or not.
    if (m_dropBox != nullptr)
    {
        settings.m_dropBox = m_dropBox->isVisible();
        settings.m_dropBoxLeft = m_dropBox->x();
        settings.m_dropBoxTop = m_dropBox->y();
    }
    // A maximised window records -1 everywhere, so no maximised size is stored as a normal size.
    if (isMaximized())
    {
        settings.m_mainWindowLeft = -1;
        settings.m_mainWindowTop = -1;
        settings.m_mainWindowWidth = -1;
        settings.m_mainWindowHeight = -1;
    }
    else if (!isMinimized() && width() > 0 && height() > 0)
    {
        // geometry() here and setGeometry() in PlaceFromSettings use the same terms, so a stored
        // value restores the same place.
        const QRect frame = geometry();
        settings.m_mainWindowLeft = frame.left();
        settings.m_mainWindowTop = frame.top();
        settings.m_mainWindowWidth = frame.width();
        settings.m_mainWindowHeight = frame.height();
    }
    settings.m_trayIcon = TrayIconShown();
}

// ---- Commands

QString CMainFrame::MainWindowItemText() const
{
    // The text names what choosing the item would do, so it reads "Hide" while the window is up
    // and not minimised.
    return isVisible() && !isMinimized() ? "Hide Main Window" : "Show Main Window";
}

void CMainFrame::UpdateCommands()
{
    for (auto entry = m_actions.All().cbegin(); entry != m_actions.All().cend(); ++entry)
    {
        const int id = entry.key();
        QAction* action = entry.value();
        // The view decides enable and check states for its own commands; every other command is
        // always enabled.
        if (CDownloadView::IsListCommand(id))
        {
            action->setEnabled(m_view->IsCommandEnabled(id));
            action->setChecked(m_view->IsCommandChecked(id));
            continue;
        }
        action->setEnabled(true);
        switch (id)
        {
        case kCmdMainWindow:
            action->setText(MainWindowItemText());
            break;
        case kCmdShowOptionsBar:
            action->setChecked(AppSettings()->m_optionsBar);
            break;
        case kCmdShowStatusBar:
            action->setChecked(statusBar()->isVisible());
            break;
        case kCmdShowDropBox:
            action->setChecked(m_dropBox != nullptr && m_dropBox->isVisible());
            break;
        case kCmdShowTrayIcon:
            action->setChecked(TrayIconShown());
            break;
        default:
            break;
        }
    }
    // The counts pane is refreshed on every state update, such as after each command or each time
    // a menu opens.
    m_countsPane->setText(CountsPaneText());
}

void CMainFrame::ShowSettings()
{
    // The sheet is given m_settingsStore, which may be null; accepting it triggers the follow-ups
    // below.
    CSettingsSheet sheet(m_settingsStore, this);
    if (sheet.exec() == QDialog::Accepted)
    {
        // A higher limit starts waiting downloads now; a recent list no longer kept goes now.
        m_view->Manager().PostScheduleCheck();
        m_view->OptionsBar().RefreshRecentFolders();
    }
}

void CMainFrame::RunCommand(int id)
{
    if (CDownloadView::IsListCommand(id))
    {
        // List commands go to the view, followed by a state refresh for the actions.
        m_view->RunCommand(id);
        UpdateCommands();
        return;
    }
    switch (id)
    {
    case kCmdMainWindow:
        // Without a tray icon, hiding the window would leave no way back, so the item does nothing
        // then.
        if (TrayIconShown())
        {
            ToggleMainWindow();
        }
        break;
    case kCmdShowDropBox:
        SetDropBoxShown(!m_dropBox->isVisible());
        break;
    case kCmdShowTrayIcon:
        SetTrayIconShown(!TrayIconShown());
        break;
    case kCmdShowOptionsBar:
        // The setting is flipped in the record, and the bar's visibility is then read back from
        // that record.
        UpdateAppSettings([](CAppSettings& settings)
                          { settings.m_optionsBar = !settings.m_optionsBar; });
        m_view->OptionsBar().setVisible(AppSettings()->m_optionsBar);
        break;
    case kCmdShowStatusBar:
        statusBar()->setVisible(!statusBar()->isVisible());
        break;
    case kCmdExit:
        // Set before the signal, so a closeEvent that arrives during exit does not just hide the
        // window.
        m_exiting = true;
        emit ExitRequested();
        break;
    case kCmdTermsOfUse:
    {
        const QString terms = QString::fromStdString(m_view->Folders().TermsFile());
        // An installed terms file is opened through the desktop; otherwise a message names the
        // path that was looked for.
        if (QFileInfo(terms).isFile())
        {
            m_desktop.Open(terms);
        }
        else
        {
            QMessageBox::information(this, "Clipvane",
                                     "The terms of use are not installed with this program (" +
                                         terms +
                                         "). Clipvane is free software under the GNU "
                                         "GPL, version 3 or later.");
        }
        break;
    }
    case kCmdVisitWebSite:
        m_desktop.Open(kWebSiteUrl);
        break;
    case kCmdEmailUs:
        m_desktop.Open(QString::fromStdString(SupportMailLink()));
        break;
    case kCmdCheckForUpdates:
        m_updateChecker->CheckNow();
        break;
    case kCmdAbout:
        CAboutDlg(m_desktop, this).exec();
        break;
    case kCmdSettings:
        ShowSettings();
        break;
    case kCmdMainMenu:
        if (m_mainMenuButton != nullptr)
        {
            // Under the button and along its right edge: the button is at the window's right,
            // and a menu aligned to its left would hang past the window.
            QMenu* menu = PopupMenu("main");
            // x is the button's width minus the menu's: with a 32-pixel button and a 200-pixel
            // menu, x is -168, so the right edges line up.
            const QPoint below(m_mainMenuButton->width() - menu->sizeHint().width(),
                               m_mainMenuButton->height());
            menu->exec(m_mainMenuButton->mapToGlobal(below));
        }
        break;
    default:
        break;
    }
    UpdateCommands();
}

void CMainFrame::ToggleMainWindow()
{
    // Hides the window only when it is visible and not minimised; otherwise brings it forward.
    if (isVisible() && !isMinimized())
    {
        hide();
        return;
    }
    BringToFront();
}

void CMainFrame::BringToFront()
{
    // showNormal restores the window from hidden or minimised, then it is raised and given focus.
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::SetTrayIconShown(bool shown)
{
    // Asking for the state the icon already has does nothing, so no second icon is created.
    if (shown == TrayIconShown())
    {
        return;
    }
    if (!shown)
    {
        // Deleting the icon removes it from the tray; m_trayIcon being null is what TrayIconShown
        // tests.
        delete m_trayIcon;
        m_trayIcon = nullptr;
        if (!isVisible())
        {
            showNormal(); // the window must not stay hidden without a way back
        }
        return;
    }
    // The tray menu is built by BuildMenus, so this must run after it, as the constructor's order
    // ensures.
    m_trayIcon = new QSystemTrayIcon(Icons::App(), this);
    m_trayIcon->setToolTip("Clipvane");
    m_trayIcon->setContextMenu(m_menus["tray"]);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason)
            {
                // Only Trigger toggles the window; other activation reasons are ignored here.
                if (reason == QSystemTrayIcon::Trigger)
                {
                    ToggleMainWindow();
                }
            });
    m_trayIcon->show();
}

void CMainFrame::SetDropBoxShown(bool shown)
{
    m_dropBox->setVisible(shown);
}

// ---- Status

QString CMainFrame::CountsText(int all, int completed, int processing)
{
    // Zero or fewer downloads give an empty text. Examples: (1,0,0) gives "1 download", (5,2,1)
    // gives "5 downloads: 2 completed, 1 processing", and (3,0,2) gives "3 downloads: 2
    // processing".
    if (all <= 0)
    {
        return {};
    }
    const QString word = all == 1 ? "download" : "downloads";
    QString text = QString("%1 %2").arg(all).arg(word);
    if (completed >= 1 && processing >= 1)
    {
        return text + QString(": %1 completed, %2 processing").arg(completed).arg(processing);
    }
    if (completed >= 1)
    {
        return text + QString(": %1 completed").arg(completed);
    }
    if (processing >= 1)
    {
        return text + QString(": %1 processing").arg(processing);
    }
    return text;
}

QString CMainFrame::CountsPaneText() const
{
    const CDownloadCounts counts = m_view->Manager().GetCounts();
    // The manager's active count fills the "processing" part.
    return CountsText(counts.m_all, counts.m_completed, counts.m_active);
}

QString CMainFrame::SpeedPaneText() const
{
    // Speed is shown in units of 1024 bytes, so 1536 bytes per second reads "Speed: 1.50 KB/s";
    // zero or less gives an empty pane.
    return m_speed > 0
               ? QString::asprintf("Speed: %0.2f KB/s", static_cast<double>(m_speed) / 1024.0)
               : QString();
}

void CMainFrame::OnSpeedChanged(qint64 bytesPerSecond)
{
    // Each new speed is kept and passed on to both the status pane and the drop box.
    m_speed = bytesPerSecond;
    m_speedPane->setText(SpeedPaneText());
    m_dropBox->SetSpeed(bytesPerSecond);
}

// ---- Showing, closing and drops

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // std::exchange returns the old flag and sets it at once, so this block runs only on the first
    // show.
    if (!std::exchange(m_shownOnce, true))
    {
        // The list takes the keys first: Ctrl+V must add a download, not type into the
        // folder box.
        m_view->List().setFocus();
        // Once the window is up, so that a new-version dialog has its window to stand on.
        QMetaObject::invokeMethod(
            m_updateChecker, [this] { m_updateChecker->StartAutomatic(); }, Qt::QueuedConnection);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // With a tray icon the window only hides; there must be a tray for the way back.
    if (!m_exiting && TrayIconShown() && QSystemTrayIcon::isSystemTrayAvailable())
    {
        hide();
        event->ignore();
        return;
    }
    // The event is ignored here too: the window does not close itself but asks the program to end,
    // and m_exiting makes any later close skip the hiding branch.
    event->ignore();
    m_exiting = true;
    emit ExitRequested();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that carries neither text nor URLs is not accepted, so no drop follows.
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls())
    {
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    // The window is raised only when something was actually added.
    if (AcceptDrop(*event->mimeData(), event->modifiers()))
    {
        event->acceptProposedAction();
        raise();
    }
}

bool CMainFrame::AcceptDrop(const QMimeData& mime, Qt::KeyboardModifiers modifiers)
{
    // The drag-and-drop setting decides whether both files and text are started.
    const bool start = AppSettings()->m_dragDropStart;
    QStringList files;
    for (const QUrl& url : mime.urls())
    {
        // Only local file URLs are collected; other URLs add nothing here and fall through to the
        // text test.
        if (url.isLocalFile())
        {
            files << url.toLocalFile();
        }
    }
    if (!files.isEmpty())
    {
        // Holding Ctrl or Shift makes the dropped folders be read with their subfolders.
        m_view->AddDroppedFiles(files, (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) != 0,
                                start);
        return true;
    }
    // Blank or whitespace-only text is refused, but the untrimmed text is what gets passed on.
    if (mime.hasText() && !mime.text().trimmed().isEmpty())
    {
        m_view->AddText(mime.text(), start);
        return true;
    }
    return false;
}

} // namespace clipvane
