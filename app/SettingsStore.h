// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace clipvane
{

// Sections of the settings store.
inline constexpr std::string_view kTopSection = ""; // values directly under the application key
inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kRecentUrlsSection = "Data\\Recent Media URLs";
inline constexpr std::string_view kRecentFoldersSection = "Data\\Recent Folders";

// A per-user key-value store with sections, 32-bit integers and strings. Writes change the
// store's own copy; Commit makes them durable. Names compare without regard to letter case.
class CSettingsStore
{
public:
    virtual ~CSettingsStore() = default;

    virtual std::optional<std::string> ReadString(std::string_view section,
                                                  std::string_view name) const = 0;
    virtual void WriteString(std::string_view section, std::string_view name,
                             std::string_view value) = 0;
    virtual void DeleteSection(std::string_view section) = 0;
    // Writes the store out; false when that failed (nothing is reported to the user).
    virtual bool Commit() = 0;

    // An integer value, or nothing when the value is missing or not a 32-bit integer.
    std::optional<int32_t> ReadInt(std::string_view section, std::string_view name) const;
    // The same for a 64-bit integer (times in seconds).
    std::optional<int64_t> ReadInt64(std::string_view section, std::string_view name) const;
    void WriteInt(std::string_view section, std::string_view name, int64_t value);
};

// The store in an INI file, replaced atomically on every commit. A file that exists but cannot
// be read is never overwritten: the first commit moves it aside to "<name>.unreadable" first.
class CIniSettingsStore : public CSettingsStore
{
public:
    explicit CIniSettingsStore(std::filesystem::path file);
    ~CIniSettingsStore() override;

    std::optional<std::string> ReadString(std::string_view section,
                                          std::string_view name) const override;
    void WriteString(std::string_view section, std::string_view name,
                     std::string_view value) override;
    void DeleteSection(std::string_view section) override;
    bool Commit() override;

    const std::filesystem::path& File() const { return m_file; }
    // True when a file was there at construction but could not be read.
    bool LoadFailed() const { return m_loadFailed; }

private:
    class CIni;
    std::filesystem::path m_file;
    std::unique_ptr<CIni> m_ini;
    bool m_loadFailed = false;
};

} // namespace clipvane
