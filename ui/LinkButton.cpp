// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LinkButton.h"

#include "ui/Desktop.h"

#include <QLabel>

namespace clipvane
{

// The desktop is captured by reference in the click handler, so it must outlive the button; the
// address is kept as the button's own member and can be read back through Address().
CLinkButton::CLinkButton(const QString& text, QString address, CDesktop& desktop, QWidget* parent)
    : QPushButton(text, parent), m_address(std::move(address))
{
    setFlat(true);
    // Without this, a button in a dialog would become the auto default, and Enter would open the
    // link instead of the dialog's default button.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("QPushButton { border: none; padding: 0; text-align: left; color: palette(link);"
                  " text-decoration: underline; }");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this, &desktop] { desktop.Open(m_address); });
}

QLabel* MakeBoldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace clipvane
