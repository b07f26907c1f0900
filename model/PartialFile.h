// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace clipvane
{

// Until a download is complete and checked, its bytes live beside the destination under a name
// that says so; only a whole file ever takes the destination's name.

inline constexpr std::string_view kPartialSuffix = ".part";

// "Title.mp4" -> "Title.mp4.part".
std::string PartialFileName(const std::string& destination);

// `destination`, or the next free "Title (n).ext" when another download holds its partial
// file.
std::string FreeDestination(const std::string& destination);

// Creates the partial file, empty, with O_EXCL, so that two downloads (of this process or
// another) never share one. 0, or -1 with errno (EEXIST: another download holds it).
int CreatePartialFile(const std::string& partial);

} // namespace clipvane
