// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/MediaDownloadObserver.h"
#include "model/MediaDownloadTask.h"

#include <string>

namespace clipvane
{

bool IsFinished(const CStateBlock& state);

// True when the descriptor's file, or every one of its parts read against its base, names an
// http or https address. A piece that cannot be fetched must fail the download: left out, it
// would leave a hole in the file.
bool AllPiecesFetchable(const CMediaStream& descriptor);
// A new stream of the task made from a stream descriptor: one substream for a plain file, one
// per part of a segmented stream. Part addresses are stored resolved against the base.
CDownloadStream& AddStreamFromDescriptor(CMediaDownloadTask& task, CMediaStream& descriptor);
// New addresses after a source update; -1 when the pieces do not match the stream's.
int RefreshStreamFromDescriptor(CDownloadStream& stream, CMediaStream& descriptor);

// The address a substream is fetched from (empty when it names no http or https address), and
// the file it is written to.
std::string SubstreamUrl(const CDownloadStream& stream, const CDownloadSubstream& substream);
std::string SubstreamCachePath(const CDownloadStream& stream, const CDownloadSubstream& substream);

// Deletes a piece's file and makes the piece new again, to be fetched by the next transfer.
// The caller holds the task's streams lock.
void SendPieceBack(CDownloadStream& stream, CDownloadSubstream& piece);

// Sets a stream's step, with its finished flag, and tells the observer (may be null).
void SetStreamSubState(CMediaDownloadTask& task, CDownloadStream& stream,
                       CMediaDownloadObserver* observer, int32_t state);

// Substreams not yet finished; a stream with none left is marked downloaded.
size_t CountUnfinished(CMediaDownloadTask& task);

// Bytes and milliseconds a stream has, counting finished substreams whole.
void StreamTotals(const CDownloadStream& stream, int64_t& size, int64_t& durationInMs);
// The caller holds the task's streams lock.
void TaskTotals(CMediaDownloadTask& task);
// The task's completed values and progress from its substreams while it downloads; more
// substreams than `maxWorkers` count as a number of finished pieces.
void AggregateProgress(CMediaDownloadTask& task, int32_t maxWorkers);

// Deletes a stream's work files: the substreams' own cache files, its cache folder, and its
// cache file unless that is its parent's.
void CleanUpStream(const CDownloadStream& stream);

} // namespace clipvane
