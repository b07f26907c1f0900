// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/TextUtils.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

TEST(TextUtilsTest, Utf8Validity)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC", true}, // é, 日本, 🎬
        {"\xC3", false},                                                 // cut short
        {"\xC0\xAF", false},                                             // overlong "/"
        {"\xE0\x80\xAF", false},                                         // overlong, three bytes
        {"\xED\xA0\x80", false},                                         // surrogate
        {"\xF4\x90\x80\x80", false},                                     // past U+10FFFF
        {"caf\xE9", false},                                              // Windows-1252 é
        {"\x80", false},                                                 // lone continuation
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    }
}

TEST(TextUtilsTest, InvalidUtf8IsReadAsWindows1252WithoutLosingBytes)
{
    EXPECT_EQ(TextFromBytes("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(TextFromBytes("\x80 \x93quoted\x94 \x9F"),
              "\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D \xC5\xB8");
    // Bytes the code page leaves undefined become the C1 control of the same value.
    EXPECT_EQ(DecodeWindows1252("\x81\x8D\x8F\x90\x9D"),
              "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
    // Valid UTF-8 passes unchanged, even when it would also be valid Windows-1252.
    EXPECT_EQ(TextFromBytes("\xC3\xA9"), "\xC3\xA9");
    for (int byte = 0; byte < 256; ++byte)
    {
        EXPECT_TRUE(IsValidUtf8(DecodeWindows1252(std::string(1, static_cast<char>(byte)))));
    }
}

TEST(TextUtilsTest, EqualsNoCaseFoldsEveryScriptButNotInvalidBytes)
{
    EXPECT_TRUE(EqualsNoCase("/Media/Videos", "/media/VIDEOS"));
    EXPECT_TRUE(EqualsNoCase("/home/\xC3\x89t\xC3\xA9", "/HOME/\xC3\xA9T\xC3\x89")); // Été
    EXPECT_TRUE(EqualsNoCase("\xD0\x92\xD0\x98\xD0\x94\xD0\x95\xD0\x9E",
                             "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE")); // ВИДЕО / видео
    EXPECT_FALSE(EqualsNoCase("/media/video", "/media/videos"));
    EXPECT_FALSE(EqualsNoCase("caf\xE9", "caf\xC3\xA9")); // a stray byte is not é
    EXPECT_FALSE(EqualsNoCase("a", ""));
}

std::string Utf8(char32_t codePoint)
{
    std::string text;
    AppendUtf8(text, codePoint);
    return text;
}

// What titles and names may hold before they reach a file name or a terminal: every control
// becomes a blank, every bidirectional formatting character goes, and their neighbours stay.
TEST(TextUtilsTest, WithoutControlsBlanksControlsAndDropsBidiFormatting)
{
    std::vector<char32_t> controls;
    for (char32_t c = 0; c < 0x20; ++c)
    {
        controls.push_back(c);
    }
    for (char32_t c = 0x7F; c <= 0x9F; ++c)
    {
        controls.push_back(c); // DEL and C1; U+009B starts a terminal escape
    }
    for (const char32_t c : controls)
    {
        EXPECT_EQ(WithoutControls("a" + Utf8(c) + "b"), "a b") << static_cast<uint32_t>(c);
    }
    constexpr char32_t kBidiFormatting[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                            0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    for (const char32_t c : kBidiFormatting)
    {
        EXPECT_EQ(WithoutControls("a" + Utf8(c) + "b"), "ab") << static_cast<uint32_t>(c);
    }
    constexpr char32_t kNeighbours[] = {0x20,   0x7E,   0xA0,   0x05D0, 0x200D, 0x2029,
                                        0x202F, 0x2065, 0x206A, 0xFFFD, 0x1F483};
    for (const char32_t c : kNeighbours)
    {
        EXPECT_EQ(WithoutControls("a" + Utf8(c) + "b"), "a" + Utf8(c) + "b")
            << static_cast<uint32_t>(c);
    }
    const std::pair<std::string, std::string> cases[] = {
        {"\x1B]0;title\x07\x1B[2J", " ]0;title  [2J"},
        {"clip" + Utf8(0x202E) + "4pm.exe", "clip4pm.exe"},
        {"caf\xE9 \x9B", "caf\xC3\xA9 \xE2\x80\xBA"}, // not UTF-8: read as Windows-1252
        {"\x81\x8D", "  "},                           // bytes that code page leaves to C1
        {"", ""},
    };
    for (const auto& [text, shown] : cases)
    {
        EXPECT_EQ(WithoutControls(text), shown) << text;
    }
}

// The cases a page cannot show whole: escapes cut short at the end of the text.
TEST(TextUtilsTest, LoneSurrogateEscapesAtTheEndOfTheText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\"\\ud83d\"", "\"\\ufffd\""}, {"\\ud83d", "\\ufffd"},
        {"\\ud83d\\u", "\\ufffd\\u"},   {"\\ud83d\\ude0", "\\ufffd\\ude0"},
        {"\\ud83", "\\ud83"},           {"text\\", "text\\"},
        {"\\\\ude00", "\\\\ude00"},     {"", ""},
    };
    for (const auto& [json, repaired] : cases)
    {
        EXPECT_EQ(ReplaceLoneSurrogateEscapes(json), repaired) << json;
    }
}

TEST(TextUtilsTest, TrimAndReplace)
{
    EXPECT_EQ(TrimWhiteSpace(" \t\r\n value \v\f"), "value");
    EXPECT_EQ(TrimWhiteSpace("   "), "");
    EXPECT_EQ(ReplaceAll("a&amp;b&amp;", "&amp;", "&"), "a&b&");
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("text", "", "x"), "text");
}

} // namespace
} // namespace clipvane
