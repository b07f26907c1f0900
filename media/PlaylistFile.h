// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace clipvane
{

// A playlist file format. Reading appends the entries found; both answer 0 or -1.
class CPlaylistFile
{
public:
    virtual ~CPlaylistFile() = default;
    virtual int ReadEntries(const std::filesystem::path& path,
                            std::vector<std::string>& entries) = 0;
    virtual int WriteEntries(const std::filesystem::path& path,
                             const std::vector<std::string>& entries) = 0;
};

// One entry per line; "#" lines (#EXTM3U, #EXTINF) and blank lines are skipped on reading.
// Written as UTF-8 with CR LF line ends and no header.
class CM3uPlaylistFile : public CPlaylistFile
{
public:
    // Longer lines are read as several entries of at most this many bytes.
    static constexpr size_t kMaxLinePiece = 4095;

    int ReadEntries(const std::filesystem::path& path, std::vector<std::string>& entries) override;
    int WriteEntries(const std::filesystem::path& path,
                     const std::vector<std::string>& entries) override;
};

// INI: section "Playlist" with "NumberOfEntries" and "File1", "File2", ... Writing replaces that
// section and keeps the rest of an existing file.
class CPlsPlaylistFile : public CPlaylistFile
{
public:
    int ReadEntries(const std::filesystem::path& path, std::vector<std::string>& entries) override;
    int WriteEntries(const std::filesystem::path& path,
                     const std::vector<std::string>& entries) override;
};

// The format for the path's extension (".m3u" or ".pls", any letter case), or null.
std::unique_ptr<CPlaylistFile> OpenPlaylistFile(const std::filesystem::path& path);

// The export dialog's name: one without an extension gets that of the chosen filter.
std::filesystem::path PlaylistExportPath(const std::filesystem::path& chosen, bool plsFilter);

// Writes the entries (the files of finished downloads) as the playlist `path` names; a path
// without an extension becomes an M3U file. False for an unknown extension or a write error.
bool ExportPlaylist(const std::filesystem::path& path, const std::vector<std::string>& entries);

} // namespace clipvane
