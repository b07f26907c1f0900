#pragma once

#include <string>

namespace clipvane
{

// Until a download is complete and checked, its bytes live beside the destination under a name
// that says so; only a whole file ever takes the destination's name.

// "Title.mp4" -> "Title.mp4.part".
std::string PartialFileName(const std::string& destination);

// Claims the partial file of `destination` by creating it, empty, with O_EXCL: two downloads
// (of this process or another) never share one. When another download holds that name, the
// next free "Title (n).ext" is taken and `destination` changes. 0 with `partial` set; -1 when
// no file can be made in the folder (errno tells why).
int ClaimPartialFile(std::string& destination, std::string& partial);

} // namespace clipvane
