// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/DataStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipvane
{

// Streams that cannot write at an offset report failure with nothing written.
int CDataStream::WriteAt(const void*, size_t, size_t& written, int64_t)
{
    written = 0;
    return -1;
}

CFileStream::~CFileStream()
{
    Close();
}

int CFileStream::Open(const std::string& path, FileAccess access, FileDisposition disposition)
{
    // Reopening closes the descriptor already held, so it is not leaked.
    Close();
    // The program's own files are never reached through a link someone put at their name.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (access)
    {
    case FileAccess::Read:
        flags |= O_RDONLY;
        break;
    case FileAccess::Write:
        flags |= O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    switch (disposition)
    {
    case FileDisposition::CreateAlways:
        // Emptied below only when it holds anything: ext4 takes any truncation to zero for a
        // file being replaced and writes it out when it is closed, which costs a download of
        // many small pieces a disk write (and a wait when the piece is deleted) for each.
        flags |= O_CREAT;
        break;
    case FileDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case FileDisposition::OpenExisting:
        break;
    case FileDisposition::OpenAlways:
        flags |= O_CREAT;
        break;
    }
    do
    {
        // Retried while a signal interrupts the call; mode 0666, less the umask, applies only when
        // the file is created.
        m_fd = ::open(path.c_str(), flags, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
    {
        return -1;
    }
    struct stat info = {};
    // A directory can be opened for reading, so it is refused here; any failure closes the new
    // descriptor before answering -1.
    if (::fstat(m_fd, &info) != 0 || S_ISDIR(info.st_mode) ||
        (disposition == FileDisposition::CreateAlways && info.st_size > 0 &&
         ::ftruncate(m_fd, 0) != 0))
    {
        Close();
        return -1;
    }
    return 0;
}

int CFileStream::Close()
{
    if (m_fd < 0)
    {
        return 0;
    }
    const int result = ::close(m_fd);
    // Forgotten even when close fails, so a later Close never closes a number that may by then
    // belong to another file.
    m_fd = -1;
    return result == 0 ? 0 : -1;
}

int64_t CFileStream::Size()
{
    struct stat info = {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
    {
        return -1;
    }
    return info.st_size;
}

int CFileStream::SetSize(int64_t size)
{
    // ftruncate shrinks the file or extends it with zeros; the position does not move.
    return (m_fd >= 0 && size >= 0 && ::ftruncate(m_fd, size) == 0) ? 0 : -1;
}

int64_t CFileStream::Position()
{
    return m_fd < 0 ? -1 : ::lseek(m_fd, 0, SEEK_CUR);
}

int CFileStream::Seek(int64_t offset, SeekOrigin origin)
{
    // Any origin other than Begin or Current is taken as SEEK_END.
    const int whence = origin == kSeekBegin     ? SEEK_SET
                       : origin == kSeekCurrent ? SEEK_CUR
                                                : SEEK_END;
    return (m_fd >= 0 && ::lseek(m_fd, offset, whence) >= 0) ? 0 : -1;
}

int CFileStream::Read(void* buffer, size_t count, size_t& read)
{
    read = 0;
    if (m_fd < 0)
    {
        return -1;
    }
    ssize_t got = 0;
    do
    {
        got = ::read(m_fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
    {
        return -1;
    }
    read = static_cast<size_t>(got);
    // One read, which may bring fewer than `count` bytes; zero bytes for a nonzero count is the
    // end of the file, answered 1, while a zero count answers 0.
    return got == 0 && count > 0 ? 1 : 0;
}

int CFileStream::WriteAt(const void* buffer, size_t count, size_t& written, int64_t offset)
{
    written = 0;
    const char* bytes = static_cast<const char*>(buffer);
    // Loops over short writes; a write of zero bytes counts as failure so the loop cannot spin,
    // and a closed stream fails unless `count` is 0. pwrite leaves the file position alone, which
    // lets streams write disjoint ranges at once.
    while (m_fd >= 0 && written < count)
    {
        const ssize_t put = ::pwrite(m_fd, bytes + written, count - written,
                                     offset + static_cast<int64_t>(written));
        if (put < 0 && errno == EINTR)
        {
            continue;
        }
        if (put <= 0)
        {
            return -1;
        }
        written += static_cast<size_t>(put);
    }
    return written == count ? 0 : -1;
}

int CFileStream::Write(const void* buffer, size_t count, size_t& written)
{
    written = 0;
    const char* bytes = static_cast<const char*>(buffer);
    while (m_fd >= 0 && written < count)
    {
        // The same loop as WriteAt, but each write advances the descriptor's position.
        const ssize_t put = ::write(m_fd, bytes + written, count - written);
        if (put < 0 && errno == EINTR)
        {
            continue;
        }
        if (put <= 0)
        {
            return -1;
        }
        written += static_cast<size_t>(put);
    }
    return written == count ? 0 : -1;
}

int CFileStream::Flush()
{
    // fsync waits until the data has been handed to the storage device, not only to the kernel's
    // cache.
    return (m_fd >= 0 && ::fsync(m_fd) == 0) ? 0 : -1;
}

int CMemoryStream::Close()
{
    m_data.clear();
    // shrink_to_fit asks for the capacity that clear leaves allocated to be given back.
    m_data.shrink_to_fit();
    m_position = 0;
    return 0;
}

int CMemoryStream::SetSize(int64_t size)
{
    if (size < 0)
    {
        return -1;
    }
    m_data.resize(static_cast<size_t>(size), '\0');
    // Shrinking pulls the position back: at size 10 and position 8, SetSize(4) leaves position 4.
    m_position = std::min(m_position, m_data.size());
    return 0;
}

int CMemoryStream::Seek(int64_t offset, SeekOrigin origin)
{
    const int64_t base = origin == kSeekBegin     ? 0
                         : origin == kSeekCurrent ? static_cast<int64_t>(m_position)
                                                  : Size();
    // Positions past the end are allowed and only a negative result is refused: with size 10,
    // Seek(-4, kSeekEnd) gives 6 and Seek(-11, kSeekEnd) fails.
    if (base + offset < 0)
    {
        return -1;
    }
    m_position = static_cast<size_t>(base + offset);
    return 0;
}

int CMemoryStream::Read(void* buffer, size_t count, size_t& read)
{
    read = 0;
    // At or past the end nothing is read and the answer is 1, even for a zero count.
    if (m_position >= m_data.size())
    {
        return 1;
    }
    read = std::min(count, m_data.size() - m_position);
    std::memcpy(buffer, m_data.data() + m_position, read);
    m_position += read;
    return 0;
}

int CMemoryStream::WriteAt(const void* buffer, size_t count, size_t& written, int64_t offset)
{
    written = 0;
    if (offset < 0)
    {
        return -1;
    }
    const auto start = static_cast<size_t>(offset);
    // A gap is filled with zeros: size 4 and three bytes at offset 10 give size 13 with bytes 4 to
    // 9 zero; the position stays where it was.
    if (m_data.size() < start + count)
    {
        m_data.resize(start + count, '\0');
    }
    std::memcpy(m_data.data() + start, buffer, count);
    written = count;
    return 0;
}

int CMemoryStream::Write(const void* buffer, size_t count, size_t& written)
{
    // The position advances by what was written, which is either all of it or nothing.
    const int result = WriteAt(buffer, count, written, static_cast<int64_t>(m_position));
    m_position += written;
    return result;
}

std::string_view CByteBuffer::Text() const
{
    if (m_bytes.empty())
    {
        return {};
    }
    // Only one trailing NUL is dropped: "ab\0" gives "ab", and bytes without one come back whole.
    return {m_bytes.data(), m_bytes.size() - (m_bytes.back() == '\0' ? 1 : 0)};
}

} // namespace clipvane
