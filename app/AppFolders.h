// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace clipvane
{

class CSettingsStore;

inline constexpr std::string_view kCompanyName = "Quorrel";
inline constexpr std::string_view kAppName = "Clipvane";
inline constexpr std::string_view kDefaultListFileName = "Default.download";

// Where the program's own files live. Paths have no trailing "/". Each call computes its path
// afresh from the environment (HOME and the XDG variables).
class CAppFolders
{
public:
    // `appFolderOverride` is the stored "AppFolder" value; empty means none.
    explicit CAppFolders(std::string appFolderOverride = {});
    // Reads "AppFolder" from the top of the settings store.
    static CAppFolders FromStore(const CSettingsStore& store);

    // "AppFolder" when set, else the folder of the running program file.
    std::string ApplicationFolder() const;
    // $XDG_DATA_HOME/Quorrel/Clipvane; every missing level is created on each call. Without a
    // home folder the application folder serves.
    std::string DataFolder() const;
    std::string DefaultListFile() const;
    // The cache folder, for pieces, covers and other files that can be made again: the
    // "TempFolder" setting, or the default when that is empty.
    std::string CacheFolder(std::string_view tempFolderSetting) const;
    // $XDG_CACHE_HOME/Quorrel/Clipvane/Temp; the levels above "Temp" are created on each call,
    // so that its lock file ("Temp.lock") can be made beside it. Without a home folder, the data
    // folder's "Temp".
    std::string DefaultCacheFolder() const;
    // The data folder's "Temp", the default of earlier versions: their settings name it, and the
    // pieces and covers their lists record stay there.
    std::string FormerDefaultCacheFolder() const;
    // The player beside the program; callers fall back to the desktop's handler when it is absent.
    std::string PlayerProgram() const;
    // The terms of use: beside the program (a build folder), else in the share/clipvane folder
    // of its prefix (an installation); the first when neither is there.
    std::string TermsFile() const;

    // $XDG_CONFIG_HOME/Quorrel/Clipvane.conf, the settings file.
    static std::string ConfigFile();
    // The user's Videos and Music folders (XDG user dirs, else ~/Videos and ~/Music).
    static std::string UserVideosFolder();
    static std::string UserMusicFolder();
    // $HOME, else the account's home folder; empty when neither is known.
    static std::string HomeFolder();

private:
    std::string m_appFolderOverride;
};

} // namespace clipvane
