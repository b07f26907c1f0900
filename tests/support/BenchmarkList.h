// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/MediaDownloadTask.h"

#include <memory>

namespace clipvane::test
{

// Task number `index` of the list-file benchmark's list: mostly completed downloads, many
// paused ones with sixteen ranges in flight, and some segmented (HLS) downloads of 300 pieces.
std::unique_ptr<CMediaDownloadTask> BenchmarkListTask(int index);

} // namespace clipvane::test
