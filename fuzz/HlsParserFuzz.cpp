// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as an HLS playlist, read both as a master and as a media playlist.
#include "sources/HlsParser.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const clipvane::CHlsParser parser;
    parser.Classify(text);
    clipvane::CHlsMaster master;
    parser.ParseMaster(text, master);
    clipvane::CHlsPlaylist playlist;
    parser.ParseMedia(text, playlist);
    return 0;
}
