// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/DownloadRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace clipvane
{

// The segment table of a file transfer: the byte ranges of a substream, when each is complete,
// how a resumed table is checked against the file, and where a range is split for one more
// connection. Connections and their timing are the download's business, not the table's.

// Substream and segment state values of a file transfer.
enum : uint32_t
{
    kTransferRangesSettled = 0x01, // StateFlags: whether ranges work is known
    kTransferPreallocated = 0x02,  // StateFlags: the cache file has its full size
    kTransferComplete = 0x10,      // StateFlags: every byte is in
};

enum : int32_t
{
    kTransferReceiving = 20, // SubState: receiving (a segment: its connection has begun)
    kTransferReceived = 21,  // SubState: complete
    kTransferFailed = -10,   // Result of a failed segment or substream
    kTransferPermanentError = -100,
};

// Ranges smaller than this are not split further, and a split whose old range comes this close
// to the split point is abandoned.
inline constexpr int64_t kMinSplitBytes = 131072;
inline constexpr int64_t kSplitAlignment = 4096;

// The connections a file of `size` bytes is given (the size table).
int32_t ConnectionsForSize(int64_t size);

bool IsSegmentComplete(const CDownloadSegment& segment);
// Bytes a segment still lacks; -1 when that is not known.
int64_t BytesLeft(const CDownloadSegment& segment, int64_t totalSize);

// Marks a segment complete when its bytes are all in, given the file's total size (0 or less:
// unknown), and clamps its completed size to its range. Answers whether it is complete.
bool CheckSegmentCompletion(CDownloadSegment& segment, int64_t totalSize);
void MarkSegmentComplete(CDownloadSegment& segment);

// Sums the segments' bytes, each clamped to its range, under the segments lock.
int64_t CompletedBytes(CDownloadSubstream& substream);

// Checks segments kept from an earlier run (perhaps read from a list file) against the cache
// file of `fileSize` bytes (-1: none), and forgets them where they cannot be trusted: ranges
// that do not tile the file from its first byte, a pre-allocated file of the wrong size, ranges
// that are not resumable, or segments with nothing done.
void ReconcileSegments(CDownloadSubstream& substream, int64_t fileSize);

// Where new connections start: up to `count` offsets, planned together. Each one halves the
// largest remainder (on an aligned offset from its range's start) of the unfinished segments as
// they would be once cut further at `pending`, the starts of ranges whose connections have not
// begun yet. `doneBy` tells how many bytes of a segment will be in by the time a new connection
// begins (by default what is in now). Fewer offsets, or none, when no remainder is worth a
// connection of its own.
using SegmentBytes = std::function<int64_t(const CDownloadSegment&)>;
std::vector<int64_t> PlanSplits(const CDownloadSubstream& substream, std::vector<int64_t> pending,
                                int count, const SegmentBytes& doneBy = {});
// The segment whose range holds `pos` past its first byte; null when none does.
CDownloadSegment* SegmentHolding(const CDownloadSubstream& substream, int64_t pos);
// A segment for the range from `at` to the end of `holder`.
std::unique_ptr<CDownloadSegment> SegmentFrom(const CDownloadSegment& holder, int64_t at);
// Ends `old` where `fresh` starts and inserts `fresh` after it, as one change for every reader;
// bytes the old connection fetched past that point meanwhile are left to the new one.
void ApplySplit(CDownloadSubstream& substream, CDownloadSegment& old,
                std::unique_ptr<CDownloadSegment> fresh);

} // namespace clipvane
