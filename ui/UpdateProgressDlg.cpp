// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UpdateProgressDlg.h"

#include "app/ProductInfo.h"
#include "engine/UpdateCheckJob.h"
#include "ui/LinkButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace clipvane
{
namespace
{

constexpr int kTickMilliseconds = 100;
// At 2 per 100 ms the bar fills its 0 to 100 range in 50 ticks, five seconds, then starts again.
constexpr int kTickStep = 2;

} // namespace

CUpdateProgressDlg::CUpdateProgressDlg(std::shared_ptr<CUpdateCheckJob> job, QWidget* parent)
    : QDialog(parent), m_job(std::move(job)), m_bar(new QProgressBar(this)),
      m_autoCheck(new QCheckBox("Auto check for updates", this)),
      m_cancel(new QPushButton("Cancel", this))
{
    setWindowTitle(QString(kProductName));
    setMinimumWidth(380);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_autoCheck->setChecked(m_job->m_autoCheck);
    connect(m_cancel, &QPushButton::clicked, this, &CUpdateProgressDlg::reject);
    connect(&m_ticks, &QTimer::timeout, this, &CUpdateProgressDlg::Advance);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_autoCheck, 1);
    bottom->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeBoldLabel("Checking for updates...", this));
    layout->addWidget(m_bar);
    layout->addLayout(bottom);
}

void CUpdateProgressDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show, and the thread stays joinable until OnFetchEnded joins it, so
    // showing the dialog again never starts a second fetch.
    if (!m_fetch.IsStarted())
    {
        m_ticks.start(kTickMilliseconds);
        // m_fetch is declared last, so it is destroyed first and its destructor joins the thread
        // before the other members go.
        m_fetch.Start(m_job, this, [this] { OnFetchEnded(); });
    }
}

void CUpdateProgressDlg::Advance()
{
    const int next = m_bar->value() + kTickStep;
    // For example, at 100 the next value is 102, which is above the maximum, so the bar goes back
    // to 0 instead of stopping full.
    m_bar->setValue(next > m_bar->maximum() ? 0 : next);
}

void CUpdateProgressDlg::reject()
{
    // With no fetch started there is nothing to wait for, so the dialog closes at once; otherwise
    // it only cancels the job and leaves closing to OnFetchEnded.
    if (!m_fetch.IsStarted())
    {
        QDialog::reject();
        return;
    }
    m_job->Cancel();
    m_ticks.stop();
    m_cancel->setEnabled(false);
}

void CUpdateProgressDlg::OnFetchEnded()
{
    // The worker posts this call only after FetchAndEvaluate has returned, so this join ends
    // quickly and IsStarted is false afterwards.
    m_fetch.Join();
    m_ticks.stop();
    // The check box is copied back on both outcomes, cancelled or not.
    m_job->m_autoCheck = m_autoCheck->isChecked();
    done(m_job->IsCancelled() ? Rejected : Accepted);
}

} // namespace clipvane
