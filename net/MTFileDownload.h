// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"
#include "net/MTFileDownloadOptions.h"
#include "net/SegmentTable.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clipvane
{

class CFileSegmentDownloadThread;
class CMTFileDownloadWatchThread;
class CPendingSplits;

// Told how a file download moves; called on the downloading thread and the speed meter's.
class CFileDownloadObserver
{
public:
    virtual ~CFileDownloadObserver() = default;
    // After every state change and every 250 ms while bytes arrive.
    virtual void OnFileDownloadProgress(const CDownloadSubstream& substream) = 0;
};

// "%0.1f KB/s", "%d B/s" or nothing.
std::string FormatSpeed(int64_t bytesPerSecond);

// Downloads one substream into its cache file over several ranged connections, on the calling
// thread. The segments, their positions and their progress live in the substream record, so an
// interrupted download resumes where it stopped, also after the list file was saved and read.
class CMTFileDownload
{
public:
    CMTFileDownload(CMTFileDownloadOptions options, const CommandWord* stop,
                    CFileDownloadObserver* observer);
    ~CMTFileDownload();
    CMTFileDownload(const CMTFileDownload&) = delete;
    CMTFileDownload& operator=(const CMTFileDownload&) = delete;

    // Runs the whole download and leaves the substream finished. 0 done, 1 stopped, -1 failed
    // (worth retrying later), -2 failed for good.
    int Download(CDownloadSubstream& substream);
    // Headers-only size query at `rangeStart`, retried by the probe attempts.
    int ProbeSize(const std::string& url, int32_t& scheme, int64_t& length, int64_t rangeStart);
    int32_t DesiredConnections() const;

    // The connections of the running attempt.
    int32_t EffectiveConnections() const { return m_effectiveConnections.load(); }
    const CMTFileDownloadOptions& Options() const { return m_options; }
    CRetryBudget& Retries() const { return *m_options.m_retryBudget; }
    CDownloadSubstream& Substream() { return *m_substream; }
    // Whether `segment` is the substream's one and only segment.
    bool IsOnlySegment(const CDownloadSegment& segment) const;
    // Sums the segments into the substream's completed size.
    void RecomputeCompleted();
    void NotifyObserver();
    // Workers call this when they begin or end, so that the coordinator looks at once.
    void WakeUp();
    // Why the download failed, as the connection or the disk said it ("HTTP 404", "No space
    // left on device"); empty when nobody knew. The latest cause noted is kept.
    std::string FailureCause() const;
    void NoteFailureCause(std::string cause);

private:
    struct CSegmentRun; // a segment's worker and restart figures for one attempt
    enum class SplitStart
    {
        Started,
        NotYet, // ask again after m_splitRetryIn
        Nothing,
    };

    int RunAttemptLoop();
    int RunOneAttempt();
    void StartOver();
    int RunConnectionLoop();
    int Prepare();
    // Asks the server whether ranges work, for a download on one connection.
    void ProbeRanges();
    int PreAllocate();
    int RunConnections();
    // Starts connections on up to `count` new ranges at once, without waiting for their answers.
    SplitStart StartSplits(int count);
    // Takes the new connections that began into the table, and settles whether ranges work.
    void ResolveSplits();
    // Decides on ranges from the first new connection of a download that has not settled them.
    void SettleRanges(bool rangesWork);
    void NoteBegin(CSegmentRun& run, std::chrono::steady_clock::time_point startedAt);
    int StartWorkers();
    void ReapEndedWorkers();
    void StopAndJoinWorkers(int32_t stopCode);
    bool IsStopped() const;
    int32_t StopValue() const;
    uint64_t EventGeneration();
    // Waits until a worker reports after `seen`, the stop flag is set, or `timeout` passes.
    void WaitForEvent(uint64_t seen, std::chrono::milliseconds timeout);
    CSegmentRun* RunOf(const CDownloadSegment* segment);
    // The bytes of a segment that have arrived, written or not: what splits are planned from.
    int64_t ArrivedBytes(const CDownloadSegment& segment);
    std::unique_ptr<CFileSegmentDownloadThread> MakeWorker(CDownloadSegment& segment);

    // Where the running attempt may restart a segment whose worker gave up.
    bool RestartDue(CSegmentRun& run, std::chrono::steady_clock::time_point now);

    const CMTFileDownloadOptions m_options;
    const CommandWord* m_stop;
    CFileDownloadObserver* m_observer;
    CDownloadSubstream* m_substream = nullptr;
    std::string m_userAgent;       // this download's, configured or picked
    std::string m_validator;       // the version of the file the bytes held are of
    int32_t m_connectionLimit = 0; // the caller's, lowered to what the platform allows
    std::atomic<int32_t> m_effectiveConnections{1};
    bool m_sourceChanged = false;
    // How long the last connection took from its start to its first answer.
    std::chrono::steady_clock::duration m_beginLatency{0};
    std::chrono::milliseconds m_splitRetryIn{0};
    // New ranges refused once ranges were settled wait for the retry budget's next round.
    std::chrono::steady_clock::time_point m_splitsAllowedAt{};
    bool m_splitsRefusedForGood = false;
    bool m_probePending = false; // the range probe waits until m_probeAt
    std::chrono::steady_clock::time_point m_probeAt;
    std::vector<std::unique_ptr<CSegmentRun>> m_runs;
    std::unique_ptr<CPendingSplits> m_splits; // while the connection loop runs
    std::unique_ptr<CMTFileDownloadWatchThread> m_watch;

    std::mutex m_eventLock;
    std::condition_variable m_event;
    uint64_t m_eventGeneration = 0;
    mutable std::mutex m_causeLock;
    std::string m_failureCause;
};

} // namespace clipvane
