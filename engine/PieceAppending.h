// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"
#include "model/MediaDownloadTask.h"

#include <cstdint>
#include <functional>

namespace clipvane
{

// Pieces that follow one another byte by byte (MPEG-TS, fragmented MP4 after its
// initialization segment) are appended to their stream's cache file in order as soon as every
// piece before them is in, and their own files deleted: the join after the last piece is then
// nothing, and the cache holds only the pieces that arrived ahead of an earlier one. The
// stream's record says how many pieces and bytes the file holds, so that a pause or a kill
// resumes from there.

bool AppendsPieces(const CDownloadStream& stream);

// How far past the first piece not yet appended new pieces may start, which bounds the piece
// files waiting in the cache while one piece is slow.
inline constexpr int64_t kPiecesAheadOfAppend = 64;

// Whether the piece at `index` may start now (see above).
bool MayStartPiece(const CDownloadStream& stream, size_t index);

// Before a transfer resumes: deletes the files of pieces the cache file holds, and sends back
// to be fetched every piece whose file is gone or the wrong size without being appended (the
// saved record may lag the file). When the cache file itself is gone or short, appending starts
// over. Bytes past the record are cut by the next append.
void ResumeAppending(CMediaDownloadTask& task, CDownloadStream& stream);

// Appends the finished pieces after the appended ones, in order, up to the first one that is
// not finished or not media (that one is left for the content check to name). `onBytes` gets
// the bytes this call has appended so far. 0 as far as it could go, 1 stopped, -1 the cache
// file or a piece could not be opened or read (a piece whose file is gone or the wrong size
// is sent back to be fetched), -2 a write failed: `writeError` holds its errno. After a
// failure the cache file ends with the last whole piece.
int AppendFinishedPieces(CMediaDownloadTask& task, CDownloadStream& stream, const CommandWord* stop,
                         const std::function<void(int64_t)>& onBytes, int& writeError);

} // namespace clipvane
