// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppSettings.h"

#include "app/AppFolders.h"
#include "app/SettingsStore.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <mutex>
#include <variant>

namespace clipvane
{
namespace
{

// Load sets this capacity on both recent lists, so at most 20 entries are read and kept per list.
constexpr size_t kRecentCapacity = 20;

// LoadValue applies a rule only to int fields; int64, bool and string values are always taken as
// read.
enum class LoadRule
{
    AsRead,
    Range,   // 0, negative or above the bound: the default
    NonZero, // 0: the default
};

// A pointer to a member, chosen by type in the variant, lets one table drive both LoadValue and
// SaveValue; the alternative held decides which store function reads or writes it.
struct StoredValue
{
    const char* name;
    std::variant<int CAppSettings::*, int64_t CAppSettings::*, bool CAppSettings::*,
                 std::string CAppSettings::*>
        field;
    LoadRule rule = LoadRule::AsRead;
    // upperBound is read only under LoadRule::Range.
    int upperBound = 0;
};

// The stored values in storing order. The column widths follow as "ColumnWidth.2" to ".7".
const StoredValue kStoredValues[] = {
    {"MainWindow.Left", &CAppSettings::m_mainWindowLeft},
    {"MainWindow.Top", &CAppSettings::m_mainWindowTop},
    {"MainWindow.Width", &CAppSettings::m_mainWindowWidth},
    {"MainWindow.Height", &CAppSettings::m_mainWindowHeight},
    {"TempFolder", &CAppSettings::m_tempFolder},
    {"AutoCheckUpdate", &CAppSettings::m_autoCheckUpdate},
    {"AutoCheckUpdate.Days", &CAppSettings::m_autoCheckUpdateDays},
    {"LastUpdateCheck", &CAppSettings::m_lastUpdateCheck},
    {"ConnectionType", &CAppSettings::m_connectionType},
    {"Proxy.Server", &CAppSettings::m_proxyServer},
    {"Proxy.Port", &CAppSettings::m_proxyPort},
    {"DropBox", &CAppSettings::m_dropBox},
    {"DropBox.Left", &CAppSettings::m_dropBoxLeft},
    {"DropBox.Top", &CAppSettings::m_dropBoxTop},
    {"TrayIcon", &CAppSettings::m_trayIcon},
    {"AlwaysOnTop", &CAppSettings::m_alwaysOnTop},
    {"AutoClose", &CAppSettings::m_autoClose},
    {"SaveRecentURLs", &CAppSettings::m_saveRecentUrls},
    {"SaveRecentFolders", &CAppSettings::m_saveRecentFolders},
    {"AutoChooseClosestQuality", &CAppSettings::m_autoChooseClosestQuality},
    {"PreferredVideoCodec", &CAppSettings::m_preferredVideoCodec},
    {"Adult", &CAppSettings::m_adult},
    {"Overwrite", &CAppSettings::m_overwrite},
    {"Accelerate", &CAppSettings::m_accelerate},
    {"DragDropStart", &CAppSettings::m_dragDropStart},
    {"MaxConnectionsPerDownload", &CAppSettings::m_maxConnectionsPerDownload, LoadRule::Range, 64},
    {"MaxSimultaneousDownloads", &CAppSettings::m_maxSimultaneousDownloads, LoadRule::Range, 32},
    {"MaxSubstreamsPerDownload", &CAppSettings::m_maxSubstreamsPerDownload, LoadRule::Range, 32},
    {"ShowLeft", &CAppSettings::m_showLeft},
    {"MaxAttempts.1", &CAppSettings::m_maxAttempts1, LoadRule::Range, 64},
    {"MaxAttempts.2", &CAppSettings::m_maxAttempts2, LoadRule::Range, 64},
    {"Interval.1", &CAppSettings::m_interval1, LoadRule::Range, 60},
    {"Interval.2", &CAppSettings::m_interval2, LoadRule::Range, 300},
    {"StallTimeout", &CAppSettings::m_stallTimeout, LoadRule::Range, 600},
    {"CookiesFile", &CAppSettings::m_cookiesFile},
    {"DefaultFolder", &CAppSettings::m_defaultFolder},
    {"AutoQuitApp", &CAppSettings::m_autoQuitApp},
    {"AutoPlayAll", &CAppSettings::m_autoPlayAll},
    {"AutoOpenFolder", &CAppSettings::m_autoOpenFolder},
    {"AutoRemoveCompleted", &CAppSettings::m_autoRemoveCompleted},
    {"ResumeInterrupted", &CAppSettings::m_resumeInterrupted},
    {"SaveCompleted", &CAppSettings::m_saveCompleted},
    {"KeepOriginalFiles", &CAppSettings::m_keepOriginalFiles},
    {"CreateFolderForPlaylist", &CAppSettings::m_createFolderForPlaylist},
    {"FileNameFormat", &CAppSettings::m_fileNameFormat},
    {"OptionsBar", &CAppSettings::m_optionsBar},
    {"Columns", &CAppSettings::m_columns, LoadRule::NonZero},
};

constexpr int kFirstColumnWidthNumber = 2;

std::string ColumnWidthName(size_t index)
{
    // Index 0 gives "ColumnWidth.2" and index 5 gives "ColumnWidth.7".
    return "ColumnWidth." + std::to_string(index + kFirstColumnWidthNumber);
}

int ApplyLoadRule(const StoredValue& value, int read, int fallback)
{
    switch (value.rule)
    {
    case LoadRule::Range:
        // For "MaxConnectionsPerDownload" (bound 64, default 16): 0, -3 and 65 each give 16, and
        // 64 stays 64. Under NonZero, "Columns" of 0 gives 65519, while -1 is kept.
        return (read <= 0 || read > value.upperBound) ? fallback : read;
    case LoadRule::NonZero:
        return read == 0 ? fallback : read;
    case LoadRule::AsRead:
        break;
    }
    return read;
}

void LoadValue(const StoredValue& value, const CSettingsStore& store, CAppSettings& settings,
               const CAppSettings& defaults)
{
    if (const auto* intField = std::get_if<int CAppSettings::*>(&value.field))
    {
        // An absent value leaves the field untouched, so Load lays stored values over the current
        // ones rather than over defaults.
        if (const std::optional<int32_t> read = store.ReadInt(kSettingsSection, value.name))
        {
            settings.*(*intField) = ApplyLoadRule(value, *read, defaults.*(*intField));
        }
    }
    else if (const auto* wideField = std::get_if<int64_t CAppSettings::*>(&value.field))
    {
        if (const std::optional<int64_t> read = store.ReadInt64(kSettingsSection, value.name))
        {
            settings.*(*wideField) = *read;
        }
    }
    else if (const auto* boolField = std::get_if<bool CAppSettings::*>(&value.field))
    {
        if (const std::optional<int32_t> read = store.ReadInt(kSettingsSection, value.name))
        {
            // Booleans are stored as integers; any non-zero value reads as true.
            settings.*(*boolField) = *read != 0;
        }
    }
    else if (const auto* stringField = std::get_if<std::string CAppSettings::*>(&value.field))
    {
        if (std::optional<std::string> read = store.ReadString(kSettingsSection, value.name))
        {
            settings.*(*stringField) = std::move(*read);
        }
    }
}

void SaveValue(const StoredValue& value, CSettingsStore& store, const CAppSettings& settings)
{
    // int and int64_t fields both take the last branch, through WriteInt; bools are written as 1
    // or 0.
    std::visit(
        [&](auto field)
        {
            const auto& current = settings.*field;
            using Type = std::decay_t<decltype(current)>;
            if constexpr (std::is_same_v<Type, std::string>)
            {
                store.WriteString(kSettingsSection, value.name, current);
            }
            else if constexpr (std::is_same_v<Type, bool>)
            {
                store.WriteInt(kSettingsSection, value.name, current ? 1 : 0);
            }
            else
            {
                store.WriteInt(kSettingsSection, value.name, current);
            }
        },
        value.field);
}

} // namespace

CAppSettings::CAppSettings()
    : m_recentUrls(std::string(kRecentUrlsSection)),
      m_recentFolders(std::string(kRecentFoldersSection))
{
}

void CAppSettings::Load(const CSettingsStore& store, const CAppFolders& folders)
{
    // A freshly built object supplies the fallbacks, so the range rules fall back to the built-in
    // defaults and not to the values held before loading.
    const CAppSettings defaults;
    for (const StoredValue& value : kStoredValues)
    {
        LoadValue(value, store, *this, defaults);
    }
    for (size_t index = 0; index < m_columnWidths.size(); ++index)
    {
        // A width of 0 was stored for hidden columns by earlier versions: it would stay invisible.
        const int width = store.ReadInt(kSettingsSection, ColumnWidthName(index))
                              .value_or(defaults.m_columnWidths[index]);
        m_columnWidths[index] = width > 0 ? width : defaults.m_columnWidths[index];
    }
    // Earlier versions stored their default, in the data folder; it follows the new default.
    if (m_tempFolder.empty() || m_tempFolder == folders.FormerDefaultCacheFolder())
    {
        m_tempFolder = folders.DefaultCacheFolder();
    }
    // The comparison counts letter case: anything but exactly "h265", including "H265", becomes
    // "h264".
    if (m_preferredVideoCodec != "h265")
    {
        m_preferredVideoCodec = defaults.m_preferredVideoCodec;
    }

    // The capacity must be set before the lists load, because Load reads value names "01" up to
    // the capacity.
    m_recentUrls.SetCapacity(kRecentCapacity);
    m_recentFolders.SetCapacity(kRecentCapacity);
    // With a switch off, that list keeps whatever it held before; it is not cleared.
    if (m_saveRecentUrls)
    {
        m_recentUrls.Load(store);
    }
    if (m_saveRecentFolders)
    {
        m_recentFolders.Load(store);
        if (m_recentFolders.Count() == 0)
        {
            // Add puts each entry first, so after these two calls the Videos folder leads and
            // Music follows.
            m_recentFolders.Add(CAppFolders::UserMusicFolder());
            m_recentFolders.Add(CAppFolders::UserVideosFolder());
        }
    }
}

bool CAppSettings::Save(CSettingsStore& store) const
{
    for (const StoredValue& value : kStoredValues)
    {
        SaveValue(value, store, *this);
    }
    for (size_t index = 0; index < m_columnWidths.size(); ++index)
    {
        store.WriteInt(kSettingsSection, ColumnWidthName(index), m_columnWidths[index]);
    }
    // With a switch off, the list already in the store is left untouched. The result is Commit's
    // result.
    if (m_saveRecentUrls)
    {
        m_recentUrls.Save(store);
    }
    if (m_saveRecentFolders)
    {
        m_recentFolders.Save(store);
    }
    return store.Commit();
}

void CAppSettings::AddRecentUrl(std::string_view url)
{
    // With the switch off, the URL is dropped without notice.
    if (m_saveRecentUrls)
    {
        m_recentUrls.Add(url);
    }
}

void CAppSettings::AddRecentFolder(std::string_view folder)
{
    if (m_saveRecentFolders && LooksLikeFolderPath(folder))
    {
        m_recentFolders.Add(folder);
    }
}

bool CAppSettings::LooksLikeFolderPath(std::string_view folder)
{
    folder = TrimWhiteSpace(folder);
    // An address or pasted text typed into the folder box is no folder to remember.
    return !folder.empty() && folder.front() == '/' &&
           folder.find("://") == std::string_view::npos &&
           std::none_of(folder.begin(), folder.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool CAppSettings::SaveRecentUrls(CSettingsStore& store) const
{
    if (!m_saveRecentUrls)
    {
        // With the switch off, the store is not touched and the call reports success.
        return true;
    }
    m_recentUrls.Save(store);
    return store.Commit();
}

bool CAppSettings::SaveRecentFolders(CSettingsStore& store) const
{
    if (!m_saveRecentFolders)
    {
        return true;
    }
    m_recentFolders.Save(store);
    return store.Commit();
}

bool CAppSettings::ClearRecentUrls(CSettingsStore& store)
{
    m_recentUrls.Clear();
    // Save deletes the section and writes no entries for an empty list, so the stored list
    // disappears.
    m_recentUrls.Save(store);
    return store.Commit();
}

bool CAppSettings::ClearRecentFolders(CSettingsStore& store)
{
    m_recentFolders.Clear();
    m_recentFolders.Save(store);
    return store.Commit();
}

namespace
{

// The mutex guards only the pointer. Snapshots are const and shared, so a reader uses one without
// the lock, and it stays valid after later replacements.
std::mutex g_settingsMutex;
std::shared_ptr<const CAppSettings> g_settings = std::make_shared<const CAppSettings>();

} // namespace

std::shared_ptr<const CAppSettings> AppSettings()
{
    const std::lock_guard lock(g_settingsMutex);
    return g_settings;
}

void SetAppSettings(CAppSettings settings)
{
    // The object is built before the lock is taken, so the locked part is only a pointer swap.
    auto published = std::make_shared<const CAppSettings>(std::move(settings));
    const std::lock_guard lock(g_settingsMutex);
    g_settings = std::move(published);
}

void UpdateAppSettings(const std::function<void(CAppSettings&)>& change)
{
    const std::lock_guard lock(g_settingsMutex);
    // The change runs while the lock is held, so it must not call AppSettings, SetAppSettings or
    // UpdateAppSettings: std::mutex is not recursive and would deadlock.
    auto changed = std::make_shared<CAppSettings>(*g_settings);
    change(*changed);
    g_settings = std::move(changed);
}

} // namespace clipvane
