// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/RecentList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace clipvane
{

class CAppFolders;
class CSettingsStore;

// How HTTP connections reach the internet ("ConnectionType").
enum : int
{
    kConnectionPreconfigured = 0, // the environment's proxy settings
    kConnectionDirect = 1,
    kConnectionProxy = 3, // "Proxy.Server" and "Proxy.Port"
};

// What to do when a destination file exists ("Overwrite").
enum : int
{
    kOverwriteAsk = 0,
    kOverwriteNewName = 11,
    kOverwriteReplace = 12,
    kOverwriteCancel = 13,
    kOverwriteFourthAnswer = 14,
};

// Visible list columns ("Columns"); the first column and Status are always shown.
enum : int
{
    kColumnCover = 1 << 1,
    kColumnVideoUrl = 1 << 2,
    kColumnFileName = 1 << 3,
    kColumnResolution = 1 << 4,
    kColumnDuration = 1 << 5,
    kColumnSize = 1 << 6,
};

// Every user preference, window geometry and the two recent lists. A plain record: load it,
// read it, change it, save it. Fields are in the order they are stored.
struct CAppSettings
{
    CAppSettings();

    int m_mainWindowLeft = -1; // -1: none stored
    int m_mainWindowTop = -1;
    int m_mainWindowWidth = 0; // 0 or less: none stored
    int m_mainWindowHeight = 0;
    std::string m_tempFolder; // the cache folder; filled with the default on load
    bool m_autoCheckUpdate = true;
    int m_autoCheckUpdateDays = 1;
    int64_t m_lastUpdateCheck = 0; // seconds since 1970
    int m_connectionType = kConnectionPreconfigured;
    std::string m_proxyServer;
    int m_proxyPort = 80;
    int m_coverWidth = 54;  // not stored
    int m_coverHeight = 96; // not stored
    bool m_dropBox = true;
    int m_dropBoxLeft = -1;
    int m_dropBoxTop = -1;
    bool m_trayIcon = true;
    int m_alwaysOnTop = 0;   // bit 0 main window, bit 1 the "Download" dialog
    int m_autoClose = 65535; // bit 0 entry/playlist dialogs, bit 1 quality, bit 4 file exists
    bool m_saveRecentUrls = true;
    bool m_saveRecentFolders = true;
    int m_preferredQuality = 21; // "HD 1080"; not stored
    bool m_autoChooseClosestQuality = true;
    // Among encodings of the same picture, the codec family taken first: "h264" (plays
    // everywhere) or "h265" (smaller files).
    std::string m_preferredVideoCodec = "h264";
    int m_adult = 2;
    int m_overwrite = kOverwriteAsk;
    bool m_accelerate = true;
    bool m_dragDropStart = true;
    int m_maxConnectionsPerDownload = 16;
    int m_maxSimultaneousDownloads = 5;
    int m_maxSubstreamsPerDownload = 4;
    bool m_showLeft = true;
    int m_maxAttempts1 = 2;
    int m_maxAttempts2 = 4;
    int m_interval1 = 5;     // seconds
    int m_interval2 = 5;     // seconds
    int m_stallTimeout = 30; // seconds a connection may stay below the low-speed floor
    // A Netscape-format cookies file whose cookies page and media requests send; empty: none.
    std::string m_cookiesFile;
    CRecentList m_recentUrls;
    CRecentFolderList m_recentFolders;
    std::string m_defaultFolder;
    bool m_autoQuitApp = false;
    bool m_autoPlayAll = false;
    bool m_autoOpenFolder = false;
    bool m_autoRemoveCompleted = false;
    bool m_resumeInterrupted = false;
    bool m_saveCompleted = false;
    bool m_keepOriginalFiles = true;
    bool m_createFolderForPlaylist = true;
    std::string m_fileNameFormat;
    bool m_optionsBar = true;
    int m_columns = 65519;       // every column but Resolution
    int m_firstColumnWidth = 36; // not stored
    int m_coverColumnWidth = 56; // cover width + 2; not stored
    // Video URL, File Name, Resolution, Duration, Size, Status ("ColumnWidth.2" to ".7").
    std::array<int, 6> m_columnWidths = {286, 286, 80, 60, 80, 160};

    // Reads every stored value over the current ones, applies the range rules, fills the
    // default cache folder, and loads the recent lists while their switches are on (an empty
    // folder list is seeded with the user's Videos and Music folders). Never fails.
    void Load(const CSettingsStore& store, const CAppFolders& folders);
    // Writes every stored value, then each recent list whose switch is on, and commits.
    bool Save(CSettingsStore& store) const;

    void AddRecentUrl(std::string_view url);
    // Only an absolute path is remembered: not an address, not text with line breaks.
    void AddRecentFolder(std::string_view folder);
    static bool LooksLikeFolderPath(std::string_view folder);
    bool SaveRecentUrls(CSettingsStore& store) const;
    bool SaveRecentFolders(CSettingsStore& store) const;
    // Empty a list and store that at once, whatever its switch.
    bool ClearRecentUrls(CSettingsStore& store);
    bool ClearRecentFolders(CSettingsStore& store);

    friend bool operator==(const CAppSettings&, const CAppSettings&) = default;
};

// The process-wide settings. Any thread takes a snapshot and keeps it for the step it runs, so
// a change applies to steps that start afterwards.
std::shared_ptr<const CAppSettings> AppSettings();
// Replaces them all (loading, tests).
void SetAppSettings(CAppSettings settings);
// Changes values of the current settings under their lock: a change never publishes an older
// snapshot over changes made meanwhile on another thread.
void UpdateAppSettings(const std::function<void(CAppSettings&)>& change);

} // namespace clipvane
