// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/UpdateFetch.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class QCheckBox;
class QProgressBar;
class QPushButton;

namespace clipvane
{

class CUpdateCheckJob;

// "Checking for updates...": runs the job's fetch while a bar moves, and closes when the fetch
// has ended, with Accepted, or Rejected when the person cancelled. The check box edits the job's
// "Auto check for updates".
class CUpdateProgressDlg : public QDialog
{
    Q_OBJECT

public:
    CUpdateProgressDlg(std::shared_ptr<CUpdateCheckJob> job, QWidget* parent);

    QProgressBar* Bar() const { return m_bar; }
    // Cancel, Escape and the close box cancel the fetch; the dialog closes when it has ended.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Advance();
    void OnFetchEnded();

    std::shared_ptr<CUpdateCheckJob> m_job;
    QProgressBar* m_bar;
    QCheckBox* m_autoCheck;
    QPushButton* m_cancel;
    QTimer m_ticks;
    CUpdateFetch m_fetch; // last: its end waits for the thread before the rest goes
};

} // namespace clipvane
