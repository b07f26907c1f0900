// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace clipvane
{

// Replaces the file at `path` with `contents` so that readers see either the old file or the
// whole new one: the bytes go to a temporary file in the same folder, are flushed to disk, and
// the temporary file is renamed over the old one. An existing file keeps its permission bits.
// Returns false on any failure; the old file is then untouched and no temporary file is left.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents);

// The same replacement for contents made piece by piece: the pieces go to the temporary file as
// they come, and Commit() flushes and renames it. A writer destroyed without a successful
// Commit() removes its temporary file and leaves the old file untouched.
class CAtomicFileWriter
{
public:
    // With `privateFile`, the file is readable and writable by its owner only (mode 600),
    // whatever the old one's bits were.
    explicit CAtomicFileWriter(std::filesystem::path path, bool privateFile = false);
    ~CAtomicFileWriter();
    CAtomicFileWriter(const CAtomicFileWriter&) = delete;
    CAtomicFileWriter& operator=(const CAtomicFileWriter&) = delete;

    // False once anything failed (the temporary file could not be made or written).
    bool Write(std::string_view data);
    bool Commit();
    // The errno of the first failure, 0 while nothing failed.
    int ErrorNumber() const { return m_error; }

private:
    void Discard();
    void Fail();

    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    bool m_failed = false;
    int m_error = 0;
};

// Flushes a file's bytes to the disk: 0, or the errno.
int SyncFileToDisk(const std::filesystem::path& path);
// Flushes a folder's entries (a rename into it) to the disk.
void SyncFolderToDisk(const std::filesystem::path& folder);

enum class FileReadResult
{
    Ok,
    Missing,
    Failed, // exists but could not be read (permissions, a folder, an I/O error, too large)
};

// Reads a whole file of at most `maxBytes` bytes.
FileReadResult ReadWholeFile(const std::filesystem::path& path, std::string& contents,
                             size_t maxBytes = 64u << 20);

} // namespace clipvane
