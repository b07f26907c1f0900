// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramVersion.h"

#include "base/TextUtils.h"

#include <charconv>
#include <string>
#include <vector>

namespace clipvane
{
namespace
{

int ParsePart(std::string_view part)
{
    // from_chars stops at the first non-digit, so "3rc" gives 3; "" and "rc" fail and give 0, and
    // so does a value out of int's range.
    if (part == "x" || part == "X")
    {
        return -1;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return error == std::errc() ? value : 0;
}

} // namespace

CProgramVersion CProgramVersion::Parse(std::string_view text)
{
    std::string compact(TrimWhiteSpace(text));
    std::erase(compact, ' ');
    const std::vector<std::string_view> parts = SplitText(compact, '.');
    if (parts.size() < 3)
    {
        return {};
    }
    return {ParsePart(parts[0]), ParsePart(parts[1]), ParsePart(parts[2])};
}

} // namespace clipvane
