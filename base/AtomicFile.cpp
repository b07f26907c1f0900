// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/AtomicFile.h"

#include "base/UniqueName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipvane
{
namespace
{

// Closes a descriptor on every path out of a function.
class CFileDescriptor
{
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_fd; }
    // The field is cleared before close so the destructor cannot close this descriptor again.
    // Close's result is returned because close can report a write error that earlier calls did
    // not.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty())
    {
        // write may take only part of the data; the loop resumes after what was taken and retries
        // a call interrupted by a signal.
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

int SyncFileToDisk(const std::filesystem::path& path)
{
    // O_NOFOLLOW makes open fail on a symbolic link instead of flushing its target.
    const CFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.Get() < 0 || ::fsync(fd.Get()) != 0)
    {
        // errno is read into the return value before the guard's destructor runs close, so close
        // cannot change it.
        return errno;
    }
    return 0;
}

void SyncFolderToDisk(const std::filesystem::path& folder)
{
    // Best effort: a folder that cannot be opened or flushed is skipped without any report.
    const CFileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
    {
        ::fsync(fd.Get());
    }
}

CAtomicFileWriter::CAtomicFileWriter(std::filesystem::path path, bool privateFile)
    : m_path(std::move(path))
{
    const std::filesystem::path folder =
        m_path.has_parent_path() ? m_path.parent_path() : std::filesystem::path(".");
    // Kept in the target's folder so the rename stays within one file system: "a/b.ini" gives
    // "a/.b.ini.<12 characters>.tmp".
    m_temporary =
        folder / ("." + m_path.filename().string() + "." + MakeGuidName().substr(0, 12) + ".tmp");
    // O_EXCL refuses a name that already exists, so a leftover temporary file is never reused.
    m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  privateFile ? 0600 : 0666);
    if (m_fd < 0)
    {
        Fail();
        return;
    }
    // When the target is missing, the file keeps the mode open gave it, narrowed by the umask.
    struct stat existing = {};
    // fchmod sets the bits exactly, unaffected by the umask. An existing file's bits, including
    // setuid and sticky, are copied so the replacement keeps them.
    if (privateFile)
    {
        ::fchmod(m_fd, 0600);
    }
    else if (::stat(m_path.c_str(), &existing) == 0)
    {
        ::fchmod(m_fd, existing.st_mode & 07777);
    }
}

void CAtomicFileWriter::Fail()
{
    if (!m_failed)
    {
        // Only the first failure's errno is kept.
        m_error = errno;
    }
    m_failed = true;
}

CAtomicFileWriter::~CAtomicFileWriter()
{
    Discard();
}

bool CAtomicFileWriter::Write(std::string_view data)
{
    if (!m_failed && !WriteAll(m_fd, data))
    {
        Fail();
    }
    return !m_failed;
}

bool CAtomicFileWriter::Commit()
{
    if (m_failed || m_fd < 0)
    {
        Discard();
        return false;
    }
    // Ownership moves into the guard so every exit below closes the descriptor. m_fd is cleared so
    // Discard never closes it a second time.
    CFileDescriptor fd(m_fd);
    m_fd = -1;
    // Flushed before the rename, so the final name never points at data still held only in memory.
    const bool synced = ::fsync(fd.Get()) == 0;
    // When fsync failed, short-circuiting skips Close; the guard closes the descriptor after Fail
    // has stored fsync's errno.
    if (!synced || !fd.Close() || ::rename(m_temporary.c_str(), m_path.c_str()) != 0)
    {
        Fail();
        ::unlink(m_temporary.c_str());
        return false;
    }
    m_temporary.clear();
    // Flushes the folder entry so the rename itself survives a crash.
    SyncFolderToDisk(m_path.has_parent_path() ? m_path.parent_path() : std::filesystem::path("."));
    return true;
}

void CAtomicFileWriter::Discard()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_temporary.c_str());
    }
    // Marks the writer failed, so Write and Commit after a Discard return false.
    m_failed = true;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents)
{
    CAtomicFileWriter writer(path);
    return writer.Write(contents) && writer.Commit();
}

FileReadResult ReadWholeFile(const std::filesystem::path& path, std::string& contents,
                             size_t maxBytes)
{
    contents.clear();
    const CFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
    {
        // Only ENOENT counts as missing; any other open error, such as EACCES, is a failure.
        return errno == ENOENT ? FileReadResult::Missing : FileReadResult::Failed;
    }
    struct stat info = {};
    // A folder or any other non-regular file is reported as a failure, not read.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return FileReadResult::Failed;
    }
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof(buffer));
        if (got < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            contents.clear();
            return FileReadResult::Failed;
        }
        if (got == 0)
        {
            return FileReadResult::Ok;
        }
        // With the default limit of 64 MiB (67108864 bytes), a larger file fails. Contents are
        // cleared on every failure, so a caller never sees part of a file.
        if (contents.size() + static_cast<size_t>(got) > maxBytes)
        {
            contents.clear();
            return FileReadResult::Failed;
        }
        contents.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace clipvane
