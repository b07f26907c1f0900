// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FileTypeRegistration.h"

#include "base/AtomicFile.h"
#include "base/TextUtils.h"
#include "ui/DesktopFiles.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace clipvane
{
namespace
{

std::filesystem::path DataHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
    {
        return data;
    }
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? std::filesystem::path(home) / ".local/share"
                                            : std::filesystem::path();
}

// Writes a development copy when its content differs, in place of nothing or of an earlier
// development copy only: a file without the mark was installed into the home (as with
// `--prefix ~/.local`) or written by the person, and stays. True when it was written.
bool WriteDevelopmentCopy(const std::filesystem::path& path, const std::string& content,
                          std::string_view mark)
{
    std::string current;
    const FileReadResult read = ReadWholeFile(path, current);
    if (read == FileReadResult::Failed ||
        (read == FileReadResult::Ok &&
         (current == content || current.find(mark) == std::string::npos)))
    {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    return WriteFileAtomically(path, content);
}

// Runs a database tool found on PATH and waits for it; a missing tool is no error.
void RunTool(const char* tool, const std::string& folder)
{
    const char* argv[] = {tool, folder.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, tool, &actions, nullptr, const_cast<char* const*>(argv), environ) == 0)
    {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// A desktop entry's Exec value quotes the program when its path has a space or a special sign.
std::string ExecValue(const std::string& programPath)
{
    std::string quoted = "\"";
    for (const char c : programPath)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
        {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\" %F";
}

// A development copy is marked so that an installed program removes only what a build wrote.
constexpr std::string_view kDevelopmentMark = "X-Clipvane-Development=true";
constexpr std::string_view kDevelopmentComment = "<!-- X-Clipvane-Development -->";
// The application ID of earlier versions: copies a build wrote under it would stay in the menu
// beside the current entry.
constexpr std::string_view kFormerAppId = "example.clipvane.Clipvane";

std::filesystem::path MimeFile(const std::filesystem::path& data, std::string_view appId)
{
    return data / "mime/packages" / (std::string(appId) + ".xml");
}

std::filesystem::path EntryFile(const std::filesystem::path& data, std::string_view appId)
{
    return data / "applications" / (std::string(appId) + ".desktop");
}

// The package's desktop entry with the build's program and a stock icon (the program's own is
// not in the icon theme until it is installed).
std::string DevelopmentDesktopEntry(const std::string& programPath)
{
    std::string entry;
    for (const std::string_view line : SplitText(kInstalledDesktopEntry, '\n'))
    {
        if (line.starts_with("Exec="))
        {
            entry += "Exec=" + ExecValue(programPath) + "\n";
        }
        else if (line.starts_with("Icon="))
        {
            entry += "Icon=video-x-generic\n";
        }
        else if (!line.empty())
        {
            entry += std::string(line) + "\n";
        }
    }
    return entry + std::string(kDevelopmentMark) + "\n";
}

std::string DevelopmentMimeTypes()
{
    std::string types(kInstalledMimeTypes);
    const size_t afterDeclaration = types.find("?>\n");
    types.insert(afterDeclaration == std::string::npos ? 0 : afterDeclaration + 3,
                 std::string(kDevelopmentComment) + "\n");
    return types;
}

// Removes the file when a development build wrote it; true when it was removed.
bool RemoveDevelopmentCopy(const std::filesystem::path& path, std::string_view mark)
{
    std::string content;
    if (ReadWholeFile(path, content) != FileReadResult::Ok ||
        content.find(mark) == std::string::npos)
    {
        return false;
    }
    std::error_code error;
    return std::filesystem::remove(path, error);
}

} // namespace

bool RunsInstalled(const std::filesystem::path& programPath)
{
    const std::filesystem::path folder = programPath.parent_path();
    std::error_code error;
    return folder.filename() == "bin" &&
           std::filesystem::is_regular_file(EntryFile(folder.parent_path() / "share", kAppId),
                                            error);
}

bool RegisterFileType(const std::filesystem::path& programPath)
{
    const std::filesystem::path data = DataHome();
    if (data.empty() || programPath.empty())
    {
        return false;
    }
    bool mimeChanged = RemoveDevelopmentCopy(MimeFile(data, kFormerAppId), kDevelopmentComment);
    bool entryChanged = RemoveDevelopmentCopy(EntryFile(data, kFormerAppId), kDevelopmentMark);
    if (RunsInstalled(programPath))
    {
        mimeChanged |= RemoveDevelopmentCopy(MimeFile(data, kAppId), kDevelopmentComment);
        entryChanged |= RemoveDevelopmentCopy(EntryFile(data, kAppId), kDevelopmentMark);
    }
    else
    {
        mimeChanged |= WriteDevelopmentCopy(MimeFile(data, kAppId), DevelopmentMimeTypes(),
                                            kDevelopmentComment);
        entryChanged |=
            WriteDevelopmentCopy(EntryFile(data, kAppId),
                                 DevelopmentDesktopEntry(programPath.string()), kDevelopmentMark);
    }
    if (mimeChanged)
    {
        RunTool("update-mime-database", (data / "mime").string());
    }
    if (entryChanged)
    {
        RunTool("update-desktop-database", (data / "applications").string());
    }
    return mimeChanged || entryChanged;
}

} // namespace clipvane
