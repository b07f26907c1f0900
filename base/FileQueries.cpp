// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/FileQueries.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace clipvane
{

// The error_code overload keeps a missing or unreadable path from throwing; any failure just reads
// as false.
bool FileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

int64_t FileSizeOf(const std::string& path)
{
    std::error_code error;
    // A missing file, a folder or a failed query sets `error`, which is turned into -1 rather than
    // thrown.
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

void RemoveQuietly(const std::string& path)
{
    if (!path.empty())
    {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
}

std::string FileProblem(const std::string& path, int error)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code folderError;
    // For ENOENT the parent folder is checked as well: for "/x/out" with no folder "/x", the
    // message names "/x", because that is the cause a person can act on.
    if (error == ENOENT && !folder.empty() && !std::filesystem::is_directory(folder, folderError))
    {
        return "\"" + folder.string() + "\": " + std::strerror(ENOENT);
    }
    return "\"" + path + "\": " + std::strerror(error);
}

std::string AbsolutePath(const std::string& folder)
{
    if (folder.empty())
    {
        return folder;
    }
    std::error_code error;
    std::string absolute = std::filesystem::absolute(folder, error).lexically_normal().string();
    if (error)
    {
        return folder;
    }
    // The path can still end in a separator after normalising ("/a/b/" does), so it is stripped
    // here; the size guard keeps the root "/" whole.
    while (absolute.size() > 1 && absolute.ends_with('/'))
    {
        absolute.pop_back();
    }
    return absolute;
}

bool IsAbsolutePath(const std::string& path)
{
    return std::filesystem::path(path).is_absolute();
}

} // namespace clipvane
