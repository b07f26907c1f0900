// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/TransportStreamDuration.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace clipvane
{
namespace
{

constexpr size_t kPacket = 188;
constexpr uint8_t kSync = 0x47;
// Enough packets to hold a timestamp of every stream at either end, however the encoder
// interleaves them.
constexpr size_t kWindow = 4096 * kPacket;
constexpr int64_t kTimestampWrap = int64_t{1} << 33; // 90 kHz timestamps have 33 bits

// The presentation time of a packet that starts a PES packet of audio or video.
std::optional<int64_t> PacketTimestamp(const uint8_t* packet)
{
    if ((packet[1] & 0x40) == 0)
    {
        return std::nullopt; // continues a PES packet
    }
    size_t payload = 4;
    const int adaptation = (packet[3] >> 4) & 3;
    if ((adaptation & 1) == 0)
    {
        return std::nullopt; // no payload
    }
    if ((adaptation & 2) != 0)
    {
        payload += 1 + packet[4];
    }
    if (payload + 14 > kPacket)
    {
        return std::nullopt;
    }
    const uint8_t* pes = packet + payload;
    const uint8_t stream = pes[3];
    const bool media = (stream >= 0xC0 && stream <= 0xEF) || stream == 0xBD;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !media || (pes[7] & 0x80) == 0)
    {
        return std::nullopt;
    }
    const uint8_t* pts = pes + 9;
    return (int64_t{pts[0] & 0x0E} << 29) | (int64_t{pts[1]} << 22) |
           (int64_t{pts[2] & 0xFE} << 14) | (int64_t{pts[3]} << 7) | (int64_t{pts[4]} >> 1);
}

// Reads `bytes` at `offset`; false when the file holds fewer.
bool ReadAt(int fd, int64_t offset, size_t bytes, std::vector<uint8_t>& out)
{
    out.resize(bytes);
    size_t got = 0;
    while (got < bytes)
    {
        const ssize_t read =
            ::pread(fd, out.data() + got, bytes - got, offset + static_cast<int64_t>(got));
        if (read <= 0)
        {
            return false;
        }
        got += static_cast<size_t>(read);
    }
    return true;
}

// The earliest or latest timestamp in a run of whole packets; none when a packet is out of
// step or none carries a timestamp. Times count from `reference` (without one, the run's first
// time), so that those past a wrap of the 33-bit clock come after it.
std::optional<int64_t> Extreme(const std::vector<uint8_t>& packets, bool latest,
                               std::optional<int64_t> reference)
{
    std::optional<int64_t> found;
    for (size_t at = 0; at + kPacket <= packets.size(); at += kPacket)
    {
        if (packets[at] != kSync)
        {
            return std::nullopt;
        }
        std::optional<int64_t> time = PacketTimestamp(&packets[at]);
        if (!time)
        {
            continue;
        }
        if (!reference)
        {
            reference = time;
        }
        if (*time < *reference - kTimestampWrap / 2)
        {
            *time += kTimestampWrap;
        }
        if (!found || (latest ? *time > *found : *time < *found))
        {
            found = time;
        }
    }
    return found;
}

} // namespace

int64_t TransportStreamDurationMs(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return -1;
    }
    struct stat info = {};
    std::vector<uint8_t> head;
    std::vector<uint8_t> tail;
    bool read = ::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(2 * kPacket) &&
                info.st_size % static_cast<off_t>(kPacket) == 0;
    if (read)
    {
        const int64_t size = info.st_size;
        const size_t window = static_cast<size_t>(std::min<int64_t>(size, kWindow));
        read = ReadAt(fd, 0, window, head) &&
               ReadAt(fd, size - static_cast<int64_t>(window), window, tail);
    }
    ::close(fd);
    if (!read)
    {
        return -1;
    }
    const std::optional<int64_t> first = Extreme(head, false, std::nullopt);
    if (!first)
    {
        return -1;
    }
    const std::optional<int64_t> last = Extreme(tail, true, first);
    if (!last || *last < *first)
    {
        return -1;
    }
    return (*last - *first) / 90;
}

} // namespace clipvane
