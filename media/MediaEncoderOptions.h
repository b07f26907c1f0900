// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace clipvane
{

// Bits of the general, video, audio and subtitle flags of CMediaEncoderOptions.
enum : int32_t
{
    kEncoderAllowThreads = 0x1,         // general flags: "-threads" may be written
    kEncoderForceQuality = 0x1,         // video/audio flags: quality 0 (best)
    kEncoderDisableStream = 0x20000000, // video/audio/subtitle flags: leave the kind out
};

// Stream index values besides 0 and above.
enum : int32_t
{
    kEncoderStreamAuto = -1,     // the encoder chooses, no "-map"
    kEncoderStreamDisabled = -2, // "-vn", "-an" or "-sn"
};

// One encoder job. Every field starts at its unset value, for which nothing is written. Times
// are milliseconds and are written only when above 0; texts are written only when not empty.
struct CMediaEncoderOptions
{
    int32_t m_generalFlags = 0;
    int32_t m_safeMode = 1; // "-safe" when not 1

    std::string m_input1Path;
    std::string m_input1Format;
    int64_t m_input1Start = 0;
    int64_t m_input1Duration = 0;
    int64_t m_input1Offset = 0;
    int32_t m_inputFrameRateNumerator = 0; // "-r" before all inputs when both are above 0
    int32_t m_inputFrameRateDenominator = 0;
    std::string m_input2Path;
    std::string m_input2Format;
    int64_t m_input2Start = 0;
    int64_t m_input2Duration = 0;
    int64_t m_input2Offset = 0;
    std::string m_input3Path;
    std::string m_input3Format;
    std::string m_input4Path;

    int32_t m_videoStreamIndex = kEncoderStreamAuto;
    int32_t m_audioStreamIndex = kEncoderStreamAuto;
    int32_t m_subtitleStreamIndex = kEncoderStreamAuto;

    std::string m_outputPath;
    int64_t m_outputStart = 0;
    int64_t m_outputDuration = 0;
    std::string m_outputFormat;
    std::string m_target;
    std::string m_codec; // "-c", for all streams
    int64_t m_sizeLimit = 0;
    std::string m_complexFilter;
    std::string m_extraArguments1; // raw
    std::string m_extraArguments2; // raw

    int32_t m_videoFlags = 0;
    std::string m_videoCodec;
    std::string m_videoTag;
    std::string m_extraVideoArguments; // raw
    std::string m_pixelFormat;
    int32_t m_videoQuality = -1;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_aspectNumerator = 0;
    int32_t m_aspectDenominator = 0;
    int32_t m_outputFrameRateNumerator = 0;
    int32_t m_outputFrameRateDenominator = 0;
    int32_t m_videoBitrate = 0;
    int32_t m_videoFrameCount = 0;
    std::string m_videoSync;
    std::string m_videoBitstreamFilter;
    std::string m_videoProfile;
    std::string m_videoPreset;
    std::string m_customVideoFilter;
    int32_t m_cropX = 0;
    int32_t m_cropY = 0;
    int32_t m_cropWidth = 0;
    int32_t m_cropHeight = 0;
    int32_t m_rotation = 0; // 1/90, 2/180, 3/270
    bool m_verticalFlip = false;
    bool m_horizontalFlip = false;
    bool m_grayscale = false;
    bool m_negative = false;
    bool m_sepia = false;

    int32_t m_audioFlags = 0;
    std::string m_audioCodec;
    std::string m_audioTag;
    std::string m_extraAudioArguments; // raw
    int32_t m_audioQuality = -1;
    int32_t m_channels = 0;
    int32_t m_sampleRate = 0;
    int32_t m_audioBitrate = 0;
    int32_t m_volume = 256; // "-vol" when not 256
    std::string m_audioBitstreamFilter;
    std::string m_audioProfile;
    std::string m_audioPreset;
    std::string m_customAudioFilter;

    int32_t m_subtitleFlags = 0;
    std::string m_subtitleCodec;
    int32_t m_volumePercent = 100; // "volume=" filter when not 100
    int32_t m_loop = -1;
    int32_t m_playlistListSize = -1;
};

} // namespace clipvane
