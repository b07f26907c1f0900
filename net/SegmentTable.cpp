// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/SegmentTable.h"

#include <algorithm>

namespace clipvane
{
namespace
{

struct SizeRow
{
    int64_t m_atLeast;
    int32_t m_connections;
};

constexpr SizeRow kConnectionsBySize[] = {
    {536870912, 16}, {134217728, 12}, {16777216, 8}, {1048576, 4}, {131072, 2},
};

} // namespace

int32_t ConnectionsForSize(int64_t size)
{
    // Rows run from the largest threshold down and the first one reached wins: 20,000,000 bytes is
    // below 134217728 but at least 16777216, so 8 connections; below 131072 the answer is 1.
    for (const SizeRow& row : kConnectionsBySize)
    {
        if (size >= row.m_atLeast)
        {
            return row.m_connections;
        }
    }
    return 1;
}

bool IsSegmentComplete(const CDownloadSegment& segment)
{
    return segment.m_state.m_subState == kTransferReceived;
}

int64_t BytesLeft(const CDownloadSegment& segment, int64_t totalSize)
{
    const int64_t length = segment.m_length;
    if (length < 0)
    {
        // An open-ended segment runs to the file's end: total 1,000,000, start 600,000 and 100,000
        // done leave 300,000.
        return totalSize > 0 ? totalSize - segment.m_pos - segment.m_completedSize : -1;
    }
    return length - segment.m_completedSize;
}

bool CheckSegmentCompletion(CDownloadSegment& segment, int64_t totalSize)
{
    const int64_t completed = segment.m_completedSize;
    // A zero or negative count is reset to zero and never completes a segment.
    if (completed <= 0)
    {
        segment.m_completedSize = 0;
        return false;
    }
    if (totalSize <= 0)
    {
        // With the total unknown the range can't be measured, so the segment's stored state is
        // answered unchanged.
        return IsSegmentComplete(segment);
    }
    const int64_t length = segment.m_length;
    if (length < 0)
    {
        // An open-ended range is done once it reaches the file's end; an overshoot is trimmed so
        // the count ends exactly there.
        if (segment.m_pos + completed < totalSize)
        {
            return false;
        }
        segment.m_completedSize = totalSize - segment.m_pos;
    }
    else
    {
        if (completed < length)
        {
            return false;
        }
        segment.m_completedSize = length;
    }
    MarkSegmentComplete(segment);
    return true;
}

void MarkSegmentComplete(CDownloadSegment& segment)
{
    segment.m_state.m_subState = kTransferReceived;
    segment.m_state.m_stateFlags |= kTransferComplete;
}

int64_t CompletedBytes(CDownloadSubstream& substream)
{
    int64_t completed = 0;
    const std::lock_guard lock(substream.m_segmentsLock);
    for (const auto& segment : substream.m_segments)
    {
        // Negative counts add nothing, and a count past a known length adds only the length, so
        // bytes fetched past a split point are not counted twice.
        int64_t done = segment->m_completedSize;
        const int64_t length = segment->m_length;
        if (length >= 0)
        {
            done = std::min(done, length);
        }
        completed += std::max<int64_t>(0, done);
    }
    return completed;
}

void ReconcileSegments(CDownloadSubstream& substream, int64_t fileSize)
{
    std::vector<std::unique_ptr<CDownloadSegment>>& segments = substream.m_segments;
    // Clearing takes the segments lock so a reader summing under it sees the table whole or empty.
    const auto clearAll = [&]
    {
        const std::lock_guard lock(substream.m_segmentsLock);
        segments.clear();
    };
    if (segments.empty())
    {
        return;
    }
    // With no cache file the table is forgotten and the file no longer counts as pre-allocated.
    if (fileSize <= 0)
    {
        clearAll();
        substream.m_state.m_stateFlags &= ~kTransferPreallocated;
        return;
    }
    // A source allowing one connection keeps only the first segment, which must then pass the
    // tiling check below alone, reaching the file's end if its length is known.
    if (segments.size() > 1 && substream.m_sourceInfo.m_maxConnections == 1)
    {
        const std::lock_guard lock(substream.m_segmentsLock);
        segments.resize(1);
    }
    if (substream.m_sourceInfo.m_resumable <= 0)
    {
        clearAll();
        return;
    }
    // Segments read from a list file are not trusted blindly: they must tile the file from its
    // first byte without gaps, or a hole would pass for downloaded bytes.
    const int64_t totalSize = substream.m_sourceInfo.m_size;
    int64_t expectedPos = 0;
    bool tiled = true;
    for (size_t i = 0; i < segments.size() && tiled; ++i)
    {
        const CDownloadSegment& segment = *segments[i];
        const int64_t length = segment.m_length;
        const bool last = i + 1 == segments.size();
        // Total 1,000,000: (0, 600,000) then (600,000, 400,000) tiles; (0, 600,000) then (700,000,
        // 300,000) leaves a gap at 600,000 and the whole table is forgotten. Only the last segment
        // may be open-ended.
        tiled = segment.m_pos == expectedPos && segment.m_completedSize >= 0 &&
                (length > 0 || (length == -1 && last)) &&
                (length < 0 || segment.m_completedSize <= length);
        expectedPos = segment.m_pos + std::max<int64_t>(length, 0);
        if (tiled && last && totalSize > 0 && length >= 0)
        {
            tiled = expectedPos == totalSize;
        }
    }
    if (!tiled)
    {
        clearAll();
        substream.m_state.m_stateFlags &= ~kTransferPreallocated;
        return;
    }
    const bool preallocated = (substream.m_state.m_stateFlags & kTransferPreallocated) != 0;
    // The flag says the cache file already has its full size, so any other size drops the table.
    if (preallocated && fileSize != totalSize)
    {
        clearAll();
        substream.m_state.m_stateFlags &= ~kTransferPreallocated;
        return;
    }
    if (!preallocated && segments.size() == 1)
    {
        // Without pre-allocation the cache file's size is taken as how far the single segment has
        // written: a 250,000-byte file and a segment at 0 give 250,000 done, capped by a known
        // length.
        int64_t completed = fileSize - segments.front()->m_pos;
        if (segments.front()->m_length > 0)
        {
            completed = std::min<int64_t>(completed, segments.front()->m_length);
        }
        segments.front()->m_completedSize = std::max<int64_t>(0, completed);
    }
    int64_t completedSum = 0;
    for (const auto& segment : segments)
    {
        completedSum += segment->m_completedSize;
    }
    if (completedSum == 0)
    {
        clearAll();
    }
}

namespace
{

// A remainder on the table being planned: the bytes from `m_pos` to `m_end`, of which the first
// `m_done` are in.
struct Remainder
{
    int64_t m_pos;
    int64_t m_done;
    int64_t m_end;

    int64_t Left() const { return m_end - m_pos - m_done; }
};

int64_t SegmentEnd(const CDownloadSegment& segment, int64_t totalSize)
{
    const int64_t length = segment.m_length;
    return length < 0 ? totalSize : segment.m_pos + length;
}

// Cuts the remainder holding `at` in two, the part from `at` with nothing done.
void CutAt(std::vector<Remainder>& remainders, int64_t at)
{
    for (size_t i = 0; i < remainders.size(); ++i)
    {
        Remainder& cut = remainders[i];
        // A cut at a remainder's start or end, or outside every remainder, changes nothing.
        if (cut.m_pos < at && at < cut.m_end)
        {
            // The part from `at` starts with nothing done, as ApplySplit leaves bytes fetched past
            // a split to the new range; the first part keeps at most the bytes up to `at`.
            const Remainder after{at, 0, cut.m_end};
            cut.m_end = at;
            cut.m_done = std::min(cut.m_done, at - cut.m_pos);
            remainders.insert(remainders.begin() + static_cast<std::ptrdiff_t>(i) + 1, after);
            return;
        }
    }
}

} // namespace

std::vector<int64_t> PlanSplits(const CDownloadSubstream& substream, std::vector<int64_t> pending,
                                int count, const SegmentBytes& doneBy)
{
    std::vector<int64_t> cuts;
    const int64_t totalSize = substream.m_sourceInfo.m_size;
    if (totalSize <= 0)
    {
        return cuts;
    }
    std::vector<Remainder> remainders;
    for (const auto& segment : substream.m_segments)
    {
        if (!IsSegmentComplete(*segment))
        {
            const int64_t end = SegmentEnd(*segment, totalSize);
            // Clamped into the range so Left() is never negative and never exceeds the range.
            const int64_t done = doneBy ? doneBy(*segment) : int64_t{segment->m_completedSize};
            remainders.push_back(
                {segment->m_pos, std::clamp<int64_t>(done, 0, end - segment->m_pos), end});
        }
    }
    // Pending starts cut the plan first, so a new offset halves what would be left after them
    // instead of landing on a range already waiting.
    std::sort(pending.begin(), pending.end());
    for (const int64_t at : pending)
    {
        CutAt(remainders, at);
    }
    while (static_cast<int>(cuts.size()) < count)
    {
        const Remainder* largest = nullptr;
        for (const Remainder& remainder : remainders)
        {
            // Strict > keeps the first of equal remainders.
            if (largest == nullptr || remainder.Left() > largest->Left())
            {
                largest = &remainder;
            }
        }
        if (largest == nullptr || largest->Left() < kMinSplitBytes)
        {
            break;
        }
        const int64_t done = largest->m_done;
        // Half of what is left, counted from the range's start and aligned down: range 0 to
        // 1,000,000 with 200,000 done gives (400,000 + 200,000) / 4096 = 146, times 4096 =
        // 598,016.
        const int64_t splitAt = (largest->Left() / 2 + done) / kSplitAlignment * kSplitAlignment;
        // Here 598,016 - 200,000 = 398,016, above 131,072, so the cut is kept.
        if (splitAt - done < kMinSplitBytes)
        {
            // The split would be abandoned the moment it is looked at.
            break;
        }
        const int64_t at = largest->m_pos + splitAt;
        cuts.push_back(at);
        // The cut is applied to the plan at once, so the next pass may pick either half.
        CutAt(remainders, at);
    }
    return cuts;
}

CDownloadSegment* SegmentHolding(const CDownloadSubstream& substream, int64_t pos)
{
    const int64_t totalSize = substream.m_sourceInfo.m_size;
    for (const auto& segment : substream.m_segments)
    {
        // Strictly after the start: no segment holds its own first byte. An open-ended segment
        // holds everything to the file's end, or everything past its start when the total is
        // unknown.
        if (segment->m_pos < pos && (segment->m_length < 0 ? totalSize <= 0 || pos < totalSize
                                                           : pos < SegmentEnd(*segment, totalSize)))
        {
            return segment.get();
        }
    }
    return nullptr;
}

std::unique_ptr<CDownloadSegment> SegmentFrom(const CDownloadSegment& holder, int64_t at)
{
    auto fresh = std::make_unique<CDownloadSegment>();
    fresh->m_pos = at;
    // Holder at 0 with length 1,000,000 and `at` 400,000 gives 600,000; an open-ended holder gives
    // an open-ended range.
    fresh->m_length = holder.m_length < 0 ? -1 : holder.m_pos + holder.m_length - at;
    return fresh;
}

void ApplySplit(CDownloadSubstream& substream, CDownloadSegment& old,
                std::unique_ptr<CDownloadSegment> fresh)
{
    const int64_t splitAt = fresh->m_pos - old.m_pos;
    {
        // Both lengths and the insertion change under one lock, so a reader never sees the ranges
        // overlap or leave a gap.
        const std::lock_guard lock(substream.m_segmentsLock);
        // The new range ends where the old one did; together they cover what it covered.
        fresh->m_length = old.m_length < 0 ? -1 : old.m_length - splitAt;
        old.m_length = splitAt;
        auto at = std::find_if(substream.m_segments.begin(), substream.m_segments.end(),
                               [&](const auto& segment) { return segment.get() == &old; });
        // Inserting right after the old segment keeps the table in start order, which the tiling
        // check expects.
        substream.m_segments.insert(at + 1, std::move(fresh));
    }
    // The old connection may have run past the split point meanwhile; those bytes are the same
    // ones the new connection fetches, so its count simply stops at the new end.
    if (old.m_completedSize >= splitAt)
    {
        // Old 0 to 1,000,000 split at 400,000 with 450,000 in: its count drops to 400,000 and it
        // is complete.
        old.m_completedSize = splitAt;
        MarkSegmentComplete(old);
    }
}

} // namespace clipvane
