// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/HeadlessHost.h"

#include "engine/Substreams.h"

namespace clipvane
{

// With no prompts given, questions go to the host's own m_policy; the finder is started here and
// shut down in the destructor, so it is up for the host's whole life.
CHeadlessHost::CHeadlessHost(CDownloadPrompts* prompts)
    : m_prompts(prompts != nullptr ? prompts : &m_policy)
{
    m_finder.Startup();
}

CHeadlessHost::~CHeadlessHost()
{
    m_finder.Shutdown();
}

CDownloadContext CHeadlessHost::Context()
{
    CDownloadContext context;
    context.m_observer = this;
    context.m_prompts = m_prompts;
    context.m_finder = &m_finder;
    return context;
}

bool CHeadlessHost::Run(CMediaDownloadTask& task, std::chrono::milliseconds limit)
{
    // A task run before is still in m_ended; forgetting it makes the wait below last until this
    // run's own end.
    m_ended.erase(&task);
    if (task.Start(Context()) < 0)
    {
        return false;
    }
    return WaitForEnd(task, limit);
}

bool CHeadlessHost::WaitForEnd(CMediaDownloadTask& task, std::chrono::milliseconds limit)
{
    // Only the work posted by OnThreadEnded adds to m_ended, so the wait is over only once the
    // task's thread has been joined.
    return m_dispatcher.RunUntil([&] { return m_ended.count(&task) != 0; }, limit);
}

bool CHeadlessHost::OnNewTask(std::unique_ptr<CMediaDownloadTask> task)
{
    const std::lock_guard lock(m_newTasksLock);
    m_newTasks.push_back(std::move(task));
    return true;
}

void CHeadlessHost::OnThreadEnded(CMediaDownloadTask& task)
{
    // The join and the record are posted, so they happen on the thread running the loop, the only
    // one that touches m_ended.
    m_dispatcher.Post(
        [this, &task]
        {
            task.JoinThread();
            m_ended.insert(&task);
        });
}

void CHeadlessHost::OnProgressTick(CMediaDownloadTask& task)
{
    m_dispatcher.Post(
        [this, &task]
        {
            // Once the end is recorded the task's figures are final, so a tick still queued behind
            // it totals nothing.
            if (m_ended.count(&task) == 0)
            {
                AggregateProgress(task, AppSettings()->m_maxSubstreamsPerDownload);
                OnProgressTotalled(task);
            }
        });
}

std::vector<std::unique_ptr<CMediaDownloadTask>> CHeadlessHost::TakeNewTasks()
{
    // The lock keeps OnNewTask from appending while the collected tasks are handed over.
    const std::lock_guard lock(m_newTasksLock);
    return std::move(m_newTasks);
}

} // namespace clipvane
