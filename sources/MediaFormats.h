// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clipvane
{

// Video quality codes and their picture lines.
enum : int
{
    kQualityStandard = 1,
    kQualityLow = 10,    // 240 lines
    kQualityMedium = 11, // 360
    kQualityHigh = 12,   // 480
    kQualityHd720 = 20,
    kQualityHd1080 = 21,
    kQualityQhd2k = 22, // 1440
    kQualityUhd4k = 30, // 2160
    kQualityUhd5k = 31, // 2700
    kQualityUhd8k = 32, // 4320
    kQualityBest = 99,
};

// Audio quality codes: 1 standard, 10 to 13 for 96, 128, 192 and 256 kbps, 99 best.
enum : int
{
    kAudioQualityStandard = 1,
    kAudioQuality96 = 10,
    kAudioQuality128 = 11,
    kAudioQuality192 = 12,
    kAudioQuality256 = 13,
    kAudioQualityBest = 99,
};

// Lines of a video quality code (0 for codes without lines) and the reverse map.
int VideoDefinitionOfQuality(int code);
int VideoQualityOfDefinition(int lines);
// The kbps of an audio quality code, 0 for other codes.
int AudioDefinitionOfQuality(int code);

// The name of a video quality code; with `highDefinitionsOnly`, empty below "HD 720".
std::string QualityName(int code, bool highDefinitionsOnly = false);
// "HD 720" and up by name, other line counts as "480p" (or empty with `namesOnly`).
std::string DefinitionName(int lines, bool namesOnly = false);
std::string ChannelsName(int channels);
// The family of a video codec name, as a person picks one: "h264" for "h264", "avc1.64001f" and
// the like, "h265" for "h265", "hevc", "hvc1...", "bytevc1" and the like, else the name in
// lower case.
std::string VideoCodecFamily(std::string_view codec);
// How a codec family is shown: "H.264", "H.265", else the name in upper case.
std::string VideoCodecDisplayName(std::string_view codec);

// Whole kibibytes with the thousands separator, then " KB"; empty for 0 or less. Sizes below
// 1024 bytes count as 1 KB.
std::string SizeInKB(int64_t bytes, std::string_view thousandsSeparator);
// The same with the separator of the user's locale.
std::string SizeInKB(int64_t bytes);

// "1:01", "1:00:00", "1:01.250" or, as seconds, "61" or "61.250".
std::string DurationText(int64_t milliseconds, bool asSeconds = false,
                         bool withMilliseconds = false, bool forceHours = false);
std::string DurationFromMicroseconds(int64_t microseconds, bool asSeconds = false,
                                     bool withMilliseconds = false, bool forceHours = false);
// "[[h:]m:]s[.fraction]" in milliseconds; 0 when the text holds no duration.
int64_t ParseDuration(std::string_view text);

// `format` (two integer conversions) of a and b, or "Auto" when one is 0 and `autoText` is set.
std::string PairOrAuto(int a, int b, const char* format, bool autoText);
// Bits per second as kilobits with `format` (for example "%.1f"), trailing zeros removed.
std::string BitRateText(int64_t bitsPerSecond, const char* format, bool withUnit, bool autoText);
// Bits per second as whole kilobits, "%d" with no trimming.
std::string BitRateTextWhole(int64_t bitsPerSecond, bool withUnit, bool autoText);
std::string SampleRateText(int64_t hertz, const char* format, bool withUnit, bool autoText);

// Formats a number with one floating-point printf conversion, such as "%.2f".
std::string FormatNumber(const char* format, double value);
// Removes trailing "0" characters and then a trailing ".", for fixed-point texts.
std::string TrimDecimals(std::string text);

} // namespace clipvane
