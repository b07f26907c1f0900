// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/MediaDownloadTask.h"

#include "app/AppSettings.h"
#include "base/FileQueries.h"
#include "sources/MediaFormats.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace clipvane
{
namespace
{

// Converts the seconds count to local time and formats hour, minute, month name and day; it gives
// empty text when the conversion fails or strftime returns 0 because the text does not fit the
// 64-byte buffer.
std::string ScheduleTimeText(int32_t scheduleTime)
{
    const std::time_t time = scheduleTime;
    std::tm local = {};
    if (localtime_r(&time, &local) == nullptr)
    {
        return {};
    }
    char text[64];
    return std::strftime(text, sizeof(text), "%H:%M, %B %d", &local) > 0 ? text : "";
}

// For example, 1920 and 1080 give "1920 x 1080". If either dimension is zero or negative, the text
// is empty and the resolution column stays blank.
std::string ResolutionText(int32_t width, int32_t height)
{
    return width > 0 && height > 0 ? std::to_string(width) + " x " + std::to_string(height) : "";
}

const char* ActiveStepText(int32_t subState)
{
    // Integer division drops the units digit, so 47 becomes 40, and every sub-state in one block
    // of ten gets that block's label. A block with no case gets an empty label.
    switch (subState / 10 * 10)
    {
    case kSubStateFindingSource:
    case kSubStateFindingSource2:
        return "Finding source";
    case kSubStateUpdatingSource:
        return "Updating source";
    case kSubStatePreparing:
        return "Preparing";
    case kSubStateDownloading:
        return "Downloading";
    case kSubStateMergingSegments:
        return "Merging segments";
    case kSubStateMergingVideoAudio:
        return "Merging video and audio";
    case kSubStateConverting:
        return "Converting";
    case kSubStateCopying:
        return "Copying";
    case kSubStateRenaming:
        return "Renaming";
    default:
        return "";
    }
}

// Uses the same rounding as ActiveStepText. Downloading and segment merging report time,
// converting counts substreams, and every other step falls back to bytes.
int32_t ActiveProgressStyle(int32_t subState)
{
    switch (subState / 10 * 10)
    {
    case kSubStateDownloading:
    case kSubStateMergingSegments:
        return kProgressDuration;
    case kSubStateConverting:
        return kProgressSubstreams;
    default:
        return kProgressBytes;
    }
}

} // namespace

// Only the kind is set here. Every other member takes its default from its declaration in the
// header.
CMediaDownloadTask::CMediaDownloadTask(int32_t kind) : m_kind(kind)
{
}

CMediaDownloadTask::~CMediaDownloadTask()
{
    // The body runs before any member's destructor. m_threads is declared ahead of m_textsLock and
    // m_texts, so without this line those two would be destroyed first.
    m_threads.reset(); // threads still running use every other member
}

// Replaces the whole text set under the lock, so a reader copying through Texts never sees a
// half-cleared set.
void CMediaDownloadTask::ResetDisplay()
{
    {
        const std::lock_guard lock(m_textsLock);
        m_texts = CTaskTexts();
    }
    m_stopRequested = false;
}

// Deletes the work files first, while m_intermediates still names them; clearing the records first
// would lose the paths. The record lock is taken before the streams lock, in the order the header
// sets.
void CMediaDownloadTask::ResetForRedownload()
{
    DeleteIntermediateFiles();
    m_sourceEntry.reset();
    {
        const std::lock_guard record(m_recordLock);
        m_source = CTaskSource();
        m_destination = CTaskDestination();
        const std::lock_guard streams(m_streamsLock);
        m_intermediates = CTaskIntermediates();
    }
    m_stateFlags = 0;
    m_miscFlags = 0;
    ResetDisplay();
}

// Only the stream records go. The task's cache file, flags and streams type stay, and no file is
// deleted. The state block returns to new with no sub-state, result or error.
void CMediaDownloadTask::ReleaseIntermediates()
{
    {
        const std::lock_guard lock(m_streamsLock);
        m_intermediates.m_streams.clear();
    }
    m_mainState = kMainStateNew;
    m_subState = 0;
    m_result = 0;
    m_error = kErrorNone;
}

// Each of the three values must be valid. For example, a type with a length of 0 (total unknown)
// gives false.
bool CMediaDownloadTask::HasProgress() const
{
    return m_progressType > 0 && m_progressLength > 0 && m_progressPos >= 0;
}

void CMediaDownloadTask::SetSubState(int32_t state)
{
    m_subState = state;
    RecordStepDone(state);
}

// StateFlagOfSubState answers 0 for a sub-state that has no flag, and that case is skipped. Flags
// are ORed, so finished steps accumulate until ResetForRedownload clears them.
void CMediaDownloadTask::RecordStepDone(int32_t state)
{
    if (const uint32_t flag = StateFlagOfSubState(state); flag != 0)
    {
        m_stateFlags |= flag;
    }
}

// The first error wins. Setting A and then B without overwrite leaves A, so later errors caused by
// the first one do not hide it.
void CMediaDownloadTask::SetError(int32_t error, bool overwrite)
{
    if (overwrite || m_error == kErrorNone)
    {
        m_error = error;
    }
}

void CMediaDownloadTask::SetMarquee(bool on)
{
    // IsMarquee is true for any positive mode.
    m_marqueeMode = on ? 2 : 0;
}

void CMediaDownloadTask::SetMarqueePosition(int64_t range, int64_t position)
{
    m_marqueeRange = range;
    m_marqueePos = position;
}

// The texts are rebuilt from the values just stored, so the progress and percentage columns follow
// each call.
void CMediaDownloadTask::SetProgress(int64_t position, int64_t length, int32_t type)
{
    m_progressPos = position;
    m_progressLength = length;
    m_progressType = type;
    RebuildProgressTexts();
}

// Reads each shared value once into a local, so one formatting pass works from fixed numbers while
// workers keep writing.
void CMediaDownloadTask::RebuildProgressTexts()
{
    const int64_t p = m_progressPos;
    const int64_t n = m_progressLength;
    const int32_t type = m_progressType;
    // "Left" texts need a known total. With n = 0 the done-of-total form is used even when the
    // setting asks for "Left".
    const bool showLeft = AppSettings()->m_showLeft && n > 0;
    std::string progress;
    switch (type)
    {
    // With p = 3 and n = 10 this gives "Left: 7 / 10" or "3 / 10".
    case kProgressCount:
        progress = showLeft ? "Left: " + std::to_string(n - p) + " / " + std::to_string(n)
                            : std::to_string(p) + " / " + std::to_string(n);
        break;
    // If both numbers are known, it shows done of total. Otherwise it shows whichever is known: p
    // when it is positive, else n.
    case kProgressBytes:
        if (showLeft)
        {
            progress = "Left: " + SizeInKB(n - p);
        }
        else if (p > 0 && n > 0)
        {
            progress = SizeInKB(p) + " / " + SizeInKB(n);
        }
        else
        {
            progress = p > 0 ? SizeInKB(p) : SizeInKB(n);
        }
        break;
    case kProgressDuration:
        progress =
            showLeft ? "Left: " + DurationText(n - p) : DurationText(p) + " / " + DurationText(n);
        break;
    // With p = 3 and n = 10 and "Left" shown, this gives "Left: 7 / 10 substreams".
    case kProgressSubstreams:
        progress = (showLeft ? "Left: " + std::to_string(n - p) : std::to_string(p)) + " / " +
                   std::to_string(n) + " substreams";
        break;
    default:
        break;
    }
    std::string percentage;
    // n > 0 guards the division. The cast truncates, so p = 2 and n = 3 give 66.67 and then "66%".
    if (type != kProgressNone && type != 2 && n > 0 && p >= 0)
    {
        percentage = std::to_string(static_cast<int64_t>(static_cast<double>(p) * 100.0 /
                                                         static_cast<double>(n))) +
                     "%";
    }
    // Formatting happens outside the lock, which is held only for the two stores.
    const std::lock_guard lock(m_textsLock);
    m_texts.m_progress = std::move(progress);
    m_texts.m_percentage = std::move(percentage);
}

// The pointer to member picks which field to set, so one setter serves every guarded text.
void CMediaDownloadTask::SetText(std::string CTaskTexts::*text, std::string value)
{
    const std::lock_guard lock(m_textsLock);
    m_texts.*text = std::move(value);
}

namespace
{

// Only full paths are deleted: a relative one in a list of an older version would name a file
// in whatever folder the program runs in, maybe a person's own.
void RemoveWorkFile(const std::string& path)
{
    if (IsAbsolutePath(path))
    {
        RemoveQuietly(path);
    }
}

} // namespace

// Any record carrying kFlagCacheIsParent is passed over, so a file shared with its parent (for the
// task itself, the destination) is not removed here.
void CMediaDownloadTask::DeleteIntermediateFiles()
{
    for (const auto& stream : m_intermediates.m_streams)
    {
        for (const auto& substream : stream->m_substreams)
        {
            if ((substream->m_flags & kFlagCacheIsParent) == 0)
            {
                RemoveWorkFile(substream->m_cacheFile);
            }
        }
        if ((stream->m_flags & kFlagCacheIsParent) == 0)
        {
            RemoveWorkFile(stream->m_cacheFile);
        }
        // A folder is removed only after the files in it. The error_code overload reports a
        // non-empty folder instead of throwing, and the folder then stays. Relative folders are
        // skipped for the same reason as in RemoveWorkFile.
        if (IsAbsolutePath(stream->m_cacheFolder))
        {
            std::error_code error;
            std::filesystem::remove(stream->m_cacheFolder, error); // only when empty
        }
    }
    if ((m_intermediates.m_flags & kFlagCacheIsParent) == 0)
    {
        RemoveWorkFile(m_intermediates.m_cacheFile);
    }
}

// The cache paths themselves are kept. Clearing kMiscCoverCached marks the cover as no longer
// cached.
void CMediaDownloadTask::DeleteCoverCacheFiles()
{
    RemoveWorkFile(m_source.m_thumbnailCacheFile);
    RemoveWorkFile(m_destination.m_thumbnailCacheFile);
    m_miscFlags &= ~kMiscCoverCached;
}

void CMediaDownloadTask::DeleteWorkFiles()
{
    DeleteIntermediateFiles();
    // Earlier versions wrote a download in place: then the destination holds its partial
    // bytes. Otherwise the destination is not this run's to delete.
    if ((m_intermediates.m_flags & kFlagCacheIsParent) != 0 &&
        m_intermediates.m_cacheFile == m_destination.m_file)
    {
        RemoveWorkFile(m_destination.m_file);
    }
}

void CMediaDownloadTask::SetPhrase(const std::string& phrase)
{
    // Options are read by the list writer, so the change is made under the record lock.
    const std::lock_guard lock(m_recordLock);
    m_options.m_phrase = phrase;
    m_options.m_phraseType = 10;
    m_options.m_sourceType = 100;
}

void CMediaDownloadTask::SetStreamFromUrl(const std::string& url)
{
    // The new records are built outside the lock and only swapped in under it. Earlier stream
    // records are dropped, but their files are not deleted.
    auto stream = std::make_unique<CDownloadStream>();
    auto substream = std::make_unique<CDownloadSubstream>();
    substream->m_sourceUrl = url;
    stream->m_substreams.push_back(std::move(substream));
    const std::lock_guard lock(m_streamsLock);
    m_intermediates.m_streams.clear();
    m_intermediates.m_streams.push_back(std::move(stream));
}

// The fields are copied under the record lock. The duration is set after the lock is released,
// through SetSourceDuration, which also rebuilds its text.
void CMediaDownloadTask::ApplyEntry(const CMediaSource& entry)
{
    {
        const std::lock_guard lock(m_recordLock);
        m_source.m_flags = entry.m_flags;
        m_source.m_videoId = entry.m_videoId;
        m_source.m_title = entry.DisplayTitle();
        m_source.m_playUrl = entry.m_playUrl;
        m_source.m_thumbnailUrl = entry.m_thumbnailUrl;
        m_source.m_maxConnections = entry.m_maxConnections;
        m_source.m_userAgent = entry.m_userAgent;
        m_source.m_referer = entry.m_referer;
        m_source.m_cookie = entry.m_cookie;
        m_source.m_moreHeaders = entry.m_moreHeaders;
        // An entry without a cover keeps the cover the task already has. Likewise, a negative
        // entry index leaves the option's index unchanged.
        if (!entry.m_cover.Empty())
        {
            m_source.m_cover = entry.m_cover;
        }
        if (entry.m_entryIndex >= 0)
        {
            m_options.m_mediaSourceIndex = entry.m_entryIndex;
        }
    }
    SetSourceDuration(entry.m_durationInMs);
}

void CMediaDownloadTask::ApplyStream(CMediaStream& stream)
{
    {
        const std::lock_guard lock(m_recordLock);
        // Audio streams give the audio media type; every other kind counts as video.
        m_source.m_mediaType =
            stream.m_kind == kStreamKindAudio ? kMediaTypeAudio : kMediaTypeVideo;
        m_source.m_format = stream.m_format;
        m_source.m_videoCodec = stream.m_videoCodec;
        m_source.m_audioCodec = stream.m_audioCodec;
        m_source.m_audioQuality = stream.m_audioQuality;
        m_source.m_audioDefinition = stream.m_audioDefinition;
    }
    SetSourceQuality(stream.m_videoQuality, stream.m_videoDefinition, stream.m_videoWidth,
                     stream.m_videoHeight);
    // A negative size from GetSize is clamped, so -1 becomes 0 and the size text shows zero.
    SetSourceSize(std::max<int64_t>(GetSize(stream), 0));
}

void CMediaDownloadTask::SetDestinationFile(const std::string& path)
{
    {
        const std::lock_guard lock(m_recordLock);
        m_destination.m_file = path;
    }
    // Only the last path component is shown, so "/a/b/clip.mp4" shows as "clip.mp4".
    SetText(&CTaskTexts::m_fileName, std::filesystem::path(path).filename().string());
}

void CMediaDownloadTask::SetSourceSize(int64_t bytes)
{
    // The size is a shared value, so no record lock is taken. Its text goes through the text lock.
    m_source.m_size = bytes;
    SetText(&CTaskTexts::m_sourceSize, SizeInKB(bytes));
}

void CMediaDownloadTask::SetSourceDuration(int64_t milliseconds)
{
    m_source.m_durationInMs = milliseconds;
    // Unlike sizes, a duration of 0 or less shows no text at all.
    SetText(&CTaskTexts::m_sourceDuration, milliseconds > 0 ? DurationText(milliseconds) : "");
}

void CMediaDownloadTask::SetSourceQuality(int32_t quality, int32_t definition, int32_t width,
                                          int32_t height)
{
    {
        const std::lock_guard lock(m_recordLock);
        m_source.m_videoQuality = quality;
        m_source.m_videoDefinition = definition;
        m_source.m_videoWidth = width;
        m_source.m_videoHeight = height;
    }
    // The quality name and resolution text are rebuilt after the record lock is released, so the
    // two locks are never held together here.
    SetText(&CTaskTexts::m_sourceQuality, QualityName(quality));
    SetText(&CTaskTexts::m_sourceResolution, ResolutionText(width, height));
}

void CMediaDownloadTask::SetDestinationSize(int64_t bytes)
{
    m_destination.m_size = bytes;
    SetText(&CTaskTexts::m_destinationSize, SizeInKB(bytes));
}

void CMediaDownloadTask::SetDestinationQuality(int32_t quality, int32_t definition, int32_t width,
                                               int32_t height)
{
    {
        const std::lock_guard lock(m_recordLock);
        m_destination.m_videoQuality = quality;
        m_destination.m_videoDefinition = definition;
        m_destination.m_videoWidth = width;
        m_destination.m_videoHeight = height;
    }
    SetText(&CTaskTexts::m_destinationQuality, QualityName(quality));
    SetText(&CTaskTexts::m_destinationResolution, ResolutionText(width, height));
}

void CMediaDownloadTask::SetDestinationDuration(int64_t milliseconds)
{
    m_destination.m_durationInMs = milliseconds;
    SetText(&CTaskTexts::m_destinationDuration, milliseconds > 0 ? DurationText(milliseconds) : "");
}

// Only the number is stored; no display text depends on it here.
void CMediaDownloadTask::SetCompletedSize(int64_t bytes)
{
    m_completedSize = bytes;
}

void CMediaDownloadTask::SetCompletedDuration(int64_t milliseconds)
{
    m_completedDurationInMs = milliseconds;
}

// 1536 gives "1.5 KB/s", 512 gives "512 B/s", and 0 or less gives empty text.
void CMediaDownloadTask::SetSpeed(int32_t bytesPerSecond)
{
    m_speed = bytesPerSecond;
    std::string text;
    if (bytesPerSecond >= 1024)
    {
        text = FormatNumber("%0.1f", static_cast<double>(bytesPerSecond) / 1024.0) + " KB/s";
    }
    else if (bytesPerSecond > 0)
    {
        text = std::to_string(bytesPerSecond) + " B/s";
    }
    SetText(&CTaskTexts::m_speed, std::move(text));
}

// The main state picks the branch. The sub-state, result and error pick the texts within it. A
// state or result with no case keeps CTaskStatus's defaults: new code, style -2 and empty texts.
CTaskStatus CMediaDownloadTask::GetStatus() const
{
    CTaskStatus status;
    const bool scheduled = (m_options.m_flags & kOptionScheduled) != 0;
    const int32_t error = m_error;
    switch (m_mainState)
    {
    case kMainStateScheduled:
        status.m_code = kStatusScheduled;
        status.m_text = "Scheduling";
        if (scheduled)
        {
            // The time is shown only when the options carry kOptionScheduled.
            status.m_detail = ScheduleTimeText(m_options.m_scheduleTime);
        }
        break;
    case kMainStateQueued:
        status.m_code = kStatusQueued;
        status.m_text = "Queuing";
        break;
    case kMainStateActive:
        status.m_code = kStatusActive;
        status.m_text = ActiveStepText(m_subState);
        status.m_progressStyle = ActiveProgressStyle(m_subState);
        // A wait reason takes the place of the speed. The speed is shown only while downloading
        // with a positive speed.
        if (std::string waiting = Texts().m_waitReason; !waiting.empty())
        {
            status.m_detail = std::move(waiting);
        }
        else if (m_subState / 10 * 10 == kSubStateDownloading && m_speed > 0)
        {
            status.m_detail = Texts().m_speed; // "Downloading" with its speed
        }
        break;
    case kMainStateFinished:
        switch (m_result)
        {
        case kResultFailed:
            status.m_code = kStatusFailed;
            status.m_text = "Failed";
            status.m_detail = FailureText();
            break;
        case kResultPaused:
            status.m_code = kStatusPaused;
            status.m_text = "Paused";
            status.m_detail = ShortErrorText(error);
            break;
        case kResultCanceled:
            // An expired task is checked first, then one that was skipped; any other cancel reads
            // as "Canceled" with the short error.
            if (error == kErrorExpired)
            {
                status.m_code = kStatusExpired;
                status.m_text = "Expired";
                status.m_detail = ScheduleTimeText(m_options.m_scheduleTime);
            }
            else if (m_skipped)
            {
                // Nothing went wrong: the video was there already, as the person wanted.
                status.m_code = error == kErrorFileExists ? kStatusCanceledExists : kStatusCanceled;
                status.m_text = "Skipped";
                status.m_detail = error == kErrorFileExists ? "file exists" : "already downloaded";
            }
            else
            {
                status.m_code = error == kErrorFileExists ? kStatusCanceledExists : kStatusCanceled;
                status.m_text = "Canceled";
                status.m_detail = ShortErrorText(error);
            }
            break;
        case kResultCompleted:
            // A finished run that still carries an error reads as "Incomplete" instead of
            // "Completed".
            status.m_code = error == kErrorNone ? kStatusCompleted : kStatusIncomplete;
            status.m_text = error == kErrorNone ? "Completed" : "Incomplete";
            status.m_detail = ShortErrorText(error);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return status;
}

std::string CMediaDownloadTask::LongErrorMessage() const
{
    // The summary of the requested options is appended to every message, e.g. "type=1,
    // vquality=720, fps=30.00, aquality=128.".
    char options[160];
    std::snprintf(options, sizeof(options), "type=%d, vquality=%d, fps=%.02f, aquality=%d.",
                  m_options.m_mediaType, m_options.m_videoQuality,
                  static_cast<double>(m_options.m_videoFrameRate), m_options.m_audioQuality);
    const int32_t error = m_error;
    switch (error)
    {
    case kErrorCreateFolder:
        return m_options.m_folder.empty()
                   ? std::string("Cannot create destination folder, ") + options
                   : "Cannot create destination folder: \"" + m_options.m_folder + "\", " + options;
    case kErrorNoInternet:
        return std::string("Cannot connect to the internet, ") + options;
    case kErrorEncoderMissing:
    {
        std::string text = std::string("Video/audio encoding module is missing, ") + options;
        text.pop_back(); // this message has no final full stop
        return text;
    }
    default:
        break;
    }
    const std::string shortText = ShortErrorText(error);
    // A file-exists error, or any error without a short text, is reported as an unknown error.
    if (shortText.empty() || error == kErrorFileExists)
    {
        return std::string("Unknown error, ") + options;
    }
    return shortText + ", " + options;
}

std::string CMediaDownloadTask::FailureText() const
{
    // A known cause is appended after ": " to the short text, or stands alone when the short text
    // is empty.
    std::string text = ShortErrorText(m_error);
    // Texts takes a copy under the text lock, so the cause is read without holding it.
    const std::string cause = Texts().m_failureCause;
    if (m_error == kErrorUnavailable && !cause.empty())
    {
        return cause; // the service's own reason says it all
    }
    if (m_error == kErrorNoInternet && !cause.empty())
    {
        // "Cannot connect to 127.0.0.1:9: Connection refused" says more, and says it right,
        // when only that host is out of reach.
        return static_cast<char>(std::toupper(static_cast<unsigned char>(cause[0]))) +
               cause.substr(1);
    }
    if (!cause.empty())
    {
        text += text.empty() ? cause : ": " + cause;
    }
    return text;
}

void CMediaDownloadTask::SetFailureCause(std::string cause)
{
    SetText(&CTaskTexts::m_failureCause, std::move(cause));
}

void CMediaDownloadTask::SetWaitReason(std::string reason)
{
    SetText(&CTaskTexts::m_waitReason, std::move(reason));
}

// An empty cause is ignored. A stored cause stays until SetFailureCause replaces it or
// ResetDisplay clears it.
void CMediaDownloadTask::NoteFailureCause(const std::string& cause)
{
    if (!cause.empty() && Texts().m_failureCause.empty())
    {
        SetFailureCause(cause);
    }
}

// A copy is returned, so callers read the texts without holding the lock.
CTaskTexts CMediaDownloadTask::Texts() const
{
    const std::lock_guard lock(m_textsLock);
    return m_texts;
}

// The quality preferences come from the settings passed in, not from AppSettings(), and the rest
// comes from this task's options.
CStreamRequest CMediaDownloadTask::StreamRequest(const CAppSettings& settings) const
{
    CStreamRequest request;
    request.m_mediaType = m_options.m_mediaType;
    request.m_videoQuality = m_options.m_videoQuality;
    request.m_videoFrameRate = m_options.m_videoFrameRate;
    request.m_audioQuality = m_options.m_audioQuality;
    request.m_streamSourceIndex = m_options.m_streamSourceIndex;
    request.m_autoChooseClosest = settings.m_autoChooseClosestQuality;
    request.m_preferredQuality = settings.m_preferredQuality;
    request.m_preferredCodec = settings.m_preferredVideoCodec;
    return request;
}

} // namespace clipvane
