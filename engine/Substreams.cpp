// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Substreams.h"

#include "base/FileQueries.h"
#include "net/UrlUtils.h"

#include <algorithm>
#include <filesystem>

namespace clipvane
{
namespace
{

// A part's address read against its playlist's; the part as written when it names nothing this
// program may fetch, which the pipeline refuses before it adds the stream.
std::string PartUrl(const std::string& base, const std::string& part)
{
    // ResolveUrl gives an empty string for an address that cannot be fetched. The part is then
    // kept as written, so AllPiecesFetchable can refuse it.
    std::string resolved = ResolveUrl(base, part);
    return resolved.empty() ? part : resolved;
}

} // namespace

bool IsFinished(const CStateBlock& state)
{
    // A piece that reached the finished state with any result other than kResultCompleted counts
    // as unfinished, so it is fetched again and counted as not done.
    return state.m_mainState == kMainStateFinished && state.m_result == kResultCompleted;
}

CDownloadStream& AddStreamFromDescriptor(CMediaDownloadTask& task, CMediaStream& descriptor)
{
    auto stream = std::make_unique<CDownloadStream>();
    stream->m_sourceFlags = descriptor.m_flags;
    stream->m_sourceType = descriptor.m_kind;
    stream->m_sourceFormat = descriptor.m_format;
    // A negative size from GetSize is stored as 0.
    stream->m_sourceSize = std::max<int64_t>(GetSize(descriptor), 0);
    stream->m_audioCodec = descriptor.m_audioCodec;
    // A plain file becomes one substream with the descriptor's own address. No base, join kind or
    // duration is set for it.
    if (descriptor.m_parts.empty())
    {
        auto substream = std::make_unique<CDownloadSubstream>();
        substream->m_sourceUrl = descriptor.m_url;
        stream->m_substreams.push_back(std::move(substream));
    }
    else
    {
        stream->m_substreamsType = descriptor.m_joinKind;
        stream->m_sourceBaseUrl = descriptor.m_baseUrl;
        int64_t duration = 0;
        for (const CMediaStreamPart& part : descriptor.m_parts)
        {
            auto substream = std::make_unique<CDownloadSubstream>();
            substream->m_sourceUrl = PartUrl(descriptor.m_baseUrl, part.m_url);
            // Only positive durations count. For example, parts of 4000, 0 and 6000 ms give the
            // stream 10000 ms, and the middle substream keeps its default duration.
            if (part.m_durationInMs > 0)
            {
                substream->m_sourceInfo.m_durationInMs = part.m_durationInMs;
                duration += part.m_durationInMs;
            }
            stream->m_substreams.push_back(std::move(substream));
        }
        stream->m_sourceDurationInMs = duration;
    }
    // The stream is built without the lock and only added under it. The returned reference points
    // at the heap object, so later additions to the vector do not move it.
    const std::lock_guard lock(task.m_streamsLock);
    task.m_intermediates.m_streams.push_back(std::move(stream));
    return *task.m_intermediates.m_streams.back();
}

int RefreshStreamFromDescriptor(CDownloadStream& stream, CMediaStream& descriptor)
{
    // A plain file counts as one piece, so a descriptor with 120 parts matches only a stream of
    // 120 substreams. On a mismatch nothing is changed.
    const size_t pieces = descriptor.m_parts.empty() ? 1 : descriptor.m_parts.size();
    if (pieces != stream.m_substreams.size())
    {
        return -1;
    }
    stream.m_sourceFlags = descriptor.m_flags;
    stream.m_sourceType = descriptor.m_kind;
    stream.m_sourceFormat = descriptor.m_format;
    stream.m_audioCodec = descriptor.m_audioCodec;
    stream.m_sourceBaseUrl = descriptor.m_baseUrl;
    for (size_t i = 0; i < pieces; ++i)
    {
        // Only the addresses change. Piece states, sizes and cache files stay as they were, so
        // finished pieces remain finished.
        stream.m_substreams[i]->m_sourceUrl =
            descriptor.m_parts.empty() ? descriptor.m_url
                                       : PartUrl(descriptor.m_baseUrl, descriptor.m_parts[i].m_url);
    }
    return 0;
}

bool AllPiecesFetchable(const CMediaStream& descriptor)
{
    if (descriptor.m_parts.empty())
    {
        // A plain file is resolved against an empty base, so only an absolute address passes.
        return !ResolveUrl({}, descriptor.m_url).empty();
    }
    return std::all_of(descriptor.m_parts.begin(), descriptor.m_parts.end(),
                       [&](const CMediaStreamPart& part)
                       { return !ResolveUrl(descriptor.m_baseUrl, part.m_url).empty(); });
}

std::string SubstreamUrl(const CDownloadStream& stream, const CDownloadSubstream& substream)
{
    return ResolveUrl(stream.m_sourceBaseUrl, substream.m_sourceUrl);
}

std::string SubstreamCachePath(const CDownloadStream& stream, const CDownloadSubstream& substream)
{
    const std::filesystem::path file(substream.m_cacheFile);
    // A bare file name is placed under the stream's cache folder: "00012.ts" with folder "s1"
    // becomes "s1/00012.ts". A name that already has a folder, or a stream with no cache folder,
    // is used as it is.
    if (!file.has_parent_path() && !stream.m_cacheFolder.empty() && !substream.m_cacheFile.empty())
    {
        return (std::filesystem::path(stream.m_cacheFolder) / file).string();
    }
    return substream.m_cacheFile;
}

void SendPieceBack(CDownloadStream& stream, CDownloadSubstream& piece)
{
    RemoveQuietly(SubstreamCachePath(stream, piece));
    {
        // The segments and validator are cleared under the piece's own lock, so a partial transfer
        // cannot be resumed against the deleted file.
        const std::lock_guard segments(piece.m_segmentsLock);
        piece.m_segments.clear();
        piece.m_validator.clear();
    }
    piece.m_state = CStateBlock();
    piece.m_completedSize = 0;
    // The stream loses its downloaded flag, so it is no longer treated as complete.
    stream.m_state.m_stateFlags &= ~kStreamStateDownloaded;
}

void SetStreamSubState(CMediaDownloadTask& task, CDownloadStream& stream,
                       CMediaDownloadObserver* observer, int32_t state)
{
    stream.m_state.m_subState = state;
    // Only a sub-state that maps to a flag adds one. Flags build up here and are never cleared.
    if (const uint32_t flag = StateFlagOfSubState(state); flag != 0)
    {
        stream.m_state.m_stateFlags |= flag;
    }
    if (observer != nullptr)
    {
        observer->OnStreamStateChanged(task, stream);
    }
}

size_t CountUnfinished(CMediaDownloadTask& task)
{
    size_t unfinished = 0;
    for (const auto& stream : task.m_intermediates.m_streams)
    {
        size_t left = 0;
        for (const auto& substream : stream->m_substreams)
        {
            left += IsFinished(substream->m_state) ? 0u : 1u;
        }
        // A stream with no substreams at all is also marked downloaded. The observer is not told
        // of this change.
        if (left == 0)
        {
            stream->m_state.m_subState = kSubStateDownloaded;
            stream->m_state.m_stateFlags |= kStreamStateDownloaded;
        }
        unfinished += left;
    }
    return unfinished;
}

void StreamTotals(const CDownloadStream& stream, int64_t& size, int64_t& durationInMs)
{
    size = 0;
    durationInMs = 0;
    for (const auto& substream : stream.m_substreams)
    {
        const bool finished = IsFinished(substream->m_state);
        // A finished piece counts at its source size and duration, an unfinished one at what it
        // has so far. Negative values count as 0.
        const int64_t bytes =
            finished ? substream->m_sourceInfo.m_size.Get() : substream->m_completedSize.Get();
        const int64_t time = finished ? substream->m_sourceInfo.m_durationInMs.Get()
                                      : substream->m_completedDurationInMs.Get();
        size += std::max<int64_t>(bytes, 0);
        durationInMs += std::max<int64_t>(time, 0);
    }
}

void TaskTotals(CMediaDownloadTask& task)
{
    int64_t size = 0;
    int64_t duration = 0;
    for (const auto& stream : task.m_intermediates.m_streams)
    {
        int64_t streamSize = 0;
        int64_t streamDuration = 0;
        StreamTotals(*stream, streamSize, streamDuration);
        size += streamSize;
        duration += streamDuration;
    }
    task.SetCompletedSize(size);
    task.SetCompletedDuration(duration);
}

void AggregateProgress(CMediaDownloadTask& task, int32_t maxWorkers)
{
    // Outside active downloading, the completed values are zeroed and progress is left untouched.
    if (task.m_mainState != kMainStateActive || task.m_subState != kSubStateDownloading)
    {
        task.SetCompletedSize(0);
        task.SetCompletedDuration(0);
        return;
    }
    const std::lock_guard lock(task.m_streamsLock);
    int64_t substreams = 0;
    int64_t finished = 0;
    int64_t totalSize = 0;
    int64_t totalDuration = 0;
    int64_t doneSize = 0;
    int64_t doneDuration = 0;
    bool sizeKnown = true;
    bool byDuration = false;
    for (const auto& stream : task.m_intermediates.m_streams)
    {
        for (const auto& substream : stream->m_substreams)
        {
            ++substreams;
            const bool isFinished = IsFinished(substream->m_state);
            finished += isFinished ? 1 : 0;
            const int64_t size = substream->m_sourceInfo.m_size;
            const int64_t duration = substream->m_sourceInfo.m_durationInMs;
            totalSize += std::max<int64_t>(size, 0);
            totalDuration += std::max<int64_t>(duration, 0);
            // A piece with neither size nor duration makes the byte total unknown. A piece with
            // only a duration switches progress to duration.
            if (size <= 0 && duration <= 0)
            {
                sizeKnown = false;
            }
            else if (size <= 0)
            {
                byDuration = true;
            }
            if (isFinished)
            {
                doneSize += std::max<int64_t>(size, 0);
                doneDuration += std::max<int64_t>(duration, 0);
            }
            else
            {
                doneSize += std::max<int64_t>(substream->m_completedSize.Get(), 0);
                doneDuration += std::max<int64_t>(substream->m_completedDurationInMs.Get(), 0);
            }
        }
    }
    // The source size and duration are set only while the pieces are few enough to count by bytes
    // or time, and only when their totals are positive.
    if (substreams <= maxWorkers)
    {
        if (totalSize > 0)
        {
            task.SetSourceSize(totalSize);
        }
        if (totalDuration > 0)
        {
            task.SetSourceDuration(totalDuration);
        }
    }
    task.SetCompletedSize(doneSize);
    task.SetCompletedDuration(doneDuration);
    // For example, 300 pieces with 8 workers report progress as finished pieces out of 300, while
    // 3 pieces report bytes or duration.
    if (substreams > maxWorkers)
    {
        task.m_countsSubstreams = 1;
        task.SetProgress(finished, substreams, kProgressSubstreams);
        return;
    }
    task.m_countsSubstreams = 0;
    if (!sizeKnown)
    {
        // -1 as the total marks the size as unknown.
        task.SetProgress(doneSize, -1, kProgressBytes);
    }
    else if (byDuration)
    {
        task.SetProgress(doneDuration, totalDuration, kProgressDuration);
    }
    else
    {
        task.SetProgress(doneSize, totalSize, kProgressBytes);
    }
}

void CleanUpStream(const CDownloadStream& stream)
{
    for (const auto& substream : stream.m_substreams)
    {
        // A substream whose cache is its parent's file is not deleted by name.
        if ((substream->m_flags & kFlagCacheIsParent) == 0)
        {
            RemoveQuietly(SubstreamCachePath(stream, *substream));
        }
    }
    if (!stream.m_cacheFolder.empty())
    {
        std::error_code error;
        // The error code keeps a missing or undeletable folder from throwing. Failures are
        // ignored.
        if (std::filesystem::is_directory(stream.m_cacheFolder, error))
        {
            std::filesystem::remove_all(stream.m_cacheFolder, error);
        }
    }
    if ((stream.m_flags & kFlagCacheIsParent) == 0)
    {
        RemoveQuietly(stream.m_cacheFile);
    }
}

} // namespace clipvane
