// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppFolders.h"

#include "app/SettingsStore.h"
#include "base/AtomicFile.h"
#include "base/TextUtils.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace clipvane
{
namespace
{

// std::filesystem's "/" is used, so JoinPath("/home/u", "Videos") gives "/home/u/Videos", but a
// name that is itself absolute replaces the folder, and an empty folder leaves just the name.
std::string JoinPath(std::string_view folder, std::string_view name)
{
    return (std::filesystem::path(folder) / name).string();
}

// An environment value that is an absolute path, as the XDG rules demand; else empty.
std::string AbsolutePathFromEnvironment(const char* name)
{
    // An unset variable gives null, and an empty or relative value fails the first-character test,
    // because an empty value's first character is the terminating zero.
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
    {
        return {};
    }
    return value;
}

// The variable wins when it holds an absolute path; otherwise the fallback goes under the home
// folder. For example, with XDG_CACHE_HOME unset and HOME=/home/u, ".cache" gives
// "/home/u/.cache". The result is empty only when no home folder is known either.
std::string XdgBaseFolder(const char* variable, std::string_view fallbackBelowHome)
{
    std::string folder = AbsolutePathFromEnvironment(variable);
    if (!folder.empty())
    {
        return folder;
    }
    const std::string home = CAppFolders::HomeFolder();
    return home.empty() ? std::string() : JoinPath(home, fallbackBelowHome);
}

// Reads one entry of user-dirs.dirs, whose lines look like XDG_VIDEOS_DIR="$HOME/Videos".
std::string UserDirFromFile(std::string_view key, const std::string& home)
{
    // The file is looked for in the XDG config folder, so without one there is nothing to read and
    // the caller falls back.
    const std::string configHome = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (configHome.empty())
    {
        return {};
    }
    std::string contents;
    // 1u << 20 is 1,048,576, passed as the read limit. Any result other than Ok gives empty, so a
    // missing or oversized file is treated like an absent entry.
    if (ReadWholeFile(JoinPath(configHome, "user-dirs.dirs"), contents, 1u << 20) !=
        FileReadResult::Ok)
    {
        return {};
    }
    std::string result;
    // Every matching line overwrites the result, so the last matching line in the file wins.
    for (const std::string_view rawLine : SplitText(contents, '\n'))
    {
        const std::string_view line = TrimWhiteSpace(rawLine);
        // Requiring "=" right after the key keeps a longer name that merely starts with the key
        // from matching.
        if (!line.starts_with(key) || line.substr(key.size(), 1) != "=")
        {
            continue;
        }
        std::string_view value = line.substr(key.size() + 1);
        // Quotes are stripped only when both ends carry one; a lone '"' of size 1 is kept as the
        // value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        {
            value = value.substr(1, value.size() - 2);
        }
        // The text replacement keeps the slash after "$HOME": "$HOME/Videos" with home "/home/u"
        // gives "/home/u/Videos".
        if (value.starts_with("$HOME"))
        {
            result = home + std::string(value.substr(5));
        }
        else if (value.starts_with("/"))
        {
            result = std::string(value);
        }
        else if (!value.empty())
        {
            // A relative value goes under the home folder. An empty value changes nothing, so an
            // earlier matching line stays in force.
            result = JoinPath(home, value);
        }
    }
    return result;
}

// The lookup order is the environment variable, then the user-dirs.dirs line of the same name,
// then the home folder's fallbackName. The result is empty only when no home folder is known.
std::string UserFolder(const char* variable, std::string_view fallbackName)
{
    std::string folder = AbsolutePathFromEnvironment(variable);
    if (!folder.empty())
    {
        return folder;
    }
    const std::string home = CAppFolders::HomeFolder();
    if (home.empty())
    {
        return {};
    }
    // The environment variable's name doubles as the key searched for in user-dirs.dirs.
    folder = UserDirFromFile(variable, home);
    return folder.empty() ? JoinPath(home, fallbackName) : folder;
}

} // namespace

CAppFolders::CAppFolders(std::string appFolderOverride)
    : m_appFolderOverride(std::move(appFolderOverride))
{
}

CAppFolders CAppFolders::FromStore(const CSettingsStore& store)
{
    // A missing value reads as "", and a value of only spaces trims to empty; both mean no
    // override.
    return CAppFolders(
        std::string(TrimWhiteSpace(store.ReadString(kTopSection, "AppFolder").value_or(""))));
}

std::string CAppFolders::ApplicationFolder() const
{
    if (!m_appFolderOverride.empty())
    {
        // The override is returned as stored; whether it exists is not checked.
        return m_appFolderOverride;
    }
    std::error_code error;
    // /proc/self/exe is the Linux link to the running program file; when it cannot be read, the
    // result is empty.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
    {
        return {};
    }
    return program.parent_path().string();
}

std::string CAppFolders::DataFolder() const
{
    const std::string dataHome = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
    if (dataHome.empty())
    {
        // Without a home folder the application folder is returned as it is, and nothing is
        // created.
        return ApplicationFolder();
    }
    // With a data home of "/home/u/.local/share", the result is "/home/u/.local/share/" followed
    // by kCompanyName and then kAppName.
    const std::string folder = JoinPath(JoinPath(dataHome, kCompanyName), kAppName);
    std::error_code error;
    // The error is not examined: the path is returned whether or not creation succeeded.
    std::filesystem::create_directories(folder, error);
    return folder;
}

std::string CAppFolders::DefaultListFile() const
{
    return JoinPath(DataFolder(), kDefaultListFileName);
}

std::string CAppFolders::CacheFolder(std::string_view tempFolderSetting) const
{
    // A non-empty setting is returned verbatim, neither trimmed nor created.
    return tempFolderSetting.empty() ? DefaultCacheFolder() : std::string(tempFolderSetting);
}

std::string CAppFolders::DefaultCacheFolder() const
{
    const std::string cacheHome = XdgBaseFolder("XDG_CACHE_HOME", ".cache");
    if (cacheHome.empty())
    {
        return FormerDefaultCacheFolder();
    }
    const std::string folder = JoinPath(JoinPath(cacheHome, kCompanyName), kAppName);
    std::error_code error;
    // Only the levels up to kAppName are created; "Temp" itself is not made here.
    std::filesystem::create_directories(folder, error);
    return JoinPath(folder, "Temp");
}

std::string CAppFolders::FormerDefaultCacheFolder() const
{
    // DataFolder creates the data folder on the way, so this call also makes directories.
    return JoinPath(DataFolder(), "Temp");
}

std::string CAppFolders::PlayerProgram() const
{
    return JoinPath(ApplicationFolder(), "MediaPlayer");
}

std::string CAppFolders::TermsFile() const
{
    // Beside the program in a build folder; under share/clipvane of its prefix once installed.
    const std::string beside = JoinPath(ApplicationFolder(), "Terms-Of-Use.txt");
    // For a program in "/usr/bin" this is "/usr/bin/../share/clipvane/Terms-Of-Use.txt";
    // lexically_normal turns it into "/usr/share/clipvane/Terms-Of-Use.txt".
    const std::string installed = JoinPath(
        JoinPath(JoinPath(ApplicationFolder(), "../share"), "clipvane"), "Terms-Of-Use.txt");
    std::error_code error;
    // The error-code overload returns false on failure, so the installed copy is chosen only when
    // the copy beside the program is absent and the installed one is present.
    if (!std::filesystem::is_regular_file(beside, error) &&
        std::filesystem::is_regular_file(installed, error))
    {
        return std::filesystem::path(installed).lexically_normal().string();
    }
    return beside;
}

std::string CAppFolders::ConfigFile()
{
    std::string configHome = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (configHome.empty())
    {
        // Without a home folder the path becomes relative to the current working directory.
        configHome = ".";
    }
    return JoinPath(JoinPath(configHome, kCompanyName), std::string(kAppName) + ".conf");
}

std::string CAppFolders::UserVideosFolder()
{
    return UserFolder("XDG_VIDEOS_DIR", "Videos");
}

std::string CAppFolders::UserMusicFolder()
{
    return UserFolder("XDG_MUSIC_DIR", "Music");
}

std::string CAppFolders::HomeFolder()
{
    std::string home = AbsolutePathFromEnvironment("HOME");
    if (!home.empty())
    {
        return home;
    }
    // getpwuid_r fills this 16384-byte buffer; a non-zero return, such as when the entry does not
    // fit, gives empty.
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd* found = nullptr;
    // A null result means no account entry for the user ID. The home folder must be absolute, the
    // same rule applied to HOME.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
    {
        return found->pw_dir;
    }
    return {};
}

} // namespace clipvane
