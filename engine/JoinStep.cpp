// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/JoinStep.h"

#include "base/AtomicFile.h"
#include "base/FileCopy.h"
#include "base/FileQueries.h"
#include "base/TextUtils.h"
#include "base/UniqueName.h"
#include "engine/PieceAppending.h"
#include "engine/Substreams.h"
#include "engine/TaskCovers.h"
#include "media/MediaProbe.h"
#include "media/TransportStreamDuration.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace clipvane
{
namespace
{

// The probe measures a joined audio-only transport stream by its timestamps, which fall short of
// the listed lengths by a few frames; so much may be missing from a short stream.
constexpr int64_t kDurationSlackMs = 500;

} // namespace

CJoinStep::CJoinStep(CMediaDownloadTask& task, const CDownloadContext& context,
                     const CommandWord& command)
    : m_task(task), m_context(context), m_command(command)
{
}

int CJoinStep::MergeSegments(CDownloadStream& stream)
{
    if (stream.m_substreamsType == 0)
    {
        DecideJoinKind(stream);
    }
    if (AppendsPieces(stream))
    {
        return JoinByAppending(stream);
    }
    int64_t pieces = 0;
    for (const auto& substream : stream.m_substreams)
    {
        pieces += std::max<int64_t>(0, FileSizeOf(SubstreamCachePath(stream, *substream)));
    }
    const int joined = JoinByEncoder(stream);
    if (joined != 0)
    {
        if (joined < 0)
        {
            NoteOutputFailure(stream.m_cacheFile, pieces);
        }
        return joined;
    }
    // The encoder writes the same packets anew, in a container of its own.
    return CheckJoinedOutput(stream.m_cacheFile, pieces / 10 * 9, pieces,
                             stream.m_sourceDurationInMs);
}

int CJoinStep::CheckJoinedOutput(const std::string& output, int64_t minimumBytes,
                                 int64_t inputBytes, int64_t expectedMs)
{
    const int64_t size = FileSizeOf(output);
    bool whole = size > 0 && size >= minimumBytes;
    if (whole && expectedMs > 0)
    {
        // A transport stream tells its length by its timestamps, without starting the prober.
        int64_t measured = TransportStreamDurationMs(output);
        if (measured < 0)
        {
            CMediaInfo info;
            measured = ProbeMedia(info, output, &m_command) == 0 ? info.DurationMilliseconds() : -1;
        }
        whole = measured >= 0 &&
                (measured * 100 >= expectedMs * 97 || measured + kDurationSlackMs >= expectedMs);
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
    m_task.NoteFailureCause("the joined file is incomplete");
    return -1;
}

void CJoinStep::NoteOutputFailure(const std::string& output, int64_t inputBytes)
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
        m_task.NoteFailureCause(std::strerror(ENOSPC));
    }
    RemoveQuietly(output);
}

void CJoinStep::DecideJoinKind(CDownloadStream& stream)
{
    CMediaInfo info;
    const std::string last = SubstreamCachePath(stream, *stream.m_substreams.back());
    stream.m_substreamsType = ProbeMedia(info, last, &m_command) == 0 ? 1 : 2;
}

int CJoinStep::JoinByAppending(CDownloadStream& stream)
{
    // Most pieces were appended while the others arrived; the rest go now.
    int64_t total = 0;
    for (const auto& substream : stream.m_substreams)
    {
        total += std::max<int64_t>(substream->m_sourceInfo.m_size, 0);
    }
    const int64_t before = stream.m_appendedSize;
    m_task.SetProgress(before, total, kProgressBytes);
    int writeError = 0;
    const int appended = AppendFinishedPieces(
        m_task, stream, &m_command,
        [&](int64_t bytes)
        {
            m_task.SetProgress(before + bytes, total, kProgressBytes);
            if (m_context.m_observer != nullptr)
            {
                m_context.m_observer->OnStreamProgress(m_task, stream);
            }
        },
        writeError);
    if (appended > 0 || IsStopped())
    {
        return 1;
    }
    if (appended == -2)
    {
        // The file keeps its whole pieces and the rest keep theirs, for another try.
        m_task.NoteFailureCause(std::strerror(writeError));
        return -1;
    }
    if (stream.m_appendedSubstreams < static_cast<int64_t>(stream.m_substreams.size()))
    {
        // A piece's file is gone or wrong: it was sent back to be fetched again.
        FetchAgain(stream);
        m_task.NoteFailureCause("a piece of the stream is missing");
        return -1;
    }
    m_task.SetProgress(total, total, kProgressBytes);
    // A task's only stream is its video as it will be named: the frame for a missing cover
    // is taken on the helper thread while the join is checked, unless the transfer took it
    // already. Both end before the pipeline looks at the cover again.
    if (m_task.m_intermediates.m_streams.size() == 1 && WantsCoverFrame(m_task))
    {
        StartMediaInfoUpdate(m_task, m_context.m_folders, kMediaInfoCover, stream.m_cacheFile,
                             m_context.m_observer);
    }
    const int64_t size = stream.m_appendedSize;
    const int checked =
        CheckJoinedOutput(stream.m_cacheFile, size, size, stream.m_sourceDurationInMs);
    WaitMediaInfoUpdate(m_task);
    if (checked < 0)
    {
        // The pieces live only in the deleted file: the next try fetches them anew.
        FetchAgain(stream);
    }
    return checked;
}

void CJoinStep::FetchAgain(CDownloadStream& stream)
{
    stream.m_state.m_stateFlags &= ~kStreamStateDownloaded;
    m_task.m_stateFlags &= ~StateFlagOfSubState(kSubStateDownloaded);
}

int CJoinStep::JoinByEncoder(CDownloadStream& stream)
{
    std::vector<std::string> paths;
    for (const auto& substream : stream.m_substreams)
    {
        paths.push_back(std::filesystem::absolute(SubstreamCachePath(stream, *substream)).string());
    }
    // The output is named after no container when it is one of several streams of a task.
    const std::string muxer = MuxerForExtension(stream.m_sourceFormat);
    std::error_code error;
    const std::string list =
        (std::filesystem::temp_directory_path(error) / (MakeGuidName() + ".txt")).string();
    if (!WriteFileAtomically(list, FormatConcatList(paths)))
    {
        return -1;
    }
    const int result = ConcatFiles(list, stream.m_cacheFile, this, &m_command,
                                   stream.m_sourceDurationInMs * 1000, muxer);
    RemoveQuietly(list);
    if (result == 0)
    {
        return 0;
    }
    return IsStopped() ? 1 : -1;
}

int CJoinStep::MergeVideoAudio(CDownloadStream& video, CDownloadStream& audio,
                               const std::string& output, const std::string& container)
{
    if (!FileExists(video.m_cacheFile) || !FileExists(audio.m_cacheFile))
    {
        return -1;
    }
    m_task.m_encoderTotalUs = 0;
    m_task.m_encoderProcessedUs = 0;
    m_task.m_encoderOutputSize = 0;
    const int result = clipvane::MergeVideoAudio(
        video.m_cacheFile, audio.m_cacheFile, output, MuxerForExtension(container), "",
        audio.m_audioCodec, this, &m_command, m_task.m_source.m_durationInMs * 1000);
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

int32_t CJoinStep::OnProgress(const CMediaEncoderProgress& progress)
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

int32_t CJoinStep::OnProgressPoll(const CMediaEncoderProgress&)
{
    return IsStopped() ? 1 : 0;
}

int32_t CJoinStep::OnProgressFinal(const CMediaEncoderProgress& progress)
{
    return OnProgress(progress);
}

} // namespace clipvane
