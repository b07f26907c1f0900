// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Dispatcher.h"

#include <QObject>
#include <QPointer>

namespace clipvane
{

// Runs posted work on the thread of a Qt object, through its event loop; work posted after
// the object is gone is dropped.
class CQtDispatcher : public CDispatcher
{
public:
    explicit CQtDispatcher(QObject* context) : m_context(context) {}
    void Post(std::function<void()> work) override;

private:
    QObject* m_context;
};

} // namespace clipvane
