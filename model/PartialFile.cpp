#include "model/PartialFile.h"

#include "model/DestinationNaming.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace clipvane
{

std::string PartialFileName(const std::string& destination)
{
    return destination + ".part";
}

int ClaimPartialFile(std::string& destination, std::string& partial)
{
    const std::filesystem::path path(destination);
    const std::string folder = path.parent_path().string();
    const std::string name = path.filename().string();
    const std::string extension = FileExtension(name);
    const std::string title = name.substr(0, name.size() - extension.size());
    constexpr int kMaxNumber = 10000;
    for (int number = 0; number < kMaxNumber; ++number)
    {
        std::string candidate = destination;
        if (number > 0)
        {
            candidate = (path.parent_path() / (title + " (" + std::to_string(number) + ")" +
                                               extension))
                            .string();
            std::error_code error;
            if (std::filesystem::exists(candidate, error))
            {
                continue;
            }
        }
        const std::string claim = PartialFileName(candidate);
        const int fd = ::open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::close(fd);
            destination = std::move(candidate);
            partial = claim;
            return 0;
        }
        if (errno != EEXIST)
        {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace clipvane
