// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/TaskStates.h"

#include <utility>

namespace clipvane
{

// Only finishing sub-states are listed, each with its own StateFlags bit. All ten of them end in
// 1, such as kSubStateDownloaded (201) giving 0x10. A running step such as kSubStateDownloading
// (200) has no entry and yields 0, and so does any unknown value.
uint32_t StateFlagOfSubState(int32_t subState)
{
    static constexpr std::pair<int32_t, uint32_t> kFlags[] = {
        {kSubStateSourceFound, 0x1},       {kSubStateSourceFound2, 0x2},
        {kSubStateSourceUpdated, 0x4},     {kSubStatePrepared, 0x8},
        {kSubStateDownloaded, 0x10},       {kSubStateSegmentsMerged, 0x20},
        {kSubStateVideoAudioMerged, 0x40}, {kSubStateConverted, 0x100},
        {kSubStateCopied, 0x1000},         {kSubStateRenamed, 0x2000},
    };
    // A linear scan over ten pairs, and all the states are distinct, so at most one entry can
    // match.
    for (const auto& [state, flag] : kFlags)
    {
        if (state == subState)
        {
            return flag;
        }
    }
    return 0;
}

std::string ShortErrorText(int32_t error)
{
    // Several codes share one text: the three no-source codes, the three not-downloadable codes
    // and both copy codes. kErrorNone, kErrorInterrupted, kErrorFileExists... no: kErrorNone,
    // kErrorInterrupted and kErrorExpired reach the default and give an empty string, so the list
    // shows no error text for them.
    switch (error)
    {
    case kErrorFileExists:
        return "File already exists";
    case kErrorCreateFolder:
        return "Cannot create destination folder";
    case kErrorNoInternet:
        return "Cannot connect to internet";
    case kErrorEncoderMissing:
        return "Video/audio encoding module is missing";
    case kErrorNoSource:
    case kErrorNoSource2:
    case kErrorNoSource3:
        return "Cannot find video/audio source";
    case kErrorUpdateSource:
        return "Cannot update video/audio source";
    case kErrorNotDownloadable:
    case kErrorNotDownloadable2:
    case kErrorNotDownloadable3:
        return "Cannot be downloaded";
    case kErrorUnavailable:
        return "Not available from the service";
    case kErrorDownload:
        return "Cannot download this video/audio";
    case kErrorMergeSegments:
        return "Cannot merge segments";
    case kErrorMergeVideoAudio:
        return "Cannot merge video and audio";
    case kErrorConvert:
        return "Cannot convert to selected format";
    case kErrorCopy:
    case kErrorCopy2:
        return "Cannot copy file";
    default:
        return {};
    }
}

} // namespace clipvane
