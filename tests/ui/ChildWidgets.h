#pragma once

#include <QString>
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

} // namespace clipvane::test
