// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace clipvane
{

// The length of an MPEG transport stream read from its own timestamps, without starting the
// prober: from the earliest presentation time among the packets at its start to the latest
// among those at its end, in milliseconds (the last frame's own length is not counted). -1 when
// the file is no plain stream of 188-byte packets or carries no timestamps there.
int64_t TransportStreamDurationMs(const std::string& path);

} // namespace clipvane
