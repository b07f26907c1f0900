// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AutoCloseDialog.h"

#include "app/AppSettings.h"

#include <QCheckBox>

namespace clipvane
{
namespace
{

// The length of one countdown step in milliseconds. g_secondLength is shared by every dialog and
// can be shortened for tests.
constexpr int kSecondLength = 1000;
int g_secondLength = kSecondLength;

} // namespace

CAutoCloseDialog::CAutoCloseDialog(int autoCloseBit, QWidget* parent)
    : QDialog(parent), m_bit(autoCloseBit), m_box(new QCheckBox(this))
{
    // Each dialog owns one bit of m_autoClose; e.g. autoCloseBit 2 reads mask 4.
    m_box->setChecked((AppSettings()->m_autoClose & (1 << m_bit)) != 0);
    ShowSecondsLeft();
    // The interval is read here, so SetSecondLengthForTests affects only dialogs built afterwards.
    m_timer.setInterval(g_secondLength);
    connect(&m_timer, &QTimer::timeout, this, &CAutoCloseDialog::Tick);
    connect(m_box, &QCheckBox::toggled, this, &CAutoCloseDialog::OnBoxToggled);
}

CAutoCloseDialog::~CAutoCloseDialog() = default;

void CAutoCloseDialog::SetSecondLengthForTests(int milliseconds)
{
    // Zero or a negative value restores 1000 ms.
    g_secondLength = milliseconds > 0 ? milliseconds : kSecondLength;
}

void CAutoCloseDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The countdown starts only once shown, with the box ticked and seconds left; isActive keeps a
    // second show from restarting it.
    if (m_box->isChecked() && !m_timer.isActive() && m_secondsLeft > 0)
    {
        m_timer.start();
    }
}

void CAutoCloseDialog::ChainTabOrder(std::initializer_list<QWidget*> widgets)
{
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets)
    {
        if (previous != nullptr)
        {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void CAutoCloseDialog::done(int result)
{
    // The timer stops first so that Tick cannot call accept() while the dialog closes. The box
    // state is then saved whichever way the dialog ends, e.g. bit 1 ticked with m_autoClose 0
    // gives 2.
    m_timer.stop();
    const bool on = m_box->isChecked();
    const int bit = 1 << m_bit;
    UpdateAppSettings(
        [&](CAppSettings& settings) {
            settings.m_autoClose =
                on ? (settings.m_autoClose | bit) : (settings.m_autoClose & ~bit);
        });
    QDialog::done(result);
}

void CAutoCloseDialog::Tick()
{
    // Each tick takes one step off m_secondsLeft; at zero or below, accept() closes the dialog
    // through done().
    --m_secondsLeft;
    ShowSecondsLeft();
    if (m_secondsLeft <= 0)
    {
        m_timer.stop();
        accept();
    }
}

void CAutoCloseDialog::OnBoxToggled(bool on)
{
    // Ticking the box resumes the countdown only when visible and not yet expired; unticking holds
    // the count where it is.
    if (on && m_secondsLeft > 0 && isVisible())
    {
        m_timer.start();
    }
    else if (!on)
    {
        m_timer.stop();
    }
}

void CAutoCloseDialog::ShowSecondsLeft()
{
    // std::max keeps a negative count showing as 00; %02d pads to two digits.
    m_box->setText(QString::asprintf("Auto close in 00:%02d", std::max(0, m_secondsLeft)));
}

} // namespace clipvane
