// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the probe-output parser and uses what it built.
#include "media/MediaProbe.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    clipvane::CMediaInfo info;
    // Only a parse that returns 0 is used further, so the selectors and durations run only on data
    // the parser accepted.
    if (clipvane::ParseProbeJson(text, info) == 0)
    {
        info.Classify();
        int64_t sum = info.DurationMilliseconds() + (info.IsAudioOnly() ? 1 : 0);
        for (const clipvane::CMediaStreamInfo* stream :
             {info.SelectedVideo(), info.SelectedAudio(), info.SelectedSubtitle()})
        {
            // Any of the three selected streams may be null.
            if (stream != nullptr)
            {
                sum += stream->m_duration + static_cast<int64_t>(stream->m_codecName.size());
            }
        }
        // Storing the sum through a volatile keeps the compiler from dropping the calls whose
        // results would otherwise be unused.
        volatile int64_t sink = sum;
        (void)sink;
    }
    return 0;
}
