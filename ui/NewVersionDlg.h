// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;

namespace clipvane
{

class CDesktop;
class CUpdateCheckJob;

// "A newer version of Clipvane is available": the newest version, what is new in it and the
// "Auto check for updates" box. Closing it with "Download New Version" accepts it; either way
// the box's state goes back to the job.
class CNewVersionDlg : public QDialog
{
    Q_OBJECT

public:
    CNewVersionDlg(CUpdateCheckJob& job, CDesktop& desktop, QWidget* parent);

    QPlainTextEdit* DescriptionBox() const { return m_description; }
    void done(int result) override;

private:
    CUpdateCheckJob& m_job;
    QPlainTextEdit* m_description;
    QCheckBox* m_autoCheck;
};

} // namespace clipvane
