// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/NewVersionDlg.h"

#include "app/ProductInfo.h"
#include "engine/UpdateCheckJob.h"
#include "ui/LinkButton.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace clipvane
{

// Reads everything from the job: the newest and current versions, the description text and the
// auto-check flag. Both link buttons open the same page.
CNewVersionDlg::CNewVersionDlg(CUpdateCheckJob& job, CDesktop& desktop, QWidget* parent)
    : QDialog(parent), m_job(job), m_description(new QPlainTextEdit(this)),
      m_autoCheck(new QCheckBox("Auto check for updates", this))
{
    const QString productName = QString(kProductName);
    // The maker's update description names the page of the new version.
    const QString page = QString::fromStdString(job.m_downloadUrl);
    setWindowTitle(productName);
    setMinimumSize(440, 320);

    auto* newest =
        new CLinkButton(QString::fromStdString(job.m_newestVersion), page, desktop, this);
    QFont larger = newest->font();
    // Shows the newest version at 1.4 times the normal size, in bold.
    larger.setPointSizeF(larger.pointSizeF() * 1.4);
    larger.setBold(true);
    newest->setFont(larger);
    auto* yours = new QLabel(
        QString("Your version is %1.").arg(QString::fromStdString(job.m_currentVersion)), this);
    yours->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* versions = new QHBoxLayout;
    versions->addWidget(newest);
    // The stretch factor of 1 gives the remaining width to the right-aligned label, which keeps
    // "Your version is ..." at the right edge.
    versions->addWidget(yours, 1);

    m_description->setReadOnly(true);
    m_description->setPlainText(QString::fromStdString(job.m_description));
    m_autoCheck->setChecked(job.m_autoCheck);

    auto* buttons = new QDialogButtonBox(this);
    // AcceptRole makes this button emit accepted, so clicking it closes the dialog with
    // QDialog::Accepted.
    QPushButton* download =
        buttons->addButton("Download New Version", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // As the default button, it is pressed by Enter; the focus is moved to it at the end of the
    // constructor.
    download->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        MakeBoldLabel(QString("A newer version of %1 is available:").arg(productName), this));
    layout->addLayout(versions);
    layout->addWidget(m_description, 1);
    layout->addWidget(new CLinkButton("Learn more about the new version", page, desktop, this));
    layout->addWidget(m_autoCheck);
    layout->addWidget(buttons);
    download->setFocus();
}

// Runs for every way of closing, including Cancel and Escape, so the auto-check choice is written
// back to the job whatever the result.
void CNewVersionDlg::done(int result)
{
    m_job.m_autoCheck = m_autoCheck->isChecked();
    QDialog::done(result);
}

} // namespace clipvane
