// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace clipvane
{

// What is wrong with a downloaded media file or piece, judged from its size and first bytes:
// "the server sent no data", "the server sent a web page", "the server sent a playlist";
// empty when it may be media. A server that answers a media address with its error page or a
// playlist must not have that text saved and counted as the video.
std::string MediaContentProblem(const std::string& path);

} // namespace clipvane
