// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UpdateFetch.h"

#include "engine/UpdateCheckJob.h"

#include <QMetaObject>

namespace clipvane
{

CUpdateFetch::~CUpdateFetch()
{
    if (m_job)
    {
        // The job is cancelled before Join so that the destructor does not block on a fetch that
        // has not been told to stop.
        m_job->Cancel();
    }
    Join();
}

void CUpdateFetch::Start(std::shared_ptr<CUpdateCheckJob> job, QObject* receiver,
                         std::function<void()> ended)
{
    // A thread from an earlier Start must be joined first, since assigning over a joinable
    // std::thread calls std::terminate.
    Join();
    m_job = std::move(job);
    m_thread = std::thread(
        [job = m_job, receiver, ended = std::move(ended)]
        {
            job->FetchAndEvaluate();
            // The ended callback is queued to the receiver's thread instead of being run here on
            // the worker.
            QMetaObject::invokeMethod(receiver, ended, Qt::QueuedConnection);
        });
}

void CUpdateFetch::Join()
{
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

} // namespace clipvane
