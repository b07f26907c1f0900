// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtDispatcher.h"

#include <QMetaObject>

namespace clipvane
{

// Queued, so the work runs later from the event loop of the context object's thread, never inline
// in the caller.
void CQtDispatcher::Post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

} // namespace clipvane
