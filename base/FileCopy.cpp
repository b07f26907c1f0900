// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/FileCopy.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace clipvane
{
namespace
{

constexpr size_t kCopyChunk = size_t{4} << 20;

// Errors of copy_file_range that mean "not between these two files": the copy goes through a
// buffer instead.
bool KernelCannotCopy(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
           error == EBADF;
}

} // namespace

int CopyFileBytes(int in, int out, const CommandWord* stop,
                  const std::function<void(int64_t copied)>& onChunk, int& writeError)
{
    const auto stopped = [stop] { return stop != nullptr && stop->load() != kCommandRun; };
    int64_t copied = 0;
    // The kernel copies within the page cache (or shares the blocks) without a round trip
    // through this process.
    for (;;)
    {
        if (stopped())
        {
            return 1;
        }
        const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
        if (moved == 0)
        {
            return 0;
        }
        if (moved < 0)
        {
            if (copied == 0 && KernelCannotCopy(errno))
            {
                break;
            }
            if (errno == EINTR)
            {
                continue;
            }
            // copy_file_range does not tell which side failed: a read error is EIO on the
            // input, which a buffered retry would meet again and report as a read.
            if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG)
            {
                break;
            }
            writeError = errno;
            return -2;
        }
        copied += moved;
        if (onChunk)
        {
            onChunk(copied);
        }
    }
    std::vector<char> buffer(kCopyChunk);
    for (;;)
    {
        if (stopped())
        {
            return 1;
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got <= 0)
        {
            return got < 0 ? -1 : 0;
        }
        size_t written = 0;
        while (written < static_cast<size_t>(got))
        {
            const ssize_t put =
                ::write(out, buffer.data() + written, static_cast<size_t>(got) - written);
            if (put <= 0)
            {
                writeError = put < 0 ? errno : ENOSPC;
                return -2;
            }
            written += static_cast<size_t>(put);
        }
        copied += got;
        if (onChunk)
        {
            onChunk(copied);
        }
    }
}

} // namespace clipvane
