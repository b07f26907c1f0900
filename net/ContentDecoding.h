// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace clipvane
{

// The most a compressed page may grow to; a larger result counts as a failed decoding, so a
// small hostile body cannot exhaust memory.
inline constexpr size_t kMaxDecodedPageSize = size_t{64} << 20;

// Decodes a body by its Content-Encoding (any letter case): "gzip" and "deflate" (the zlib
// format) are inflated, anything else is copied. False for a corrupt, truncated or oversized
// compressed body.
bool DecodeContent(std::string_view body, std::string_view contentEncoding, std::string& decoded,
                   size_t maxDecodedSize = kMaxDecodedPageSize);

} // namespace clipvane
