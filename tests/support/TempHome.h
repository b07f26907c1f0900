// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace clipvane::test
{

// A fresh folder below TMPDIR, removed with everything in it at the end of the test.
class CTempFolder
{
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Points HOME and the XDG folders at a fresh temporary home for one test and restores the
// previous environment afterwards. The XDG user-dir variables are cleared.
class CTempHome
{
public:
    CTempHome();
    ~CTempHome();
    CTempHome(const CTempHome&) = delete;
    CTempHome& operator=(const CTempHome&) = delete;

    const std::filesystem::path& Home() const { return m_folder.Path(); }
    std::filesystem::path ConfigHome() const { return Home() / ".config"; }
    std::filesystem::path DataHome() const { return Home() / ".local/share"; }
    std::filesystem::path CacheHome() const { return Home() / ".cache"; }
    // Sets (or with an empty value, clears) one variable until the end of the test.
    void Set(const std::string& name, const std::string& value);

private:
    CTempFolder m_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Writes a file, creating its folders.
void WriteTextFile(const std::filesystem::path& path, const std::string& contents);
std::string ReadTextFile(const std::filesystem::path& path);

} // namespace clipvane::test
