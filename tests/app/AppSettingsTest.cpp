// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppSettings.h"
#include "app/AppFolders.h"
#include "app/SettingsStore.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <thread>

namespace clipvane
{
namespace
{

// Each test gets a fresh temporary home, so ConfigFile() and every default folder point inside it.
class AppSettingsTest : public ::testing::Test
{
protected:
    std::filesystem::path ConfigFile() const { return CAppFolders::ConfigFile(); }

    // A new store is opened on each call, so the file is read again as it stands at that moment.
    CAppSettings LoadFromFile() const
    {
        const CIniSettingsStore store(ConfigFile());
        CAppSettings settings;
        settings.Load(store, m_folders);
        return settings;
    }

    CAppSettings LoadFromText(const std::string& contents) const
    {
        // The contents replace the whole config file, so each load sees only the keys given here.
        test::WriteTextFile(ConfigFile(), contents);
        return LoadFromFile();
    }

    // m_home is declared before m_folders, so the temporary home's environment is set before
    // CAppFolders is constructed.
    test::CTempHome m_home;
    CAppFolders m_folders;
};

TEST_F(AppSettingsTest, FreshUserGetsEveryDefault)
{
    const CAppSettings settings = LoadFromFile();
    const std::string home = m_home.Home().string();
    const std::string cache = home + "/.cache/Quorrel/Clipvane/Temp";
    EXPECT_EQ(settings.m_tempFolder, cache);
    EXPECT_EQ(settings.m_recentUrls.Count(), 0u);
    // With no stored list, the recent folders are seeded with the user's Videos and Music folders,
    // Videos first.
    EXPECT_EQ(settings.m_recentFolders.Entries(),
              (std::vector<std::string>{home + "/Videos", home + "/Music"}));
    EXPECT_EQ(settings.m_recentFolders.Capacity(), 20u);
    EXPECT_EQ(settings.m_preferredQuality, 21);
    EXPECT_EQ(settings.m_coverWidth, 54);
    EXPECT_EQ(settings.m_coverHeight, 96);
    EXPECT_EQ(settings.m_firstColumnWidth, 36);
    EXPECT_EQ(settings.m_coverColumnWidth, 56);

    // Saving the defaults writes every stored value under its name, booleans as 0 or 1.
    CIniSettingsStore store(ConfigFile());
    ASSERT_TRUE(settings.Save(store));
    // Keys are written in a fixed order, and empty strings still produce their key. The
    // recent-folder section follows two blank lines, while the empty recent-URL list writes no
    // section here. ColumnWidth.2 to ColumnWidth.7 are the six entries of m_columnWidths.
    const std::string expected = "[Settings]\n"
                                 "MainWindow.Left = -1\n"
                                 "MainWindow.Top = -1\n"
                                 "MainWindow.Width = 0\n"
                                 "MainWindow.Height = 0\n"
                                 "TempFolder = " +
                                 cache +
                                 "\n"
                                 "AutoCheckUpdate = 1\n"
                                 "AutoCheckUpdate.Days = 1\n"
                                 "LastUpdateCheck = 0\n"
                                 "ConnectionType = 0\n"
                                 "Proxy.Server = \n"
                                 "Proxy.Port = 80\n"
                                 "DropBox = 1\n"
                                 "DropBox.Left = -1\n"
                                 "DropBox.Top = -1\n"
                                 "TrayIcon = 1\n"
                                 "AlwaysOnTop = 0\n"
                                 "AutoClose = 65535\n"
                                 "SaveRecentURLs = 1\n"
                                 "SaveRecentFolders = 1\n"
                                 "AutoChooseClosestQuality = 1\n"
                                 "PreferredVideoCodec = h264\n"
                                 "Adult = 2\n"
                                 "Overwrite = 0\n"
                                 "Accelerate = 1\n"
                                 "DragDropStart = 1\n"
                                 "MaxConnectionsPerDownload = 16\n"
                                 "MaxSimultaneousDownloads = 5\n"
                                 "MaxSubstreamsPerDownload = 4\n"
                                 "ShowLeft = 1\n"
                                 "MaxAttempts.1 = 2\n"
                                 "MaxAttempts.2 = 4\n"
                                 "Interval.1 = 5\n"
                                 "Interval.2 = 5\n"
                                 "StallTimeout = 30\n"
                                 "CookiesFile = \n"
                                 "DefaultFolder = \n"
                                 "AutoQuitApp = 0\n"
                                 "AutoPlayAll = 0\n"
                                 "AutoOpenFolder = 0\n"
                                 "AutoRemoveCompleted = 0\n"
                                 "ResumeInterrupted = 0\n"
                                 "SaveCompleted = 0\n"
                                 "KeepOriginalFiles = 1\n"
                                 "CreateFolderForPlaylist = 1\n"
                                 "FileNameFormat = \n"
                                 "OptionsBar = 1\n"
                                 "Columns = 65519\n"
                                 "ColumnWidth.2 = 286\n"
                                 "ColumnWidth.3 = 286\n"
                                 "ColumnWidth.4 = 80\n"
                                 "ColumnWidth.5 = 60\n"
                                 "ColumnWidth.6 = 80\n"
                                 "ColumnWidth.7 = 160\n"
                                 "\n\n[Data\\Recent Folders]\n"
                                 "01 = " +
                                 home +
                                 "/Videos\n"
                                 "02 = " +
                                 home + "/Music\n";
    EXPECT_EQ(test::ReadTextFile(ConfigFile()), expected);
}

TEST_F(AppSettingsTest, RangeRulesReplaceOutOfRangeValuesWithTheDefault)
{
    // One stored line, the setting it should reach, and the value expected after loading.
    struct Case
    {
        const char* stored;
        // A null field means the second column width, m_columnWidths[1], which is ColumnWidth.3.
        int CAppSettings::*field;
        int expected;
    };
    // Values at a limit are kept, for example MaxSimultaneousDownloads 32, Interval.2 300 and
    // StallTimeout 1. Values past it fall back to the default, for example 40 becomes 5 and 601
    // becomes 30.
    const Case cases[] = {
        {"MaxSimultaneousDownloads = 40", &CAppSettings::m_maxSimultaneousDownloads, 5},
        {"MaxSimultaneousDownloads = 32", &CAppSettings::m_maxSimultaneousDownloads, 32},
        {"MaxSimultaneousDownloads = 0", &CAppSettings::m_maxSimultaneousDownloads, 5},
        {"MaxConnectionsPerDownload = 64", &CAppSettings::m_maxConnectionsPerDownload, 64},
        {"MaxConnectionsPerDownload = -3", &CAppSettings::m_maxConnectionsPerDownload, 16},
        {"MaxSubstreamsPerDownload = 33", &CAppSettings::m_maxSubstreamsPerDownload, 4},
        {"MaxAttempts.1 = 65", &CAppSettings::m_maxAttempts1, 2},
        {"MaxAttempts.2 = 1", &CAppSettings::m_maxAttempts2, 1},
        {"Interval.1 = 61", &CAppSettings::m_interval1, 5},
        {"Interval.2 = 300", &CAppSettings::m_interval2, 300},
        {"Interval.2 = 301", &CAppSettings::m_interval2, 5},
        {"StallTimeout = 1", &CAppSettings::m_stallTimeout, 1},
        {"StallTimeout = 601", &CAppSettings::m_stallTimeout, 30},
        {"Columns = 0", &CAppSettings::m_columns, 65519},
        {"Columns = 14", &CAppSettings::m_columns, 14},
        {"MainWindow.Left = -250", &CAppSettings::m_mainWindowLeft, -250}, // no rule: as read
        // A value of the wrong type keeps the default.
        {"Proxy.Port = eighty", &CAppSettings::m_proxyPort, 80},
        {"Proxy.Port = 8080x", &CAppSettings::m_proxyPort, 80},
        {"Proxy.Port = 99999999999", &CAppSettings::m_proxyPort, 80},
        {"ColumnWidth.3 = wide", nullptr, 286},
        {"ColumnWidth.3 = 400", nullptr, 400},
        {"ColumnWidth.3 = 0", nullptr, 286}, // a hidden column's 0 of earlier versions
    };
    for (const Case& c : cases)
    {
        // Each case loads a file holding only its own line, so every other setting stays at its
        // default.
        const CAppSettings settings = LoadFromText(std::string("[Settings]\n") + c.stored + "\n");
        // The pointer to member reads whichever int field the case names.
        const int loaded = c.field ? settings.*(c.field) : settings.m_columnWidths[1];
        EXPECT_EQ(loaded, c.expected) << c.stored;
    }
    // Any codec other than the allowed ones reverts to the default "h264".
    EXPECT_EQ(LoadFromText("[Settings]\nPreferredVideoCodec = vp9\n").m_preferredVideoCodec, "h264")
        << "only the codecs there is a choice of";
}

// Earlier versions stored their default cache folder, in the data folder: it follows the new
// default, under $XDG_CACHE_HOME. A folder a person chose stays.
TEST_F(AppSettingsTest, TheFormerDefaultCacheFolderFollowsTheNewDefault)
{
    const std::string data = (m_home.DataHome() / "Quorrel/Clipvane").string();
    const std::string cache = (m_home.CacheHome() / "Quorrel/Clipvane/Temp").string();
    // The former default data/Temp and an empty value both move to the new cache default; any
    // other folder, even one inside the data folder, is kept.
    const std::pair<std::string, std::string> cases[] = {
        {data + "/Temp", cache},
        {"", cache},
        {data + "/Elsewhere", data + "/Elsewhere"},
        {"/var/tmp/clip cache", "/var/tmp/clip cache"},
    };
    for (const auto& [stored, expected] : cases)
    {
        EXPECT_EQ(LoadFromText("[Settings]\nTempFolder = " + stored + "\n").m_tempFolder, expected)
            << stored;
    }
}

TEST_F(AppSettingsTest, EveryStoredValueSurvivesSaveAndLoad)
{
    // Every field is given a non-default value, so a field that Save or Load skips would make the
    // final comparison fail.
    CAppSettings changed;
    changed.m_mainWindowLeft = 10;
    changed.m_mainWindowTop = 20;
    changed.m_mainWindowWidth = 800;
    changed.m_mainWindowHeight = 600;
    changed.m_tempFolder = "/var/tmp/clip cache";
    changed.m_autoCheckUpdate = false;
    changed.m_autoCheckUpdateDays = 7;
    changed.m_lastUpdateCheck = 4102444800; // 2100: past what 32 bits hold
    changed.m_connectionType = kConnectionProxy;
    changed.m_proxyServer = "proxy.example.org";
    changed.m_proxyPort = 3128;
    changed.m_dropBox = false;
    changed.m_dropBoxLeft = 5;
    changed.m_dropBoxTop = 6;
    changed.m_trayIcon = false;
    changed.m_alwaysOnTop = 3;
    changed.m_autoClose = 16;
    changed.m_autoChooseClosestQuality = false;
    changed.m_preferredVideoCodec = "h265";
    changed.m_adult = 0;
    changed.m_overwrite = kOverwriteReplace;
    changed.m_accelerate = false;
    changed.m_dragDropStart = false;
    changed.m_maxConnectionsPerDownload = 8;
    changed.m_maxSimultaneousDownloads = 2;
    changed.m_maxSubstreamsPerDownload = 6;
    changed.m_showLeft = false;
    changed.m_maxAttempts1 = 3;
    changed.m_maxAttempts2 = 9;
    changed.m_interval1 = 60;
    changed.m_interval2 = 120;
    changed.m_stallTimeout = 90;
    changed.m_cookiesFile = "/home/u/cookies (firefox).txt";
    // Non-ASCII bytes and the INI-significant characters ; # [ ] = must survive the round trip
    // unchanged.
    changed.m_defaultFolder = "/home/u/\xE8\xA7\x86\xE9\xA2\x91 ; # [x] = y";
    changed.m_autoQuitApp = true;
    changed.m_autoPlayAll = true;
    changed.m_autoOpenFolder = true;
    changed.m_autoRemoveCompleted = true;
    changed.m_resumeInterrupted = true;
    changed.m_saveCompleted = true;
    changed.m_keepOriginalFiles = false;
    changed.m_createFolderForPlaylist = false;
    // Leading and trailing spaces are kept here, unlike recent-list entries, which are trimmed on
    // loading.
    changed.m_fileNameFormat = "  %title% - %id%  ";
    changed.m_optionsBar = false;
    changed.m_columns = 0x2E;
    changed.m_columnWidths = {1, 2, 3, 4, 5, 6};
    // Loading gives both recent lists a capacity of 20, so the same capacity is set here for the
    // records to match.
    changed.m_recentUrls.SetCapacity(20);
    changed.m_recentUrls.Add("https://www.tiktok.com/@a/video/1");
    changed.m_recentUrls.Add("https://www.tiktok.com/@a/video/2");
    changed.m_recentFolders.SetCapacity(20);
    changed.m_recentFolders.Add("/srv/clips");
    {
        // The store is scoped so that it is gone before LoadFromFile opens the file again.
        CIniSettingsStore store(ConfigFile());
        ASSERT_TRUE(changed.Save(store));
    }
    EXPECT_EQ(LoadFromFile(), changed);
}

TEST_F(AppSettingsTest, RecentListSwitchesGovernAddLoadAndSave)
{
    // The file already holds a recent-URL entry, but the switch that governs loading, adding and
    // saving it is off.
    test::WriteTextFile(ConfigFile(), "[Settings]\nSaveRecentURLs = 0\n"
                                      "[Data\\Recent Media URLs]\n01 = https://kept/1\n");
    CAppSettings settings = LoadFromFile();
    EXPECT_EQ(settings.m_recentUrls.Count(), 0u) << "not loaded while off";
    settings.AddRecentUrl("https://new/2");
    EXPECT_EQ(settings.m_recentUrls.Count(), 0u) << "additions ignored while off";
    {
        CIniSettingsStore store(ConfigFile());
        ASSERT_TRUE(settings.Save(store));
        // SaveRecentUrls succeeds while the switch is off, but it leaves the stored entry
        // untouched.
        ASSERT_TRUE(settings.SaveRecentUrls(store));
    }
    EXPECT_EQ(CIniSettingsStore(ConfigFile()).ReadString(kRecentUrlsSection, "01"),
              "https://kept/1")
        << "not saved while off";

    // Clearing works whatever the switch, and is stored at once.
    CIniSettingsStore store(ConfigFile());
    // Clearing rewrites the file immediately, with no separate Save call, and removes the entry
    // even with the switch off.
    ASSERT_TRUE(settings.ClearRecentUrls(store));
    EXPECT_EQ(CIniSettingsStore(ConfigFile()).ReadString(kRecentUrlsSection, "01"), std::nullopt);

    // With the folder list off, no seeding happens either.
    EXPECT_EQ(LoadFromText("[Settings]\nSaveRecentFolders = 0\n").m_recentFolders.Count(), 0u);
}

TEST_F(AppSettingsTest, RecentFoldersIgnoreLetterCaseButRecentUrlsDoNot)
{
    CAppSettings settings;
    settings.AddRecentFolder("/Media/Videos");
    settings.AddRecentFolder("/data/music");
    // After trimming, this path matches "/Media/Videos" when letter case is ignored. The new
    // spelling replaces the old entry and moves to the front, because the newest entry comes
    // first.
    settings.AddRecentFolder("  /media/VIDEOS  ");
    EXPECT_EQ(settings.m_recentFolders.Entries(),
              (std::vector<std::string>{"/media/VIDEOS", "/data/music"}));
    for (const char* notAFolder :
         {"https://www.tiktok.com/@a/video/1", "7234567890123456789", "", "/a\n/b", "Videos"})
    {
        settings.AddRecentFolder(notAFolder);
    }
    EXPECT_EQ(settings.m_recentFolders.Count(), 2u) << "only absolute folder paths are kept";

    settings.AddRecentUrl("https://a/Video");
    // URLs compare case-sensitively, so both entries stay, newest first; the blank one is dropped.
    settings.AddRecentUrl("https://a/video");
    settings.AddRecentUrl("   ");
    EXPECT_EQ(settings.m_recentUrls.Entries(),
              (std::vector<std::string>{"https://a/video", "https://a/Video"}));

    settings.m_recentFolders.m_showFullPaths = false;
    // With full paths off, the menu shows only the last path component as stored, "VIDEOS".
    EXPECT_EQ(settings.m_recentFolders.MenuText(0), "VIDEOS");
    settings.m_recentFolders.RemoveAt(0);
    // An index past the end is ignored rather than failing.
    settings.m_recentFolders.RemoveAt(7);
    EXPECT_EQ(settings.m_recentFolders.Entries(), (std::vector<std::string>{"/data/music"}));
}

TEST_F(AppSettingsTest, FullListDropsTheOldestAndRewritesTheSection)
{
    std::string stored = "[Data\\Recent Media URLs]\n";
    // Twenty-five entries with keys 01 to 25, each value padded with spaces.
    for (int i = 1; i <= 25; ++i)
    {
        stored +=
            (i < 10 ? "0" : "") + std::to_string(i) + " =  https://v/" + std::to_string(i) + "  \n";
    }
    CAppSettings settings = LoadFromText(stored);
    // Loading stops at the capacity of 20, keeping keys 01 to 20 in file order.
    ASSERT_EQ(settings.m_recentUrls.Count(), 20u);
    EXPECT_EQ(settings.m_recentUrls.Entry(0), "https://v/1") << "values are trimmed";

    // Adding to a full list puts the new URL at index 0 and drops the last one, "v/20", so index
    // 19 now holds "v/19".
    settings.AddRecentUrl("https://v/new");
    ASSERT_EQ(settings.m_recentUrls.Count(), 20u);
    EXPECT_EQ(settings.m_recentUrls.Entry(19), "https://v/19");

    CIniSettingsStore store(ConfigFile());
    // The whole section is rewritten from the list, so keys 21 to 25 from the old file disappear
    // rather than being kept by a merge.
    ASSERT_TRUE(settings.SaveRecentUrls(store));
    const CIniSettingsStore reread(ConfigFile());
    EXPECT_EQ(reread.ReadString(kRecentUrlsSection, "01"), "https://v/new");
    EXPECT_EQ(reread.ReadString(kRecentUrlsSection, "02"), "https://v/1");
    EXPECT_EQ(reread.ReadString(kRecentUrlsSection, "20"), "https://v/19");
    EXPECT_EQ(reread.ReadString(kRecentUrlsSection, "21"), std::nullopt);
    EXPECT_EQ(reread.ReadString(kRecentUrlsSection, "25"), std::nullopt);
}

TEST_F(AppSettingsTest, BrokenConfigFilesGiveDefaultsAndLoseNothingReadable)
{
    // Garbage around readable values: the readable ones count, the rest is defaults.
    using namespace std::string_literals;
    // Binary bytes, a run of brackets and a line of equals signs appear before any section header.
    std::string garbage = "\x7f\x45\x4c\x46\x02\x01\x01\x00\xff\xfe\n[[[\n=====\n"s;
    garbage += "[Settings]\nMaxSimultaneousDownloads = 7\nLastUpdateCheck = 1765000000\n";
    // The s suffix keeps the embedded NUL bytes in the string, so they reach the file.
    garbage += "\x01\x02 junk without equals\n = \n\0\0\0\n"s;
    garbage += "[Data\\Recent Folders]\n01 = /srv/after/the/junk\n";
    CAppSettings settings = LoadFromText(garbage);
    EXPECT_EQ(settings.m_maxSimultaneousDownloads, 7);
    EXPECT_EQ(settings.m_maxConnectionsPerDownload, 16);
    EXPECT_EQ(settings.m_lastUpdateCheck, 1765000000);
    EXPECT_EQ(settings.m_recentFolders.Entries(), std::vector<std::string>{"/srv/after/the/junk"});
    {
        CIniSettingsStore store(ConfigFile());
        ASSERT_TRUE(settings.Save(store));
    }
    const CIniSettingsStore reread(ConfigFile());
    // The value is read back as text, so the exact digits written are checked.
    EXPECT_EQ(reread.ReadString(kSettingsSection, "LastUpdateCheck"), "1765000000");
    EXPECT_EQ(reread.ReadInt(kSettingsSection, "MaxSimultaneousDownloads"), 7);
}

TEST_F(AppSettingsTest, AnUnreadableConfigFileIsMovedAsideNotOverwritten)
{
    // A folder where the file should be cannot be read, even by root.
    std::filesystem::create_directories(ConfigFile());
    test::WriteTextFile(ConfigFile() / "inside", "precious");
    CIniSettingsStore store(ConfigFile());
    EXPECT_TRUE(store.LoadFailed());
    CAppSettings settings;
    settings.Load(store, m_folders);
    EXPECT_EQ(settings.m_maxSimultaneousDownloads, 5);

    ASSERT_TRUE(settings.Save(store));
    EXPECT_EQ(test::ReadTextFile(ConfigFile().string() + ".unreadable/inside"), "precious");
    EXPECT_EQ(LoadFromFile().m_tempFolder, settings.m_tempFolder);
}

TEST_F(AppSettingsTest, AnUnwritableConfigFolderFailsQuietly)
{
    // A file where the config folder should be makes every write fail, even for root.
    test::WriteTextFile(m_home.ConfigHome() / "Quorrel", "not a folder");
    CIniSettingsStore store(ConfigFile());
    CAppSettings settings;
    settings.Load(store, m_folders);
    settings.AddRecentUrl("https://a/1");
    // Both Save and ClearRecentFolders report failure instead of throwing, and the blocking file
    // keeps its contents.
    EXPECT_FALSE(settings.Save(store));
    EXPECT_FALSE(settings.ClearRecentFolders(store));
    EXPECT_EQ(test::ReadTextFile(m_home.ConfigHome() / "Quorrel"), "not a folder");
}

TEST_F(AppSettingsTest, SnapshotsStayValidWhileANewRecordIsPublished)
{
    CAppSettings first;
    first.m_proxyServer = "first";
    SetAppSettings(first);
    // The shared pointer keeps the first record alive after SetAppSettings publishes a
    // replacement.
    const std::shared_ptr<const CAppSettings> held = AppSettings();

    std::thread reader(
        [&]
        {
            for (int i = 0; i < 1000; ++i)
            {
                const auto snapshot = AppSettings();
                // A reader never sees a half-built record, only one of the two published values; a
                // failed ASSERT here ends only the lambda.
                ASSERT_TRUE(snapshot->m_proxyServer == "first" ||
                            snapshot->m_proxyServer == "second");
            }
        });
    CAppSettings second;
    second.m_proxyServer = "second";
    for (int i = 0; i < 100; ++i)
    {
        SetAppSettings(second);
    }
    reader.join();
    EXPECT_EQ(held->m_proxyServer, "first");
    EXPECT_EQ(AppSettings()->m_proxyServer, "second");
    // The published record is global, so it is reset to defaults to keep later tests from seeing
    // "second".
    SetAppSettings(CAppSettings());
}

} // namespace
} // namespace clipvane
