// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/UpdateFetch.h"

#include <QMessageBox>
#include <QObject>

#include <memory>
#include <string>

class QWidget;

namespace clipvane
{

class CDesktop;
class CUpdateCheckJob;

// The update check of the main window: silent after start-up when it is due, or on demand with
// its progress dialog and every answer shown. The fetch never runs on the window's thread; the
// dialogs always do.
class CUpdateChecker : public QObject
{
    Q_OBJECT

public:
    // The description address comes from the environment or the build (UpdateDescriptionUrl).
    CUpdateChecker(CDesktop& desktop, QWidget* window);

    void SetDescriptionUrl(std::string url) { m_descriptionUrl = std::move(url); }
    // The check after start-up: only with "AutoCheckUpdate" on and when it is due; shows
    // nothing unless there is a newer version.
    void StartAutomatic();
    // "Check for Updates...": returns when the check and its dialogs are done.
    void CheckNow();

signals:
    // A check has ended, whatever its outcome (not sent for one that was not due).
    void CheckEnded();

private:
    // Records the time of this check before the network is used, so a failed check counts too.
    std::shared_ptr<CUpdateCheckJob> BeginJob(bool automatic);
    void Finish(CUpdateCheckJob& job);
    // A failure gets the warning icon, anything else the information icon.
    void ShowMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::Information);

    CDesktop& m_desktop;
    QWidget* m_window;
    std::string m_descriptionUrl;
    CUpdateFetch m_silentFetch;
};

} // namespace clipvane
