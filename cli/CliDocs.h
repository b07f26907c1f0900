// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace clipvane
{

// The manual pages and shell completions, made from the command line's option table at build
// time. `date` is the release date ("2026-12-13") the pages carry.
std::string CliManualPage(std::string_view version, std::string_view date);
std::string WindowManualPage(std::string_view version, std::string_view date);
std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();

// Text as roff shows it literally: backslashes, leading dots and quotes, and hyphens escaped.
std::string RoffEscape(std::string_view text);

} // namespace clipvane
