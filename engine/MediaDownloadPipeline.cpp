// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MediaDownloadPipeline.h"

#include "base/AtomicFile.h"
#include "base/FileCopy.h"
#include "base/FileQueries.h"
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
#include <cctype>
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

} // namespace

// Members are built in their declaration order, so m_settings already holds the settings snapshot
// when m_source receives it. The three steps are given this object's own copy of the context,
// along with the task and the shared command word.
CMediaDownloadPipeline::CMediaDownloadPipeline(CMediaDownloadTask& task,
                                               const CDownloadContext& context,
                                               const CommandWord& command)
    : m_task(task), m_context(context), m_command(command), m_settings(AppSettings()),
      m_source(m_task, m_context, m_command, m_settings), m_transfer(m_task, m_context, m_command),
      m_join(m_task, m_context, m_command)
{
}

// Defined here rather than in the header because m_watch's type is only forward-declared there,
// and a unique_ptr needs the complete type where it is destroyed.
CMediaDownloadPipeline::~CMediaDownloadPipeline() = default;

// Every visible step change goes through here, so the observer, when there is one, hears about
// each sub-state in the order the steps set them.
void CMediaDownloadPipeline::SetSubState(int32_t state)
{
    m_task.SetSubState(state);
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnStateChanged(m_task);
    }
}

// Results follow one convention throughout: 0 means done, a positive value means stopped or
// declined, and a negative value means failed. Run chains the folder check, the cookie session and
// the kind-specific run, then maps that outcome and the command word to the task's final result.
void CMediaDownloadPipeline::Run()
{
    m_task.SetError(kErrorNone, true);
    m_task.SetResult(0);
    m_task.SetMainState(kMainStateActive);
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnStateChanged(m_task);
    }
    // One watch thread per run; it lives only until the steps return and is stopped before the
    // final progress figures are written.
    m_watch = std::make_unique<CMediaDownloadWatchThread>(m_task, m_context.m_observer, m_command,
                                                          m_context.m_folders);

    int outcome = -1;
    try
    {
        outcome = CheckFolder();
        if (outcome == 0)
        {
            outcome = OpenCookies();
        }
        if (outcome == 0)
        {
            // A task of any other kind gets -1 and ends as failed.
            outcome = m_task.m_kind == kTaskKindPage         ? RunPageTask()
                      : m_task.m_kind == kTaskKindDirectFile ? RunFileTask()
                                                             : -1;
        }
    }
    catch (...)
    {
        // The clean-up below still runs, so the watch thread is stopped and the task always
        // reaches the finished state.
        outcome = -1; // nothing may escape a download thread
    }
    m_watch->Stop();
    m_watch.reset();
    // Cover work and the media-info refresh are waited for before the result is set, so nothing
    // still touches the task's files once it reads as finished.
    WaitForCoverWork(m_task);
    WaitMediaInfoUpdate(m_task);
    SettleProgress(outcome == 0);

    // Read once, so that every branch below judges by the same command even if it changes
    // meanwhile.
    const int32_t command = m_command.load();
    // Success is checked before the command, so a stop that arrives after the last step still ends
    // as completed.
    if (outcome == 0)
    {
        {
            const std::lock_guard lock(m_task.m_streamsLock);
            for (const auto& stream : m_task.m_intermediates.m_streams)
            {
                CleanUpStream(*stream);
            }
        }
        // The task's work file is removed only when it has its own name: when it carries the
        // parent flag or equals the destination, it is the finished file itself. After a rename
        // into place, the name is already gone.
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
        // Cancel removes the work files and resets the intermediates to their defaults, so a later
        // start begins from nothing.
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
        // Only a work file of its own, with an absolute path and zero bytes, is removed; a partial
        // file holding bytes stays for a later resume.
        if ((m_task.m_intermediates.m_flags & kFlagCacheIsParent) == 0 && IsAbsolutePath(work) &&
            FileSizeOf(work) == 0)
        {
            RemoveQuietly(work);
        }
        // Only a failure that names nothing better is put down to the connection.
        if (LastConnectionState() == -1 && m_task.Texts().m_failureCause.empty())
        {
            m_task.SetError(kErrorNoInternet, true);
        }
    }
    // The finished state is set last and reported once more, after the result, so the observer
    // sees the final result together with it.
    m_task.SetMainState(kMainStateFinished);
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnStateChanged(m_task);
    }
}

// An empty folder passes, and so does an absolute one such as "/home/u/Videos". A folder like
// "Videos" fails with kErrorCreateFolder before any file is created or resumed.
int CMediaDownloadPipeline::CheckFolder()
{
    const std::string& folder = m_task.m_options.m_folder;
    if (folder.empty() || IsAbsolutePath(folder))
    {
        return 0;
    }
    // Lists of earlier versions may hold a folder as typed: it is not resumed, and nothing is
    // touched through it.
    m_task.NoteFailureCause("\"" + folder +
                            "\" is a relative folder, which names another place in every "
                            "folder; give the download a full path");
    m_task.SetError(kErrorCreateFolder);
    return -1;
}

// Without a cookies file the session starts from an empty list of lines. The same session object
// is handed to both the source step and the transfer step.
int CMediaDownloadPipeline::OpenCookies()
{
    // One session per run, with or without a cookies file: what the service sets during this
    // download stays with it, so that its media answers with the cookies its page set.
    std::string error;
    std::shared_ptr<CCookieSession> cookies =
        m_settings->m_cookiesFile.empty() ? CCookieSession::FromLines({})
                                          : CCookieSession::Open(m_settings->m_cookiesFile, error);
    // Open reports its reason through error; when it gives none, a fixed message is used.
    if (!cookies)
    {
        if (error.empty())
        {
            error = "The cookie engine cannot be started";
        }
        else
        {
            // error is non-empty here, so its first letter exists; "cannot read file" becomes
            // "Cannot read file" to read as a sentence in the task.
            error[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(error[0])));
        }
        m_task.NoteFailureCause(error);
        return -1;
    }
    m_source.SetCookies(cookies);
    // Moved only after the source step got its copy of the pointer, so both steps share one
    // session.
    m_transfer.SetCookies(std::move(cookies));
    return 0;
}

// m_sourceRefreshed is set before the attempt, so even a failed refresh is not tried again in this
// run. That also holds when RunPageTask already refreshed up front.
int CMediaDownloadPipeline::RefreshExpiredSource()
{
    if (m_sourceRefreshed || IsStopped() || !m_source.NeedsSourceUpdate())
    {
        return -1;
    }
    m_sourceRefreshed = true;
    SetSubState(kSubStateUpdatingSource);
    // FindSource's positive result becomes 1 and its negative result becomes -1; neither gives the
    // transfer a second try.
    if (const int found = m_source.FindSource(true); found != 0)
    {
        return found > 0 ? 1 : -1;
    }
    // Both states are reported so the observer sees the update finish before downloading resumes.
    SetSubState(kSubStateSourceUpdated);
    SetSubState(kSubStateDownloading);
    m_task.SetFailureCause({}); // the expired address's refusal is over
    return 0;
}

// On a failed or stopped run, progress is recomputed from the pieces only while the task was
// downloading, capped by the per-download substream setting. On success with progress, the counter
// is set to its full length: 900 of 1000 becomes 1000 of 1000.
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

// Acts only on a work file flagged as parent that names the destination itself. If the destination
// file exists it is renamed to the partial name; if that rename fails, everything stays as it was.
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
    // Each stream and piece that pointed at the destination now points at the partial name. The
    // parent flag is cleared, so MoveIntoPlace will later rename the partial file to the
    // destination.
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

// Without a recorder there is nothing to wait for, and the task counts as recorded.
int CMediaDownloadPipeline::RecordTask()
{
    return m_context.m_recorder != nullptr
               ? m_context.m_recorder->WaitUntilRecorded(m_command, m_task)
               : 0;
}

// The lock is held for the whole scan, so the stream and piece lists cannot change under it.
int CMediaDownloadPipeline::CheckDownloadedPieces(bool mediaExpected)
{
    const std::lock_guard lock(m_task.m_streamsLock);
    for (const auto& stream : m_task.m_intermediates.m_streams)
    {
        // Appended pieces were looked at on their way in, and their files are gone.
        const auto& pieces = stream->m_substreams;
        // Skips the first m_appendedSubstreams pieces, clamped to the list size. With 5 pieces and
        // 3 appended, pieces 3 and 4 are checked; with 7 appended, none are.
        for (auto piece = pieces.begin() + std::min<int64_t>(stream->m_appendedSubstreams,
                                                             static_cast<int64_t>(pieces.size()));
             piece != pieces.end(); ++piece)
        {
            const std::string path = SubstreamCachePath(*stream, **piece);
            const std::string problem = MediaContentProblem(path);
            // When media is expected, any problem fails the piece. Otherwise a piece with a
            // problem passes as long as it holds bytes, and only an empty one fails.
            if (problem.empty() || (!mediaExpected && FileSizeOf(path) > 0))
            {
                continue;
            }
            m_task.NoteFailureCause(problem);
            // Only the first bad piece is sent back and noted; the scan stops there with -2.
            SendPieceBack(*stream, **piece);
            return -2;
        }
    }
    return 0;
}

// Each step runs only when its flag is missing from m_stateFlags, so a resumed task goes straight
// to the first unfinished step.
int CMediaDownloadPipeline::RunPageTask()
{
    // Find the source, or update it when the known addresses no longer answer.
    if ((m_task.m_stateFlags & StateFlagOfSubState(kSubStateSourceFound)) == 0)
    {
        // A negative result is a failure and records kErrorNoSource; a positive result (a stop or
        // a declined question) is returned without an error.
        SetSubState(kSubStateFindingSource);
        if (const int result = m_source.FindSource(false); result != 0)
        {
            if (result < 0) // a declined question is no missing source
            {
                m_task.SetError(kErrorNoSource);
            }
            return result;
        }
        SetSubState(kSubStateSourceFound);
    }
    else if (m_source.NeedsSourceUpdate())
    {
        // Refreshing here marks the run as refreshed, so RefreshExpiredSource will not try again
        // after a failed transfer.
        m_sourceRefreshed = true;
        SetSubState(kSubStateUpdatingSource);
        if (const int result = m_source.FindSource(true); result != 0)
        {
            if (result < 0)
            {
                m_task.SetError(kErrorNoSource);
            }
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
        // The failure cause is built from errno as it stands after the folder attempt.
        if (!CreateDestinationFolder())
        {
            m_task.NoteFailureCause("\"" + m_task.m_options.m_folder +
                                    "\": " + std::strerror(errno));
            m_task.SetError(kErrorCreateFolder);
            return -1;
        }
        const int prepared = PrepareDestination();
        // Any 1 from PrepareDestination, whether give up, skip or cancel, records kErrorFileExists
        // and ends the run without a failure.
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
        // Recording and claiming the partial file happen right after the Prepared state, before
        // any byte is fetched.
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
        // Must come before the transfer, so new bytes go to the partial name rather than onto the
        // destination.
        MoveInPlaceWorkAside();
        SetSubState(kSubStateDownloading);
        m_settings = AppSettings(); // the later steps read the settings the transfer ran with
        int result = m_transfer.Download(m_settings);
        // Only a transfer failure followed by a successful refresh of the source gets a second
        // transfer; a stop keeps the positive result as it is.
        if (result < 0 && RefreshExpiredSource() == 0)
        {
            result = m_transfer.Download(m_settings);
        }
        if (result > 0)
        {
            return result;
        }
        if (result == 0)
        {
            // Pieces are checked only after a successful transfer; their -2 joins the failure path
            // below.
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
        // A file fetched in one piece, or in ranges of one file, has nothing to merge: it does
        // not say "Merging segments".
        const auto& streams = m_task.m_intermediates.m_streams;
        // merging only decides what is shown; MergeAllSegments runs either way and itself passes
        // over single-piece streams.
        const bool merging =
            std::any_of(streams.begin(), streams.end(),
                        [](const auto& stream) { return stream->m_substreams.size() > 1; });
        if (merging)
        {
            SetSubState(kSubStateMergingSegments);
        }
        const int result = MergeAllSegments();
        if (result != 0)
        {
            if (result < 0)
            {
                m_task.SetError(kErrorMergeSegments);
            }
            return result;
        }
        if (merging)
        {
            SetSubState(kSubStateSegmentsMerged);
        }
        else
        {
            // The step is recorded as done without a visible state change, so a resume skips it.
            m_task.RecordStepDone(kSubStateSegmentsMerged);
        }
    }

    const auto& streams = m_task.m_intermediates.m_streams;
    // A stream set of type 1 with exactly two streams is joined into the task's work file, with
    // streams[0] taken as the video and streams[1] as the audio.
    if (m_task.m_intermediates.m_streamsType == 1 && streams.size() == 2 &&
        (m_task.m_stateFlags & StateFlagOfSubState(kSubStateVideoAudioMerged)) == 0)
    {
        SetSubState(kSubStateMergingVideoAudio);
        const int merged = m_join.MergeVideoAudio(
            *streams[0], *streams[1], m_task.m_intermediates.m_cacheFile, m_task.m_source.m_format);
        if (merged != 0)
        {
            // A stop is checked first, so a merge cut short by a stop returns 1 whatever its own
            // sign.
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
            // Keeping the two files apart is only tried when the settings keep originals and both
            // stream files are still on disk; otherwise the merge failure ends the run with -1.
            if (!m_settings->m_keepOriginalFiles || !FileExists(streams[0]->m_cacheFile) ||
                !FileExists(streams[1]->m_cacheFile))
            {
                return -1;
            }
            // A 0 from KeepSeparate ends the run as completed, without MoveIntoPlace or the cover
            // steps, since the video copy is already the destination.
            const int kept = KeepSeparate();
            if (kept < 0)
            {
                m_task.SetError(kErrorCopy, true);
            }
            return kept;
        }
        {
            // After a merge the stream files are cleaned up and the list is emptied, so Run's own
            // clean-up on success finds no streams left.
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
    // A destination that is empty or cannot be sized counts as a failure even after a successful
    // move.
    if (FileSizeOf(m_task.m_destination.m_file) <= 0)
    {
        return -1;
    }
    if (IsStopped())
    {
        return 1;
    }
    m_task.SetDestinationSize(FileSizeOf(m_task.m_destination.m_file));
    // The cover is finished only after pending cover work ends. It is copied beside the video only
    // when the option asks for it and no earlier run copied it.
    WaitForCoverWork(m_task);
    FinishCover(m_task, m_context, m_command);
    if ((m_task.m_options.m_flags & kOptionCopyCover) != 0 &&
        (m_task.m_miscFlags & kMiscCoverCopied) == 0)
    {
        CopyCoverBesideVideo(m_task, m_settings->m_overwrite);
    }
    return 0;
}

// Follows the same flag-gated order as RunPageTask, but with no source refresh, no merging and no
// cover. Every stopped case returns 1.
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
            m_task.NoteFailureCause("\"" + m_task.m_options.m_folder +
                                    "\": " + std::strerror(errno));
            m_task.SetError(kErrorCreateFolder);
            return -1;
        }
        const auto& streams = m_task.m_intermediates.m_streams;
        // A direct file must come as exactly one stream of one piece; any other shape fails here
        // without an error code, before the destination is touched.
        if (streams.size() != 1 || streams[0]->m_substreams.size() != 1)
        {
            return -1;
        }
        // PrepareDestination gives only 0 or 1; a 1 records kErrorFileExists.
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
        m_settings = AppSettings(); // the later steps read the settings the transfer ran with
        int result = m_transfer.Download(m_settings);
        if (result == 0)
        {
            // Pieces are checked without expecting media, so a non-empty download of any content
            // passes.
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

// An empty folder needs nothing created and passes. The error from create_directories is not
// consulted; the result depends only on whether the folder is a directory afterwards.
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
    // When the cache folder cannot be created, the system temp folder is used instead; each call
    // returns a new name from MakeGuidName.
    std::string folder = m_context.m_folders.CacheFolder(m_settings->m_tempFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error))
    {
        folder = std::filesystem::temp_directory_path(error).string();
    }
    return (std::filesystem::path(folder) / MakeGuidName()).string();
}

// Returns 1 for give up, skip and cancel, and 0 once work files are assigned. m_skipped is cleared
// first, so only this run's choice can set it.
int CMediaDownloadPipeline::PrepareDestination()
{
    m_task.m_skipped = false;
    BuildDestinationPath(m_task);
    std::string path = m_task.m_destination.m_file;
    int choice = 0;
    const int answer = ResolveExistingFile(m_task, path, m_settings->m_overwrite,
                                           m_context.m_prompts, choice, &m_command);
    if (answer == kResolveGaveUp)
    {
        return 1;
    }
    // An "all" answer is stored as the overwrite setting and the snapshot is re-read, so later
    // prompts in this run and other downloads use it.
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
    // With the cache folder the resolved path is used as it stands; otherwise the next free
    // destination name is taken.
    AssignWorkFiles(useCacheFolder ? path : FreeDestination(path));
    return 0;
}

// A single stream shares the task's work file and carries the parent flag; several streams each
// get their own cache file. Pieces follow the same rule within their stream. For video in 3
// segments and audio in 1, each video segment gets a file while the audio piece shares the audio
// stream's file.
void CMediaDownloadPipeline::AssignWorkFiles(const std::string& destination)
{
    // The bytes arrive under a partial name beside the destination (or in the cache folder) and
    // take the destination's name only when the file is complete and checked.
    const bool useCacheFolder = (m_task.m_options.m_flags & kOptionUseCacheFolder) != 0;
    m_task.SetDestinationFile(destination);
    CTaskIntermediates& intermediates = m_task.m_intermediates;
    const std::lock_guard lock(m_task.m_streamsLock);
    intermediates.m_cacheFile = useCacheFolder ? NewCacheFile() : PartialFileName(destination);
    // The task's work file is now a partial or cache name, never the destination, so MoveIntoPlace
    // has to move it.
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

// Tries at most 100 names. Each attempt records the task first, so the list always names the file
// about to be claimed; in cache-folder mode no partial file is claimed at all.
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
        // Any error other than the name already existing fails at once with its errno text; an
        // existing name moves on to the next free one.
        if (errno != EEXIST)
        {
            m_task.NoteFailureCause(std::strerror(errno));
            m_task.SetError(kErrorDownload);
            return -1;
        }
        // Another download took the name since it was chosen: the next free one, recorded too.
        AssignWorkFiles(FreeDestination(m_task.m_destination.m_file));
    }
    m_task.SetError(kErrorDownload);
    return -1;
}

// Streams already marked merged are skipped, so a resumed run does not join them again. The first
// nonzero result stops the loop.
int CMediaDownloadPipeline::MergeAllSegments()
{
    for (const auto& stream : m_task.m_intermediates.m_streams)
    {
        if (stream->m_substreams.size() > 1 &&
            (stream->m_state.m_stateFlags & kStreamStateMerged) == 0)
        {
            SetStreamSubState(m_task, *stream, m_context.m_observer, kSubStateMergingSegments);
            if (const int result = m_join.MergeSegments(*stream); result != 0)
            {
                return result;
            }
            SetStreamSubState(m_task, *stream, m_context.m_observer, kSubStateSegmentsMerged);
        }
    }
    // Every stream, single-piece ones included, is marked completed only after all merges succeed.
    for (const auto& stream : m_task.m_intermediates.m_streams)
    {
        stream->m_state.m_result = kResultCompleted;
    }
    return 0;
}

// Returns 0, 1 when stopped, or -1. The bytes go to the target's partial name and take the
// target's name only after they are synced. On any other outcome the partial copy is removed.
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
        m_task.NoteFailureCause(std::strerror(errno));
        ::close(in);
        return -1;
    }
    // Only a hint to read ahead; its result is not checked.
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    const int64_t total = FileSizeOf(from);
    m_task.SetProgress(0, total, kProgressBytes);
    int writeError = 0;
    // The callback updates the byte progress and notifies the observer for each chunk; passing the
    // command word lets a stop end the copy early.
    int result = CopyFileBytes(
        in, out, &m_command,
        [&](int64_t copied)
        {
            m_task.SetProgress(copied, total, kProgressBytes);
            if (m_context.m_observer != nullptr)
            {
                m_context.m_observer->OnStepProgress(m_task);
            }
        },
        writeError);
    // A -2 from CopyFileBytes is a write failure whose errno arrives in writeError; after the
    // cause is noted it becomes -1 like any other failure.
    if (result == -2)
    {
        m_task.NoteFailureCause(std::strerror(writeError));
    }
    result = result > 0 ? 1 : (result < 0 ? -1 : 0);
    ::close(in);
    // A failing close of the output is noted only when the copy itself succeeded, so an earlier
    // cause is not overwritten.
    if (::close(out) != 0 && result == 0)
    {
        m_task.NoteFailureCause(std::strerror(errno));
        result = -1;
    }
    if (result == 0)
    {
        if (const int synced = SyncFileToDisk(partial); synced != 0)
        {
            m_task.NoteFailureCause(FileProblem(partial, synced));
            result = -1;
        }
    }
    std::error_code error;
    if (result == 0)
    {
        std::filesystem::rename(partial, to, error);
        result = error ? -1 : 0;
        if (result == 0)
        {
            // The folder is synced so the new name is on the disk along with the bytes.
            SyncFolderToDisk(std::filesystem::path(to).parent_path());
        }
    }
    if (result != 0)
    {
        RemoveQuietly(partial);
    }
    return result;
}

// The copies are named from the destination's folder and title. A destination "/d/Clip.mkv" with a
// webm video stream gives "/d/Clip [video].webm", while the audio falls back to m4a when it has no
// format. FitTitle may shorten the title so the label and extension fit.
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
        const std::string dotted = "." + extension;
        return (std::filesystem::path(folder) /
                (FitTitle(title, std::string(" [") + label + "]", dotted) + dotted))
            .string();
    };
    const std::string videoCopy = target(*streams[0], "video", "mp4");
    const std::string audioCopy = target(*streams[1], "audio", "m4a");
    const int video = CopyFileInChunks(streams[0]->m_cacheFile, videoCopy);
    // The audio is copied only after the video copy succeeded; otherwise it carries the video's
    // result.
    const int audio = video == 0 ? CopyFileInChunks(streams[1]->m_cacheFile, audioCopy) : video;
    if (video != 0 || audio != 0)
    {
        return IsStopped() ? 1 : -1;
    }
    // The video copy becomes the destination; the audio copy sits beside it and is not recorded in
    // the task.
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
    // The joined work file left by the failed merge is removed.
    RemoveQuietly(m_task.m_intermediates.m_cacheFile);
    const std::lock_guard lock(m_task.m_streamsLock);
    // Flagged as parent, so Run's clean-up on success and MoveIntoPlace both leave the video copy
    // alone.
    m_task.m_intermediates.m_cacheFile = videoCopy;
    m_task.m_intermediates.m_flags |= kFlagCacheIsParent;
    return 0;
}

int CMediaDownloadPipeline::MoveIntoPlace()
{
    const std::string cache = m_task.m_intermediates.m_cacheFile;
    const std::string destination = m_task.m_destination.m_file;
    // Nothing moves when there is no work file, when it already is the destination, or when it is
    // flagged as parent.
    if (cache.empty() || cache == destination ||
        (m_task.m_intermediates.m_flags & kFlagCacheIsParent) != 0)
    {
        return 0; // written in place by an earlier version
    }
    // A missing work file fails without a cause, since there is nothing to move.
    if (!FileExists(cache))
    {
        return -1;
    }
    // The bytes are on the disk before the name says the file is whole, and the name is on the
    // disk before the list says so: a power cut never leaves a final name over zeros.
    if (const int synced = SyncFileToDisk(cache); synced != 0)
    {
        m_task.NoteFailureCause(FileProblem(cache, synced));
        return -1;
    }
    std::error_code error;
    // A rename keeps the work file's bytes and replaces the destination name in one step; only
    // when it fails does a full copy follow.
    std::filesystem::rename(cache, destination, error);
    if (!error)
    {
        SyncFolderToDisk(std::filesystem::path(destination).parent_path());
        return 0;
    }
    // Another file system: copy under "Copying", then drop the cache file.
    SetSubState(kSubStateCopying);
    const int copied = CopyFileInChunks(cache, destination);
    // A copy failure records kErrorCopy; a stopped copy returns 1 without an error, and the cache
    // file stays for a later run.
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

} // namespace clipvane
