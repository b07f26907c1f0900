// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/PartialFile.h"

#include "model/DestinationNaming.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace clipvane
{

// The suffix is appended to the whole name, extension included.
std::string PartialFileName(const std::string& destination)
{
    return destination + std::string(kPartialSuffix);
}

// If nothing exists at the partial name, the destination is used as it stands. Otherwise a unique
// name is made in the same folder, and the extension is kept.
std::string FreeDestination(const std::string& destination)
{
    // Anything at the partial name, a dangling link included, belongs to someone else.
    std::error_code error;
    if (!std::filesystem::exists(
            std::filesystem::symlink_status(PartialFileName(destination), error)))
    {
        return destination;
    }
    const std::filesystem::path path(destination);
    const std::string folder = path.parent_path().string();
    const std::string name = path.filename().string();
    const std::string extension = FileExtension(name);
    const std::string title = name.substr(0, name.size() - extension.size());
    return (path.parent_path() / (MakeUniqueName(folder, title, extension) + extension)).string();
}

int CreatePartialFile(const std::string& partial)
{
    // O_EXCL makes creation fail if anything already exists at the path. The descriptor is closed
    // at once, so only the empty file remains, and the result is 0 or -1.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        return -1;
    }
    ::close(fd);
    return 0;
}

} // namespace clipvane
