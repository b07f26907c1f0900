// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/PieceAppending.h"

#include "base/FileCopy.h"
#include "base/FileQueries.h"
#include "base/TextUtils.h"
#include "engine/Substreams.h"
#include "media/MediaContentCheck.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipvane
{
namespace
{

// Whether a finished piece's file is there whole: the download records the file's size when it
// completes.
bool PieceFileIsWhole(const CDownloadStream& stream, const CDownloadSubstream& piece)
{
    const int64_t size = FileSizeOf(SubstreamCachePath(stream, piece));
    return size > 0 && size == piece.m_sourceInfo.m_size;
}

int64_t AppendedPieces(const CDownloadStream& stream)
{
    return std::clamp<int64_t>(stream.m_appendedSubstreams, 0,
                               static_cast<int64_t>(stream.m_substreams.size()));
}

} // namespace

bool AppendsPieces(const CDownloadStream& stream)
{
    return stream.m_substreams.size() >= 2 &&
           (stream.m_substreamsType == 1 ||
            (stream.m_substreamsType == 2 && AsciiLower(stream.m_sourceFormat) == "ts"));
}

bool MayStartPiece(const CDownloadStream& stream, size_t index)
{
    if (!AppendsPieces(stream))
    {
        return true;
    }
    const int64_t appended = AppendedPieces(stream);
    // A next piece that is in but cannot be appended (a full disk, a web page for a piece)
    // holds nothing back: the join or the content check names the fault once all are in.
    return static_cast<int64_t>(index) < appended + kPiecesAheadOfAppend ||
           appended == static_cast<int64_t>(stream.m_substreams.size()) ||
           IsFinished(stream.m_substreams[static_cast<size_t>(appended)]->m_state);
}

void ResumeAppending(CMediaDownloadTask& task, CDownloadStream& stream)
{
    const std::lock_guard lock(task.m_streamsLock);
    const auto& pieces = stream.m_substreams;
    int64_t appended = AppendedPieces(stream);
    const int64_t fileSize = FileSizeOf(stream.m_cacheFile);
    if (appended > 0 && fileSize < stream.m_appendedSize)
    {
        // The file lost what it held: the pieces are fetched again, except those whose files
        // are still there because a kill came between the append and their deletion.
        for (int64_t index = 0; index < appended; ++index)
        {
            CDownloadSubstream& piece = *pieces[static_cast<size_t>(index)];
            if (!PieceFileIsWhole(stream, piece))
            {
                SendPieceBack(stream, piece);
            }
        }
        appended = 0;
        stream.m_appendedSubstreams = 0;
        stream.m_appendedSize = 0;
    }
    if (appended == 0)
    {
        stream.m_appendedSize = 0;
    }
    for (size_t index = 0; index < pieces.size(); ++index)
    {
        CDownloadSubstream& piece = *pieces[index];
        if (static_cast<int64_t>(index) < appended)
        {
            RemoveQuietly(SubstreamCachePath(stream, piece));
        }
        else if (IsFinished(piece.m_state) && !PieceFileIsWhole(stream, piece))
        {
            SendPieceBack(stream, piece);
        }
    }
}

int AppendFinishedPieces(CMediaDownloadTask& task, CDownloadStream& stream, const CommandWord* stop,
                         const std::function<void(int64_t)>& onBytes, int& writeError)
{
    const auto& pieces = stream.m_substreams;
    auto next = static_cast<size_t>(AppendedPieces(stream));
    if (next == pieces.size() || !IsFinished(pieces[next]->m_state))
    {
        return 0;
    }
    const int out = ::open(stream.m_cacheFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0)
    {
        writeError = errno;
        return errno == ENOSPC || errno == EDQUOT ? -2 : -1;
    }
    int64_t size = stream.m_appendedSize;
    int result = 0;
    // Cut only when there is a tail: see the note on truncation in the file stream.
    struct stat info = {};
    if (::fstat(out, &info) != 0 || (info.st_size != size && ::ftruncate(out, size) != 0) ||
        ::lseek(out, size, SEEK_SET) != size)
    {
        result = -1;
    }
    int64_t appendedNow = 0;
    for (; result == 0 && next < pieces.size() && IsFinished(pieces[next]->m_state); ++next)
    {
        CDownloadSubstream& piece = *pieces[next];
        const std::string path = SubstreamCachePath(stream, piece);
        if (!MediaContentProblem(path).empty())
        {
            break;
        }
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0 || !PieceFileIsWhole(stream, piece))
        {
            if (in >= 0)
            {
                ::close(in);
            }
            const std::lock_guard lock(task.m_streamsLock);
            SendPieceBack(stream, piece);
            result = -1;
            break;
        }
        int64_t copied = 0;
        const int outcome = CopyFileBytes(
            in, out, stop,
            [&](int64_t bytes)
            {
                copied = bytes;
                if (onBytes)
                {
                    onBytes(appendedNow + bytes);
                }
            },
            writeError);
        ::close(in);
        if (outcome != 0 || copied != piece.m_sourceInfo.m_size)
        {
            // What was copied of this piece goes, so the file ends with the last whole one.
            if (::ftruncate(out, size) != 0)
            {
                RemoveQuietly(stream.m_cacheFile);
            }
            result = outcome == 1 ? 1 : (outcome == -2 ? -2 : -1);
            break;
        }
        size += copied;
        appendedNow += copied;
        {
            const std::lock_guard lock(task.m_streamsLock);
            stream.m_appendedSubstreams = static_cast<int64_t>(next) + 1;
            stream.m_appendedSize = size;
        }
        // Deleted only once the record says the file holds it: a kill in between leaves a
        // file that the next start deletes.
        RemoveQuietly(path);
    }
    if (::close(out) != 0 && result == 0)
    {
        writeError = errno;
        result = -2;
    }
    return result;
}

} // namespace clipvane
