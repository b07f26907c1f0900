// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppFolders.h"
#include "app/SettingsStore.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace clipvane
{
namespace
{

TEST(AppFoldersTest, DataCacheAndConfigFoldersFollowXdgAndAreCreated)
{
    test::CTempHome home;
    const CAppFolders folders;
    // The folder name is built from the temporary home's XDG data and cache folders, so every path
    // compared below lies inside the test's own home.
    const std::string data = (home.DataHome() / "Quorrel/Clipvane").string();
    const std::string cache = (home.CacheHome() / "Quorrel/Clipvane").string();

    // Constructing CAppFolders creates nothing yet: the data folder appears only once DataFolder()
    // is called on the next line.
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_EQ(folders.DataFolder(), data);
    EXPECT_TRUE(std::filesystem::is_directory(data)) << "every missing level is created";
    EXPECT_EQ(folders.DefaultListFile(), data + "/Default.download");
    EXPECT_EQ(folders.DefaultCacheFolder(), cache + "/Temp");
    // The cache folder itself must exist even though its Temp subfolder is not checked here.
    EXPECT_TRUE(std::filesystem::is_directory(cache)) << "so that Temp.lock can be made there";
    // An empty argument means the default cache folder, while a non-empty one is returned as
    // given.
    EXPECT_EQ(folders.CacheFolder(""), cache + "/Temp");
    EXPECT_EQ(folders.CacheFolder("/fast/cache"), "/fast/cache");
    EXPECT_EQ(folders.FormerDefaultCacheFolder(), data + "/Temp");
    EXPECT_EQ(CAppFolders::ConfigFile(), (home.ConfigHome() / "Quorrel/Clipvane.conf").string());

    // Without XDG variables (or with relative ones, which the XDG rules ignore) the folders sit
    // below HOME.
    home.Set("XDG_DATA_HOME", "relative/data");
    // The same `folders` object built above now answers with HOME-based paths, so the folders are
    // worked out from the environment at each call rather than fixed at construction.
    home.Set("XDG_CACHE_HOME", "relative/cache");
    home.Set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(folders.DataFolder(), (home.Home() / ".local/share/Quorrel/Clipvane").string());
    EXPECT_EQ(folders.DefaultCacheFolder(),
              (home.Home() / ".cache/Quorrel/Clipvane/Temp").string());
    EXPECT_EQ(CAppFolders::ConfigFile(), (home.Home() / ".config/Quorrel/Clipvane.conf").string());
}

TEST(AppFoldersTest, ApplicationFolderIsTheProgramsUnlessAppFolderIsStored)
{
    test::CTempHome home;
    // The buffer starts zeroed and readlink gets one byte less than its size, so the result stays
    // null-terminated; readlink itself never adds the terminator.
    char program[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", program, sizeof(program) - 1), 0);
    const CAppFolders beside;
    EXPECT_EQ(beside.ApplicationFolder(), std::filesystem::path(program).parent_path().string());

    const auto config = home.ConfigHome() / "Quorrel/Clipvane.conf";
    // Only the key before any section header counts; the AppFolder under [Settings] is ignored,
    // which the "/wrong" value would expose.
    test::WriteTextFile(config, "AppFolder = /opt/clipvane\n[Settings]\nAppFolder = /wrong\n");
    const CIniSettingsStore store(config);
    const CAppFolders stored = CAppFolders::FromStore(store);
    EXPECT_EQ(stored.ApplicationFolder(), "/opt/clipvane");
    EXPECT_EQ(stored.TermsFile(), "/opt/clipvane/Terms-Of-Use.txt");
    EXPECT_EQ(stored.PlayerProgram(), "/opt/clipvane/MediaPlayer");

    // An installed program finds the terms under its prefix's share folder.
    test::CTempFolder prefix;
    test::WriteTextFile(prefix / "share/clipvane/Terms-Of-Use.txt", "terms");
    std::filesystem::create_directories(prefix / "bin");
    // Passing the bin folder makes the terms file resolve to ../share/clipvane, because that file
    // exists there.
    const CAppFolders installed((prefix / "bin").string());
    EXPECT_EQ(installed.TermsFile(), (prefix / "share/clipvane/Terms-Of-Use.txt").string());
}

TEST(AppFoldersTest, UserVideosAndMusicFolders)
{
    test::CTempHome home;
    const std::string homePath = home.Home().string();
    EXPECT_EQ(CAppFolders::UserVideosFolder(), homePath + "/Videos");
    EXPECT_EQ(CAppFolders::UserMusicFolder(), homePath + "/Music");

    // In user-dirs.dirs, "$HOME" is expanded to the home folder, while an absolute path is used as
    // written.
    test::WriteTextFile(home.ConfigHome() / "user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                              "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
                                                              "XDG_MUSIC_DIR=\"/srv/musik\"\n");
    EXPECT_EQ(CAppFolders::UserVideosFolder(), homePath + "/Filme");
    EXPECT_EQ(CAppFolders::UserMusicFolder(), "/srv/musik");

    // An XDG_VIDEOS_DIR environment variable wins over the entry in user-dirs.dirs.
    home.Set("XDG_VIDEOS_DIR", "/media/clips");
    EXPECT_EQ(CAppFolders::UserVideosFolder(), "/media/clips");
}

} // namespace
} // namespace clipvane
