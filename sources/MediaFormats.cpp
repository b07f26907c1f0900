// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/MediaFormats.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <utility>

namespace clipvane
{
namespace
{

// Links a quality code to its display name and line count. A line count of 0 marks Standard, which
// has no fixed definition.
struct QualityRow
{
    int code;
    const char* name;
    int lines;
};

// Rows run in order of increasing line count, and every lookup below scans the table linearly.
constexpr std::array<QualityRow, 10> kVideoQualities = {{
    {kQualityStandard, "Standard", 0},
    {kQualityLow, "Low", 240},
    {kQualityMedium, "Medium", 360},
    {kQualityHigh, "High", 480},
    {kQualityHd720, "HD 720", 720},
    {kQualityHd1080, "HD 1080", 1080},
    {kQualityQhd2k, "QHD 2K", 1440},
    {kQualityUhd4k, "UHD 4K", 2160},
    {kQualityUhd5k, "UHD 5K", 2700},
    {kQualityUhd8k, "UHD 8K", 4320},
}};

// The formats come from this program's own code: two int conversions here, one floating-point
// conversion in FormatNumber.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string Printf2(const char* format, int a, int b)
{
    // snprintf truncates output that does not fit the buffer, so the result is always terminated.
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

std::string Printf1(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}
#pragma GCC diagnostic pop

} // namespace

// An unknown code, or Standard, gives 0.
int VideoDefinitionOfQuality(int code)
{
    for (const QualityRow& row : kVideoQualities)
    {
        if (row.code == code)
        {
            return row.lines;
        }
    }
    return 0;
}

int VideoQualityOfDefinition(int lines)
{
    // Scans from the highest row and skips Standard's 0, so only an exact count maps. 1080 gives
    // kQualityHd1080, while 1000 gives 0.
    for (auto row = kVideoQualities.rbegin(); row != kVideoQualities.rend(); ++row)
    {
        if (row->lines != 0 && row->lines == lines)
        {
            return row->code;
        }
    }
    return 0;
}

// Matches substrings of the lowercased text, testing the H.265 markers before the H.264 ones. A
// string carrying both counts as h265. Anything unmatched comes back lowercased, so "VP9" gives
// "vp9".
std::string VideoCodecFamily(std::string_view codec)
{
    const std::string lower = AsciiLower(codec);
    const auto holds = [&lower](std::initializer_list<std::string_view> names)
    {
        return std::any_of(names.begin(), names.end(),
                           [&lower](std::string_view name)
                           { return lower.find(name) != std::string::npos; });
    };
    if (holds({"265", "hevc", "hvc1", "hev1", "bytevc1"}))
    {
        return "h265";
    }
    if (holds({"264", "avc"}))
    {
        return "h264";
    }
    return lower;
}

std::string VideoCodecDisplayName(std::string_view codec)
{
    const std::string family = VideoCodecFamily(codec);
    // "h264" becomes "H.264" by dropping the leading 'h'. Other families are upper-cased, so
    // "av01.0.08M.08" becomes "AV01.0.08M.08".
    if (family == "h264" || family == "h265")
    {
        return "H." + family.substr(1);
    }
    std::string upper = family;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

int AudioDefinitionOfQuality(int code)
{
    switch (code)
    {
    case kAudioQuality96:
        return 96;
    case kAudioQuality128:
        return 128;
    case kAudioQuality192:
        return 192;
    case kAudioQuality256:
        return 256;
    default:
        return 0;
    }
}

std::string QualityName(int code, bool highDefinitionsOnly)
{
    // When only high definitions are wanted, codes numerically from kQualityStandard through
    // kQualityHigh give no name.
    if (highDefinitionsOnly && code >= kQualityStandard && code <= kQualityHigh)
    {
        return {};
    }
    for (const QualityRow& row : kVideoQualities)
    {
        if (row.code == code)
        {
            return row.name;
        }
    }
    return {};
}

std::string DefinitionName(int lines, bool namesOnly)
{
    // Only counts of 720 lines and up can have a name, and only on an exact match. 1440 gives "QHD
    // 2K"; 1000 gives "1000p", or empty when namesOnly is set.
    if (lines >= 720)
    {
        for (const QualityRow& row : kVideoQualities)
        {
            if (row.lines == lines)
            {
                return row.name;
            }
        }
    }
    return namesOnly ? std::string() : std::to_string(lines) + "p";
}

std::string ChannelsName(int channels)
{
    switch (channels)
    {
    case 1:
        return "Mono";
    case 2:
        return "Stereo";
    case 6:
        return "5.1";
    default:
        return {};
    }
}

std::string SizeInKB(int64_t bytes, std::string_view thousandsSeparator)
{
    if (bytes <= 0)
    {
        return {};
    }
    // A positive size below 1024 bytes shows as 1 KB, and division truncates. The separator goes
    // before each remaining group of three digits: 5,000,000 bytes gives 4882, shown as "4,882 KB"
    // with a comma separator.
    const std::string digits = std::to_string(std::max<int64_t>(bytes, 1024) / 1024);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i)
    {
        if (i > 0 && (digits.size() - i) % 3 == 0)
        {
            grouped += thousandsSeparator;
        }
        grouped += digits[i];
    }
    return grouped + " KB";
}

std::string SizeInKB(int64_t bytes)
{
    // The separator is whatever the current C locale reports, so grouping follows the process
    // locale.
    const lconv* conventions = std::localeconv();
    return SizeInKB(bytes, conventions != nullptr && conventions->thousands_sep != nullptr
                               ? conventions->thousands_sep
                               : "");
}

std::string DurationText(int64_t milliseconds, bool asSeconds, bool withMilliseconds,
                         bool forceHours)
{
    // Unless milliseconds are printed, a positive duration under one second shows as 1 second, so
    // 400 ms reads "1" or "0:01" rather than zero.
    const bool positive = milliseconds > 0;
    int64_t wholeSeconds = milliseconds / 1000;
    if (asSeconds)
    {
        if (withMilliseconds)
        {
            return FormatNumber("%.3f", static_cast<double>(milliseconds) / 1000.0);
        }
        return std::to_string(positive ? std::max<int64_t>(wholeSeconds, 1) : wholeSeconds);
    }
    if (!withMilliseconds && positive)
    {
        wholeSeconds = std::max<int64_t>(wholeSeconds, 1);
    }
    const int64_t hours = wholeSeconds / 3600;
    const int64_t minutes = wholeSeconds / 60 % 60;
    const int64_t seconds = wholeSeconds % 60;
    const int64_t millis = milliseconds % 1000;
    char text[96];
    const bool showHours = forceHours || hours > 0;
    // Without an hours field, the first field holds the total minutes. So 3,725,000 ms gives
    // "1:02:05", and 125,000 ms without forceHours gives "2:05".
    if (withMilliseconds)
    {
        if (showHours)
        {
            std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld.%03lld",
                          static_cast<long long>(hours), static_cast<long long>(minutes),
                          static_cast<long long>(seconds), static_cast<long long>(millis));
        }
        else
        {
            std::snprintf(text, sizeof(text), "%lld:%02lld.%03lld",
                          static_cast<long long>(wholeSeconds / 60),
                          static_cast<long long>(seconds), static_cast<long long>(millis));
        }
    }
    else if (showHours)
    {
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(seconds));
    }
    else
    {
        std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(wholeSeconds / 60),
                      static_cast<long long>(seconds));
    }
    return text;
}

std::string DurationFromMicroseconds(int64_t microseconds, bool asSeconds, bool withMilliseconds,
                                     bool forceHours)
{
    // A positive count under 1000 µs becomes 1 ms, so it is not shown as zero.
    int64_t milliseconds = microseconds / 1000;
    if (microseconds > 0)
    {
        milliseconds = std::max<int64_t>(milliseconds, 1);
    }
    return DurationText(milliseconds, asSeconds, withMilliseconds, forceHours);
}

// Reads up to three fields as hours, minutes and seconds, from the right, and any field may carry
// a fraction. A malformed, negative or non-finite field gives 0.
int64_t ParseDuration(std::string_view text)
{
    text = TrimWhiteSpace(text);
    double fields[3] = {0, 0, 0};
    int count = 0;
    size_t start = 0;
    // The loop runs while start <= size, so a trailing colon produces a final empty field, and
    // that field is rejected.
    while (start <= text.size() && count < 3)
    {
        size_t colon = text.find(':', start);
        if (colon == std::string_view::npos)
        {
            colon = text.size();
        }
        const std::string field(TrimWhiteSpace(text.substr(start, colon - start)));
        char* end = nullptr;
        const double value = field.empty() ? 0.0 : std::strtod(field.c_str(), &end);
        if (field.empty() || end == nullptr || *end != '\0' || !std::isfinite(value) || value < 0)
        {
            return 0;
        }
        fields[count++] = value;
        start = colon + 1;
    }
    // After three fields, start still within the text means a fourth field follows. "1:2:3:4"
    // stops with start 6 <= 7 and is rejected.
    if (count == 0 || start <= text.size())
    {
        return 0; // empty, or more than three fields
    }
    double seconds = 0;
    for (int i = 0; i < count; ++i)
    {
        // Each step multiplies by 60 before adding the next field, so "1:30.5" gives 90.5 s,
        // returned as 90500.
        seconds = seconds * 60 + fields[i];
    }
    // The cap keeps seconds * 1000 below the int64 range before llround.
    if (seconds > 9.0e15)
    {
        return 0;
    }
    return static_cast<int64_t>(std::llround(seconds * 1000));
}

std::string PairOrAuto(int a, int b, const char* format, bool autoText)
{
    // Formats the pair when both values are nonzero or Auto is not wanted. PairOrAuto(1920, 0,
    // "%dx%d", true) gives "Auto".
    if ((a != 0 && b != 0) || !autoText)
    {
        return Printf2(format, a, b);
    }
    return "Auto";
}

std::string FormatNumber(const char* format, double value)
{
    return Printf1(format, value);
}

std::string TrimDecimals(std::string text)
{
    // Only text with a '.' is trimmed, so "100" keeps its zeros while "128.000" becomes "128".
    if (text.find('.') == std::string::npos)
    {
        return text;
    }
    while (!text.empty() && text.back() == '0')
    {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.')
    {
        text.pop_back();
    }
    return text;
}

std::string BitRateText(int64_t bitsPerSecond, const char* format, bool withUnit, bool autoText)
{
    if (bitsPerSecond <= 0)
    {
        // Zero reads "Auto" only when autoText is set; a negative rate always gives empty text.
        return bitsPerSecond == 0 && autoText ? "Auto" : "";
    }
    // Converts to kilobits first: 128000 with "%.3f" gives "128.000", trimmed to "128".
    const std::string value =
        TrimDecimals(FormatNumber(format, static_cast<double>(bitsPerSecond) * 0.001));
    return withUnit ? value + " kbps" : value;
}

std::string BitRateTextWhole(int64_t bitsPerSecond, bool withUnit, bool autoText)
{
    if (bitsPerSecond <= 0)
    {
        return bitsPerSecond == 0 && autoText ? "Auto" : "";
    }
    // Integer division truncates, so 127,999 bps gives "127".
    const std::string value = std::to_string(bitsPerSecond / 1000);
    return withUnit ? value + " kbps" : value;
}

std::string SampleRateText(int64_t hertz, const char* format, bool withUnit, bool autoText)
{
    if (hertz <= 0)
    {
        return hertz == 0 && autoText ? "Auto" : "";
    }
    // 44100 Hz with "%.1f" gives "44.1", and 48000 Hz with "%.1f" gives "48".
    const std::string value =
        TrimDecimals(FormatNumber(format, static_cast<double>(hertz) * 0.001));
    return withUnit ? value + " kHz" : value;
}

} // namespace clipvane
