// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string_view>

namespace clipvane
{

inline constexpr size_t kUserAgentCount = 58;

// Desktop browser identification strings; the first is the default user agent.
extern const std::array<std::string_view, kUserAgentCount> kUserAgents;

// One entry of the table, chosen by the clock, so that retries do not all look alike.
std::string_view PickUserAgent();

} // namespace clipvane
