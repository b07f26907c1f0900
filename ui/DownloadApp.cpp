// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DownloadApp.h"

#include "app/AppSettings.h"
#include "app/CommandLine.h"
#include "ui/DownloadView.h"
#include "ui/DropBox.h"
#include "ui/FileTypeRegistration.h"
#include "ui/MainFrame.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <filesystem>

namespace clipvane
{

CDownloadApp::CDownloadApp(QStringList arguments, CDesktop* desktop, const QString& instanceName)
    : m_arguments(std::move(arguments)), m_desktop(desktop != nullptr ? desktop : &m_ownDesktop),
      m_instance(instanceName)
{
}

CDownloadApp::~CDownloadApp()
{
    TearDown();
}

bool CDownloadApp::Start(int& exitCode)
{
    exitCode = 0;
    CDownloadCommandLine commandLine;
    std::vector<std::string> arguments;
    for (const QString& argument : m_arguments.mid(1))
    {
        arguments.push_back(argument.toStdString());
    }
    commandLine.Parse(arguments);
    if (commandLine.m_usageRequested)
    {
        QMessageBox::information(nullptr, "Clipvane",
                                 QString::fromUtf8(kUsageText.data(), kUsageText.size()));
        return false;
    }
    const QString urls = QString::fromStdString(commandLine.JoinedUrls());
    if (m_instance.HandOver(urls))
    {
        return false; // the running instance has them
    }
    m_instance.Listen();

    m_store = std::make_unique<CIniSettingsStore>(CAppFolders::ConfigFile());
    m_folders = CAppFolders::FromStore(*m_store);
    CAppSettings settings;
    settings.Load(*m_store, m_folders);
    SetAppSettings(settings);

    m_folders.DataFolder(); // made with every missing level
    m_finder.Startup();
    m_finderStarted = true;
    RegisterFileType(QApplication::applicationFilePath().toStdString());

    m_listFile = QString::fromStdString(m_folders.DefaultListFile());
    if (!QFile::exists(m_listFile))
    {
        QFile file(m_listFile);
        if (!file.open(QIODevice::WriteOnly))
        {
            exitCode = 1;
            return false;
        }
    }

    auto* view = new CDownloadView(m_finder, m_folders, m_listFile, *m_desktop);
    m_frame = new CMainFrame(view, *m_desktop);
    m_frame->SetSettingsStore(m_store.get());
    m_frame->PlaceFromSettings();
    view->Open();
    m_frame->show();
    if (AppSettings()->m_dropBox)
    {
        m_frame->DropBox()->show();
    }
    // Queued: the request comes from inside the window (its close box, a menu) that the
    // shut-down deletes.
    connect(m_frame, &CMainFrame::ExitRequested, this, &CDownloadApp::Shutdown,
            Qt::QueuedConnection);
    connect(view, &CDownloadView::QuitRequested, this, &CDownloadApp::Shutdown,
            Qt::QueuedConnection);
    // A second start comes to the front here, with or without addresses.
    connect(&m_instance, &CSingleInstance::UrlsReceived, m_frame,
            [this, view](const QString& received)
            {
                view->AddText(received, true);
                m_frame->BringToFront();
            });
    connect(&m_instance, &CSingleInstance::ActivationRequested, m_frame, &CMainFrame::BringToFront);
    if (!urls.isEmpty())
    {
        view->AddText(urls, true);
    }
    return true;
}

void CDownloadApp::Shutdown()
{
    if (m_shutDown)
    {
        return;
    }
    // A dialog's modal run may be on the stack (a session ending while Settings or a question is
    // open): the window must outlive it. Questions are answered as declined and the dialogs
    // closed; the shut-down comes back once their runs have returned.
    if (QApplication::activeModalWidget() != nullptr || QThread::currentThread()->loopLevel() > 1)
    {
        if (m_frame != nullptr)
        {
            m_frame->View().Prompts().Abandon();
        }
        for (QWidget* window : QApplication::topLevelWidgets())
        {
            if (auto* dialog = qobject_cast<QDialog*>(window);
                dialog != nullptr && dialog->isVisible())
            {
                dialog->reject();
            }
        }
        QTimer::singleShot(0, this, &CDownloadApp::Shutdown);
        return;
    }
    TearDown();
}

void CDownloadApp::TearDown()
{
    if (m_shutDown)
    {
        return;
    }
    m_shutDown = true;
    if (m_frame != nullptr)
    {
        m_frame->RecordPlacement();
        delete m_frame; // the list view goes with it: the manager interrupts and saves
        m_frame = nullptr;
    }
    if (m_finderStarted)
    {
        m_finder.Shutdown();
    }
    if (m_store)
    {
        AppSettings()->Save(*m_store);
    }
    QCoreApplication::quit();
}

} // namespace clipvane
