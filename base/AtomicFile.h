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
