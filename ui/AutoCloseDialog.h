// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QTimer>

#include <initializer_list>

class QCheckBox;

namespace clipvane
{

// A question that answers itself: while its "Auto close" box is ticked it counts down from 20
// seconds and then presses OK, so that unattended downloads carry on. Unticking stops the
// count; ticking again continues from the seconds left. The box's state is kept in one bit of
// "AutoClose" when the dialog closes.
class CAutoCloseDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kCountdownSeconds = 20;

    CAutoCloseDialog(int autoCloseBit, QWidget* parent);
    ~CAutoCloseDialog() override;

    // The box to place in the dialog's layout.
    QCheckBox* AutoCloseBox() const { return m_box; }
    int SecondsLeft() const { return m_secondsLeft; }
    // Tests run the countdown with shorter seconds; 0 restores real ones.
    static void SetSecondLengthForTests(int milliseconds);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Tab visits the widgets in this order, the order a person reads the dialog in.
    static void ChainTabOrder(std::initializer_list<QWidget*> widgets);

private:
    void Tick();
    void OnBoxToggled(bool on);
    void ShowSecondsLeft();

    int m_bit;
    QCheckBox* m_box;
    QTimer m_timer;
    int m_secondsLeft = kCountdownSeconds;
};

} // namespace clipvane
