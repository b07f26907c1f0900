// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/UpdateDescription.h"

#include "base/TextUtils.h"

#include <pugixml.hpp>

namespace clipvane
{

std::optional<CUpdateDescription> CUpdateDescription::Read(std::string_view xml)
{
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size()))
    {
        return std::nullopt;
    }
    // pugixml returns an empty node for a missing child, so a missing "Updates" or "Application"
    // leaves every lookup below empty and the check that follows fails.
    const pugi::xml_node application = document.child("Updates").child("Application");
    const pugi::xml_node version = application.child("Version");
    pugi::xml_node address = application.child("DownloadURL");
    if (!address)
    {
        // "URL" is read only when "DownloadURL" is absent.
        address = application.child("URL");
    }
    if (!version || !address)
    {
        return std::nullopt;
    }
    CUpdateDescription description;
    description.m_version = version.text().as_string();
    // A "Version" element with no text counts as missing.
    if (description.m_version.empty())
    {
        return std::nullopt;
    }
    // A missing "Level" reads as 0.
    description.m_level = application.child("Level").text().as_int(0);
    description.m_downloadUrl = address.text().as_string();
    // Each literal backslash-n pair becomes a line break, so the text "a\nb" turns into two lines.
    description.m_description =
        ReplaceAll(application.child("Description").text().as_string(), "\\n", "\n");
    return description;
}

} // namespace clipvane
