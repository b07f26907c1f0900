// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/PlaylistFile.h"

#include "base/AtomicFile.h"
#include "base/TextUtils.h"

// Text is made UTF-8 before parsing; SimpleIni keeps the bytes as they are.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <charconv>
#include <map>

namespace clipvane
{
namespace
{

// Reads and writes playlists in two formats behind CPlaylistFile: M3U as plain lines, and PLS as
// an INI section through SimpleIni. Both readers load the whole file with ReadWholeFile, convert
// it with TextFromBytes, and append trimmed, non-empty entries after any already in the vector.
// Both writers hand the finished text to WriteFileAtomically. OpenPlaylistFile picks the format
// from the extension, and ExportPlaylist chains PlaylistExportPath, OpenPlaylistFile and
// WriteEntries.
constexpr const char* kPlsSection = "Playlist";
constexpr const char* kPlsCount = "NumberOfEntries";

bool IsUtf8Continuation(char c)
{
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Reads a file's text for the INI parser; -1 when missing or unreadable.
int ReadIniText(const std::filesystem::path& path, std::string& text)
{
    std::string bytes;
    if (ReadWholeFile(path, bytes) != FileReadResult::Ok)
    {
        return -1;
    }
    text = TextFromBytes(bytes);
    return 0;
}

// "File<n>" with n written as "%d" writes it (no sign, no leading zero); 0 for other keys.
long PlsEntryNumber(std::string_view key)
{
    // "file" is matched in any letter case. Examples: "File12" gives 12 and "file3" gives 3, while
    // "File012", "File1a", "File" and an overflowing number give 0. "File-1" parses as -1, which
    // the caller's range check drops.
    if (key.size() < 5 || AsciiLower(key.substr(0, 4)) != "file" || key[4] == '0')
    {
        return 0;
    }
    const std::string_view digits = key.substr(4);
    long number = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
    {
        return 0;
    }
    return number;
}

} // namespace

int CM3uPlaylistFile::ReadEntries(const std::filesystem::path& path,
                                  std::vector<std::string>& entries)
{
    std::string bytes;
    if (ReadWholeFile(path, bytes) != FileReadResult::Ok)
    {
        return -1;
    }
    std::string_view rest = bytes;
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Lines are split on LF only.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty())
        {
            // The cut moves back at most three bytes, down to 4092, which is enough to avoid
            // splitting a four-byte UTF-8 sequence. Example: with a lead byte at 4093 and
            // continuation bytes at 4094 to 4096, the cut lands at 4093.
            size_t length = std::min(line.size(), kMaxLinePiece);
            // Cut between characters, not inside one.
            while (length < line.size() && length > kMaxLinePiece - 3 &&
                   IsUtf8Continuation(line[length]))
            {
                --length;
            }
            const std::string text = TextFromBytes(line.substr(0, length));
            line.remove_prefix(length);
            const std::string_view entry = TrimWhiteSpace(text);
            if (!entry.empty() && entry.front() != '#')
            {
                entries.emplace_back(entry);
            }
        }
    }
    return 0;
}

int CM3uPlaylistFile::WriteEntries(const std::filesystem::path& path,
                                   const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
    {
        text += entry;
        text += "\r\n";
    }
    return WriteFileAtomically(path, text) ? 0 : -1;
}

int CPlsPlaylistFile::ReadEntries(const std::filesystem::path& path,
                                  std::vector<std::string>& entries)
{
    std::string text;
    if (ReadIniText(path, text) != 0)
    {
        return -1;
    }
    CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
    if (ini.LoadData(text) < 0)
    {
        return -1;
    }
    const char* countText = ini.GetValue(kPlsSection, kPlsCount, nullptr);
    if (countText == nullptr)
    {
        return -1;
    }
    // A count that is not a number reads as 0, as the format's other readers take it.
    const std::string_view trimmed = TrimWhiteSpace(countText);
    long count = 0;
    // from_chars stops at the first non-digit, so "12abc" reads as 12. A count with no digits
    // stays 0, and then no entry qualifies, yet the read still returns 0.
    std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), count);
    if (count == -1)
    {
        return -1;
    }
    // Only the keys that are there are visited, so a huge count costs nothing.
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(kPlsSection, keys);
    // The map orders entries by number, so File2 comes before File10 whatever order the keys have
    // in the file, and gaps in the numbering are simply skipped.
    std::map<long, std::string> numbered;
    for (const auto& key : keys)
    {
        const long number = PlsEntryNumber(key.pItem);
        if (number >= 1 && number <= count)
        {
            numbered[number] = ini.GetValue(kPlsSection, key.pItem, "");
        }
    }
    for (const auto& [number, value] : numbered)
    {
        const std::string_view entry = TrimWhiteSpace(value);
        if (!entry.empty())
        {
            entries.emplace_back(entry);
        }
    }
    return 0;
}

int CPlsPlaylistFile::WriteEntries(const std::filesystem::path& path,
                                   const std::vector<std::string>& entries)
{
    CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
    // Without spaces, values are written as "key=value".
    ini.SetSpaces(false);
    std::error_code error;
    if (std::filesystem::exists(path, error))
    {
        std::string text;
        if (ReadIniText(path, text) != 0 || ini.LoadData(text) < 0)
        {
            return -1; // never replace a file we could not read
        }
    }
    // Removing the whole section drops old FileN keys beyond the new count. Example: a file with
    // File1 to File5, written with two entries, keeps only NumberOfEntries=2, File1 and File2.
    ini.Delete(kPlsSection, nullptr);
    ini.SetValue(kPlsSection, kPlsCount, std::to_string(entries.size()).c_str());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // A line break inside an entry would end the value and start a line of its own.
        std::string value = entries[i];
        std::replace(value.begin(), value.end(), '\n', ' ');
        std::replace(value.begin(), value.end(), '\r', ' ');
        ini.SetValue(kPlsSection, ("File" + std::to_string(i + 1)).c_str(), value.c_str());
    }
    std::string text;
    if (ini.Save(text) < 0)
    {
        return -1;
    }
    return WriteFileAtomically(path, text) ? 0 : -1;
}

std::unique_ptr<CPlaylistFile> OpenPlaylistFile(const std::filesystem::path& path)
{
    // Because of AsciiLower, ".M3U" and ".Pls" also match. A path without an extension gives null.
    const std::string extension = AsciiLower(path.extension().string());
    if (extension == ".m3u")
    {
        return std::make_unique<CM3uPlaylistFile>();
    }
    if (extension == ".pls")
    {
        return std::make_unique<CPlsPlaylistFile>();
    }
    return nullptr;
}

std::filesystem::path PlaylistExportPath(const std::filesystem::path& chosen, bool plsFilter)
{
    // An existing extension is kept even if it is one OpenPlaylistFile rejects. Examples: "mix"
    // with the PLS filter becomes "mix.pls", while "mix.txt" stays as it is.
    if (chosen.has_extension())
    {
        return chosen;
    }
    std::filesystem::path path = chosen;
    path += plsFilter ? ".pls" : ".m3u";
    return path;
}

bool ExportPlaylist(const std::filesystem::path& path, const std::vector<std::string>& entries)
{
    const std::filesystem::path target = PlaylistExportPath(path, false);
    const std::unique_ptr<CPlaylistFile> writer = OpenPlaylistFile(target);
    return writer != nullptr && writer->WriteEntries(target, entries) == 0;
}

} // namespace clipvane
