// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace clipvane
{

// Kinds of media streams, shared by stream descriptors and probe results (the probe's
// "codec_type" names them).
enum : int32_t
{
    kStreamKindOther = 0,
    kStreamKindVideo = 1, // possibly with sound
    kStreamKindAudio = 2,
    kStreamKindSubtitle = 3,
    kStreamKindData = 4,
    kStreamKindAttachment = 5,
};

} // namespace clipvane
