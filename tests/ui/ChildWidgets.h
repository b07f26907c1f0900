// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace clipvane::test
{

// The child of `parent` of type T (a button, a check box ...) that shows `text`; a test failure
// and null when there is none.
template <class T> T* ChildWithText(QWidget& parent, const QString& text)
{
    for (T* child : parent.findChildren<T*>())
    {
        if (child->text() == text)
        {
            return child;
        }
    }
    ADD_FAILURE() << "no child showing " << text.toStdString();
    return nullptr;
}

// Clicks a check box or radio button on its mark, where a person aims: the middle of a wide box
// may lie outside the part that takes clicks.
inline void ClickMark(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

} // namespace clipvane::test
