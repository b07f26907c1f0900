// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <string_view>

namespace clipvane
{

// A three-part version number "major.minor.third". A part is an integer, or "x" for -1.
struct CProgramVersion
{
    int m_major = 0;
    int m_minor = 0;
    int m_third = 0;

    // Reads a version text with every space removed. A text of fewer than three parts gives
    // 0.0.0; a part that is not a number counts as 0.
    static CProgramVersion Parse(std::string_view text);

    // Part by part, numerically.
    friend auto operator<=>(const CProgramVersion&, const CProgramVersion&) = default;
};

} // namespace clipvane
