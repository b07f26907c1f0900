#include "engine/MediaDownloadPipeline.h"

#include "base/AtomicFile.h"
#include "base/TextUtils.h"
#include "base/UniqueName.h"
#include "engine/MediaDownloadThread.h"
#include "engine/MediaDownloadWatchThread.h"
#include "engine/Substreams.h"
#include "engine/TaskCovers.h"
#include "media/MediaContentCheck.h"
#include "media/MediaProbe.h"
#include "model/DestinationNaming.h"
#include "model/PartialFile.h"
#include "net/HttpRequest.h"
#include "net/MTFileDownload.h"
#include "net/UrlUtils.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;

constexpr size_t kCopyChunk = size_t{4} << 20;

bool FileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

int64_t FileSizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

void RemoveQuietly(const std::string& path)
{
    if (!path.empty())
    {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
}

} // namespace

CMediaDownloadPipeline::CMediaDownloadPipeline(CMediaDownloadTask& task,
                                               const CDownloadContext& context,
                                               const CommandWord& command)
    : m_task(task), m_context(context), m_command(command), m_settings(AppSettings()),
      m_source(m_task, m_context, m_command, m_settings)
{
}

CMediaDownloadPipeline::~CMediaDownloadPipeline() = default;

void CMediaDownloadPipeline::SetSubState(int32_t state)
{
    m_task.SetSubState(state);
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnStateChanged(m_task);
    }
}

void CMediaDownloadPipeline::SetStreamSubState(CDownloadStream& stream, int32_t state)
{
    stream.m_state.m_subState = state;
    if (const uint32_t flag = StateFlagOfSubState(state); flag != 0)
    {
        stream.m_state.m_stateFlags |= flag;
    }
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnStreamStateChanged(m_task, stream);
    }
}

void CMediaDownloadPipeline::Run()
{
    m_task.SetError(kErrorNone, true);
    m_task.SetResult(0);
    m_task.SetMainState(kMainStateActive);
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnStateChanged(m_task);
    }
    m_watch = std::make_unique<CMediaDownloadWatchThread>(m_task, m_context.m_observer, m_command,
                                                          m_context.m_folders);

    int outcome = -1;
    try
    {
        outcome = m_task.m_kind == kTaskKindPage         ? RunPageTask()
                  : m_task.m_kind == kTaskKindDirectFile ? RunFileTask()
                                                         : -1;
    }
    catch (...)
    {
        outcome = -1; // nothing may escape a download thread
    }
    m_watch->Stop();
    m_watch.reset();
    WaitForCoverWork(m_task);
    WaitMediaInfoUpdate(m_task);
    SettleProgress(outcome == 0);

    const int32_t command = m_command.load();
    if (outcome == 0)
    {
        {
            const std::lock_guard lock(m_task.m_streamsLock);
            for (const auto& stream : m_task.m_intermediates.m_streams)
            {
                CleanUpStream(*stream);
            }
        }
        if ((m_task.m_intermediates.m_flags & kFlagCacheIsParent) == 0 &&
            m_task.m_intermediates.m_cacheFile != m_task.m_destination.m_file)
        {
            RemoveQuietly(m_task.m_intermediates.m_cacheFile);
        }
        {
            const std::lock_guard lock(m_task.m_streamsLock);
            m_task.m_intermediates.m_streams.clear();
        }
        m_task.SetResult(kResultCompleted);
    }
    else if (command == kCommandStop)
    {
        m_task.SetResult(kResultPaused);
    }
    else if (command == kCommandInterrupt)
    {
        // Marked so that the next start of the program can resume it.
        m_task.SetError(kErrorInterrupted, true);
        m_task.SetResult(kResultPaused);
    }
    else if (command == kCommandCancel)
    {
        m_task.DeleteWorkFiles();
        {
            const std::lock_guard lock(m_task.m_streamsLock);
            m_task.m_intermediates = CTaskIntermediates();
        }
        m_task.SetResult(kResultCanceled);
    }
    else if (outcome > 0)
    {
        m_task.SetResult(kResultCanceled);
    }
    else
    {
        m_task.SetResult(kResultFailed);
        // A failure with no bytes leaves nothing behind.
        const std::string& work = m_task.m_intermediates.m_cacheFile;
        if ((m_task.m_intermediates.m_flags & kFlagCacheIsParent) == 0 && FileSizeOf(work) == 0)
        {
            RemoveQuietly(work);
        }
        if (LastConnectionState() == -1)
        {
            m_task.SetError(kErrorNoInternet, true);
        }
    }
    m_task.SetMainState(kMainStateFinished);
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnStateChanged(m_task);
    }
}

void CMediaDownloadPipeline::SettleProgress(bool completed)
{
    if (!completed)
    {
        if (m_task.m_subState == kSubStateDownloading)
        {
            AggregateProgress(m_task, m_settings->m_maxSubstreamsPerDownload);
        }
        return;
    }
    const int64_t length = m_task.m_progressLength;
    if (m_task.HasProgress())
    {
        m_task.SetProgress(length, length, m_task.m_progressType);
    }
}

void CMediaDownloadPipeline::MoveInPlaceWorkAside()
{
    CTaskIntermediates& intermediates = m_task.m_intermediates;
    const std::string destination = m_task.m_destination.m_file;
    if ((intermediates.m_flags & kFlagCacheIsParent) == 0 || destination.empty() ||
        intermediates.m_cacheFile != destination)
    {
        return;
    }
    const std::string partial = PartialFileName(destination);
    std::error_code error;
    if (FileExists(destination))
    {
        std::filesystem::rename(destination, partial, error);
        if (error)
        {
            return; // it goes on in place, as it did
        }
    }
    const std::lock_guard lock(m_task.m_streamsLock);
    intermediates.m_cacheFile = partial;
    intermediates.m_flags &= ~kFlagCacheIsParent;
    for (const auto& stream : intermediates.m_streams)
    {
        if (stream->m_cacheFile == destination)
        {
            stream->m_cacheFile = partial;
        }
        for (const auto& substream : stream->m_substreams)
        {
            if (substream->m_cacheFile == destination)
            {
                substream->m_cacheFile = partial;
            }
        }
    }
}

int CMediaDownloadPipeline::RecordTask()
{
    return m_context.m_recorder != nullptr ? m_context.m_recorder->WaitUntilRecorded(m_command) : 0;
}

void CMediaDownloadPipeline::NoteFailureCause(const std::string& cause)
{
    if (!cause.empty() && m_task.Texts().m_failureCause.empty())
    {
        m_task.SetFailureCause(cause);
    }
}

int CMediaDownloadPipeline::CheckDownloadedPieces(bool mediaExpected)
{
    const std::lock_guard lock(m_task.m_streamsLock);
    for (const auto& stream : m_task.m_intermediates.m_streams)
    {
        for (const auto& substream : stream->m_substreams)
        {
            const std::string path = SubstreamCachePath(*stream, *substream);
            const std::string problem = MediaContentProblem(path);
            if (problem.empty() || (!mediaExpected && FileSizeOf(path) > 0))
            {
                continue;
            }
            NoteFailureCause(problem);
            RemoveQuietly(path);
            {
                const std::lock_guard segments(substream->m_segmentsLock);
                substream->m_segments.clear();
            }
            substream->m_state = CStateBlock();
            substream->m_completedSize = 0;
            stream->m_state.m_stateFlags &= ~kStreamStateDownloaded;
            return -2;
        }
    }
    return 0;
}

int CMediaDownloadPipeline::RunPageTask()
{
    // Find the source, or update it when the known addresses no longer answer.
    if ((m_task.m_stateFlags & StateFlagOfSubState(kSubStateSourceFound)) == 0)
    {
        SetSubState(kSubStateFindingSource);
        if (const int result = m_source.FindSource(false); result != 0)
        {
            m_task.SetError(kErrorNoSource);
            return result;
        }
        SetSubState(kSubStateSourceFound);
    }
    else if (m_source.NeedsSourceUpdate())
    {
        SetSubState(kSubStateUpdatingSource);
        if (const int result = m_source.FindSource(true); result != 0)
        {
            m_task.SetError(kErrorNoSource);
            return result;
        }
        SetSubState(kSubStateSourceUpdated);
    }
    if (IsStopped())
    {
        return 1;
    }

    // Prepare the destination.
    if ((m_task.m_stateFlags & StateFlagOfSubState(kSubStatePrepared)) == 0)
    {
        SetSubState(kSubStatePreparing);
        if (!CreateDestinationFolder())
        {
            NoteFailureCause("\"" + m_task.m_options.m_folder + "\": " + std::strerror(errno));
            m_task.SetError(kErrorCreateFolder);
            return -1;
        }
        const int prepared = PrepareDestination();
        if (prepared == 1)
        {
            m_task.SetError(kErrorFileExists);
            return 1;
        }
        if (prepared != 0)
        {
            return -1;
        }
        SetSubState(kSubStatePrepared);
        if (const int claimed = RecordAndClaim(); claimed != 0)
        {
            return claimed;
        }
    }
    if (IsStopped())
    {
        return 1;
    }

    if ((m_task.m_stateFlags & StateFlagOfSubState(kSubStateDownloaded)) == 0)
    {
        MoveInPlaceWorkAside();
        SetSubState(kSubStateDownloading);
        int result = Download();
        if (result > 0)
        {
            return result;
        }
        if (result == 0)
        {
            result = CheckDownloadedPieces(true);
        }
        if (result < 0)
        {
            m_task.SetError(kErrorDownload);
            return result;
        }
        SetSubState(kSubStateDownloaded);
    }
    WaitMediaInfoUpdate(m_task); // the refresh of the partial file reads the destination too

    if ((m_task.m_stateFlags & StateFlagOfSubState(kSubStateSegmentsMerged)) == 0)
    {
        SetSubState(kSubStateMergingSegments);
        const int result = MergeAllSegments();
        if (result != 0)
        {
            if (result < 0)
            {
                m_task.SetError(kErrorMergeSegments);
            }
            return result;
        }
        SetSubState(kSubStateSegmentsMerged);
    }

    const auto& streams = m_task.m_intermediates.m_streams;
    if (m_task.m_intermediates.m_streamsType == 1 && streams.size() == 2 &&
        (m_task.m_stateFlags & StateFlagOfSubState(kSubStateVideoAudioMerged)) == 0)
    {
        SetSubState(kSubStateMergingVideoAudio);
        const int merged = MergeVideoAudio(
            *streams[0], *streams[1], m_task.m_intermediates.m_cacheFile, m_task.m_source.m_format);
        if (merged != 0)
        {
            if (IsStopped())
            {
                return 1;
            }
            if (merged > 0)
            {
                return merged;
            }
            m_task.SetError(kErrorMergeVideoAudio);
            if (IsStopped())
            {
                return 1;
            }
            if (!m_settings->m_keepOriginalFiles || !FileExists(streams[0]->m_cacheFile) ||
                !FileExists(streams[1]->m_cacheFile))
            {
                return -1;
            }
            const int kept = KeepSeparate();
            if (kept < 0)
            {
                m_task.SetError(kErrorCopy, true);
            }
            return kept;
        }
        {
            const std::lock_guard lock(m_task.m_streamsLock);
            for (const auto& stream : m_task.m_intermediates.m_streams)
            {
                CleanUpStream(*stream);
            }
            m_task.m_intermediates.m_streams.clear();
        }
        SetSubState(kSubStateVideoAudioMerged);
    }

    if (const int moved = MoveIntoPlace(); moved != 0)
    {
        return moved;
    }
    if (FileSizeOf(m_task.m_destination.m_file) <= 0)
    {
        return -1;
    }
    if (IsStopped())
    {
        return 1;
    }
    m_task.SetDestinationSize(FileSizeOf(m_task.m_destination.m_file));
    WaitForCoverWork(m_task);
    FinishCover(m_task, m_context, m_command);
    if ((m_task.m_options.m_flags & kOptionCopyCover) != 0 &&
        (m_task.m_miscFlags & kMiscCoverCopied) == 0)
    {
        CopyCoverBesideVideo(m_task, m_settings->m_overwrite);
    }
    return 0;
}

int CMediaDownloadPipeline::RunFileTask()
{
    if ((m_task.m_stateFlags & StateFlagOfSubState(kSubStateSourceFound)) == 0)
    {
        SetSubState(kSubStateFindingSource);
        if (const int result = m_source.FindFileSource(); result != 0)
        {
            return IsStopped() ? 1 : result;
        }
        SetSubState(kSubStateSourceFound);
    }
    if ((m_task.m_stateFlags & StateFlagOfSubState(kSubStatePrepared)) == 0)
    {
        SetSubState(kSubStatePreparing);
        if (!CreateDestinationFolder())
        {
            NoteFailureCause("\"" + m_task.m_options.m_folder + "\": " + std::strerror(errno));
            m_task.SetError(kErrorCreateFolder);
            return -1;
        }
        const auto& streams = m_task.m_intermediates.m_streams;
        if (streams.size() != 1 || streams[0]->m_substreams.size() != 1)
        {
            return -1;
        }
        const int prepared = PrepareDestination();
        if (prepared != 0)
        {
            if (prepared == 1)
            {
                m_task.SetError(kErrorFileExists);
            }
            return prepared;
        }
        SetSubState(kSubStatePrepared);
        if (const int claimed = RecordAndClaim(); claimed != 0)
        {
            return claimed;
        }
    }
    if (IsStopped())
    {
        return 1;
    }
    if ((m_task.m_stateFlags & StateFlagOfSubState(kSubStateDownloaded)) == 0)
    {
        MoveInPlaceWorkAside();
        SetSubState(kSubStateDownloading);
        int result = Download();
        if (result == 0)
        {
            result = CheckDownloadedPieces(false);
        }
        if (result != 0)
        {
            if (IsStopped())
            {
                return 1;
            }
            m_task.SetError(kErrorDownload);
            return result;
        }
        SetSubState(kSubStateDownloaded);
    }
    if (const int moved = MoveIntoPlace(); moved != 0)
    {
        return moved;
    }
    if (FileSizeOf(m_task.m_destination.m_file) <= 0)
    {
        return -1;
    }
    m_task.SetDestinationSize(FileSizeOf(m_task.m_destination.m_file));
    return 0;
}

bool CMediaDownloadPipeline::CreateDestinationFolder() const
{
    const std::string& folder = m_task.m_options.m_folder;
    std::error_code error;
    if (!folder.empty())
    {
        std::filesystem::create_directories(folder, error);
    }
    return folder.empty() || std::filesystem::is_directory(folder, error);
}

std::string CMediaDownloadPipeline::NewCacheFile()
{
    std::string folder = m_context.m_folders.CacheFolder(m_settings->m_tempFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error))
    {
        folder = std::filesystem::temp_directory_path(error).string();
    }
    return (std::filesystem::path(folder) / MakeGuidName()).string();
}

int CMediaDownloadPipeline::PrepareDestination()
{
    m_task.m_skipped = false;
    BuildDestinationPath(m_task);
    std::string path = m_task.m_destination.m_file;
    int choice = 0;
    const int answer =
        ResolveExistingFile(m_task, path, m_settings->m_overwrite, m_context.m_prompts, choice);
    if (answer == kResolveGaveUp)
    {
        return 1;
    }
    if (choice >= kFileExistsNewNameAll && choice <= kFileExistsSkipAll)
    {
        // Only the remembered answer changes: the window may have changed others since this
        // download took its snapshot.
        UpdateAppSettings([choice](CAppSettings& settings) { settings.m_overwrite = choice; });
        m_settings = AppSettings();
    }
    if (answer == kResolveDecided)
    {
        if (choice == kFileExistsSkip || choice == kFileExistsSkipAll)
        {
            m_task.m_skipped = true;
            return 1;
        }
        if (choice == kFileExistsCancel || choice == kFileExistsCancelAll)
        {
            return 1;
        }
    }
    const bool useCacheFolder = (m_task.m_options.m_flags & kOptionUseCacheFolder) != 0;
    AssignWorkFiles(useCacheFolder ? path : FreeDestination(path));
    return 0;
}

void CMediaDownloadPipeline::AssignWorkFiles(const std::string& destination)
{
    // The bytes arrive under a partial name beside the destination (or in the cache folder) and
    // take the destination's name only when the file is complete and checked.
    const bool useCacheFolder = (m_task.m_options.m_flags & kOptionUseCacheFolder) != 0;
    m_task.SetDestinationFile(destination);
    CTaskIntermediates& intermediates = m_task.m_intermediates;
    const std::lock_guard lock(m_task.m_streamsLock);
    intermediates.m_cacheFile = useCacheFolder ? NewCacheFile() : PartialFileName(destination);
    intermediates.m_flags &= ~kFlagCacheIsParent;
    auto& streams = intermediates.m_streams;
    for (const auto& stream : streams)
    {
        if (streams.size() == 1)
        {
            stream->m_cacheFile = intermediates.m_cacheFile;
            stream->m_flags |= kFlagCacheIsParent;
        }
        else
        {
            stream->m_cacheFile = NewCacheFile();
            stream->m_flags &= ~kFlagCacheIsParent;
        }
        for (const auto& substream : stream->m_substreams)
        {
            if (stream->m_substreams.size() == 1)
            {
                substream->m_cacheFile = stream->m_cacheFile;
                substream->m_flags |= kFlagCacheIsParent;
            }
            else
            {
                substream->m_cacheFile = NewCacheFile();
                substream->m_flags &= ~kFlagCacheIsParent;
            }
        }
    }
}

int CMediaDownloadPipeline::RecordAndClaim()
{
    constexpr int kMaxClaims = 100;
    for (int claim = 0; claim < kMaxClaims; ++claim)
    {
        if (RecordTask() != 0)
        {
            return 1;
        }
        if ((m_task.m_options.m_flags & kOptionUseCacheFolder) != 0 ||
            CreatePartialFile(m_task.m_intermediates.m_cacheFile) == 0)
        {
            return 0;
        }
        if (errno != EEXIST)
        {
            NoteFailureCause(std::strerror(errno));
            m_task.SetError(kErrorDownload);
            return -1;
        }
        // Another download took the name since it was chosen: the next free one, recorded too.
        AssignWorkFiles(FreeDestination(m_task.m_destination.m_file));
    }
    m_task.SetError(kErrorDownload);
    return -1;
}

int32_t CMediaDownloadPipeline::ConnectionCount() const
{
    if (!m_settings->m_accelerate)
    {
        return 1;
    }
    int32_t connections =
        m_settings->m_maxConnectionsPerDownload > 0 ? m_settings->m_maxConnectionsPerDownload : 16;
    if (m_task.m_source.m_maxConnections > 0)
    {
        connections = std::min(connections, m_task.m_source.m_maxConnections);
    }
    return connections;
}

int CMediaDownloadPipeline::Download()
{
    m_settings = AppSettings();
    // One budget spaces and bounds the retries of every piece, connection and attempt below.
    m_retries = CMTFileDownloadOptions::FromSettings(*m_settings).NewRetryBudget();
    const int32_t attempts = std::max(1, m_settings->m_maxAttempts2 / 2);
    int result = -1;
    for (int32_t attempt = 0; attempt < attempts; ++attempt)
    {
        if (IsStopped())
        {
            return 1;
        }
        if (attempt > 0)
        {
            if (const int waited = m_retries->WaitBeforeRetry(&m_command); waited != 0)
            {
                return waited > 0 ? 1 : result;
            }
        }
        const auto& streams = m_task.m_intermediates.m_streams;
        const bool single = streams.size() == 1 && streams[0]->m_substreams.size() == 1;
        result = single ? DownloadSingle() : DownloadSubstreams();
        if (result == 0)
        {
            for (const auto& stream : streams)
            {
                SetStreamSubState(*stream, kSubStateDownloaded);
            }
            return 0;
        }
        if (result > 0 || result == -2)
        {
            return result;
        }
    }
    return result;
}

int CMediaDownloadPipeline::DownloadSingle()
{
    if (IsStopped())
    {
        return 1;
    }
    CDownloadStream& stream = *m_task.m_intermediates.m_streams[0];
    CDownloadSubstream& substream = *stream.m_substreams[0];
    if (IsFinished(stream.m_state) || IsFinished(substream.m_state))
    {
        return 0;
    }
    return DownloadOneSubstream(stream, substream, ConnectionCount());
}

int CMediaDownloadPipeline::DownloadOneSubstream(CDownloadStream& stream,
                                                 CDownloadSubstream& substream, int32_t connections)
{
    if (!stream.m_cacheFolder.empty())
    {
        std::error_code error;
        std::filesystem::create_directories(stream.m_cacheFolder, error);
    }
    {
        // Workers run side by side and the list may be saved meanwhile: the texts of the record
        // change only under the streams lock, and only when they really change.
        const std::string url = SubstreamUrl(stream, substream);
        if (url.empty())
        {
            // Only a list saved before pieces were checked can hold one; never fetched.
            m_task.SetError(kErrorNotDownloadable);
            return -2;
        }
        std::string path = substream.m_cacheFile.empty() ? stream.m_cacheFile
                                                         : SubstreamCachePath(stream, substream);
        if (url != substream.m_sourceUrl || path != substream.m_cacheFile)
        {
            const std::lock_guard lock(m_task.m_streamsLock);
            substream.m_sourceUrl = url;
            substream.m_cacheFile = std::move(path);
        }
    }

    CMTFileDownloadOptions options = CMTFileDownloadOptions::FromSettings(*m_settings);
    options.m_userAgent = m_task.m_source.m_userAgent;
    options.m_referrer = m_task.m_source.m_referer;
    options.m_cookie = m_task.m_source.m_cookie;
    options.m_extraHeaders = m_task.m_source.m_moreHeaders;
    options.m_maxConnections = connections;
    options.m_retryBudget = m_retries;
    CMTFileDownload download(options, &m_command, nullptr);
    const int result = download.Download(substream);
    if (result < 0)
    {
        NoteFailureCause(download.FailureCause());
    }
    return result != 0 && IsStopped() ? 1 : result;
}

int CMediaDownloadPipeline::DownloadSubstreams()
{
    if (CountUnfinished(m_task) == 0)
    {
        return 0;
    }
    auto& streams = m_task.m_intermediates.m_streams;
    for (const auto& stream : streams)
    {
        for (const auto& substream : stream->m_substreams)
        {
            substream->m_workerCount = 0;
        }
    }
    const int32_t connections = ConnectionCount();
    const int32_t maxWorkers = std::max(1, m_settings->m_maxSubstreamsPerDownload);
    std::vector<std::unique_ptr<CMediaSubstreamDownloadThread>> workers;
    // A worker that ends wakes the loop, so the next piece starts at once.
    std::mutex endedLock;
    std::condition_variable ended;
    // The first workers start one at a time, a second apart, so that connections ramp up
    // gradually; once that many have started, a worker that ends is replaced at once. A worker
    // that ends always wakes the loop: the pause holds back the next start, not the end.
    int32_t starts = 0;
    auto lastStart = std::chrono::steady_clock::time_point();
    // Each piece gets at most one worker of its own per call; a piece that failed waits for
    // the next attempt of Download instead of being asked for again at once.
    std::set<const CDownloadSubstream*> given;
    while (!IsStopped())
    {
        bool reaped = false;
        std::erase_if(workers,
                      [&](const std::unique_ptr<CMediaSubstreamDownloadThread>& worker)
                      {
                          if (!worker->HasEnded())
                          {
                              return false;
                          }
                          worker->Wait();
                          reaped = true;
                          return true;
                      });
        if (reaped && CountUnfinished(m_task) == 0)
        {
            break;
        }
        const bool rampingUp = starts < maxWorkers;
        const auto now = std::chrono::steady_clock::now();
        const bool startDue = !rampingUp || starts == 0 || now - lastStart >= 1000ms;
        bool started = false;
        while (static_cast<int32_t>(workers.size()) < maxWorkers && startDue &&
               (!started || !rampingUp))
        {
            CDownloadStream* target = nullptr;
            CDownloadSubstream* next = nullptr;
            for (const auto& stream : streams)
            {
                if ((stream->m_state.m_stateFlags & kStreamStateDownloaded) != 0)
                {
                    continue;
                }
                for (const auto& substream : stream->m_substreams)
                {
                    if (!IsFinished(substream->m_state) &&
                        substream->m_state.m_mainState != kMainStateActive &&
                        substream->m_workerCount == 0 && given.count(substream.get()) == 0)
                    {
                        target = stream.get();
                        next = substream.get();
                        break;
                    }
                }
                if (next != nullptr)
                {
                    break;
                }
            }
            if (next == nullptr)
            {
                break;
            }
            int32_t share = connections;
            if (target->m_substreams.size() >= 2 &&
                (target->m_substreamsType == 1 || target->m_substreamsType == 2))
            {
                share = std::max(1, connections / maxWorkers);
                if (share == 1 && connections > 1)
                {
                    share = 2;
                }
            }
            workers.push_back(std::make_unique<CMediaSubstreamDownloadThread>(
                *this, *target, *next, share,
                [&endedLock, &ended]
                {
                    // Taking the lock orders the end before the loop's check of it.
                    {
                        const std::lock_guard lock(endedLock);
                    }
                    ended.notify_one();
                }));
            given.insert(next);
            started = true;
            ++starts;
            lastStart = now;
        }
        if (workers.empty() && startDue)
        {
            break;
        }
        std::unique_lock lock(endedLock);
        // While ramping up, the next start is due a second after the last one.
        const auto pause = rampingUp
                               ? std::max<std::chrono::steady_clock::duration>(
                                     1ms, lastStart + 1000ms - std::chrono::steady_clock::now())
                               : std::chrono::steady_clock::duration(200ms);
        ended.wait_for(lock, pause,
                       [&]
                       {
                           return IsStopped() || std::any_of(workers.begin(), workers.end(),
                                                             [](const auto& worker)
                                                             { return worker->HasEnded(); });
                       });
    }
    for (const auto& worker : workers)
    {
        worker->Wait();
    }
    if (CountUnfinished(m_task) == 0)
    {
        return 0;
    }
    return IsStopped() ? 1 : -1;
}

int CMediaDownloadPipeline::MergeAllSegments()
{
    for (const auto& stream : m_task.m_intermediates.m_streams)
    {
        if (stream->m_substreams.size() > 1 &&
            (stream->m_state.m_stateFlags & kStreamStateMerged) == 0)
        {
            SetStreamSubState(*stream, kSubStateMergingSegments);
            if (const int result = MergeSegments(*stream); result != 0)
            {
                return result;
            }
            SetStreamSubState(*stream, kSubStateSegmentsMerged);
        }
    }
    for (const auto& stream : m_task.m_intermediates.m_streams)
    {
        stream->m_state.m_result = kResultCompleted;
    }
    return 0;
}

int CMediaDownloadPipeline::MergeSegments(CDownloadStream& stream)
{
    if (stream.m_substreamsType == 0)
    {
        DecideJoinKind(stream);
    }
    const int joined =
        stream.m_substreamsType == 2 ? JoinByEncoder(stream) : JoinByConcatenation(stream);
    int64_t pieces = 0;
    for (const auto& substream : stream.m_substreams)
    {
        pieces += std::max<int64_t>(0, FileSizeOf(SubstreamCachePath(stream, *substream)));
    }
    if (joined != 0)
    {
        if (joined < 0)
        {
            NoteOutputFailure(stream.m_cacheFile, pieces);
        }
        return joined;
    }
    // A concatenation copies every byte; the encoder's join writes the same packets anew.
    const int64_t minimum = stream.m_substreamsType == 2 ? pieces / 10 * 9 : pieces;
    return CheckJoinedOutput(stream.m_cacheFile, minimum, pieces, stream.m_sourceDurationInMs);
}

int CMediaDownloadPipeline::CheckJoinedOutput(const std::string& output, int64_t minimumBytes,
                                              int64_t inputBytes, int64_t expectedMs)
{
    const int64_t size = FileSizeOf(output);
    bool whole = size > 0 && size >= minimumBytes;
    if (whole && expectedMs > 0)
    {
        CMediaInfo info;
        whole = ProbeMedia(info, output, &m_command) == 0 &&
                info.DurationMilliseconds() * 100 >= expectedMs * 97;
    }
    if (whole)
    {
        return 0;
    }
    if (IsStopped())
    {
        return 1;
    }
    // The encoder may end well after a failed write (it reports "Error closing file" and exits
    // 0): a short output is a failure.
    NoteOutputFailure(output, inputBytes);
    NoteFailureCause("the joined file is incomplete");
    return -1;
}

void CMediaDownloadPipeline::NoteOutputFailure(const std::string& output, int64_t inputBytes)
{
    // The encoder's messages are not read: a folder without room for the output tells the
    // reason instead.
    const int64_t written = std::max<int64_t>(0, FileSizeOf(output));
    struct statvfs space = {};
    const std::string folder = std::filesystem::path(output).parent_path().string();
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &space) == 0 &&
        static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize) <
            std::max<int64_t>(0, inputBytes - written) + (1 << 20))
    {
        NoteFailureCause(std::strerror(ENOSPC));
    }
    RemoveQuietly(output);
}

void CMediaDownloadPipeline::DecideJoinKind(CDownloadStream& stream)
{
    CMediaInfo info;
    const std::string last = SubstreamCachePath(stream, *stream.m_substreams.back());
    stream.m_substreamsType = ProbeMedia(info, last, &m_command) == 0 ? 1 : 2;
}

int CMediaDownloadPipeline::JoinByConcatenation(CDownloadStream& stream)
{
    const int out =
        ::open(stream.m_cacheFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
    {
        return -1;
    }
    int64_t total = 0;
    for (const auto& substream : stream.m_substreams)
    {
        total += std::max<int64_t>(substream->m_sourceInfo.m_size, 0);
    }
    m_task.SetProgress(0, total, kProgressBytes);
    std::vector<char> buffer(kCopyChunk);
    int64_t position = 0;
    int result = 0;
    for (const auto& substream : stream.m_substreams)
    {
        if (IsStopped())
        {
            result = 1;
            break;
        }
        const int in = ::open(SubstreamCachePath(stream, *substream).c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
        {
            result = -1;
            break;
        }
        for (;;)
        {
            if (IsStopped())
            {
                result = 1;
                break;
            }
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0)
            {
                result = -1;
                break;
            }
            if (got == 0)
            {
                break;
            }
            size_t written = 0;
            while (written < static_cast<size_t>(got))
            {
                const ssize_t put =
                    ::write(out, buffer.data() + written, static_cast<size_t>(got) - written);
                if (put <= 0)
                {
                    NoteFailureCause(std::strerror(put < 0 ? errno : ENOSPC));
                    result = -1;
                    break;
                }
                written += static_cast<size_t>(put);
            }
            if (result != 0)
            {
                break;
            }
            position += got;
            m_task.SetProgress(position, total, kProgressBytes);
            if (m_context.m_observer != nullptr)
            {
                m_context.m_observer->OnStreamProgress(m_task, stream);
            }
        }
        ::close(in);
        if (result != 0)
        {
            break;
        }
    }
    if (::close(out) != 0 && result == 0)
    {
        result = -1;
    }
    if (result == 0)
    {
        m_task.SetProgress(total, total, kProgressBytes);
    }
    return result;
}

int CMediaDownloadPipeline::JoinByEncoder(CDownloadStream& stream)
{
    std::vector<std::string> paths;
    size_t length = 0;
    for (const auto& substream : stream.m_substreams)
    {
        paths.push_back(std::filesystem::absolute(SubstreamCachePath(stream, *substream)).string());
        length += paths.back().size() + 1;
    }
    // Transport-stream pieces follow one another byte by byte: the concat protocol reads them as
    // one stream, where the list file opens and probes every piece. One argument of a command
    // line may not pass 128 KiB, so a very long list goes the list file's way.
    if (AsciiLower(stream.m_sourceFormat) == "ts" && length < 100000)
    {
        CMediaEncoder encoder;
        encoder.SetObserver(this);
        encoder.SetTotalTime(stream.m_sourceDurationInMs * 1000);
        if (encoder.ConcatByProtocol(paths, stream.m_cacheFile, "", &m_command) == 0)
        {
            return 0;
        }
        if (IsStopped())
        {
            return 1;
        }
    }
    std::error_code error;
    const std::string list =
        (std::filesystem::temp_directory_path(error) / (MakeGuidName() + ".txt")).string();
    if (!WriteFileAtomically(list, FormatConcatList(paths)))
    {
        return -1;
    }
    const int result =
        ConcatFiles(list, stream.m_cacheFile, this, &m_command, stream.m_sourceDurationInMs * 1000);
    RemoveQuietly(list);
    if (result == 0)
    {
        return 0;
    }
    return IsStopped() ? 1 : -1;
}

int CMediaDownloadPipeline::MergeVideoAudio(CDownloadStream& video, CDownloadStream& audio,
                                            const std::string& output, const std::string& container)
{
    if (!FileExists(video.m_cacheFile) || !FileExists(audio.m_cacheFile))
    {
        return -1;
    }
    m_task.m_encoderTotalUs = 0;
    m_task.m_encoderProcessedUs = 0;
    m_task.m_encoderOutputSize = 0;
    const int result = clipvane::MergeVideoAudio(video.m_cacheFile, audio.m_cacheFile, output,
                                                 container, "", audio.m_audioCodec, this,
                                                 &m_command, m_task.m_source.m_durationInMs * 1000);
    const int64_t inputBytes = FileSizeOf(video.m_cacheFile) + FileSizeOf(audio.m_cacheFile);
    if (result != 0)
    {
        if (IsStopped())
        {
            return 1;
        }
        NoteOutputFailure(output, inputBytes);
        return -1;
    }
    // The audio may be converted on the way: the video's bytes at least must be there. The
    // page's duration is no measure of the media (it is often rounded up to a second), so it
    // is not compared.
    const int64_t videoBytes = FileSizeOf(video.m_cacheFile);
    return CheckJoinedOutput(output, videoBytes / 10 * 9, inputBytes, 0);
}

int CMediaDownloadPipeline::CopyFileInChunks(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
    {
        return -1;
    }
    // The copy takes its name only when whole.
    const std::string partial = PartialFileName(to);
    const int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
    {
        NoteFailureCause(std::strerror(errno));
        ::close(in);
        return -1;
    }
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    const int64_t total = FileSizeOf(from);
    m_task.SetProgress(0, total, kProgressBytes);
    std::vector<char> buffer(kCopyChunk);
    int64_t position = 0;
    int result = 0;
    for (;;)
    {
        if (IsStopped())
        {
            result = 1;
            break;
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got <= 0)
        {
            result = got < 0 ? -1 : 0;
            break;
        }
        size_t written = 0;
        while (written < static_cast<size_t>(got) && result == 0)
        {
            const ssize_t put =
                ::write(out, buffer.data() + written, static_cast<size_t>(got) - written);
            if (put <= 0)
            {
                NoteFailureCause(std::strerror(put < 0 ? errno : ENOSPC));
                result = -1;
            }
            else
            {
                written += static_cast<size_t>(put);
            }
        }
        if (result != 0)
        {
            break;
        }
        position += got;
        m_task.SetProgress(position, total, kProgressBytes);
        if (m_context.m_observer != nullptr)
        {
            m_context.m_observer->OnStepProgress(m_task);
        }
    }
    ::close(in);
    if (::close(out) != 0 && result == 0)
    {
        NoteFailureCause(std::strerror(errno));
        result = -1;
    }
    std::error_code error;
    if (result == 0)
    {
        std::filesystem::rename(partial, to, error);
        result = error ? -1 : 0;
    }
    if (result != 0)
    {
        RemoveQuietly(partial);
    }
    return result;
}

int CMediaDownloadPipeline::KeepSeparate()
{
    SetSubState(kSubStateCopying);
    const std::filesystem::path destination(m_task.m_destination.m_file);
    const std::string folder = destination.parent_path().string();
    const std::string title = FileTitle(destination.filename().string());
    auto& streams = m_task.m_intermediates.m_streams;
    const auto target = [&](const CDownloadStream& stream, const char* label, const char* fallback)
    {
        const std::string extension =
            stream.m_sourceFormat.empty() ? fallback : stream.m_sourceFormat;
        return (std::filesystem::path(folder) / (title + " [" + label + "]." + extension)).string();
    };
    const std::string videoCopy = target(*streams[0], "video", "mp4");
    const std::string audioCopy = target(*streams[1], "audio", "m4a");
    const int video = CopyFileInChunks(streams[0]->m_cacheFile, videoCopy);
    const int audio = video == 0 ? CopyFileInChunks(streams[1]->m_cacheFile, audioCopy) : video;
    if (video != 0 || audio != 0)
    {
        return IsStopped() ? 1 : -1;
    }
    m_task.SetDestinationFile(videoCopy);
    m_task.SetDestinationSize(FileSizeOf(videoCopy));
    SetSubState(kSubStateCopied);
    {
        const std::lock_guard lock(m_task.m_streamsLock);
        for (const auto& stream : streams)
        {
            CleanUpStream(*stream);
        }
        streams.clear();
    }
    RemoveQuietly(m_task.m_intermediates.m_cacheFile);
    const std::lock_guard lock(m_task.m_streamsLock);
    m_task.m_intermediates.m_cacheFile = videoCopy;
    m_task.m_intermediates.m_flags |= kFlagCacheIsParent;
    return 0;
}

int CMediaDownloadPipeline::MoveIntoPlace()
{
    const std::string cache = m_task.m_intermediates.m_cacheFile;
    const std::string destination = m_task.m_destination.m_file;
    if (cache.empty() || cache == destination ||
        (m_task.m_intermediates.m_flags & kFlagCacheIsParent) != 0)
    {
        return 0; // written in place by an earlier version
    }
    if (!FileExists(cache))
    {
        return -1;
    }
    std::error_code error;
    std::filesystem::rename(cache, destination, error);
    if (!error)
    {
        return 0;
    }
    // Another file system: copy under "Copying", then drop the cache file.
    SetSubState(kSubStateCopying);
    const int copied = CopyFileInChunks(cache, destination);
    if (copied != 0)
    {
        if (copied < 0)
        {
            m_task.SetError(kErrorCopy);
        }
        return copied;
    }
    RemoveQuietly(cache);
    SetSubState(kSubStateCopied);
    return 0;
}

int32_t CMediaDownloadPipeline::OnProgress(const CMediaEncoderProgress& progress)
{
    m_task.m_encoderTotalUs = progress.m_totalTime;
    m_task.m_encoderProcessedUs = progress.m_processedTime;
    m_task.m_encoderOutputSize = progress.m_outputSize;
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnStepProgress(m_task);
    }
    return IsStopped() ? 1 : 0;
}

int32_t CMediaDownloadPipeline::OnProgressPoll(const CMediaEncoderProgress&)
{
    return IsStopped() ? 1 : 0;
}

int32_t CMediaDownloadPipeline::OnProgressFinal(const CMediaEncoderProgress& progress)
{
    return OnProgress(progress);
}

} // namespace clipvane
