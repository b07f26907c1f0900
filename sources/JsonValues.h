// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <json/json.h>
#include <string>
#include <string_view>

namespace clipvane
{

// Reading JSON that a page carries, which is never trusted: every accessor answers a default for
// a value of the wrong type instead of letting jsoncpp assert.

// Parses `text` (lone UTF-16 surrogate escapes repaired, nesting limited); false when it is no
// JSON document.
bool ParseJson(std::string_view text, Json::Value& root);
// A member of an object; null when `value` is no object or lacks it.
const Json::Value& Member(const Json::Value& value, const char* name);
// A string's bytes; empty for anything else.
std::string StringOf(const Json::Value& value);
// A whole number, also from a string of digits (pages often quote them); 0 otherwise.
int64_t IntegerOf(const Json::Value& value);
// IntegerOf limited to 0 ... INT32_MAX.
int32_t Int32Of(const Json::Value& value);

} // namespace clipvane
