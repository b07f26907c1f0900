// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

class QLabel;

namespace clipvane
{

class CDesktop;

// A button that looks like a link and opens its address through the desktop when clicked.
class CLinkButton : public QPushButton
{
    Q_OBJECT

public:
    CLinkButton(const QString& text, QString address, CDesktop& desktop, QWidget* parent);

    const QString& Address() const { return m_address; }

private:
    QString m_address;
};

// A label in the dialog's font, bold, for a dialog's headline.
QLabel* MakeBoldLabel(const QString& text, QWidget* parent);

} // namespace clipvane
