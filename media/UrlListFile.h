// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace clipvane
{

// Reads a URL list for the add-from-text action: every line trimmed, the non-empty ones each
// followed by "\n". Any line end is accepted. False when the file cannot be read.
bool LoadUrlList(const std::filesystem::path& path, std::string& text);

// Writes one download input per line. Lines end with CR CR LF, the form this list has always
// had; LoadUrlList reads it back like any other line end.
bool SaveUrlList(const std::filesystem::path& path, const std::vector<std::string>& inputs);

} // namespace clipvane
