// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a DASH manifest, read against an address and against none.
#include "sources/DashParser.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    clipvane::CDashParser parser;
    clipvane::CDashManifest manifest;
    parser.Parse(text, "https://cdn.example/a/manifest.mpd", manifest);
    parser.Parse(text, "", manifest);
    return 0;
}
