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

void SyncFolder(const std::filesystem::path& folder)
{
    const CFileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
    {
        ::fsync(fd.Get());
    }
}

} // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents)
{
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::filesystem::path temporary =
        folder / ("." + path.filename().string() + "." + MakeGuidName().substr(0, 12) + ".tmp");

    CFileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Get() < 0)
    {
        return false;
    }
    struct stat existing = {};
    if (::stat(path.c_str(), &existing) == 0)
    {
        ::fchmod(fd.Get(), existing.st_mode & 07777);
    }
    const bool written = WriteAll(fd.Get(), contents) && ::fsync(fd.Get()) == 0;
    if (!fd.Close() || !written || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

FileReadResult ReadWholeFile(const std::filesystem::path& path, std::string& contents,
                             size_t maxBytes)
{
    contents.clear();
    const CFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
    {
        return errno == ENOENT ? FileReadResult::Missing : FileReadResult::Failed;
    }
    struct stat info = {};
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
        if (contents.size() + static_cast<size_t>(got) > maxBytes)
        {
            contents.clear();
            return FileReadResult::Failed;
        }
        contents.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace clipvane
