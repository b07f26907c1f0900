// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/FileLock.h"
#include "engine/Dispatcher.h"
#include "engine/DownloadListClient.h"
#include "engine/MediaDownloadPipeline.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace clipvane
{

class CMediaDownloadsWatchThread;

// The six numbers the list and the frame show.
struct CDownloadCounts
{
    int m_all = 0;
    int m_active = 0;
    int m_paused = 0;
    int m_completed = 0;
    int m_failed = 0;
    int m_scheduled = 0;
};

// What the manager works with; everything but the list client outlives the manager.
struct CDownloadManagerSetup
{
    CDispatcher* m_dispatcher = nullptr; // runs work on the manager's thread
    CDownloadPrompts* m_prompts = nullptr;
    CMediaSourceFinder* m_finder = nullptr;
    CCompletionActions* m_actions = nullptr; // none: nothing happens when all are done
    CAppFolders m_folders;
    std::string m_listFile;
};

// Owns the list of downloads and decides when each runs: the concurrency limit, the queue in
// list order, scheduled starts, the reactions to a finished download, the bulk commands and the
// list file. Every operation below is called on the manager's thread (the one the dispatcher
// runs work on); the observer operations come from download threads and only hand work over.
// Removed tasks are deleted through the dispatcher, after any work already posted for them.
class CMediaDownloadManager : public CMediaDownloadObserver, public CTaskRecorder
{
public:
    explicit CMediaDownloadManager(CDownloadManagerSetup setup);
    ~CMediaDownloadManager() override;
    CMediaDownloadManager(const CMediaDownloadManager&) = delete;
    CMediaDownloadManager& operator=(const CMediaDownloadManager&) = delete;

    void SetClient(CDownloadListClient* client) { m_client = client; }

    // Loads the list, starts the scheduler and, when the settings ask, resumes interrupted tasks.
    // -1 when another process holds the list: then nothing is loaded, started or saved.
    int Open();
    // Interrupts everything, stops the scheduler, writes the list (when it was loaded) and
    // releases the tasks. The destructor closes a manager that is still open.
    void Close();
    bool IsClosing() const { return m_closing; }

    // The list
    size_t Count() const { return m_tasks.size(); }
    CMediaDownloadTask& Task(size_t index) { return *m_tasks[index]; }
    const CMediaDownloadTask& Task(size_t index) const { return *m_tasks[index]; }
    std::optional<size_t> IndexOf(const CMediaDownloadTask& task) const;
    bool IsListed(const CMediaDownloadTask& task) const { return m_listed.count(&task) != 0; }
    // Appends the task and answers its index.
    size_t AddTask(std::unique_ptr<CMediaDownloadTask> task);
    void RemoveTask(CMediaDownloadTask& task);
    void RemoveAll();
    void RemoveCompleted();
    void RemoveFailed();
    // Reorders the list (and so the queue).
    void MoveTask(size_t from, size_t to);
    // Sorts the list stably: tasks that compare equal keep their order.
    void SortTasks(
        const std::function<bool(const CMediaDownloadTask&, const CMediaDownloadTask&)>& less);
    // Rebuilds the task's display texts from its stored values.
    void ShowTask(CMediaDownloadTask& task);

    // The list file
    int LoadList();
    // Where a list file that could not be read was kept at the last load; empty when none was.
    const std::string& UnreadableListKeptAs() const { return m_unreadableListKeptAs; }
    // Writes the tasks to keep; at exit an empty list also deletes the cache folder. Callable from
    // any thread.
    int SaveList(bool atExit);
    int SaveListNow() { return SaveList(false); }
    // A save soon, made by the scheduler thread (at once when it does not run).
    void RequestSave();
    // CTaskRecorder, on download threads: asks for a save at once and waits until a save that
    // began after the request has been written.
    int WaitUntilRecorded(const CommandWord& stop, CMediaDownloadTask& task) override;
    // Why the last save of the list failed ("the list /x cannot be saved: No space left on
    // device"); empty once a save worked.
    std::string ListSaveProblem() const;
    // Why Open() failed when the list's lock file cannot be made (its path and the system's
    // words); empty when the list is only in use by another process.
    const std::string& OpenProblem() const { return m_openProblem; }
    // Interrupts what still runs and deletes every task.
    void ReleaseAll();

    // Counts
    CDownloadCounts GetCounts() const;
    int CountQueued() const;
    int CountRunning() const;
    int CountCompleted() const;
    int CountFailed() const;

    // Commands
    int StartTask(CMediaDownloadTask& task);
    // `level` 1 keeps the source, 2 finds it again; both begin the run anew.
    int RestartTask(CMediaDownloadTask& task, int level);
    void PauseTask(CMediaDownloadTask& task);
    void InterruptTask(CMediaDownloadTask& task);
    void CancelTask(CMediaDownloadTask& task);
    void PauseAll();
    void CancelAll();
    void InterruptAll();
    // Posts a start for every task neither completed nor active, in list order.
    void StartAll();
    // The start request: the task is started when the posted work runs.
    void PostStart(CMediaDownloadTask& task);
    // Posts a start for every task paused by an interruption; answers how many.
    int ResumeInterrupted();
    // 1 when the limit is reached, 0 when a queued task was started, -1 when none is queued.
    int StartNextQueued();
    void CheckSchedules();
    int StartScheduler();
    void StopScheduler();
    bool InBulkOperation() const { return m_bulkOperation; }

    // "Automatically shutdown this computer when all completed": off at every start.
    void SetPowerOffWhenDone(bool on) { m_powerOffWhenDone = on; }
    bool PowerOffWhenDone() const { return m_powerOffWhenDone; }

    // Called by the scheduler thread.
    // Totals the speed of the downloading tasks and shows it when it changed; answers how many
    // tasks download.
    int UpdateSpeed();
    int64_t TotalSpeed() const { return m_totalSpeed; }
    void StoreTotalSpeed(int64_t total);
    // Posts CheckSchedules unless one is still waiting to run.
    void PostScheduleCheck();

    // Observer operations (download threads)
    void OnStateChanged(CMediaDownloadTask& task) override;
    void OnStepProgress(CMediaDownloadTask& task) override;
    void OnStreamStateChanged(CMediaDownloadTask& task, CDownloadStream& stream) override;
    void OnStreamProgress(CMediaDownloadTask& task, CDownloadStream& stream) override;
    bool OnNewTask(std::unique_ptr<CMediaDownloadTask> task) override;
    void OnColumnsChanged(CMediaDownloadTask& task, int columns) override;
    void OnProgressTick(CMediaDownloadTask& task) override;
    void OnThreadEnded(CMediaDownloadTask& task) override;
    void OnCoverReady(CMediaDownloadTask& task) override;
    void OnMediaInfoUpdated(CMediaDownloadTask& task) override;

    CDownloadContext Context();

private:
    // The end-of-download handling, on the manager's thread.
    void HandleThreadEnded(CMediaDownloadTask& task);
    void HandleAllDone(CMediaDownloadTask& lastTask);
    // Runs a stop, pause or cancel that waits for the download thread, and handles that thread's
    // end at once, as the wait would; its posted end is then skipped.
    template <typename Operation> void StopRunning(CMediaDownloadTask& task, Operation operation);
    // Work for the manager's thread; dropped when the manager is gone by then.
    void PostToSelf(std::function<void()> work);
    // Wakes the download threads whose record requests up to `covered` are now on disk.
    void MarkRecorded(uint64_t covered);
    // Work for a task; dropped when the task has left the list by then.
    void PostForTask(CMediaDownloadTask& task, std::function<void(CMediaDownloadTask&)> work);
    void Changed(CMediaDownloadTask& task, int columns);
    // Takes the task out of the list; it is deleted after the work already posted.
    void Retire(size_t index);
    // The bulk commands: the operation for every queued task, then for every running one (and
    // with `withPaused`, every paused one), with the bulk-operation flag set.
    void QueuedThenRunning(void (CMediaDownloadManager::*operation)(CMediaDownloadTask&),
                           bool withPaused);
    void RemoveWhere(const std::function<bool(const CMediaDownloadTask&)>& condition);
    int MaxRunning() const;
    void ForgetEndedStarts();
    void DeleteCacheFolder();
    std::string CacheLockFile() const;
    // Lets a task that no thread works on go of its decoded covers when their cache files keep
    // them: a list of thousands would otherwise hold them all. The list loads those it shows.
    static void ReleaseCovers(CMediaDownloadTask& task);

    // Sets the bulk-operation flag for its lifetime: ended downloads then start nothing else.
    class CBulkOperation
    {
    public:
        explicit CBulkOperation(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
        ~CBulkOperation() { m_flag = m_previous; }
        CBulkOperation(const CBulkOperation&) = delete;
        CBulkOperation& operator=(const CBulkOperation&) = delete;

    private:
        bool& m_flag;
        bool m_previous;
    };

    CDownloadManagerSetup m_setup;
    CDownloadListClient* m_client = nullptr;
    std::vector<std::unique_ptr<CMediaDownloadTask>> m_tasks;
    // Held while m_tasks changes, and by the scheduler thread while it reads it.
    mutable std::mutex m_tasksLock;
    std::mutex m_saveLock; // one save at a time
    // Download threads waiting for their record: each request has a number, and each save
    // covers the requests made before it began.
    mutable std::mutex m_recordLock;
    std::condition_variable m_recorded;
    uint64_t m_recordRequests = 0;
    uint64_t m_recordedUpTo = 0;
    std::string m_saveProblem; // under m_recordLock
    std::string m_openProblem;
    std::unordered_set<const CMediaDownloadTask*> m_listed;
    // Tasks whose thread end was handled while stopping them; their posted end is skipped.
    std::unordered_map<const CMediaDownloadTask*, int> m_endHandled;
    // Tasks whose download thread this manager started and that may still run.
    std::unordered_set<CMediaDownloadTask*> m_started;
    std::unique_ptr<CMediaDownloadsWatchThread> m_scheduler;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::atomic<int64_t> m_totalSpeed{0};
    std::atomic<bool> m_scheduleCheckPosted{false};
    std::string m_unreadableListKeptAs;
    // Held while open: the list is this process's alone, and the cache folder is in use.
    CFileLock m_listLock;
    CFileLock m_cacheLock;
    bool m_opened = false;
    bool m_closing = false;
    bool m_bulkOperation = false;
    bool m_powerOffWhenDone = false;
};

} // namespace clipvane
