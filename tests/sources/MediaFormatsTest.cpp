// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/MediaFormats.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// Checks the formatting helpers that turn numeric quality codes, definitions, sizes, durations and
// rates into display text, and text back into milliseconds. Codes and values with no name give an
// empty string. The boolean arguments switch between variants of each text, such as an Auto
// placeholder for zero or dropping the unit.
TEST(MediaFormatsTest, QualityNamesAndMaps)
{
    EXPECT_EQ(QualityName(21), "HD 1080");
    EXPECT_EQ(QualityName(12), "High");
    // With the second argument true, 12 loses its name while 20 keeps HD 720.
    EXPECT_EQ(QualityName(12, true), "");
    EXPECT_EQ(QualityName(20, true), "HD 720");
    EXPECT_EQ(QualityName(99), "");
    EXPECT_EQ(QualityName(5), "");
    EXPECT_EQ(DefinitionName(2160), "UHD 4K");
    EXPECT_EQ(DefinitionName(480), "480p");
    EXPECT_EQ(DefinitionName(480, true), "");
    EXPECT_EQ(ChannelsName(6), "5.1");
    EXPECT_EQ(ChannelsName(3), "");
    // Each of the nine video codes maps to a definition and back to itself, so the two tables must
    // stay inverse. Unknown codes and definitions map to 0.
    for (const int code : {10, 11, 12, 20, 21, 22, 30, 31, 32})
    {
        EXPECT_EQ(VideoQualityOfDefinition(VideoDefinitionOfQuality(code)), code);
    }
    EXPECT_EQ(VideoDefinitionOfQuality(1), 0);
    EXPECT_EQ(VideoQualityOfDefinition(1000), 0);
    EXPECT_EQ(AudioDefinitionOfQuality(12), 192);
    EXPECT_EQ(AudioDefinitionOfQuality(99), 0);
}

TEST(MediaFormatsTest, SizesDurationsAndRates)
{
    // Sizes are whole kilobytes of 1024 bytes, rounded down, with any positive size shown as at
    // least 1 KB. So 2047 bytes is 1 KB, and 1234567890 / 1024 gives 1205632. Zero and negative
    // sizes give empty text, and the second argument is the thousands separator.
    const std::pair<int64_t, std::string> sizes[] = {
        {1, "1 KB"}, {1048576, "1,024 KB"},        {0, ""},
        {-5, ""},    {1234567890, "1,205,632 KB"}, {2047, "1 KB"},
    };
    for (const auto& [bytes, text] : sizes)
    {
        EXPECT_EQ(SizeInKB(bytes, ","), text) << bytes;
    }
    EXPECT_EQ(SizeInKB(1048576, ""), "1024 KB");

    struct Duration
    {
        int64_t ms;
        bool asSeconds, withMs, forceHours;
        std::string text;
    };
    // Without milliseconds, durations round up to the next second, so 500 ms is 0:01, and 999
    // microseconds is also 0:01. Hours appear from one hour up, or when forced.
    const Duration durations[] = {
        {61000, false, false, false, "1:01"},    {3600000, false, false, false, "1:00:00"},
        {500, true, false, false, "1"},          {500, false, false, false, "0:01"},
        {61250, false, true, false, "1:01.250"}, {61000, false, false, true, "0:01:01"},
        {1500, true, true, false, "1.500"},      {36061001, false, true, false, "10:01:01.001"},
        {0, false, false, false, "0:00"},
    };
    for (const Duration& d : durations)
    {
        EXPECT_EQ(DurationText(d.ms, d.asSeconds, d.withMs, d.forceHours), d.text) << d.ms;
    }
    EXPECT_EQ(DurationFromMicroseconds(999), "0:01");
    EXPECT_EQ(DurationFromMicroseconds(61'000'000), "1:01");

    // Up to three colon-separated fields are accepted, with an optional fraction and surrounding
    // spaces; anything else, including negatives and four fields, reads as 0. 1:02:03.5 is 3600000
    // + 120000 + 3000 + 500 = 3723500 ms.
    const std::pair<std::string, int64_t> parsed[] = {
        {"1:02:03.5", 3723500}, {" 02:03 ", 123000}, {"7.25", 7250},     {"", 0}, {"a:b", 0},
        {"1:2:3:4", 0},         {"-3", 0},           {"0:00:00.001", 1},
    };
    for (const auto& [text, ms] : parsed)
    {
        EXPECT_EQ(ParseDuration(text), ms) << text;
    }

    // Rates are scaled by 1000 and printed with the given format, trailing zeros trimmed, so 1500
    // bps is 1.5 kbps. Zero gives Auto only when the last flag is true. The whole form truncates
    // 128900 to 128, and a false third flag drops the unit.
    EXPECT_EQ(BitRateText(128000, "%.1f", true, false), "128 kbps");
    EXPECT_EQ(BitRateText(1500, "%.1f", true, false), "1.5 kbps");
    EXPECT_EQ(BitRateText(0, "%.1f", true, true), "Auto");
    EXPECT_EQ(BitRateText(0, "%.1f", true, false), "");
    EXPECT_EQ(BitRateTextWhole(128900, true, false), "128 kbps");
    EXPECT_EQ(SampleRateText(44100, "%.3f", true, false), "44.1 kHz");
    EXPECT_EQ(SampleRateText(48000, "%.3f", false, false), "48");
    EXPECT_EQ(PairOrAuto(1280, 720, "%d x %d", true), "1280 x 720");
    EXPECT_EQ(PairOrAuto(0, 720, "%d x %d", true), "Auto");
    EXPECT_EQ(PairOrAuto(0, 720, "%d x %d", false), "0 x 720");
}

} // namespace
} // namespace clipvane
