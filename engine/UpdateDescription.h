// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace clipvane
{

// What the maker's update description says about the newest version of this program:
//   <Updates><Application><Version>3.0.9</Version><Level>0</Level>
//     <DownloadURL>...</DownloadURL><Description>...</Description></Application></Updates>
struct CUpdateDescription
{
    std::string m_version;
    int m_level = 0;
    std::string m_downloadUrl; // "DownloadURL", or "URL" when that is missing
    std::string m_description; // every two-character "\n" made a line break

    // Nothing when the text is not well-formed XML or lacks "Updates", "Application", a
    // "Version" with text, or both "DownloadURL" and "URL".
    static std::optional<CUpdateDescription> Read(std::string_view xml);
};

} // namespace clipvane
