// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppFolders.h"
#include "app/SettingsStore.h"
#include "sources/MediaSourceFinder.h"
#include "ui/Desktop.h"
#include "ui/SingleInstance.h"

#include <QObject>
#include <QStringList>
#include <memory>

namespace clipvane
{

class CMainFrame;

// The window program: its start-up in order (usage, single instance, settings, data folder,
// services, file type, the list file, the window, the drop box, the addresses it was started
// with) and its orderly end (the list is saved, the window's placement recorded, the services
// released, the settings saved).
class CDownloadApp : public QObject
{
    Q_OBJECT

public:
    // `desktop` answers for the desktop (none: the real one); `instanceName` names the socket
    // of the single-instance rule.
    explicit CDownloadApp(QStringList arguments, CDesktop* desktop = nullptr,
                          const QString& instanceName = CSingleInstance::DefaultName());
    ~CDownloadApp() override;

    // Runs the start-up; false when the program is to end at once (usage shown, another
    // instance took over, or the list file could not be made). `exitCode` tells how.
    bool Start(int& exitCode);
    // The shut-down; the event loop ends afterwards. Asked while a dialog runs, it closes the
    // dialogs first and comes back once their runs have returned.
    void Shutdown();

    CMainFrame* Frame() const { return m_frame; }
    bool IsShutDown() const { return m_shutDown; }
    const QString& ListFile() const { return m_listFile; }

private:
    // Saves and releases everything; the window goes with it.
    void TearDown();

    QStringList m_arguments;
    CDesktop m_ownDesktop;
    CDesktop* m_desktop;
    std::unique_ptr<CIniSettingsStore> m_store;
    CAppFolders m_folders;
    CMediaSourceFinder m_finder;
    bool m_finderStarted = false;
    CSingleInstance m_instance;
    QString m_listFile;
    CMainFrame* m_frame = nullptr;
    bool m_shutDown = false;
};

} // namespace clipvane
