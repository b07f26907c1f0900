// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace clipvane
{

// Whether an automatic update check is due, with `days` from "AutoCheckUpdate.Days" and the
// times in seconds since 1970: 0 always; 1 when the local calendar day changed since the last
// check; 2 or more when that many whole days have passed; a negative number never.
bool IsUpdateCheckDue(int days, int64_t now, int64_t lastCheck);

} // namespace clipvane
