// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UpdateChecker.h"

#include "app/AppSettings.h"
#include "app/ProductInfo.h"
#include "app/UpdateCheckDue.h"
#include "engine/UpdateCheckJob.h"
#include "ui/Desktop.h"
#include "ui/NewVersionDlg.h"
#include "ui/UpdateProgressDlg.h"

#include <QMessageBox>

#include <ctime>

namespace clipvane
{

CUpdateChecker::CUpdateChecker(CDesktop& desktop, QWidget* window)
    : QObject(window), m_desktop(desktop), m_window(window),
      m_descriptionUrl(UpdateDescriptionUrl())
{
}

void CUpdateChecker::StartAutomatic()
{
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    // Returns quietly when there is no address, automatic checks are off, a silent fetch has
    // already started, or IsUpdateCheckDue says the interval since the last check has not passed.
    if (m_descriptionUrl.empty() || !settings->m_autoCheckUpdate || m_silentFetch.IsStarted() ||
        !IsUpdateCheckDue(settings->m_autoCheckUpdateDays, std::time(nullptr),
                          settings->m_lastUpdateCheck))
    {
        return;
    }
    std::shared_ptr<CUpdateCheckJob> job = BeginJob(true);
    // When the fetch completes, the callback joins it first and then lets Finish show any dialog.
    m_silentFetch.Start(job, this,
                        [this, job]
                        {
                            m_silentFetch.Join();
                            Finish(*job);
                        });
}

void CUpdateChecker::CheckNow()
{
    if (m_descriptionUrl.empty())
    {
        ShowMessage("No address for update information is set up in this build, so it cannot "
                    "look for new versions.\nThe place you got Clipvane from tells of new ones.");
        emit CheckEnded();
        return;
    }
    const std::shared_ptr<CUpdateCheckJob> job = BeginJob(false);
    // exec() blocks until the fetch ends (Accepted) or the person cancels.
    CUpdateProgressDlg progress(job, m_window);
    if (progress.exec() != QDialog::Accepted)
    {
        emit CheckEnded(); // cancelled: nothing more
        return;
    }
    Finish(*job);
}

std::shared_ptr<CUpdateCheckJob> CUpdateChecker::BeginJob(bool automatic)
{
    const int64_t now = std::time(nullptr);
    // The time is stored before the job exists, so a check that later fails still moves the next
    // due time.
    UpdateAppSettings([now](CAppSettings& settings) { settings.m_lastUpdateCheck = now; });
    // The current auto-check flag goes into the job, and Finish compares the job's m_autoCheck
    // with m_autoCheckAtStart.
    return std::make_shared<CUpdateCheckJob>(m_descriptionUrl, kProductVersion, automatic,
                                             AppSettings()->m_autoCheckUpdate);
}

void CUpdateChecker::Finish(CUpdateCheckJob& job)
{
    // A failed automatic check says nothing; only a check on demand warns.
    if (job.m_error != 0)
    {
        if (!job.m_automatic)
        {
            ShowMessage("Failed to get update information!\nPlease try again later.",
                        QMessageBox::Warning);
        }
    }
    else if (job.m_outcome == kUpdateOutcomeNewer)
    {
        CNewVersionDlg dialog(job, m_desktop, m_window);
        // Accepting the dialog opens the job's download address through the desktop.
        if (dialog.exec() == QDialog::Accepted)
        {
            m_desktop.Open(QString::fromStdString(job.m_downloadUrl));
        }
    }
    else if (!job.m_automatic)
    {
        ShowMessage("You are already using the newest version.\nPlease check again in future.");
    }
    // Only a change made in a dialog is written: a copy taken at the start must not undo a
    // change made in the settings meanwhile.
    if (job.m_autoCheck != job.m_autoCheckAtStart)
    {
        UpdateAppSettings([&job](CAppSettings& settings)
                          { settings.m_autoCheckUpdate = job.m_autoCheck; });
    }
    // Sent on every path through Finish, after any dialog has closed.
    emit CheckEnded();
}

void CUpdateChecker::ShowMessage(const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, kProductName, text, QMessageBox::Ok, m_window);
    box.exec();
}

} // namespace clipvane
