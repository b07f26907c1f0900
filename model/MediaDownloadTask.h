// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/SharedValue.h"
#include "media/CoverImage.h"
#include "model/TaskStates.h"
#include "net/DownloadRecords.h"
#include "sources/MediaSource.h"
#include "sources/StreamChoice.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clipvane
{

struct CAppSettings;
struct CDownloadContext;
class CTaskThreads; // the threads of a running task, kept by the engine

struct CTaskThreadsDeleter
{
    void operator()(CTaskThreads* threads) const;
};

// What the user asked for. Written only while no thread runs.
struct CTaskOptions
{
    uint32_t m_flags = 0;
    std::string m_service;
    std::string m_phrase; // a page URL, a video ID or page source
    int32_t m_phraseType = 0;
    int32_t m_sourceType = 0;
    int32_t m_mediaType = 0;
    int32_t m_videoQuality = 0;
    float m_videoFrameRate = 0;
    int32_t m_audioQuality = 0;
    std::string m_folder;
    std::string m_fileName;
    int32_t m_autoGenerateFileName = 1;
    int32_t m_scheduleTime = 0; // seconds since 1970 UTC, with kOptionScheduled
    int32_t m_mediaSourceIndex = -1;
    int32_t m_streamSourceIndex = -1;
};

// What the discovery found for the task.
struct CTaskSource
{
    uint32_t m_flags = 0;
    std::string m_videoId; // the service's ID of the video, when the source named one
    std::string m_title;
    std::string m_playUrl;
    std::string m_thumbnailUrl;
    int32_t m_mediaType = 0;
    std::string m_format;
    CSharedValue<int64_t> m_size{0};
    CSharedValue<int64_t> m_durationInMs{0};
    std::string m_videoCodec;
    int32_t m_videoQuality = 0;
    int32_t m_videoDefinition = 0;
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    std::string m_audioCodec;
    int32_t m_audioQuality = 0;
    int32_t m_audioDefinition = 0;
    int32_t m_maxConnections = 0;
    std::string m_userAgent;
    std::string m_referer;
    std::string m_cookie;
    std::string m_moreHeaders; // further header lines, "\r\n" between them
    std::string m_thumbnailCacheFile;
    CCoverImage m_cover;
};

// The work files.
struct CTaskIntermediates
{
    uint32_t m_flags = 0; // kFlagCacheIsParent: the cache file is the destination itself
    std::string m_cacheFile;
    int32_t m_streamsType = 0; // 1: one video and one audio stream to merge
    std::vector<std::unique_ptr<CDownloadStream>> m_streams;
};

struct CTaskDestination
{
    uint32_t m_flags = 0;
    std::string m_file;
    int32_t m_mediaType = 0;
    CSharedValue<int64_t> m_size{0};
    CSharedValue<int64_t> m_durationInMs{-1};
    int32_t m_videoQuality = 0;
    int32_t m_videoDefinition = 0;
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    int32_t m_audioQuality = 0;
    int32_t m_audioDefinition = 0;
    std::string m_thumbnailFile;
    std::string m_thumbnailCacheFile;
    CCoverImage m_cover;
};

// The texts a list row shows, rebuilt by the setters so rows draw without formatting.
struct CTaskTexts
{
    std::string m_sourceSize;
    std::string m_sourceDuration;
    std::string m_sourceQuality;
    std::string m_sourceResolution;
    std::string m_destinationSize;
    std::string m_destinationDuration;
    std::string m_destinationQuality;
    std::string m_destinationResolution;
    std::string m_speed;
    std::string m_progress;
    std::string m_percentage;
    std::string m_fileName;
    // Why the last run failed, when it is known ("HTTP 404", "No space left on device").
    std::string m_failureCause;
    // Why a running task waits, while it does ("the list ... cannot be saved: ..."); shown in
    // place of its speed.
    std::string m_waitReason;
};

// What StartWith starts.
enum : int
{
    kStartDownload = 0x1,
    kStartCover = 0x2,
    kStartMediaInfo = 0x4,
};

// How a task reads in the list.
struct CTaskStatus
{
    int32_t m_code = kStatusNew;
    int32_t m_progressStyle = -2; // kProgressBytes, kProgressDuration, kProgressSubstreams or -2
    std::string m_text;
    std::string m_detail;
};

// One download: what was asked, what was found, how far it has come and what it produced.
// Worker threads write the state, progress and speed while the user-interface thread reads
// them; the texts are guarded and handed out as copies.
class CMediaDownloadTask
{
public:
    explicit CMediaDownloadTask(int32_t kind = kTaskKindPage);
    virtual ~CMediaDownloadTask();
    CMediaDownloadTask(const CMediaDownloadTask&) = delete;
    CMediaDownloadTask& operator=(const CMediaDownloadTask&) = delete;

    // Clears the display texts and the stop mark.
    void ResetDisplay();
    // Deletes the work files and clears source, intermediates, destination and step flags.
    void ResetForRedownload();
    // Releases the stream records and resets the state block.
    void ReleaseIntermediates();

    bool IsActive() const { return m_mainState == kMainStateActive; }
    bool IsFinished() const { return m_mainState == kMainStateFinished; }
    bool IsCompleted() const { return IsFinished() && m_result == kResultCompleted; }
    bool HasProgress() const;
    bool CountsSubstreams() const { return m_countsSubstreams != 0; }
    bool IsMarquee() const { return m_marqueeMode > 0; }

    void SetMainState(int32_t state) { m_mainState = state; }
    // Also records a finished step in StateFlags.
    void SetSubState(int32_t state);
    // Records a finished step in StateFlags without showing it, for a step there was nothing to
    // do for.
    void RecordStepDone(int32_t state);
    void SetResult(int32_t result) { m_result = result; }
    // Keeps an error already set unless `overwrite` is given.
    void SetError(int32_t error, bool overwrite = false);
    void SetMarquee(bool on);
    void SetMarqueePosition(int64_t range, int64_t position);
    void SetProgress(int64_t position, int64_t length, int32_t type);

    void DeleteIntermediateFiles();
    void DeleteCoverCacheFiles();
    // The files of an unfinished download: its partial file and pieces (and its destination
    // when an earlier version wrote it there in place).
    void DeleteWorkFiles();

    // A later correction of the input.
    void SetPhrase(const std::string& phrase);
    // One stream with one substream for a direct file address.
    void SetStreamFromUrl(const std::string& url);
    // Takes the found entry's title, addresses, headers and cover.
    void ApplyEntry(const CMediaSource& entry);
    // Takes the chosen stream's format, size, codecs and qualities.
    void ApplyStream(CMediaStream& stream);
    void CopySourceMediaTypeToDestination()
    {
        const std::lock_guard lock(m_recordLock);
        m_destination.m_mediaType = m_source.m_mediaType;
    }
    // The destination's file was set: refreshes the display name.
    void SetDestinationFile(const std::string& path);

    void SetSourceSize(int64_t bytes);
    void SetSourceDuration(int64_t milliseconds);
    void SetSourceQuality(int32_t quality, int32_t definition, int32_t width, int32_t height);
    void SetDestinationSize(int64_t bytes);
    void SetDestinationQuality(int32_t quality, int32_t definition, int32_t width, int32_t height);
    void SetDestinationDuration(int64_t milliseconds);
    void SetCompletedSize(int64_t bytes);
    void SetCompletedDuration(int64_t milliseconds);
    void SetSpeed(int32_t bytesPerSecond);

    // Thread operations. Start runs the download on a thread of its own (queued and scheduled
    // states are the host's business); the others tell a running download to end and wait for
    // it, or change a task that does not run. OnThreadEnded of the context's observer comes from
    // the download thread itself; the host then calls JoinThread on its own thread.
    int StartThread(const CDownloadContext& context);
    int Start(const CDownloadContext& context);
    void Stop();
    void Interrupt();
    void Cancel();
    void JoinThread();
    bool IsThreadRunning() const;
    // Start together with the helper work named by `what` (kStartDownload, kStartCover,
    // kStartMediaInfo); answers Start's result, or 0 when no download was asked for.
    int StartWith(const CDownloadContext& context, int what);

    CTaskStatus GetStatus() const;
    // The full message for a failed task, with the options it asked for.
    std::string LongErrorMessage() const;
    // The short error text with the failure's cause when known, e.g. "Cannot download this
    // video/audio: HTTP 404".
    std::string FailureText() const;
    void SetFailureCause(std::string cause);
    void SetWaitReason(std::string reason);
    // Keeps the first known reason of a failure; later ones are mostly its consequences.
    void NoteFailureCause(const std::string& cause);
    CTaskTexts Texts() const;
    // What the stream choice needs to know of this task and the settings.
    CStreamRequest StreamRequest(const CAppSettings& settings) const;

    // Identity
    const int32_t m_kind;

    // State
    CSharedValue<uint32_t> m_stateFlags{0};
    CSharedValue<uint32_t> m_miscFlags{0};
    CSharedValue<int32_t> m_mainState{kMainStateNew};
    CSharedValue<int32_t> m_subState{0};
    CSharedValue<int32_t> m_result{0};
    CSharedValue<int32_t> m_error{kErrorNone};
    CSharedValue<int64_t> m_completedSize{0};
    CSharedValue<int64_t> m_completedDurationInMs{0};
    CSharedValue<int32_t> m_speed{0};
    CSharedValue<int32_t> m_progressType{kProgressNone};
    CSharedValue<int64_t> m_progressLength{0};
    CSharedValue<int64_t> m_progressPos{0};
    CSharedValue<int32_t> m_marqueeMode{0};
    CSharedValue<int64_t> m_marqueeRange{0};
    CSharedValue<int64_t> m_marqueePos{0};
    CSharedValue<int32_t> m_countsSubstreams{0};
    // The encoder's latest report: total and processed media time (µs) and output size.
    CSharedValue<int64_t> m_encoderTotalUs{0};
    CSharedValue<int64_t> m_encoderProcessedUs{0};
    CSharedValue<int64_t> m_encoderOutputSize{0};

    CTaskOptions m_options;
    std::unique_ptr<CMediaSource> m_presetSource; // used once by the next search
    CTaskSource m_source;
    // The chosen entry with its streams, without their pieces (the substreams hold those); not
    // stored.
    std::unique_ptr<CMediaSource> m_sourceEntry;
    CTaskIntermediates m_intermediates;
    CTaskDestination m_destination;

    // Run-time marks, never stored.
    CSharedValue<bool> m_skipped{false};
    CSharedValue<bool> m_stopRequested{false};

    // Held while the stream records are added or released, and by other threads while they
    // read them (progress totals, the periodic save).
    mutable std::mutex m_streamsLock;
    // Held while the texts and numbers of options, source and destination change once the task
    // is listed, and by the list writer while it reads them; taken before m_streamsLock.
    mutable std::mutex m_recordLock;

    std::unique_ptr<CTaskThreads, CTaskThreadsDeleter> m_threads;

private:
    void RebuildProgressTexts();
    void SetText(std::string CTaskTexts::*text, std::string value);

    mutable std::mutex m_textsLock;
    CTaskTexts m_texts;
};

} // namespace clipvane
