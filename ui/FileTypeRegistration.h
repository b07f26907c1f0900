// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace clipvane
{

// Whether the program at `programPath` runs from an installed tree: its folder is a "bin" whose
// sibling "share/applications" holds the program's desktop entry, brought by the package.
bool RunsInstalled(const std::filesystem::path& programPath);

// Makes ".download" list files open with the program when it runs from a build folder: the
// package's MIME type and desktop entry, with Exec= pointing at this build, under the user's
// data folder, rewritten only when their content changed and never in place of files that are
// no build's copies (an installation into the home folder puts its own there), with the
// desktop's databases brought up to date when their tools are installed. An installed program
// writes nothing there; it removes such copies an earlier build left behind, since they would
// hide the package's entry. Copies a build wrote under the application ID of earlier versions
// are removed either way.
// Failures are silent. Answers whether anything changed.
bool RegisterFileType(const std::filesystem::path& programPath);

} // namespace clipvane
