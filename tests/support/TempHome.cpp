// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TempHome.h"

#include "base/UniqueName.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace clipvane::test
{

// The unique suffix from MakeGuidName keeps tests running at the same time apart.
// create_directories throws if the folder cannot be made.
CTempFolder::CTempFolder()
    : m_path(std::filesystem::temp_directory_path() / ("clipvane-test-" + MakeGuidName()))
{
    std::filesystem::create_directories(m_path);
}

CTempFolder::~CTempFolder()
{
    // owner_all is added first so that a test which made the folder read-only can still have it
    // emptied. The error_code overloads keep the destructor from throwing.
    std::error_code error;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

// Each Set records the earlier value before changing it. The empty values unset the XDG user-dir
// variables.
CTempHome::CTempHome()
{
    Set("HOME", Home().string());
    Set("XDG_CONFIG_HOME", ConfigHome().string());
    Set("XDG_DATA_HOME", DataHome().string());
    Set("XDG_CACHE_HOME", CacheHome().string());
    Set("XDG_VIDEOS_DIR", "");
    Set("XDG_MUSIC_DIR", "");
}

CTempHome::~CTempHome()
{
    // Restoring in reverse order means a variable set twice ends with the value it had before the
    // first Set.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
    {
        if (it->second)
        {
            setenv(it->first.c_str(), it->second->c_str(), 1);
        }
        else
        {
            unsetenv(it->first.c_str());
        }
    }
}

void CTempHome::Set(const std::string& name, const std::string& value)
{
    // nullopt records an unset variable, so the destructor unsets it rather than setting it to
    // empty text.
    const char* previous = std::getenv(name.c_str());
    m_saved.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
    if (value.empty())
    {
        unsetenv(name.c_str());
    }
    else
    {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

void WriteTextFile(const std::filesystem::path& path, const std::string& contents)
{
    std::filesystem::create_directories(path.parent_path());
    // The binary mode and trunc flag replace any earlier contents byte for byte. A failed open or
    // write leaves the stream failed, which the check below turns into an exception.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out)
    {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string ReadTextFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

} // namespace clipvane::test
