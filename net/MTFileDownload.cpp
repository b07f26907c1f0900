// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/MTFileDownload.h"

#include "base/FileQueries.h"
#include "net/FileSegmentDownloadThread.h"
#include "net/HttpRequest.h"
#include "net/MTFileDownloadWatchThread.h"
#include "net/PendingSplits.h"
#include "net/UrlUtils.h"
#include "net/UserAgents.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Passed to SetMaxConnectionsPerServer when a download starts; a positive answer caps the
// connection limit taken from the options.
constexpr int kPlatformConnectionLimit = 256;
// How long the connection loop sleeps when no event arrives; while split connections wait for
// their first answers it sleeps only kCommandPollStep instead.
constexpr auto kIdlePass = 500ms;
// A single connection still running after this long is worth a request that asks whether
// ranges work; a shorter download is fetched again whole more cheaply.
constexpr auto kRangeProbeDelay = 500ms;

} // namespace

// A segment's worker and its restart figures in the running attempt.
struct CMTFileDownload::CSegmentRun
{
    // Points into the substream's segment list, which owns the segment; StartOver clears the runs
    // together with that list so no run is left pointing at a freed segment.
    CDownloadSegment* m_segment = nullptr;
    std::unique_ptr<CFileSegmentDownloadThread> m_worker;
    // Every start in this attempt counts, whether or not the worker began; the int32 maximum marks
    // a segment that must not be started again.
    int32_t m_restartCount = 0;
    std::optional<Clock::time_point> m_lastStart; // when its current worker began
    std::optional<Clock::time_point> m_restartAt; // its booked retry, once its worker gave up
    int64_t m_completedAtStart = 0;               // the segment's bytes at that moment
};

// Below 1024 the speed is shown in whole bytes, otherwise in kilobytes with one decimal: 1536
// gives "1.5 KB/s". Zero or a negative speed leaves the zeroed buffer untouched, so the text is
// empty.
std::string FormatSpeed(int64_t bytesPerSecond)
{
    char text[64] = {};
    if (bytesPerSecond >= 1024)
    {
        std::snprintf(text, sizeof(text), "%0.1f KB/s",
                      static_cast<double>(bytesPerSecond) / 1024.0);
    }
    else if (bytesPerSecond > 0)
    {
        std::snprintf(text, sizeof(text), "%d B/s", static_cast<int>(bytesPerSecond));
    }
    return text;
}

namespace
{

// A budget passed in is kept, so several downloads can share one; only a missing budget is
// replaced by a new one.
CMTFileDownloadOptions WithRetryBudget(CMTFileDownloadOptions options)
{
    if (!options.m_retryBudget)
    {
        options.m_retryBudget = options.NewRetryBudget();
    }
    return options;
}

} // namespace

CMTFileDownload::CMTFileDownload(CMTFileDownloadOptions options, const CommandWord* stop,
                                 CFileDownloadObserver* observer)
    : m_options(WithRetryBudget(std::move(options))), m_stop(stop), m_observer(observer)
{
}

// Pending split connections are released first, then every segment worker is cancelled and joined,
// and the watch thread is stopped last.
CMTFileDownload::~CMTFileDownload()
{
    m_splits.reset();
    StopAndJoinWorkers(kCommandCancel);
    if (m_watch)
    {
        m_watch->Stop();
    }
}

int32_t CMTFileDownload::StopValue() const
{
    // Without a stop word the download always counts as running.
    return m_stop == nullptr ? kCommandRun : m_stop->load();
}

bool CMTFileDownload::IsStopped() const
{
    return StopValue() != kCommandRun;
}

void CMTFileDownload::NotifyObserver()
{
    if (m_observer != nullptr && m_substream != nullptr)
    {
        m_observer->OnFileDownloadProgress(*m_substream);
    }
}

// The generation is raised under the lock before waking, so a waiter that read the old generation
// before looking at the state still sees the change and does not sleep through it.
void CMTFileDownload::WakeUp()
{
    {
        const std::lock_guard lock(m_eventLock);
        ++m_eventGeneration;
    }
    m_event.notify_all();
}

// Callers read this before inspecting the state and pass it to WaitForEvent, so an event raised
// during their pass cuts the next wait short.
uint64_t CMTFileDownload::EventGeneration()
{
    const std::lock_guard lock(m_eventLock);
    return m_eventGeneration;
}

// Returns once the generation differs from `seen`, the stop flag is set or the timeout passes. A
// 500 ms wait with no event is slept in slices no longer than kCommandPollStep, checking the stop
// flag after each one.
void CMTFileDownload::WaitForEvent(uint64_t seen, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    std::unique_lock lock(m_eventLock);
    while (m_eventGeneration == seen && !IsStopped())
    {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
        {
            return;
        }
        // The stop flag has no way to wake us, so it is looked at every 100 ms.
        m_event.wait_for(lock, std::min<Clock::duration>(deadline - now, kCommandPollStep));
    }
}

// An unknown size, a source limited to one connection or a server known not to honour ranges gives
// 1. Otherwise the size decides the count, lowered to the connection limit when that limit is
// positive.
int32_t CMTFileDownload::DesiredConnections() const
{
    const int64_t size = m_substream->m_sourceInfo.m_size;
    // A server known to send the file only whole gets one connection in every attempt.
    if (size <= 0 || m_substream->m_sourceInfo.m_maxConnections == 1 ||
        m_substream->m_sourceInfo.m_resumable < 0)
    {
        return 1;
    }
    int32_t connections = ConnectionsForSize(size);
    if (m_connectionLimit > 0 && m_connectionLimit < connections)
    {
        connections = m_connectionLimit;
    }
    return connections;
}

// Taken under the segment lock because the list is read and changed from more than one thread.
bool CMTFileDownload::IsOnlySegment(const CDownloadSegment& segment) const
{
    const std::lock_guard lock(m_substream->m_segmentsLock);
    return m_substream->m_segments.size() == 1 && m_substream->m_segments.front().get() == &segment;
}

void CMTFileDownload::RecomputeCompleted()
{
    m_substream->m_completedSize = CompletedBytes(*m_substream);
}

// Drives one substream to an end and maps the outcome onto its state block: 0 completed, 1 paused
// or cancelled, -1 retryable, -2 permanent. An unsupported scheme or a spent retry budget settles
// the result before any request is made.
int CMTFileDownload::Download(CDownloadSubstream& substream)
{
    m_substream = &substream;
    CStateBlock& state = substream.m_state;
    state.m_mainState = kMainStateActive;
    NotifyObserver();

    int result = 0;
    bool settled = false;
    if ((state.m_stateFlags & kTransferComplete) == 0)
    {
        CSourceInfo& info = substream.m_sourceInfo;
        if (info.m_protocol == 0)
        {
            info.m_protocol = GetUrlScheme(substream.m_sourceUrl);
        }
        if (info.m_protocol != kSchemeHttp && info.m_protocol != kSchemeHttps)
        {
            result = -2;
            settled = true;
        }
        else if (Retries().Spent())
        {
            // The task's other downloads already failed every retry: no request is made.
            result = -1;
            settled = true;
        }
        // Example: an option of 0 and a platform answer of 256 give 256; an option of 8 stays 8; a
        // platform answer of 0 or less leaves the option as it is.
        m_connectionLimit = m_options.m_maxConnections;
        const int platformLimit = SetMaxConnectionsPerServer(kPlatformConnectionLimit);
        if (platformLimit > 0 && (m_connectionLimit <= 0 || platformLimit < m_connectionLimit))
        {
            m_connectionLimit = platformLimit;
        }
    }
    if (!settled)
    {
        const int loopResult = RunAttemptLoop();
        bool unfinished = false;
        {
            const std::lock_guard lock(substream.m_segmentsLock);
            // An empty segment list counts as unfinished, because then nothing of the file was
            // ever laid out.
            unfinished =
                substream.m_segments.empty() ||
                std::any_of(substream.m_segments.begin(), substream.m_segments.end(),
                            [](const auto& segment) { return !IsSegmentComplete(*segment); });
        }
        if (unfinished)
        {
            // A stop outranks any failure, and only a permanent failure from the loop stays
            // permanent; every other failure can be retried.
            result = IsStopped() ? 1 : (loopResult == -2 ? -2 : -1);
        }
        else
        {
            // Once finished, the segment table and the validator are dropped, and the size is
            // taken from the cache file itself rather than from what the server announced.
            state.m_stateFlags |= kTransferComplete;
            state.m_subState = kTransferReceived;
            {
                const std::lock_guard lock(substream.m_segmentsLock);
                substream.m_segments.clear();
                substream.m_validator.clear();
            }
            const int64_t size = FileSizeOf(substream.m_cacheFile);
            substream.m_sourceInfo.m_size = size;
            substream.m_completedSize = std::max<int64_t>(0, size);
            // A missing cache file or one of zero bytes is a permanent failure, with a cause that
            // says which of the two it was.
            result = size > 0 ? 0 : -2;
            if (result != 0)
            {
                NoteFailureCause(size < 0 ? FileProblem(substream.m_cacheFile, ENOENT)
                                          : "the server sent no data");
            }
        }
    }

    if (result == 0)
    {
        state.m_result = kResultCompleted;
        state.m_error = 0;
    }
    else if (result == 1)
    {
        // The stop word tells a cancel from a pause; both report no error code.
        state.m_result = StopValue() == kCommandCancel ? kResultCanceled : kResultPaused;
        state.m_error = 0;
    }
    else
    {
        state.m_result = kTransferFailed;
        state.m_error = result == -2 ? kTransferPermanentError : 0;
    }
    state.m_mainState = kMainStateFinished;
    NotifyObserver();
    return result;
}

// Runs up to m_downloadAttempts attempts, at least one. The user agent is fixed for the first
// attempt, and a new one is picked for each later attempt unless the options name one. The watch
// thread lives only as long as this loop.
int CMTFileDownload::RunAttemptLoop()
{
    m_userAgent =
        m_options.m_userAgent.empty() ? std::string(PickUserAgent()) : m_options.m_userAgent;
    m_substream->m_state.m_subState = kTransferReceiving;
    if (!m_watch)
    {
        m_watch = std::make_unique<CMTFileDownloadWatchThread>(*this);
        m_watch->Start();
    }
    const int attempts = std::max(1, m_options.m_downloadAttempts);
    int result = -1;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (IsStopped())
        {
            result = 1;
            break;
        }
        if (attempt > 0 && m_options.m_userAgent.empty())
        {
            m_userAgent = PickUserAgent();
        }
        result = RunOneAttempt();
        // StartOver makes the next attempt's Prepare take its fresh-start path, which truncates
        // the cache file.
        if (m_sourceChanged)
        {
            // Bytes of the old file must never be joined with bytes of the new one.
            StartOver();
            m_sourceChanged = false;
        }
        // Success, a stop and a permanent failure all end the loop; only -1 leads to another
        // attempt.
        if (result == 0 || result == 1 || result == -2)
        {
            break;
        }
        if (attempt + 1 < attempts)
        {
            // Between attempts the retry budget decides the wait. A positive answer ends the loop
            // as a stop and a negative one as a failure.
            const int waited = Retries().WaitBeforeRetry(m_stop);
            if (waited != 0)
            {
                result = waited > 0 ? 1 : -1;
                break;
            }
        }
    }
    m_watch->Stop();
    m_watch.reset();
    RecomputeCompleted();
    return result;
}

// Forgets everything the old source told: segments, both validators, worker runs, preallocation,
// range settlement, the size and whether ranges work.
void CMTFileDownload::StartOver()
{
    {
        const std::lock_guard lock(m_substream->m_segmentsLock);
        m_substream->m_segments.clear();
        m_substream->m_validator.clear();
    }
    m_validator.clear();
    m_runs.clear();
    m_substream->m_state.m_stateFlags &= ~(kTransferPreallocated | kTransferRangesSettled);
    m_substream->m_sourceInfo.m_size = -1;
    m_substream->m_sourceInfo.m_resumable = 0;
    m_substream->m_completedSize = 0;
}

// Segments are first matched against what the cache file actually holds. If every range is already
// complete, no connection is opened.
int CMTFileDownload::RunOneAttempt()
{
    CDownloadSubstream& substream = *m_substream;
    ReconcileSegments(substream, FileSizeOf(substream.m_cacheFile));
    const int64_t totalSize = substream.m_sourceInfo.m_size;
    bool allComplete = !substream.m_segments.empty();
    for (const auto& segment : substream.m_segments)
    {
        // Nothing runs yet: a range that is not complete is simply not begun.
        if (!CheckSegmentCompletion(*segment, totalSize))
        {
            segment->m_state.m_subState = 0;
            segment->m_state.m_stateFlags &= ~kTransferComplete;
            allComplete = false;
        }
    }
    RecomputeCompleted();
    if (allComplete)
    {
        return 0;
    }

    m_runs.clear();
    const int loopResult = RunConnectionLoop();
    // Workers are told how to end: an interrupt is passed on as a plain stop, and a run that
    // failed or saw its source change becomes a cancel. With kCommandRun they are only joined,
    // because StopAndJoinWorkers sets no code for it.
    int32_t stopCode = StopValue();
    if (stopCode == kCommandInterrupt)
    {
        stopCode = kCommandStop;
    }
    if (stopCode == kCommandRun && (loopResult != 0 || m_sourceChanged))
    {
        stopCode = kCommandCancel; // the attempt is over; nothing may keep writing
    }
    StopAndJoinWorkers(stopCode);
    RecomputeCompleted();
    NotifyObserver();

    // The outcome is judged in this order: complete (unless the source changed), then stopped,
    // then permanent failure, and otherwise retryable.
    bool anyPermanent = false;
    allComplete = !substream.m_segments.empty();
    for (const auto& segment : substream.m_segments)
    {
        allComplete = allComplete && IsSegmentComplete(*segment);
        anyPermanent = anyPermanent || (segment->m_state.m_result == kTransferFailed &&
                                        segment->m_state.m_error == kTransferPermanentError);
    }
    if (allComplete && !m_sourceChanged)
    {
        return 0;
    }
    if (IsStopped())
    {
        return 1;
    }
    if (loopResult == -2 || anyPermanent)
    {
        return -2;
    }
    return -1;
}

// Linear search that creates an empty run the first time a segment is asked about, so callers
// never get null. The runs are unique_ptrs, so the pointers stay valid until m_runs is cleared.
CMTFileDownload::CSegmentRun* CMTFileDownload::RunOf(const CDownloadSegment* segment)
{
    for (const auto& run : m_runs)
    {
        if (run->m_segment == segment)
        {
            return run.get();
        }
    }
    auto run = std::make_unique<CSegmentRun>();
    run->m_segment = const_cast<CDownloadSegment*>(segment);
    m_runs.push_back(std::move(run));
    return m_runs.back().get();
}

int64_t CMTFileDownload::ArrivedBytes(const CDownloadSegment& segment)
{
    const CSegmentRun* run = RunOf(&segment);
    // A live worker's own count is more current than the segment's recorded size.
    return run->m_worker ? run->m_worker->ReceivedSize() : int64_t{segment.m_completedSize};
}

std::unique_ptr<CFileSegmentDownloadThread> CMTFileDownload::MakeWorker(CDownloadSegment& segment)
{
    return std::make_unique<CFileSegmentDownloadThread>(*this, segment, m_userAgent, m_validator);
}

// Every worker is signalled before any is joined, so they wind down in parallel instead of one
// after another.
void CMTFileDownload::StopAndJoinWorkers(int32_t stopCode)
{
    for (const auto& run : m_runs)
    {
        if (run->m_worker && stopCode != kCommandRun)
        {
            run->m_worker->SetStopCode(stopCode);
        }
    }
    for (const auto& run : m_runs)
    {
        if (run->m_worker)
        {
            run->m_worker->Join();
            run->m_worker.reset();
        }
    }
}

// Joins the workers that have ended and records what they reported. A worker that ended without a
// permanent failure keeps its restart count, and StartWorkers restarts it later under the retry
// budget's timing.
void CMTFileDownload::ReapEndedWorkers()
{
    for (const auto& run : m_runs)
    {
        if (run->m_worker && run->m_worker->HasEnded())
        {
            run->m_worker->Join();
            if (run->m_worker->SourceChanged())
            {
                m_sourceChanged = true;
            }
            if (run->m_worker->FailedPermanently())
            {
                // The server refused this range for good; asking again only hammers it.
                run->m_restartCount = std::numeric_limits<int32_t>::max();
            }
            run->m_worker.reset();
        }
    }
}

int CMTFileDownload::RunConnectionLoop()
{
    // The split table exists only while connections run; it is built fresh for each attempt.
    m_splits = std::make_unique<CPendingSplits>(*m_substream);
    const int result = RunConnections();
    // Ranges still waiting for their connections' first answers never joined the table.
    m_splits.reset();
    return result;
}

// Each pass reaps ended workers and resolves splits, then restarts idle segments, then splits
// ranges to fill the remaining connections, and otherwise sleeps until an event. The generation is
// read at the top of the pass so that an event raised during the pass wakes the next wait.
int CMTFileDownload::RunConnections()
{
    const int prepared = Prepare();
    if (prepared != 0)
    {
        return prepared;
    }
    NotifyObserver();
    CDownloadSubstream& substream = *m_substream;
    const int32_t restartLimit = std::max(1, m_options.m_downloadAttempts);
    while (!IsStopped())
    {
        const uint64_t seen = EventGeneration();
        ReapEndedWorkers();
        ResolveSplits();
        if (m_sourceChanged)
        {
            return -1;
        }
        const auto count = [&](int& unfinished, int& running, int& restartable)
        {
            unfinished = running = restartable = 0;
            for (const auto& segment : substream.m_segments)
            {
                if (IsSegmentComplete(*segment))
                {
                    continue;
                }
                ++unfinished;
                const CSegmentRun* run = RunOf(segment.get());
                if (run->m_worker)
                {
                    ++running;
                }
                else if (run->m_restartCount < restartLimit)
                {
                    ++restartable;
                }
            }
        };
        int unfinished = 0;
        int running = 0;
        int restartable = 0;
        count(unfinished, running, restartable);
        if (unfinished == 0)
        {
            return 0;
        }
        const int effective = m_effectiveConnections.load();
        // Started workers end the pass at once so the counts are taken again with them included.
        if (running < unfinished && running < effective && StartWorkers() > 0)
        {
            continue;
        }
        if (m_sourceChanged)
        {
            return -1;
        }
        count(unfinished, running, restartable);
        const int pending = m_splits->Count();
        // No live worker, nothing left to restart and no split waiting: the attempt can make no
        // more progress.
        if (running == 0 && restartable == 0 && pending == 0)
        {
            return -1;
        }
        // While new connections wait for their first answers, the ranges they would take are
        // watched for their old connections coming too close.
        const std::chrono::milliseconds idle = pending > 0 ? kCommandPollStep : kIdlePass;
        const bool settled = (substream.m_state.m_stateFlags & kTransferRangesSettled) != 0;
        // With as many unfinished ranges as connections there is nothing to split, so the pass
        // only waits, or runs the range probe once its time has come.
        if (unfinished >= effective)
        {
            if (m_probePending)
            {
                const Clock::time_point now = Clock::now();
                if (now >= m_probeAt)
                {
                    ProbeRanges();
                    continue;
                }
                WaitForEvent(
                    seen, std::min<std::chrono::milliseconds>(
                              idle, std::chrono::ceil<std::chrono::milliseconds>(m_probeAt - now)));
                continue;
            }
            WaitForEvent(seen, idle);
            continue;
        }
        // Until a first new connection has told whether ranges work, no more are started.
        const int wanted = settled || pending == 0 ? effective - unfinished - pending : 0;
        const SplitStart started = wanted > 0 ? StartSplits(wanted) : SplitStart::Nothing;
        if (started == SplitStart::NotYet)
        {
            // NotYet wakes no later than the moment StartSplits said a split becomes possible;
            // Started loops straight away.
            WaitForEvent(seen, std::min(idle, m_splitRetryIn));
        }
        else if (started == SplitStart::Nothing)
        {
            WaitForEvent(seen, idle);
        }
    }
    return 1;
}

// Starts workers for idle, unfinished segments until running plus newly started workers reach the
// connection count. A first start goes ahead at once, but a restart must wait for its booked time.
// The call then waits until each new worker has begun or ended, and answers how many began.
int CMTFileDownload::StartWorkers()
{
    CDownloadSubstream& substream = *m_substream;
    const int32_t restartLimit = std::max(1, m_options.m_downloadAttempts);
    const int effective = m_effectiveConnections.load();
    int busy = 0;
    for (const auto& run : m_runs)
    {
        busy += run->m_worker ? 1 : 0;
    }
    const Clock::time_point now = Clock::now();
    std::vector<CSegmentRun*> pending;
    const Clock::time_point startedAt = now;
    for (const auto& segment : substream.m_segments)
    {
        if (busy + static_cast<int>(pending.size()) >= effective)
        {
            break;
        }
        CSegmentRun* run = RunOf(segment.get());
        // A restart only happens after the retry budget has booked a time for it and that time has
        // come.
        if (IsSegmentComplete(*segment) || run->m_worker || run->m_restartCount >= restartLimit ||
            (run->m_restartCount > 0 && !RestartDue(*run, now)))
        {
            continue;
        }
        run->m_worker = MakeWorker(*segment);
        run->m_worker->Start();
        pending.push_back(run);
    }
    // The workers connect at the same time; each one counts as started once it has begun.
    int begun = 0;
    while (!pending.empty())
    {
        const uint64_t seen = EventGeneration();
        const bool stopped = IsStopped();
        std::erase_if(pending,
                      [&](CSegmentRun* run)
                      {
                          CFileSegmentDownloadThread& worker = *run->m_worker;
                          if (worker.HasBegun())
                          {
                              // Both a begun start and a failed start count against the restart
                              // limit, so a segment gets at most m_downloadAttempts starts in an
                              // attempt.
                              ++run->m_restartCount;
                              NoteBegin(*run, startedAt);
                              ++begun;
                              return true;
                          }
                          if (!worker.HasEnded() && !stopped)
                          {
                              return false;
                          }
                          // A start that fails before it begins counts against the restart
                          // limit too, so a server that refuses every range ends the attempt.
                          worker.SetStopCode(kCommandCancel);
                          worker.Join();
                          ++run->m_restartCount;
                          run->m_lastStart = Clock::now();
                          if (worker.FailedPermanently())
                          {
                              run->m_restartCount = std::numeric_limits<int32_t>::max();
                          }
                          if (worker.SourceChanged())
                          {
                              m_sourceChanged = true;
                          }
                          run->m_worker.reset();
                          return true;
                      });
        if (!pending.empty())
        {
            WaitForEvent(seen, kCommandPollStep);
        }
    }
    return begun;
}

// Books a retry time from the budget once per restart and keeps it until it is due, then clears it
// so the next restart books anew. When the budget refuses, the segment is never restarted.
bool CMTFileDownload::RestartDue(CSegmentRun& run, Clock::time_point now)
{
    if (!run.m_restartAt)
    {
        run.m_restartAt = Retries().BookRetry();
        if (!run.m_restartAt)
        {
            run.m_restartCount =
                std::numeric_limits<int32_t>::max(); // the task's retries are spent
            return false;
        }
    }
    if (now < *run.m_restartAt)
    {
        return false;
    }
    run.m_restartAt.reset();
    return true;
}

std::string CMTFileDownload::FailureCause() const
{
    // Read under the same lock that NoteFailureCause writes under.
    const std::lock_guard lock(m_causeLock);
    return m_failureCause;
}

void CMTFileDownload::NoteFailureCause(std::string cause)
{
    // The latest reason is the one that ended the download: a cut connection before a refusal
    // is no longer the story.
    const std::lock_guard lock(m_causeLock);
    // An empty cause keeps the previous one.
    if (!cause.empty())
    {
        m_failureCause = std::move(cause);
    }
}

// Sets the cache file's length to the source size before several connections write into it.
// O_NOFOLLOW refuses a path that is a symbolic link. When the filesystem cannot reserve blocks,
// ftruncate alone sets the length; ftruncate also cuts an older, longer file down to the size.
int CMTFileDownload::PreAllocate()
{
    CDownloadSubstream& substream = *m_substream;
    const int64_t size = substream.m_sourceInfo.m_size;
    const int fd =
        ::open(substream.m_cacheFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
    {
        NoteFailureCause(FileProblem(substream.m_cacheFile, errno));
        return -2;
    }
    // Reserving the blocks now turns a full disk into one clear failure before any transfer.
    int result = ::fallocate(fd, 0, 0, size);
    if (result != 0 && (errno == EOPNOTSUPP || errno == ENOSYS))
    {
        result = 0;
    }
    if (result == 0)
    {
        result = ::ftruncate(fd, size);
    }
    // errno is saved before close so that a later failure is reported with the error of the
    // reservation step.
    const int reserveError = errno;
    if (::close(fd) != 0)
    {
        result = -1;
    }
    if (result != 0)
    {
        NoteFailureCause(std::strerror(reserveError));
        return -2;
    }
    substream.m_state.m_stateFlags |= kTransferPreallocated;
    return 0;
}

// Runs at most once per schedule, because the pending flag is cleared first. It asks for a range
// starting near the middle of the file: the size is rounded down to a multiple of kSplitAlignment,
// then halved.
void CMTFileDownload::ProbeRanges()
{
    m_probePending = false;
    CDownloadSubstream& substream = *m_substream;
    CSourceInfo& info = substream.m_sourceInfo;
    const int64_t size = info.m_size;
    if (size <= 0)
    {
        return;
    }
    int64_t length = 0;
    int32_t scheme = info.m_protocol;
    const int64_t rangeStart = (size / kSplitAlignment * kSplitAlignment) / 2;
    if (ProbeSize(substream.m_sourceUrl, scheme, length, rangeStart) == 0)
    {
        // A length shorter than the whole file shows the server honoured the range. A full-length
        // answer settles ranges without marking them resumable, and a failed probe leaves them
        // unsettled.
        if (length > 0 && length < size)
        {
            info.m_resumable = 1;
        }
        substream.m_state.m_stateFlags |= kTransferRangesSettled;
    }
}

// Readies a run of connections. Known segments resume with the validator stored with them. A fresh
// start truncates the cache file and runs one connection from byte 0; its first answer supplies
// the validator and the size that decide the connection count.
int CMTFileDownload::Prepare()
{
    m_probePending = false;
    CDownloadSubstream& substream = *m_substream;
    CSourceInfo& info = substream.m_sourceInfo;
    const auto preallocateIfNeeded = [&]
    {
        // Only a download with more than one connection writes out of order, so only then is the
        // file sized in advance.
        if (m_effectiveConnections > 1 &&
            (substream.m_state.m_stateFlags & kTransferPreallocated) == 0 && info.m_size > 0)
        {
            return PreAllocate();
        }
        return 0;
    };

    if (!substream.m_segments.empty())
    {
        {
            // The bytes held are of this version; every request asks for no other.
            const std::lock_guard lock(substream.m_segmentsLock);
            m_validator = substream.m_validator;
        }
        m_effectiveConnections = std::max(1, DesiredConnections());
        if (preallocateIfNeeded() != 0)
        {
            return -2;
        }
    }
    else
    {
        // A fresh start trusts nothing of an old cache file: its bytes may belong to another
        // version of the file or end past the new one.
        const int fd = ::open(substream.m_cacheFile.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
        {
            NoteFailureCause(FileProblem(substream.m_cacheFile, errno));
            return -2;
        }
        ::close(fd);
        substream.m_state.m_stateFlags &= ~kTransferPreallocated;
        info.m_size = -1;
        m_effectiveConnections = 1;

        auto segment = std::make_unique<CDownloadSegment>();
        CDownloadSegment* first = segment.get();
        m_validator.clear();
        {
            const std::lock_guard lock(substream.m_segmentsLock);
            substream.m_segments.push_back(std::move(segment));
            substream.m_validator.clear();
        }
        CSegmentRun* run = RunOf(first);
        run->m_worker = MakeWorker(*first);
        const Clock::time_point startedAt = Clock::now();
        run->m_worker->Start();
        for (;;)
        {
            const uint64_t seen = EventGeneration();
            if (run->m_worker->HasBegun())
            {
                break;
            }
            if (run->m_worker->HasEnded() || IsStopped())
            {
                run->m_worker->SetStopCode(kCommandCancel);
                run->m_worker->Join();
                run->m_worker.reset();
                // A worker that ended without beginning but left its range complete got an answer
                // without a body.
                if (!IsStopped() && IsSegmentComplete(*first))
                {
                    // An answer without a body ended cleanly: the file is empty, and the
                    // caller judges whether that will do.
                    info.m_size = 0;
                    return 0;
                }
                return IsStopped() ? 1 : -1;
            }
            WaitForEvent(seen, kCommandPollStep);
        }
        // The first connection counts as a start of its segment, just as a worker started by
        // StartWorkers does.
        ++run->m_restartCount;
        NoteBegin(*run, startedAt);
        m_validator = run->m_worker->FirstValidator();
        {
            const std::lock_guard lock(substream.m_segmentsLock);
            substream.m_validator = m_validator;
        }
        const int64_t contentLength = run->m_worker->FirstContentLength();
        // A missing Content-Length gives size -1, and DesiredConnections then answers 1.
        info.m_size = contentLength > 0 ? contentLength : -1;
        m_effectiveConnections = DesiredConnections();
        if (preallocateIfNeeded() != 0)
        {
            return -2;
        }
        NotifyObserver();
        if (IsStopped())
        {
            return 1;
        }
    }

    if (m_effectiveConnections < 2)
    {
        // Range support matters only to a download that may be resumed; one that is done
        // within the delay never pays for the extra request.
        m_probePending = info.m_size > 0;
        m_probeAt = Clock::now() + kRangeProbeDelay;
    }
    else if (substream.m_segments.size() == 1)
    {
        // A resumed range is cut by what is done of it before its connection runs again.
        StartSplits(m_effectiveConnections - 1);
    }
    return 0;
}

// Only the first verdict counts. A refusal turns the download into a single connection and drops
// every split still waiting.
void CMTFileDownload::SettleRanges(bool rangesWork)
{
    CDownloadSubstream& substream = *m_substream;
    if ((substream.m_state.m_stateFlags & kTransferRangesSettled) != 0)
    {
        return;
    }
    if (rangesWork)
    {
        substream.m_sourceInfo.m_resumable = 1;
    }
    else
    {
        // A new connection was turned away before any began: this server serves the file in
        // one piece, and the others waiting are asking in vain.
        substream.m_sourceInfo.m_resumable = -1;
        m_effectiveConnections = 1;
        m_splits->DropAll();
    }
    substream.m_state.m_stateFlags |= kTransferRangesSettled;
}

void CMTFileDownload::NoteBegin(CSegmentRun& run, Clock::time_point startedAt)
{
    const Clock::time_point now = Clock::now();
    run.m_lastStart = now;
    run.m_completedAtStart = run.m_segment->m_completedSize;
    // Only the latest start latency is kept; StartSplits uses it to predict how far old
    // connections get while a new one connects.
    m_beginLatency = now - startedAt;
}

CMTFileDownload::SplitStart CMTFileDownload::StartSplits(int count)
{
    CDownloadSubstream& substream = *m_substream;
    const Clock::time_point now = Clock::now();
    if (m_splitsRefusedForGood)
    {
        return SplitStart::Nothing;
    }
    if (now < m_splitsAllowedAt)
    {
        // One millisecond is added so that the wait ends after the allowed time, not just before
        // it.
        m_splitRetryIn =
            std::chrono::ceil<std::chrono::milliseconds>(m_splitsAllowedAt - now) + 1ms;
        return SplitStart::NotYet;
    }
    // A new connection takes about as long to begin as the last one did, and meanwhile the old
    // ones go on: the ranges are cut where the old ones will be by then, so that the new ones
    // neither begin in bytes that are already in nor leave the old ones a longer share. (A small
    // file far away is done before a new connection could begin, and gets none.)
    const auto doneBy = [&](const CDownloadSegment& segment)
    {
        const int64_t done = ArrivedBytes(segment);
        const CSegmentRun* run = RunOf(&segment);
        if (!run->m_worker || !run->m_lastStart || m_beginLatency.count() <= 0)
        {
            return done;
        }
        const Clock::duration running = std::max<Clock::duration>(now - *run->m_lastStart, 1ns);
        const double perTick = static_cast<double>(done - run->m_completedAtStart) /
                               static_cast<double>(running.count());
        // Example: a range that was at 1,000,000 bytes when its worker began and is at 3,000,000
        // after 2 s runs at 1,000,000 B/s. With a 0.5 s start latency, it is predicted to reach
        // 3,500,000.
        return done + static_cast<int64_t>(perTick * static_cast<double>(m_beginLatency.count()));
    };
    const std::vector<int64_t> cuts = PlanSplits(substream, m_splits->Starts(), count, doneBy);
    // Until an old connection has run that long, its speed is unknown.
    for (const int64_t at : cuts)
    {
        const CDownloadSegment* old = SegmentHolding(substream, at);
        const CSegmentRun* oldRun = old != nullptr ? RunOf(old) : nullptr;
        if (oldRun != nullptr && oldRun->m_worker && oldRun->m_lastStart &&
            now - *oldRun->m_lastStart < m_beginLatency)
        {
            // Example: with a 400 ms start latency and an old connection 150 ms old, the retry
            // comes in 251 ms (truncated to whole milliseconds, plus 1 ms).
            m_splitRetryIn = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 m_beginLatency - (now - *oldRun->m_lastStart)) +
                             1ms;
            return SplitStart::NotYet;
        }
    }
    int started = 0;
    for (const int64_t at : cuts)
    {
        // A cut that the split table declines is not counted; when none is accepted the answer is
        // Nothing.
        if (m_splits->Start(at, [this](CDownloadSegment& segment) { return MakeWorker(segment); }))
        {
            ++started;
        }
    }
    return started > 0 ? SplitStart::Started : SplitStart::Nothing;
}

// Moves the workers of splits that have begun into their segments' runs, with one start counted,
// and turns the table's refusals and source changes into download state.
void CMTFileDownload::ResolveSplits()
{
    CPendingSplits::CResolution resolution = m_splits->Resolve(
        [this](const CDownloadSegment& segment) { return ArrivedBytes(segment); });
    for (CPendingSplits::CBegun& begun : resolution.m_begun)
    {
        CSegmentRun* run = RunOf(begun.m_segment);
        run->m_worker = std::move(begun.m_worker);
        run->m_restartCount = 1;
        NoteBegin(*run, begun.m_startedAt);
    }
    const bool settled = (m_substream->m_state.m_stateFlags & kTransferRangesSettled) != 0;
    // Settlement is checked before this pass settles anything, so the refusal that first shows
    // ranges do not work books no retry.
    if (resolution.m_refused && settled)
    {
        // A server that turns new ranges away now and then: the next ones wait for the retry
        // budget's next round like any retry, and none come once it is spent.
        const std::optional<Clock::time_point> next = Retries().BookRetry();
        m_splitsRefusedForGood = !next.has_value();
        m_splitsAllowedAt = next.value_or(Clock::time_point::max());
    }
    // One begun split proves ranges work even if others were refused in the same pass.
    if (resolution.m_anyBegun)
    {
        SettleRanges(true);
    }
    else if (resolution.m_refused && !resolution.m_sourceChanged)
    {
        SettleRanges(false);
    }
    if (resolution.m_sourceChanged)
    {
        m_sourceChanged = true;
    }
}

// Asks for the headers of `url` from `rangeStart` and reports the Content-Length in `length`. It
// tries up to m_probeAttempts times, waiting on the retry budget between tries, and answers with
// the request's result codes.
int CMTFileDownload::ProbeSize(const std::string& url, int32_t& scheme, int64_t& length,
                               int64_t rangeStart)
{
    length = 0;
    if (scheme == 0)
    {
        scheme = GetUrlScheme(url);
    }
    if (scheme != kSchemeHttp && scheme != kSchemeHttps)
    {
        return -2;
    }
    const int attempts = std::max(1, m_options.m_probeAttempts);
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (IsStopped())
        {
            return 1;
        }
        if (attempt > 0)
        {
            if (const int waited = Retries().WaitBeforeRetry(m_stop); waited != 0)
            {
                return waited > 0 ? 1 : -1;
            }
        }
        CHttpRequest request;
        request.m_url = url;
        request.m_proxyMode = m_options.m_proxyMode;
        request.m_proxyServer = m_options.m_proxyServer;
        request.m_proxyPort = m_options.m_proxyPort;
        // A retry picks a new agent unless one is configured. The first try uses the agent chosen
        // for this attempt, or the configured one if no agent has been chosen yet.
        request.m_options.m_userAgent = attempt > 0 && m_options.m_userAgent.empty()
                                            ? std::string(PickUserAgent())
                                        : m_userAgent.empty() ? m_options.m_userAgent
                                                              : m_userAgent;
        request.m_options.m_referrer = m_options.m_referrer;
        request.m_options.m_cookie = m_options.m_cookie;
        request.m_options.m_cookies = m_options.m_cookies;
        request.m_options.m_extraHeaders = m_options.m_extraHeaders;
        request.m_cancel = m_stop;
        request.m_inactivityTimeout = m_options.m_inactivityTimeout;
        int result = request.QueryContentLength(length, rangeStart);
        const int status = request.m_response.m_statusCode;
        // Server errors, 408 and 429 are treated as retryable rather than permanent, and any
        // Retry-After they carry is handed to the retry budget.
        if (result == -2 && (status >= 500 || status == 408 || status == 429))
        {
            result = -1;
            AskedToWait(Retries(), request);
        }
        if (result < 0)
        {
            // Statuses of 400 and up are named by number; below that the request's own text is
            // used, and an empty text keeps the earlier cause.
            NoteFailureCause(status >= 400 ? "HTTP " + std::to_string(status)
                                           : request.m_failureText);
        }
        // Success, a stop or a permanent failure is answered at once; only -1 leads to another
        // try.
        if (result != -1)
        {
            return result;
        }
    }
    return -1;
}

} // namespace clipvane
