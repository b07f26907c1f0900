// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"

#include <cstdint>
#include <functional>

namespace clipvane
{

// Copies what `in` holds from its position to its end onto `out` a chunk at a time, and calls
// `onChunk` with the bytes copied so far after each chunk. 0 done, 1 ended by `stop`, -1 a read
// failed, -2 a write failed: `writeError` holds its errno (ENOSPC for a write that took nothing).
int CopyFileBytes(int in, int out, const CommandWord* stop,
                  const std::function<void(int64_t copied)>& onChunk, int& writeError);

} // namespace clipvane
