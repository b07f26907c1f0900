// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MediaDownloadManager.h"

#include "engine/MediaDownloadsWatchThread.h"
#include "engine/Substreams.h"
#include "engine/TaskThreads.h"
#include "model/DownloadListFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace clipvane
{
namespace
{

// A scheduled task starts when its time came less than this long ago; later it has expired.
constexpr int64_t kScheduleWindowSeconds = 60;

// Status and progress always change; the size, duration, resolution, file name and cover columns
// are added when the task is finished or its sub-state ends in 1, e.g. 11 or 21 but not 12.
int ColumnsOfState(const CMediaDownloadTask& task)
{
    int columns = kColumnMaskStatus | kColumnMaskProgress;
    if (task.m_mainState == kMainStateFinished || task.m_subState % 10 == 1)
    {
        columns |= kColumnMaskSize | kColumnMaskDuration | kColumnMaskResolution |
                   kColumnMaskFileName | kColumnMaskCover;
    }
    return columns;
}

} // namespace

CMediaDownloadManager::CMediaDownloadManager(CDownloadManagerSetup setup)
    : m_setup(std::move(setup))
{
}

CMediaDownloadManager::~CMediaDownloadManager()
{
    // Close guards itself with m_closing, so destroying a manager already closed does nothing
    // more.
    Close();
}

CDownloadContext CMediaDownloadManager::Context()
{
    // The manager is both observer and recorder of the tasks it starts; prompts, finder and
    // folders come from the setup unchanged.
    CDownloadContext context;
    context.m_observer = this;
    context.m_recorder = this;
    context.m_prompts = m_setup.m_prompts;
    context.m_finder = m_setup.m_finder;
    context.m_folders = m_setup.m_folders;
    return context;
}

int CMediaDownloadManager::Open()
{
    // A second Open keeps the locks and the list already held.
    if (m_opened)
    {
        return 0;
    }
    // Two processes writing one list would each drop the other's tasks.
    if (!m_setup.m_listFile.empty() &&
        !m_listLock.Lock(m_setup.m_listFile + ".lock", CFileLock::Mode::Exclusive, false))
    {
        // EWOULDBLOCK means another process holds the lock: Open fails without a problem message;
        // any other error is described in m_openProblem.
        if (m_listLock.ErrorNumber() != EWOULDBLOCK)
        {
            m_openProblem = "cannot make the lock file " + m_setup.m_listFile +
                            ".lock: " + std::strerror(m_listLock.ErrorNumber());
        }
        return -1;
    }
    // A shared lock on the cache folder lets several processes use it, while DeleteCacheFolder
    // needs it exclusively; the result is not checked.
    m_cacheLock.Lock(CacheLockFile(), CFileLock::Mode::Shared, true);
    // Set only once the list lock is held, so only a manager that got this far writes the list at
    // close.
    m_opened = true;
    LoadList();
    // The scheduler starts after loading, so its first checks and saves see the loaded tasks.
    StartScheduler();
    if (AppSettings()->m_resumeInterrupted)
    {
        ResumeInterrupted();
    }
    return 0;
}

void CMediaDownloadManager::Close()
{
    if (m_closing)
    {
        return;
    }
    m_closing = true;
    // Running tasks are interrupted and the scheduler stopped before the last save; with m_closing
    // set and no scheduler, RequestSave no longer saves, so this SaveList is the only write at
    // close.
    InterruptAll();
    StopScheduler();
    if (m_opened)
    {
        SaveList(true); // a list never loaded must not replace the file
    }
    // Released only after the save, which reads m_tasks.
    ReleaseAll();
    m_cacheLock.Unlock();
    m_listLock.Unlock();
}

// ---- The list

std::optional<size_t> CMediaDownloadManager::IndexOf(const CMediaDownloadTask& task) const
{
    // The set lookup spares unlisted tasks a walk of the list; a listed task is always in m_tasks,
    // so the search finds it.
    if (!IsListed(task))
    {
        return std::nullopt;
    }
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(),
                                    [&](const auto& listed) { return listed.get() == &task; });
    return static_cast<size_t>(found - m_tasks.begin());
}

size_t CMediaDownloadManager::AddTask(std::unique_ptr<CMediaDownloadTask> task)
{
    // The reference is taken before the pointer is moved into the list, so it stays usable below.
    CMediaDownloadTask& added = *task;
    // The task goes to the end, so its index is the old size, and the client is told of that row
    // before and after the insert.
    const size_t index = m_tasks.size();
    if (m_client != nullptr)
    {
        m_client->BeginInsertTasks(index, 1);
    }
    {
        // m_tasksLock guards the vector against UpdateSpeed and SaveList, which walk it under the
        // same lock.
        const std::lock_guard lock(m_tasksLock);
        m_tasks.push_back(std::move(task));
    }
    m_listed.insert(&added);
    if (m_client != nullptr)
    {
        m_client->EndInsertTasks();
    }
    Changed(added, kColumnMaskAll);
    // A new task is on disk within about a second, so that a crash does not lose it.
    if (m_scheduler)
    {
        // Without a scheduler (before Open or after Close) no save is requested here.
        m_scheduler->RequestSave();
    }
    return index;
}

void CMediaDownloadManager::Retire(size_t index)
{
    std::unique_ptr<CMediaDownloadTask> task;
    if (m_client != nullptr)
    {
        m_client->BeginRemoveTask(index);
    }
    {
        const std::lock_guard lock(m_tasksLock);
        // The task leaves the vector under the lock, so a walk under it never meets a moved-from
        // entry.
        task = std::move(m_tasks[index]);
        m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (task->m_threads)
    {
        // Its threads are stopped while the task still exists, since its observer calls come to
        // this manager.
        task->m_threads->StopAll(kCommandInterrupt); // nothing may report for it afterwards
    }
    // Out of m_listed, so posted work for it that runs later finds it unlisted and does nothing.
    m_listed.erase(task.get());
    m_endHandled.erase(task.get());
    m_started.erase(task.get());
    if (m_client != nullptr)
    {
        m_client->EndRemoveTask();
    }
    // Work posted for the task before now still refers to it: delete it after that work.
    auto holder = std::make_shared<std::unique_ptr<CMediaDownloadTask>>(std::move(task));
    // The holder is posted behind all earlier work, so raw references in that work stay valid
    // until the reset.
    m_setup.m_dispatcher->Post([holder] { holder->reset(); });
}

void CMediaDownloadManager::RemoveTask(CMediaDownloadTask& task)
{
    if (!IsListed(task))
    {
        return;
    }
    // Read before Cancel, which may end the thread.
    const bool wasRunning = task.IsThreadRunning();
    task.m_stopRequested = true;
    task.Cancel();
    if (const auto index = IndexOf(task))
    {
        Retire(*index);
    }
    // Only a task that held a running slot frees one; during close or a bulk operation nothing
    // queued is started.
    if (wasRunning && !m_closing && !m_bulkOperation)
    {
        StartNextQueued(); // its slot is free
    }
    RequestSave();
}

void CMediaDownloadManager::RemoveWhere(
    const std::function<bool(const CMediaDownloadTask&)>& condition)
{
    bool removed = false;
    // Walking backwards keeps the indices not yet visited valid: with three tasks, erasing index 2
    // and then 0 never shifts an index still to come.
    for (size_t index = m_tasks.size(); index-- > 0;)
    {
        if (condition(*m_tasks[index]))
        {
            m_tasks[index]->Cancel(); // lets helper threads go
            Retire(index);
            removed = true;
        }
    }
    if (removed)
    {
        RequestSave();
    }
}

void CMediaDownloadManager::RemoveAll()
{
    // While the bulk guard holds m_bulkOperation, ends of cancelled tasks start nothing queued, so
    // no task is launched only to be removed a moment later.
    const CBulkOperation bulk(m_bulkOperation);
    CancelAll();
    RemoveWhere([](const CMediaDownloadTask&) { return true; });
}

void CMediaDownloadManager::RemoveCompleted()
{
    RemoveWhere([](const CMediaDownloadTask& task) { return task.IsCompleted(); });
}

void CMediaDownloadManager::RemoveFailed()
{
    // Only finished tasks whose result is failure; a paused or running task stays.
    RemoveWhere([](const CMediaDownloadTask& task)
                { return task.IsFinished() && task.m_result == kResultFailed; });
}

void CMediaDownloadManager::MoveTask(size_t from, size_t to)
{
    // An index out of range or a move onto itself is ignored, and the client is not told.
    if (from >= m_tasks.size() || to >= m_tasks.size() || from == to)
    {
        return;
    }
    if (m_client != nullptr)
    {
        m_client->BeginMoveTask(from, to);
    }
    {
        const std::lock_guard lock(m_tasksLock);
        // Erase first, then insert at `to` in the shorter list: moving 0 to 2 in A, B, C gives B,
        // C, A.
        auto moved = std::move(m_tasks[from]);
        m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(from));
        m_tasks.insert(m_tasks.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    }
    if (m_client != nullptr)
    {
        m_client->EndMoveTask();
    }
}

void CMediaDownloadManager::SortTasks(
    const std::function<bool(const CMediaDownloadTask&, const CMediaDownloadTask&)>& less)
{
    if (m_client != nullptr)
    {
        m_client->BeginResetList();
    }
    {
        const std::lock_guard lock(m_tasksLock);
        // stable_sort keeps tasks that compare equal in their current order; the client is told of
        // a reset since every row may move.
        std::stable_sort(m_tasks.begin(), m_tasks.end(),
                         [&](const auto& a, const auto& b) { return less(*a, *b); });
    }
    if (m_client != nullptr)
    {
        m_client->EndResetList();
    }
}

// Pushes a task's stored source and destination figures through its setters, so the shown values
// match the record, e.g. after loading the list.
void CMediaDownloadManager::ShowTask(CMediaDownloadTask& task)
{
    const CTaskSource& source = task.m_source;
    const CTaskDestination& destination = task.m_destination;
    std::string destinationFile;
    {
        // The destination file name is copied under the task's record lock, the lock its writers
        // use.
        const std::lock_guard lock(task.m_recordLock);
        destinationFile = destination.m_file;
    }
    task.SetSourceSize(source.m_size);
    task.SetSourceDuration(source.m_durationInMs);
    task.SetSourceQuality(source.m_videoQuality, source.m_videoDefinition, source.m_videoWidth,
                          source.m_videoHeight);
    task.SetDestinationSize(destination.m_size);
    task.SetDestinationDuration(destination.m_durationInMs);
    task.SetDestinationQuality(destination.m_videoQuality, destination.m_videoDefinition,
                               destination.m_videoWidth, destination.m_videoHeight);
    task.SetDestinationFile(destinationFile);
    // The progress is set again with its own values, so its shown form is rebuilt.
    task.SetProgress(task.m_progressPos, task.m_progressLength, task.m_progressType);
    Changed(task, kColumnMaskAll);
}

void CMediaDownloadManager::ReleaseCovers(CMediaDownloadTask& task)
{
    // While the task's thread or any helper runs, the images may still be needed, so nothing is
    // dropped.
    if (task.IsThreadRunning() || (task.m_threads && task.m_threads->HelpersRunning()))
    {
        return;
    }
    const std::lock_guard lock(task.m_recordLock);
    std::error_code error;
    // Source then destination: each in-memory cover is dropped only when it has a cache file name
    // and that file exists on disk.
    for (auto [cover, file] :
         {std::pair(&task.m_source.m_cover, &task.m_source.m_thumbnailCacheFile),
          std::pair(&task.m_destination.m_cover, &task.m_destination.m_thumbnailCacheFile)})
    {
        if (!cover->Empty() && !file->empty() && std::filesystem::exists(*file, error))
        {
            *cover = CCoverImage();
        }
    }
}

// ---- The list file

int CMediaDownloadManager::LoadList()
{
    // A list that cannot be read may be kept under another name, given in m_unreadableListKeptAs.
    std::vector<std::unique_ptr<CMediaDownloadTask>> loaded;
    const int result = ReadDownloadList(m_setup.m_listFile, loaded, &m_unreadableListKeptAs);
    // On failure or an empty list the tasks and the client are left untouched; an empty list
    // returns 0.
    if (result != 0 || loaded.empty())
    {
        return result;
    }
    if (m_client != nullptr)
    {
        m_client->BeginResetList();
    }
    {
        const std::lock_guard lock(m_tasksLock);
        for (auto& task : loaded)
        {
            m_listed.insert(task.get());
            m_tasks.push_back(std::move(task));
        }
    }
    if (m_client != nullptr)
    {
        m_client->EndResetList();
    }
    // Every loaded task gets its figures shown once the client knows the rows.
    for (const auto& task : m_tasks)
    {
        ShowTask(*task);
    }
    return 0;
}

int CMediaDownloadManager::SaveList(bool atExit)
{
    // The setting is read before any lock is taken.
    const bool saveCompleted = AppSettings()->m_saveCompleted;
    // One save at a time: a save from the scheduler and one from a command cannot write the file
    // together.
    const std::lock_guard save(m_saveLock);
    uint64_t covered = 0;
    {
        const std::lock_guard lock(m_recordLock);
        // Only requests made before the write began are marked: if WaitUntilRecorded took number
        // 5, this save covers 5, while a request that becomes 6 during the write waits for the
        // next save.
        covered = m_recordRequests;
    }
    // The list lock is held until the file is written, so no task is retired from under the write.
    const std::lock_guard lock(m_tasksLock); // no task leaves while it is written
    std::vector<const CMediaDownloadTask*> kept;
    kept.reserve(m_tasks.size());
    for (const auto& task : m_tasks)
    {
        // Completed tasks are left out unless the setting keeps them.
        if (saveCompleted || !task->IsCompleted())
        {
            kept.push_back(task.get());
        }
    }
    int error = 0;
    const int result = WriteDownloadList(m_setup.m_listFile, kept, false, &error);
    // Nothing is marked recorded, so waiters keep waiting; an error number of 0 is reported as
    // EIO.
    if (result != 0)
    {
        // The tasks waiting to be recorded go on waiting; their saves are asked for again.
        const std::lock_guard record(m_recordLock);
        m_saveProblem = "the list " + m_setup.m_listFile +
                        " cannot be saved: " + std::strerror(error != 0 ? error : EIO);
        return result;
    }
    // At exit with nothing left to keep, the cache folder is deleted, when no other process uses
    // it.
    if (atExit && kept.empty())
    {
        DeleteCacheFolder();
    }
    {
        const std::lock_guard record(m_recordLock);
        m_saveProblem.clear();
    }
    MarkRecorded(covered);
    return result;
}

std::string CMediaDownloadManager::ListSaveProblem() const
{
    const std::lock_guard record(m_recordLock);
    return m_saveProblem;
}

void CMediaDownloadManager::MarkRecorded(uint64_t covered)
{
    {
        const std::lock_guard lock(m_recordLock);
        // std::max keeps the mark from going back when an older save ends after a newer one.
        m_recordedUpTo = std::max(m_recordedUpTo, covered);
    }
    m_recorded.notify_all();
}

// Blocks a download thread until a save made after this call succeeds: 0 then, 1 when the stop
// word leaves kCommandRun.
int CMediaDownloadManager::WaitUntilRecorded(const CommandWord& stop, CMediaDownloadTask& task)
{
    uint64_t wanted = 0;
    {
        const std::lock_guard lock(m_recordLock);
        // Each call takes a new number, so a save covers it only if it started after this point.
        wanted = ++m_recordRequests;
    }
    const auto askForSave = [this, wanted]
    {
        PostToSelf(
            [this, wanted]
            {
                if (m_scheduler)
                {
                    m_scheduler->RequestSave(true);
                }
                else
                {
                    // With no scheduler no save will come, so the request is marked at once and
                    // the wait below ends.
                    MarkRecorded(wanted); // no list is kept while the manager is not open
                }
            });
    };
    askForSave();
    // While the list cannot be saved, nothing is fetched: bytes the list does not know of
    // would be orphaned by a crash. The task says why, and the save is tried again.
    constexpr auto kRetryEvery = std::chrono::seconds(2);
    auto nextTry = std::chrono::steady_clock::now() + kRetryEvery;
    std::string shown;
    std::unique_lock lock(m_recordLock);
    // Each pass either stops, shows a changed save problem, asks for another save every two
    // seconds while a problem is shown, or waits up to 100 ms for a save, so the stop word is
    // checked often.
    while (m_recordedUpTo < wanted)
    {
        if (stop.load() != kCommandRun)
        {
            // m_recordLock is released before calling into the task, so it is never held while
            // other code runs.
            lock.unlock();
            task.SetWaitReason({});
            return 1;
        }
        if (m_saveProblem != shown)
        {
            shown = m_saveProblem;
            // Released for the update and retaken before the loop tests m_recordedUpTo again.
            lock.unlock();
            task.SetWaitReason(shown);
            OnColumnsChanged(task, kColumnMaskStatus);
            lock.lock();
            continue;
        }
        // Retries happen only while a problem is shown; without one the first request still
        // stands.
        if (!shown.empty() && std::chrono::steady_clock::now() >= nextTry)
        {
            nextTry = std::chrono::steady_clock::now() + kRetryEvery;
            lock.unlock();
            askForSave();
            lock.lock();
            continue;
        }
        m_recorded.wait_for(lock, std::chrono::milliseconds(100));
    }
    lock.unlock();
    // A wait reason is cleared only if one was shown.
    if (!shown.empty())
    {
        task.SetWaitReason({});
        OnColumnsChanged(task, kColumnMaskStatus);
    }
    return 0;
}

std::string CMediaDownloadManager::CacheLockFile() const
{
    // The lock file sits beside the cache folder, named after it.
    return m_setup.m_folders.CacheFolder(AppSettings()->m_tempFolder) + ".lock";
}

void CMediaDownloadManager::DeleteCacheFolder()
{
    // Only when no other process uses the folder: its downloads keep their pieces there.
    m_cacheLock.Unlock();
    CFileLock alone;
    // false: the same mode Open checks for EWOULDBLOCK, so a held lock fails at once and the
    // folder stays.
    if (!alone.Lock(CacheLockFile(), CFileLock::Mode::Exclusive, false))
    {
        return;
    }
    const std::string folder = m_setup.m_folders.CacheFolder(AppSettings()->m_tempFolder);
    std::error_code error;
    // An empty folder name is never handed to remove_all.
    if (!folder.empty() && std::filesystem::is_directory(folder, error))
    {
        std::filesystem::remove_all(folder, error);
    }
}

void CMediaDownloadManager::RequestSave()
{
    // With a scheduler the save is deferred; without one it is done now, except while closing,
    // when Close writes the list itself.
    if (m_scheduler)
    {
        m_scheduler->RequestSave();
    }
    else if (!m_closing)
    {
        SaveListNow();
    }
}

void CMediaDownloadManager::ReleaseAll()
{
    // Each task is interrupted, then the vector is swapped out under the lock.
    if (m_tasks.empty())
    {
        return;
    }
    for (const auto& task : m_tasks)
    {
        task->Interrupt();
    }
    if (m_client != nullptr)
    {
        m_client->BeginResetList();
    }
    // The released tasks are destroyed when this vector leaves scope, after the client's reset has
    // ended.
    std::vector<std::unique_ptr<CMediaDownloadTask>> released;
    {
        const std::lock_guard lock(m_tasksLock);
        released.swap(m_tasks);
    }
    m_listed.clear();
    m_endHandled.clear();
    m_started.clear();
    if (m_client != nullptr)
    {
        m_client->EndResetList();
    }
}

// ---- Counts

CDownloadCounts CMediaDownloadManager::GetCounts() const
{
    CDownloadCounts counts;
    // Paused tasks are counted by result whatever their main state; scheduled ones by their option
    // flag.
    counts.m_all = static_cast<int>(m_tasks.size());
    for (const auto& task : m_tasks)
    {
        const int32_t mainState = task->m_mainState;
        const int32_t result = task->m_result;
        counts.m_active += mainState == kMainStateActive ? 1 : 0;
        counts.m_paused += result == kResultPaused ? 1 : 0;
        counts.m_completed += mainState == kMainStateFinished && result == kResultCompleted ? 1 : 0;
        counts.m_failed += mainState == kMainStateFinished && result == kResultFailed ? 1 : 0;
        counts.m_scheduled += (task->m_options.m_flags & kOptionScheduled) != 0 ? 1 : 0;
    }
    return counts;
}

int CMediaDownloadManager::CountQueued() const
{
    return static_cast<int>(std::count_if(m_tasks.begin(), m_tasks.end(),
                                          [](const auto& task)
                                          { return task->m_mainState == kMainStateQueued; }));
}

int CMediaDownloadManager::CountRunning() const
{
    // Only tasks this manager started can run; a long list is not walked for them.
    return static_cast<int>(std::count_if(m_started.begin(), m_started.end(),
                                          [](const auto* task)
                                          { return task->IsThreadRunning(); }));
}

void CMediaDownloadManager::ForgetEndedStarts()
{
    std::erase_if(m_started, [](const auto* task) { return !task->IsThreadRunning(); });
}

int CMediaDownloadManager::CountCompleted() const
{
    return static_cast<int>(std::count_if(m_tasks.begin(), m_tasks.end(),
                                          [](const auto& task) { return task->IsCompleted(); }));
}

int CMediaDownloadManager::CountFailed() const
{
    return static_cast<int>(std::count_if(
        m_tasks.begin(), m_tasks.end(),
        [](const auto& task) { return task->IsFinished() && task->m_result == kResultFailed; }));
}

int CMediaDownloadManager::MaxRunning() const
{
    // At least 1, so a setting of 0 or below still lets one task run.
    return std::max(1, AppSettings()->m_maxSimultaneousDownloads);
}

// ---- Commands

int CMediaDownloadManager::StartTask(CMediaDownloadTask& task)
{
    // -1 for an unlisted task or during close, 1 when its thread already runs, otherwise the
    // thread start's result, or 0 when it only queues.
    if (!IsListed(task) || m_closing)
    {
        return -1;
    }
    if (task.IsThreadRunning())
    {
        return 1;
    }
    // Ended starts are pruned first, so CountRunning walks only live candidates.
    ForgetEndedStarts();
    if (CountRunning() < MaxRunning())
    {
        const int result = task.StartThread(Context());
        if (result == 0)
        {
            m_started.insert(&task);
        }
        // The client is told even when the thread could not be started.
        Changed(task, kColumnMaskAll);
        return result;
    }
    // No free slot: the task waits as queued until StartNextQueued picks it when a running task
    // ends.
    task.SetMainState(kMainStateQueued);
    Changed(task, kColumnMaskStatus | kColumnMaskProgress);
    return 0;
}

int CMediaDownloadManager::RestartTask(CMediaDownloadTask& task, int /*level*/)
{
    if (!IsListed(task) || m_closing)
    {
        return -1;
    }
    if (task.IsThreadRunning())
    {
        return 1;
    }
    // Reset now, also when the task only queues: the later start must not resume the old run.
    task.ResetForRedownload();
    task.ReleaseIntermediates();
    task.SetProgress(0, 0, kProgressNone);
    task.SetCompletedSize(0);
    task.SetCompletedDuration(0);
    ForgetEndedStarts();
    if (CountRunning() < MaxRunning())
    {
        const int result = task.Start(Context());
        if (result == 0)
        {
            m_started.insert(&task);
        }
        Changed(task, kColumnMaskAll);
        return result;
    }
    task.SetMainState(kMainStateQueued);
    Changed(task, kColumnMaskAll);
    return 0;
}

template <typename Operation>
void CMediaDownloadManager::StopRunning(CMediaDownloadTask& task, Operation operation)
{
    // If the operation ended the thread at once, its end is handled here, and m_endHandled counts
    // it so the OnThreadEnded post that follows is absorbed: the count goes 1 and back to 0, and
    // the entry is erased.
    const bool wasRunning = task.IsThreadRunning();
    operation();
    if (wasRunning && !task.IsThreadRunning())
    {
        ++m_endHandled[&task];
        HandleThreadEnded(task);
    }
    Changed(task, kColumnMaskAll);
}

void CMediaDownloadManager::PauseTask(CMediaDownloadTask& task)
{
    StopRunning(task, [&] { task.Stop(); });
}

void CMediaDownloadManager::InterruptTask(CMediaDownloadTask& task)
{
    StopRunning(task, [&] { task.Interrupt(); });
}

void CMediaDownloadManager::CancelTask(CMediaDownloadTask& task)
{
    StopRunning(task, [&] { task.Cancel(); });
}

void CMediaDownloadManager::QueuedThenRunning(
    void (CMediaDownloadManager::*operation)(CMediaDownloadTask&), bool withPaused)
{
    // Queued tasks go first, so none is left queued to take a slot freed by stopping the running
    // ones.
    const CBulkOperation bulk(m_bulkOperation); // nothing queued may start meanwhile
    for (size_t index = 0; index < m_tasks.size(); ++index)
    {
        if (m_tasks[index]->m_mainState == kMainStateQueued)
        {
            (this->*operation)(*m_tasks[index]);
        }
    }
    for (size_t index = 0; index < m_tasks.size(); ++index)
    {
        CMediaDownloadTask& task = *m_tasks[index];
        const bool paused = task.IsFinished() && task.m_result == kResultPaused;
        // withPaused adds finished, paused tasks, so CancelAll cancels them too.
        if (task.IsActive() || task.IsThreadRunning() || (withPaused && paused))
        {
            (this->*operation)(task);
        }
    }
}

void CMediaDownloadManager::PauseAll()
{
    QueuedThenRunning(&CMediaDownloadManager::PauseTask, false);
}

void CMediaDownloadManager::CancelAll()
{
    QueuedThenRunning(&CMediaDownloadManager::CancelTask, true);
}

void CMediaDownloadManager::InterruptAll()
{
    QueuedThenRunning(&CMediaDownloadManager::InterruptTask, false);
}

void CMediaDownloadManager::StartAll()
{
    // Starts are posted, so each runs later through StartTask; a task removed meanwhile is
    // skipped, and those beyond MaxRunning queue.
    for (const auto& task : m_tasks)
    {
        if (!task->IsCompleted() && !task->IsActive() && task->m_mainState != kMainStateQueued)
        {
            PostStart(*task);
        }
    }
}

void CMediaDownloadManager::PostStart(CMediaDownloadTask& task)
{
    PostForTask(task, [this](CMediaDownloadTask& listed) { StartTask(listed); });
}

int CMediaDownloadManager::ResumeInterrupted()
{
    int posted = 0;
    for (const auto& task : m_tasks)
    {
        // Only tasks paused by an interruption, not those the user paused.
        if (task->m_result == kResultPaused && task->m_error == kErrorInterrupted)
        {
            PostStart(*task);
            ++posted;
        }
    }
    return posted;
}

// 1 when no slot is free, -1 when nothing is queued, 0 after starting the first queued task in
// list order.
int CMediaDownloadManager::StartNextQueued()
{
    if (CountRunning() >= MaxRunning())
    {
        return 1;
    }
    const auto queued =
        std::find_if(m_tasks.begin(), m_tasks.end(),
                     [](const auto& task) { return task->m_mainState == kMainStateQueued; });
    if (queued == m_tasks.end())
    {
        return -1;
    }
    StartTask(**queued);
    return 0;
}

void CMediaDownloadManager::CheckSchedules()
{
    // Cleared first, so a check asked for while this one runs is posted again.
    m_scheduleCheckPosted = false;
    const int64_t now = std::time(nullptr);
    for (size_t index = 0; index < m_tasks.size() && !m_closing; ++index)
    {
        CMediaDownloadTask& task = *m_tasks[index];
        if ((task.m_options.m_flags & kOptionScheduled) == 0 ||
            (task.m_result == kResultCanceled && task.m_error == kErrorExpired))
        {
            continue;
        }
        // With a schedule time of 100: at 130 it is 30 late and starts, at 160 it is 60 late and
        // expires, at 90 it is -10 and the task shows as scheduled.
        const int64_t late = now - task.m_options.m_scheduleTime;
        if (late >= 0 && late < kScheduleWindowSeconds)
        {
            {
                const std::lock_guard lock(task.m_recordLock);
                // The flag goes under the record lock, the lock a save of the task's options
                // takes, so the start happens only once.
                task.m_options.m_flags &= ~static_cast<uint32_t>(kOptionScheduled);
            }
            StartTask(task);
        }
        else if (late >= kScheduleWindowSeconds)
        {
            task.SetError(kErrorExpired, true);
            task.SetResult(kResultCanceled);
            task.SetMainState(kMainStateFinished);
        }
        else if (task.m_mainState != kMainStateScheduled)
        {
            task.SetMainState(kMainStateScheduled);
        }
        else
        {
            // A task already shown as scheduled changes nothing, so the client is not told.
            continue;
        }
        Changed(task, kColumnMaskStatus | kColumnMaskProgress);
    }
}

int CMediaDownloadManager::StartScheduler()
{
    if (m_scheduler)
    {
        return 0;
    }
    m_scheduler = std::make_unique<CMediaDownloadsWatchThread>(*this);
    // When the thread cannot start the pointer is reset, so RequestSave falls back to saving at
    // once.
    if (m_scheduler->Start() != 0)
    {
        m_scheduler.reset();
        return -1;
    }
    return 0;
}

void CMediaDownloadManager::StopScheduler()
{
    if (m_scheduler)
    {
        m_scheduler->Stop();
        m_scheduler.reset();
    }
}

// ---- The scheduler thread's work

int CMediaDownloadManager::UpdateSpeed()
{
    // The speeds of tasks actively downloading are summed under the list lock; the count of such
    // tasks is returned.
    int64_t total = 0;
    int downloading = 0;
    {
        const std::lock_guard lock(m_tasksLock);
        for (const auto& task : m_tasks)
        {
            if (task->m_mainState == kMainStateActive && task->m_subState == kSubStateDownloading)
            {
                total += task->m_speed;
                ++downloading;
            }
        }
    }
    StoreTotalSpeed(total);
    return downloading;
}

void CMediaDownloadManager::StoreTotalSpeed(int64_t total)
{
    // exchange stores the new total and reports only a change; the posted work reads m_totalSpeed
    // when it runs, so it shows the latest total.
    if (m_totalSpeed.exchange(total) != total)
    {
        PostToSelf(
            [this]
            {
                if (m_client != nullptr)
                {
                    m_client->OnSpeedChanged(m_totalSpeed);
                }
            });
    }
}

void CMediaDownloadManager::PostScheduleCheck()
{
    // At most one check waits in the dispatcher; CheckSchedules clears the flag when it runs.
    if (!m_scheduleCheckPosted.exchange(true))
    {
        PostToSelf([this] { CheckSchedules(); });
    }
}

// ---- The end of a download

void CMediaDownloadManager::HandleThreadEnded(CMediaDownloadTask& task)
{
    // Joined first, so the thread is gone before covers are released or the task retired.
    task.JoinThread();
    ReleaseCovers(task);
    if (m_closing)
    {
        return;
    }
    // Ordered by short-circuit: during a bulk operation nothing starts; otherwise the next queued
    // task starts, and only when none was queued and none runs is everything done.
    if (!m_bulkOperation && StartNextQueued() == -1 && CountRunning() == 0)
    {
        HandleAllDone(task);
        // HandleAllDone may quit or power off; then nothing more is done for the task.
        if (m_closing || m_powerOffWhenDone)
        {
            return;
        }
    }
    // A completed task leaves the list at once when the setting asks for it.
    if (task.IsCompleted() && AppSettings()->m_autoRemoveCompleted)
    {
        if (const auto index = IndexOf(task))
        {
            Retire(*index);
        }
    }
    RequestSave();
}

void CMediaDownloadManager::HandleAllDone(CMediaDownloadTask& lastTask)
{
    CCompletionActions* actions = m_setup.m_actions;
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    // Power-off, then quitting, take precedence; each saves the list first and skips the other
    // actions.
    if (m_powerOffWhenDone)
    {
        SaveListNow(); // the forced power-off ends the program without its close
        if (actions != nullptr)
        {
            actions->PowerOff();
        }
        return;
    }
    if (settings->m_autoQuitApp)
    {
        SaveListNow();
        if (actions != nullptr)
        {
            actions->Quit();
        }
        return;
    }
    if (actions == nullptr)
    {
        return;
    }
    if (settings->m_autoPlayAll)
    {
        actions->PlayAllDestinationFiles();
    }
    if (settings->m_autoOpenFolder)
    {
        actions->OpenDestinationFolder(lastTask);
    }
}

// ---- Observer operations: on download threads, so they only post

void CMediaDownloadManager::PostToSelf(std::function<void()> work)
{
    // The work holds only a weak pointer to m_alive, so once the manager is destroyed posted work
    // finds it expired and is skipped.
    m_setup.m_dispatcher->Post(
        [alive = std::weak_ptr<int>(m_alive), work = std::move(work)]
        {
            if (!alive.expired())
            {
                work();
            }
        });
}

void CMediaDownloadManager::PostForTask(CMediaDownloadTask& task,
                                        std::function<void(CMediaDownloadTask&)> work)
{
    PostToSelf(
        [this, &task, work = std::move(work)]
        {
            // The task may have been retired since the post; its work then does nothing.
            if (IsListed(task))
            {
                work(task);
            }
        });
}

void CMediaDownloadManager::Changed(CMediaDownloadTask& task, int columns)
{
    // The client hears only of listed tasks, and nothing is done without a client.
    if (m_client != nullptr && IsListed(task))
    {
        m_client->OnTaskChanged(task, columns);
    }
}

void CMediaDownloadManager::OnStateChanged(CMediaDownloadTask& task)
{
    // The columns are computed on the calling thread from the state at the call, before posting.
    const int columns = ColumnsOfState(task);
    PostForTask(task, [this, columns](CMediaDownloadTask& listed) { Changed(listed, columns); });
}

void CMediaDownloadManager::OnStepProgress(CMediaDownloadTask& task)
{
    // Copying reports bytes; other steps report encoder times in microseconds, shown in
    // milliseconds: 30,000,000 processed of a total of 0 while merging, with a destination of
    // 120,000 ms, gives progress 30,000 of 120,000.
    const int32_t subState = task.m_subState;
    if (subState == kSubStateCopying)
    {
        task.SetCompletedSize(task.m_progressPos);
    }
    else
    {
        int64_t totalUs = task.m_encoderTotalUs;
        const int64_t processedUs = task.m_encoderProcessedUs;
        if (totalUs <= 0 &&
            (subState == kSubStateMergingVideoAudio || subState == kSubStateConverting))
        {
            totalUs = task.m_destination.m_durationInMs.Get() * 1000;
        }
        task.SetCompletedSize(task.m_encoderOutputSize);
        if (totalUs > 0)
        {
            task.SetDestinationDuration(totalUs / 1000);
        }
        task.SetCompletedDuration(processedUs / 1000);
        task.SetProgress(processedUs / 1000, totalUs / 1000, kProgressDuration);
    }
    OnColumnsChanged(task, kColumnMaskSize | kColumnMaskDuration | kColumnMaskProgress);
}

void CMediaDownloadManager::OnStreamStateChanged(CMediaDownloadTask& task, CDownloadStream&)
{
    OnColumnsChanged(task, kColumnMaskStatus | kColumnMaskProgress);
}

void CMediaDownloadManager::OnStreamProgress(CMediaDownloadTask& task, CDownloadStream&)
{
    // A join by concatenation reports bytes copied; the encoder's join reports as a step does.
    task.SetCompletedSize(task.m_progressPos);
    OnColumnsChanged(task, kColumnMaskSize | kColumnMaskProgress);
}

bool CMediaDownloadManager::OnNewTask(std::unique_ptr<CMediaDownloadTask> task)
{
    // The task is added and started on the dispatcher's thread; during close, or with nothing
    // held, the holder frees it unlisted.
    auto holder = std::make_shared<std::unique_ptr<CMediaDownloadTask>>(std::move(task));
    PostToSelf(
        [this, holder]
        {
            if (m_closing || !*holder)
            {
                return;
            }
            // The reference is taken before AddTask takes the pointer, so PostStart can still name
            // the task.
            CMediaDownloadTask& added = **holder;
            AddTask(std::move(*holder));
            PostStart(added);
        });
    return true;
}

void CMediaDownloadManager::OnColumnsChanged(CMediaDownloadTask& task, int columns)
{
    PostForTask(task, [this, columns](CMediaDownloadTask& listed) { Changed(listed, columns); });
}

void CMediaDownloadManager::OnProgressTick(CMediaDownloadTask& task)
{
    PostForTask(task,
                [this](CMediaDownloadTask& listed)
                {
                    if (!listed.IsThreadRunning())
                    {
                        return; // the download has ended; its figures are final
                    }
                    AggregateProgress(listed, AppSettings()->m_maxSubstreamsPerDownload);
                    Changed(listed, kColumnMaskProgress | kColumnMaskSize | kColumnMaskStatus);
                });
}

void CMediaDownloadManager::OnThreadEnded(CMediaDownloadTask& task)
{
    PostForTask(task,
                [this](CMediaDownloadTask& listed)
                {
                    // An end StopRunning already handled is absorbed here, once per count.
                    const auto handled = m_endHandled.find(&listed);
                    if (handled != m_endHandled.end())
                    {
                        if (--handled->second == 0)
                        {
                            m_endHandled.erase(handled);
                        }
                        return;
                    }
                    if (listed.IsThreadRunning())
                    {
                        return; // a later run has begun; this end was already waited for
                    }
                    HandleThreadEnded(listed);
                    Changed(listed, kColumnMaskAll);
                });
}

void CMediaDownloadManager::OnCoverReady(CMediaDownloadTask& task)
{
    PostForTask(task,
                [this](CMediaDownloadTask& listed)
                {
                    // The client is told of the new cover before ReleaseCovers may drop the image.
                    Changed(listed, kColumnMaskCover);
                    ReleaseCovers(listed);
                });
}

void CMediaDownloadManager::OnMediaInfoUpdated(CMediaDownloadTask& task)
{
    // Updated media information may change size, duration and resolution, so those columns are
    // refreshed.
    OnColumnsChanged(task, kColumnMaskSize | kColumnMaskDuration | kColumnMaskResolution);
}

} // namespace clipvane
