// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace clipvane
{

// Standard Base64 with padding.
std::string EncodeBase64(std::string_view bytes);
// Decodes standard Base64; white space is skipped. Nothing for any other character or a bad
// length.
std::optional<std::string> DecodeBase64(std::string_view text);

} // namespace clipvane
