#include "base/FileCopy.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace clipvane
{
namespace
{

constexpr size_t kCopyChunk = size_t{4} << 20;

} // namespace

int CopyFileBytes(int in, int out, const CommandWord* stop,
                  const std::function<void(int64_t copied)>& onChunk, int& writeError)
{
    std::vector<char> buffer(kCopyChunk);
    int64_t copied = 0;
    for (;;)
    {
        if (stop != nullptr && stop->load() != kCommandRun)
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
