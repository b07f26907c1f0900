// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppSettings.h"
#include "engine/DownloadContext.h"
#include "engine/JoinStep.h"
#include "engine/SourceStep.h"
#include "engine/TransferStep.h"
#include "media/MediaEncoder.h"
#include "model/MediaDownloadTask.h"

#include <memory>

namespace clipvane
{

class CMediaDownloadWatchThread;

// Carries one task from "Finding source" to a finished file: each step in its order, skipping
// the steps an earlier run finished. Runs on the task's download thread.
class CMediaDownloadPipeline
{
public:
    CMediaDownloadPipeline(CMediaDownloadTask& task, const CDownloadContext& context,
                           const CommandWord& command);
    virtual ~CMediaDownloadPipeline();
    CMediaDownloadPipeline(const CMediaDownloadPipeline&) = delete;
    CMediaDownloadPipeline& operator=(const CMediaDownloadPipeline&) = delete;

    // The whole run; the task ends finished with its result.
    void Run();

    virtual int RunPageTask();
    virtual int RunFileTask();
    virtual int PrepareDestination();
    virtual int MergeAllSegments();
    // After a failed merge: both files beside each other as "[video]" and "[audio]".
    virtual int KeepSeparate();
    // A file built in the cache folder goes to its destination.
    virtual int MoveIntoPlace();

    bool IsStopped() const { return m_command.load() != kCommandRun; }
    CMediaDownloadTask& Task() { return m_task; }

private:
    void SetSubState(int32_t state);
    // -1 (the task says why) for a folder that is no full path.
    int CheckFolder();
    // This run's cookie session, with the cookies of the settings' cookies file when one is set;
    // -1 (the task says why) when the file cannot be used.
    int OpenCookies();
    // Media addresses that stop answering mid-way (the service's expire) are taken anew from
    // the page, once per run: 0 when the source was updated, else -1 or 1 when stopped.
    int RefreshExpiredSource();
    std::string NewCacheFile();
    // The options' folder with every missing level; true when it exists afterwards.
    bool CreateDestinationFolder() const;
    int CopyFileInChunks(const std::string& from, const std::string& to);
    // The progress figures of where the run ended: the watch thread's last report may be up
    // to a tick old.
    void SettleProgress(bool completed);
    // Lists of earlier versions name the destination itself as an unfinished download's work
    // file: its bytes move to the partial name before more arrive.
    void MoveInPlaceWorkAside();
    // The task's destination and partial file are in the host's list before the first byte
    // arrives, so that a run after a crash resumes into them. 0, or 1 when stopped.
    int RecordTask();
    // The destination and the work files that lead to it.
    void AssignWorkFiles(const std::string& destination);
    // Records the task, then creates its partial file, which no other download may hold; a
    // name taken meanwhile moves it to the next free one. 0, 1 when stopped, -1.
    int RecordAndClaim();
    // Every downloaded piece must hold something, and for media neither a web page nor a
    // playlist; a piece that does not is fetched again by the next start. 0 or -2.
    int CheckDownloadedPieces(bool mediaExpected);

    CMediaDownloadTask& m_task;
    CDownloadContext m_context;
    const CommandWord& m_command;
    std::shared_ptr<const CAppSettings> m_settings;
    CSourceStep m_source;
    CTransferStep m_transfer;
    CJoinStep m_join;
    std::unique_ptr<CMediaDownloadWatchThread> m_watch;
    bool m_sourceRefreshed = false; // this run took new media addresses from the page
};

} // namespace clipvane
