// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/MediaDownloadTask.h"

#include <string>
#include <vector>

namespace clipvane::test
{

// The list as the program wrote it before saving became a stream: a pugixml document built
// whole and saved with a tab per level. Kept as the reference the streaming writer must match
// byte for byte.
std::string ReferenceDownloadListText(const std::vector<const CMediaDownloadTask*>& tasks,
                                      bool embedImages);

} // namespace clipvane::test
