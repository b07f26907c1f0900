// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaContentCheck.h"

#include <array>
#include <cctype>
#include <fstream>
#include <string_view>

namespace clipvane
{
namespace
{

// The match is case-insensitive only on the text side. Each text byte is lowered and compared with
// the prefix byte unchanged, so every prefix must already be lowercase, as all those passed below
// are. Text shorter than the prefix never matches.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
    {
        return false;
    }
    for (size_t index = 0; index < prefix.size(); ++index)
    {
        if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index])
        {
            return false;
        }
    }
    return true;
}

} // namespace

// Reads at most the first 512 bytes. A file that cannot be opened reads nothing, so gcount() is 0
// and it is reported as "no data", the same as an empty download.
std::string MediaContentProblem(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::array<char, 512> head{};
    file.read(head.data(), head.size());
    std::string_view text(head.data(),
                          static_cast<size_t>(std::max<std::streamsize>(0, file.gcount())));
    if (text.empty())
    {
        return "the server sent no data";
    }
    // A UTF-8 byte order mark and any leading whitespace are skipped first, so a page that begins
    // with either still matches a markup prefix below.
    if (text.starts_with("\xEF\xBB\xBF"))
    {
        text.remove_prefix(3);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0)
    {
        text.remove_prefix(1);
    }
    // The prefixes are written in lowercase to suit StartsWithNoCase.
    for (const std::string_view page :
         {"<!doctype html", "<html", "<head", "<body", "<!--", "<?xml"})
    {
        if (StartsWithNoCase(text, page))
        {
            return "the server sent a web page";
        }
    }
    if (StartsWithNoCase(text, "#extm3u"))
    {
        return "the server sent a playlist";
    }
    return {};
}

} // namespace clipvane
