// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <filesystem>

namespace clipvane::test
{

// Points HOME, the XDG folders and TMPDIR into the build tree, so no test can reach the real
// home folder, however it is started, and no update check leaves the machine. Called first
// thing by every test program's main.
inline void UseTestHome()
{
    const std::filesystem::path home = CLIPVANE_TEST_HOME;
    const std::filesystem::path temporary = CLIPVANE_TEST_TMP;
    const std::pair<const char*, std::filesystem::path> folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_RUNTIME_DIR", home / ".run"},
        {"TMPDIR", temporary},
    };
    for (const auto& [name, folder] : folders)
    {
        std::filesystem::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    }
    std::filesystem::permissions(home / ".run", std::filesystem::perms::owner_all);
    for (const char* name : {"XDG_VIDEOS_DIR", "XDG_MUSIC_DIR"})
    {
        unsetenv(name);
    }
    // Set but empty: no update check, even in a build configured with a real address.
    setenv("CLIPVANE_UPDATE_URL", "", 1);
}

} // namespace clipvane::test
