#include "engine/JoinStep.h"

#include "base/AtomicFile.h"
#include "base/FileCopy.h"
#include "base/FileQueries.h"
#include "base/TextUtils.h"
#include "base/UniqueName.h"
#include "engine/Substreams.h"
#include "media/MediaProbe.h"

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

int CJoinStep::CheckJoinedOutput(const std::string& output, int64_t minimumBytes,
                                 int64_t inputBytes, int64_t expectedMs)
{
    const int64_t size = FileSizeOf(output);
    bool whole = size > 0 && size >= minimumBytes;
    if (whole && expectedMs > 0)
    {
        CMediaInfo info;
        const bool probed = ProbeMedia(info, output, &m_command) == 0;
        const int64_t measured = info.DurationMilliseconds();
        whole = probed &&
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

int CJoinStep::JoinByConcatenation(CDownloadStream& stream)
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
    int64_t joined = 0; // by the pieces before the one being copied
    int result = 0;
    for (const auto& substream : stream.m_substreams)
    {
        const int in = ::open(SubstreamCachePath(stream, *substream).c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
        {
            result = -1;
            break;
        }
        int64_t copied = 0;
        int writeError = 0;
        const int outcome = CopyFileBytes(
            in, out, &m_command,
            [&](int64_t bytes)
            {
                copied = bytes;
                m_task.SetProgress(joined + bytes, total, kProgressBytes);
                if (m_context.m_observer != nullptr)
                {
                    m_context.m_observer->OnStreamProgress(m_task, stream);
                }
            },
            writeError);
        ::close(in);
        joined += copied;
        if (outcome == -2)
        {
            m_task.NoteFailureCause(std::strerror(writeError));
        }
        if (outcome != 0)
        {
            result = outcome > 0 ? 1 : -1;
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

int CJoinStep::JoinByEncoder(CDownloadStream& stream)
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
    // The output is named after no container when it is one of several streams of a task.
    const std::string muxer = MuxerForExtension(stream.m_sourceFormat);
    if (AsciiLower(stream.m_sourceFormat) == "ts" && length < 100000)
    {
        CMediaEncoder encoder;
        encoder.SetObserver(this);
        encoder.SetTotalTime(stream.m_sourceDurationInMs * 1000);
        if (encoder.ConcatByProtocol(paths, stream.m_cacheFile, muxer, &m_command) == 0)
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
