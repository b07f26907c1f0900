// The main of every test program: before any test runs, HOME, the XDG folders and TMPDIR point
// into the build tree, so no test can reach the real home folder, however it is started.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const std::filesystem::path home = CLIPVANE_TEST_HOME;
    const std::filesystem::path temporary = CLIPVANE_TEST_TMP;
    const std::pair<const char*, std::filesystem::path> folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"TMPDIR", temporary},
    };
    for (const auto& [name, folder] : folders)
    {
        std::filesystem::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    }
    for (const char* name : {"XDG_VIDEOS_DIR", "XDG_MUSIC_DIR"})
    {
        unsetenv(name);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
