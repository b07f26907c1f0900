// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/Commands.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QMenu;
class QMimeData;
class QSystemTrayIcon;
class QToolBar;
class QToolButton;

namespace clipvane
{

struct CAppSettings;
class CDesktop;
class CSettingsStore;
class CDownloadView;
class CDropBox;
class CUpdateChecker;

// The main window: a 52-pixel toolbar strip, the download list and a status bar, with the tray
// icon and the drop box beside it. It owns every command's action, keeps their enable and check
// states current, and routes commands to the list or handles them itself.
class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    CMainFrame(CDownloadView* view, CDesktop& desktop, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CDownloadView& View() { return *m_view; }
    CCommandActions& Actions() { return m_actions; }
    CDropBox* DropBox() const { return m_dropBox; }
    bool TrayIconShown() const { return m_trayIcon != nullptr; }
    CUpdateChecker& UpdateChecker() { return *m_updateChecker; }

    // Where "Settings..." saves the settings; none: they change for this run only.
    void SetSettingsStore(CSettingsStore* store) { m_settingsStore = store; }
    // Places the window by the stored geometry (or the first placement).
    void PlaceFromSettings();
    // Where the window goes when no placement is stored: 1000×600 centred in the screen's free
    // area, smaller when that does not fit it with the window's frame. The answer is the frame's
    // top left (as move() takes it) and the inside's size (as resize() does).
    static QRect FirstPlacement(const QRect& available);
    // Records the window's and the drop box's placement in the settings record.
    void RecordPlacement();
    void RunCommand(int id);
    void UpdateCommands();
    // "%d downloads: %d completed, %d processing" and its shorter forms.
    static QString CountsText(int all, int completed, int processing);
    QString CountsPaneText() const;
    QString SpeedPaneText() const;
    // Shows the main window when hidden or minimised, else hides it (only with a tray icon).
    void ToggleMainWindow();
    // Shows the window, not minimised, in front of the others.
    void BringToFront();
    // The text of the "Main Window" item: what choosing it would do.
    QString MainWindowItemText() const;
    QMenu* PopupMenu(const QString& name);
    // Dropped text becomes downloads (started when "DragDropStart" is on); dropped shortcut
    // files and folders give their addresses, subfolders too with Ctrl or Shift.
    bool AcceptDrop(const QMimeData& mime, Qt::KeyboardModifiers modifiers);

signals:
    // The window asks the program to end ("Exit", or closing without a tray icon).
    void ExitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ShowSettings();
    void BuildToolbarStrip();
    void BuildStatusBar();
    void BuildMenus();
    QMenu* MakeMenu(const QList<int>& ids, int defaultId = 0);
    void SetTrayIconShown(bool shown);
    void SetDropBoxShown(bool shown);
    void OnSpeedChanged(qint64 bytesPerSecond);
    void RecordPlacementIn(CAppSettings& settings) const;

    CSettingsStore* m_settingsStore = nullptr;
    CDownloadView* m_view;
    CDesktop& m_desktop;
    CCommandActions m_actions;
    QHash<QString, QMenu*> m_menus;
    QToolBar* m_commandBar = nullptr;
    QToolBar* m_mainMenuBar = nullptr;
    QToolButton* m_mainMenuButton = nullptr;
    QLabel* m_speedPane = nullptr;
    QLabel* m_countsPane = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    CDropBox* m_dropBox = nullptr;
    CUpdateChecker* m_updateChecker;
    qint64 m_speed = 0;
    bool m_exiting = false;
    bool m_shownOnce = false;
};

} // namespace clipvane
