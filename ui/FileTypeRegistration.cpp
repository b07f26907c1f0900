#include "ui/FileTypeRegistration.h"

#include "base/AtomicFile.h"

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

// Writes the file when its content differs; true when it was written.
bool WriteIfChanged(const std::filesystem::path& path, const std::string& content)
{
    std::string current;
    if (ReadWholeFile(path, current) == FileReadResult::Ok && current == content)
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

} // namespace

bool RegisterFileType(const std::string& programPath)
{
    const std::filesystem::path data = DataHome();
    if (data.empty() || programPath.empty())
    {
        return false;
    }
    const std::string mime = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-clipvane-download">
    <comment>Download</comment>
    <glob pattern="*.download"/>
  </mime-type>
</mime-info>
)";
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Clipvane\n"
                              "Comment=Download short videos\nExec=" +
                              ExecValue(programPath) +
                              "\nIcon=video-x-generic\nTerminal=false\n"
                              "Categories=Network;FileTransfer;\n"
                              "MimeType=application/x-clipvane-download;\n";
    const bool mimeChanged = WriteIfChanged(data / "mime/packages/clipvane.xml", mime);
    const bool entryChanged = WriteIfChanged(data / "applications/clipvane.desktop", entry);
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
