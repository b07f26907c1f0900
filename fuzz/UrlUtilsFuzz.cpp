// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through every address and text routine.
#include "net/UrlUtils.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Splitting at size / 2 gives two inputs for the two-argument routines: for 5 bytes, half
    // holds 2 and rest holds 3.
    const std::string_view half = text.substr(0, size / 2);
    const std::string_view rest = text.substr(size / 2);
    clipvane::GetUrlScheme(text);
    int scheme = 0;
    int port = 0;
    std::string host;
    std::string path;
    clipvane::CrackUrl(text, scheme, host, path, port);
    std::string canonical;
    clipvane::CanonicalizeUrl(text, canonical);
    clipvane::JoinUrl(half, rest);
    clipvane::ResolveUrl(half, rest);
    clipvane::GetUrlFileName(text);
    clipvane::GetUrlExtension(text, "mp4");
    // The flag follows the input's parity, so both settings get exercised.
    clipvane::UrlEncode(text, size % 2 == 0);
    clipvane::DecodeHtmlEntities(text);
    // The set of characters is at most half's first eight bytes, and the start offset runs from 0
    // to 6 with size modulo 7.
    clipvane::FindOneOf(text, half.substr(0, 8), static_cast<std::ptrdiff_t>(size % 7));
    std::string value;
    // The two markers are half's first four bytes and the up to four after them. std::min keeps
    // the second start within half, because substr throws when its start is past the size.
    clipvane::ExtractBetween(rest, value, half.substr(0, 4),
                             half.substr(std::min<size_t>(4, half.size()), 4),
                             static_cast<std::ptrdiff_t>(size % 5));
    return 0;
}
