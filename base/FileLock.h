// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace clipvane
{

// An advisory lock (flock) on a lock file, held while the object lives. Processes that share a
// data folder use it to take turns: the kernel releases it when a process ends, even by kill -9,
// so a crash never leaves a folder locked.
class CFileLock
{
public:
    enum class Mode
    {
        Shared,
        Exclusive,
    };

    CFileLock() = default;
    ~CFileLock();
    CFileLock(CFileLock&& other) noexcept;
    CFileLock& operator=(CFileLock&& other) noexcept;
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    // Takes the lock on `path` (created when missing), waiting for it unless `wait` is false.
    // False when it is held elsewhere (without waiting) or the file cannot be made.
    bool Lock(const std::string& path, Mode mode, bool wait);
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }
    // Why the last Lock failed: EWOULDBLOCK when the lock is held elsewhere, else the errno of
    // making the lock file (EACCES, EROFS ...).
    int ErrorNumber() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace clipvane
