// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Dispatcher.h"
#include "engine/MediaDownloadPipeline.h"
#include "engine/PolicyPrompts.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace clipvane
{

// Runs downloads without a window: posted work runs on the thread that calls Run, questions
// are answered by a policy, and further tasks made while choosing entries are collected.
class CHeadlessHost : public CMediaDownloadObserver
{
public:
    // `prompts` answers the questions; none: a CPolicyPrompts of the host's own.
    explicit CHeadlessHost(CDownloadPrompts* prompts = nullptr);
    ~CHeadlessHost() override;

    CDownloadContext Context();
    CMediaSourceFinder& Finder() { return m_finder; }
    CLoopDispatcher& Dispatcher() { return m_dispatcher; }

    // Starts the task and runs the loop until its thread has ended and been joined; false when
    // that did not happen within the limit.
    bool Run(CMediaDownloadTask& task, std::chrono::milliseconds limit);
    // Runs the loop until the task's thread has ended; for a task started elsewhere.
    bool WaitForEnd(CMediaDownloadTask& task, std::chrono::milliseconds limit);

    bool OnNewTask(std::unique_ptr<CMediaDownloadTask> task) override;
    void OnThreadEnded(CMediaDownloadTask& task) override;
    // Totals the task's progress on the host's thread, as a download manager does.
    void OnProgressTick(CMediaDownloadTask& task) override;
    // Called on the host's thread after each totalling.
    virtual void OnProgressTotalled(CMediaDownloadTask&) {}
    std::vector<std::unique_ptr<CMediaDownloadTask>> TakeNewTasks();

private:
    CLoopDispatcher m_dispatcher;
    CPolicyPrompts m_policy;
    CDownloadPrompts* m_prompts;
    CMediaSourceFinder m_finder;
    std::set<const CMediaDownloadTask*> m_ended; // touched on the host's thread only
    std::mutex m_newTasksLock;
    std::vector<std::unique_ptr<CMediaDownloadTask>> m_newTasks;
};

} // namespace clipvane
