// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace clipvane
{

CFileLock::~CFileLock()
{
    Unlock();
}

// Takes over the descriptor and its lock; the source is left at -1, so its destructor releases
// nothing.
CFileLock::CFileLock(CFileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1))
{
}

CFileLock& CFileLock::operator=(CFileLock&& other) noexcept
{
    if (this != &other)
    {
        // This object's own lock is released before it takes over the other's.
        Unlock();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool CFileLock::Lock(const std::string& path, Mode mode, bool wait)
{
    // Any lock already held is released first, so a failed call leaves nothing locked.
    Unlock();
    m_error = 0;
    // The lock file is created if missing, so it need not exist beforehand.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        m_error = errno;
        return false;
    }
    // Without wait, LOCK_NB makes flock fail at once when a conflicting lock is held, and m_error
    // records the errno.
    const int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    int result = 0;
    // Retried when a signal interrupts the wait.
    do
    {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        m_error = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CFileLock::Unlock()
{
    if (m_fd >= 0)
    {
        ::close(m_fd); // closing the last descriptor releases the lock
        m_fd = -1;
    }
}

} // namespace clipvane
