// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/TextUtils.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <iterator>
#include <locale.h>

namespace clipvane
{
namespace
{

// Code points of bytes 0x80..0x9F in Windows-1252; bytes 0xA0..0xFF equal their code points.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the well-formed UTF-8 sequence at pos, or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view text, size_t pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    // Leads 0x80..0xC1 and 0xF5..0xFF reach the final else and are rejected: the first are
    // continuation bytes or leads of overlong two-byte forms, the others would start values past
    // U+10FFFF.
    if (lead < 0x80)
    {
        return 1;
    }
    size_t length = 0;
    // low and high bound only the second byte. The checks below narrow them for E0, ED, F0 and F4,
    // so plain range checks reject overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        if (lead == 0xE0)
        {
            low = 0xA0; // no overlong forms
        }
        else if (lead == 0xED)
        {
            high = 0x9F; // no surrogates
        }
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        if (lead == 0xF0)
        {
            // Below 0x90 after F0, the value would fit in three bytes, so it would be an overlong
            // form.
            low = 0x90;
        }
        else if (lead == 0xF4)
        {
            high = 0x8F; // nothing past U+10FFFF
        }
    }
    else
    {
        return 0;
    }
    // A sequence cut off by the end of the text is not well-formed, so its lead reads as invalid.
    if (pos + length > text.size())
    {
        return 0;
    }
    if (byte(pos + 1) < low || byte(pos + 1) > high)
    {
        return 0;
    }
    // Bytes after the second need only be continuation bytes, 0x80..0xBF.
    for (size_t i = 2; i < length; ++i)
    {
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF)
        {
            return 0;
        }
    }
    return length;
}

// The code unit of a "\uXXXX" escape starting at `pos`, or -1 when there is none.
int32_t EscapedCodeUnit(std::string_view text, size_t pos)
{
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u')
    {
        return -1;
    }
    int32_t unit = 0;
    for (size_t i = pos + 2; i < pos + 6; ++i)
    {
        const char c = text[i];
        const int32_t digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (digit < 0)
        {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool IsHighSurrogate(int32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(int32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool IsControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool IsBidiFormatting(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

locale_t Utf8Locale()
{
    // Made once, on first use, and kept for the life of the program; it is null when the system
    // has no C.UTF-8 locale, and callers then map no case and treat no non-ASCII character as
    // alphanumeric.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

char32_t FoldCase(char32_t c)
{
    // ASCII is folded by hand, so the common case needs no locale.
    if (c < 0x80)
    {
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    }
    const locale_t locale = Utf8Locale();
    if (locale == nullptr)
    {
        return c;
    }
    // towlower_l maps one code point to one code point, so folding never changes how many
    // characters a text has.
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    for (size_t pos = 0; pos < bytes.size();)
    {
        const size_t length = Utf8SequenceLength(bytes, pos);
        if (length == 0)
        {
            return false;
        }
        // pos always advances by a whole sequence, so a continuation byte is never taken for a
        // lead.
        pos += length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t codePoint)
{
    // Values UTF-8 cannot carry become U+FFFD, and so do the U+DC80..U+DCFF values NextCodePoint
    // makes of bad bytes.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    {
        codePoint = 0xFFFD;
    }
    const auto put = [&](char32_t value) { out.push_back(static_cast<char>(value)); };
    // Example: U+00E9 is below 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) =
    // 0xA9.
    if (codePoint < 0x80)
    {
        put(codePoint);
    }
    else if (codePoint < 0x800)
    {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
    else
    {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

char32_t NextCodePoint(std::string_view text, size_t& pos)
{
    const size_t length = Utf8SequenceLength(text, pos);
    const auto byte = [&](size_t i)
    { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    char32_t value = byte(pos);
    // Each case keeps the payload bits of the lead (mask 0x1F, 0x0F or 0x07) and adds six bits
    // from each continuation byte.
    switch (length)
    {
    case 2:
        value = ((value & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
        break;
    case 3:
        value = ((value & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
        break;
    case 4:
        value = ((value & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) |
                ((byte(pos + 2) & 0x3F) << 6) | (byte(pos + 3) & 0x3F);
        break;
    case 1:
        break;
    default:
        // Only a byte of 0x80 or more can get here, since ASCII always has length 1, so 0xDC00 +
        // byte lies in U+DC80..U+DCFF.
        value = 0xDC00 + value;
        break;
    }
    // A bad byte still advances by one, so every loop over NextCodePoint ends, whatever the bytes
    // are.
    pos += length == 0 ? 1 : length;
    return value;
}

std::string DecodeWindows1252(std::string_view bytes)
{
    std::string out;
    // The extra half is room to grow: bytes 0x80 and up take two or three UTF-8 bytes each.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
        {
            out.push_back(c);
        }
        else if (byte < 0xA0)
        {
            // Bytes 0x80..0x9F are looked up in the table by their offset from 0x80.
            AppendUtf8(out, kWindows1252High[byte - 0x80]);
        }
        else
        {
            // Bytes 0xA0..0xFF are their own code points: 0xE9 becomes the two bytes C3 A9.
            AppendUtf8(out, byte);
        }
    }
    return out;
}

std::string TextFromBytes(std::string_view bytes)
{
    // One bad sequence anywhere makes the whole text read as Windows-1252, so a text is never half
    // of one encoding and half of the other.
    if (IsValidUtf8(bytes))
    {
        return std::string(bytes);
    }
    return DecodeWindows1252(bytes);
}

std::string WithoutControls(std::string_view text)
{
    // After decoding, the text is valid UTF-8, so NextCodePoint never meets an invalid byte in
    // this loop.
    const std::string decoded = TextFromBytes(text);
    std::string out;
    out.reserve(decoded.size());
    for (size_t pos = 0; pos < decoded.size();)
    {
        const size_t start = pos;
        const char32_t c = NextCodePoint(decoded, pos);
        if (IsControl(c))
        {
            // Each control becomes one blank: "a\nb" becomes "a b".
            out += ' ';
        }
        else if (!IsBidiFormatting(c))
        {
            // Other characters are copied as their own bytes, from start up to the advanced pos.
            out.append(decoded, start, pos - start);
        }
    }
    return out;
}

std::string ReplaceLoneSurrogateEscapes(std::string_view json)
{
    constexpr size_t kEscapeLength = 6;
    std::string out;
    out.reserve(json.size());
    for (size_t pos = 0; pos < json.size();)
    {
        // Bytes other than a backslash, and a backslash that is the last byte, are copied
        // unchanged.
        if (json[pos] != '\\' || pos + 1 >= json.size())
        {
            out += json[pos++];
            continue;
        }
        const int32_t unit = EscapedCodeUnit(json, pos);
        if (unit < 0)
        {
            // Any other escape is taken whole, so that the "\\" of "\\ud83d" never starts one.
            out.append(json.substr(pos, 2));
            pos += 2;
            continue;
        }
        if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedCodeUnit(json, pos + kEscapeLength)))
        {
            out.append(json.substr(pos, 2 * kEscapeLength));
            pos += 2 * kEscapeLength;
            continue;
        }
        // Any surrogate that reaches here is alone: a low one with no high one before it, or a
        // high one not followed by a low one.
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
        {
            out += "\\ufffd";
        }
        else
        {
            out.append(json.substr(pos, kEscapeLength));
        }
        pos += kEscapeLength;
    }
    return out;
}

bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimWhiteSpace(std::string_view text)
{
    while (!text.empty() && IsAsciiSpace(text.front()))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsAsciiSpace(text.back()))
    {
        text.remove_suffix(1);
    }
    return text;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::vector<std::string_view> SplitText(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, start))
    {
        pieces.push_back(text.substr(start, found - start));
        // Each separator ends one piece, and the push after the loop adds what follows the last
        // one: "" gives one empty piece, and "a;" gives "a" and "".
        start = found + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // An empty `from` ends the loop before its first pass, so the text comes back unchanged.
    for (size_t found = text.find(from); !from.empty() && found != std::string_view::npos;
         found = text.find(from, pos))
    {
        out.append(text.substr(pos, found - pos));
        out.append(to);
        // The search goes on after the replaced match, so replaced text is never scanned again:
        // "aaa" with "aa" replaced by "b" gives "ba".
        pos = found + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

bool IsAlphanumeric(char32_t codePoint)
{
    if (codePoint < 0x80)
    {
        return (codePoint >= 'a' && codePoint <= 'z') || (codePoint >= 'A' && codePoint <= 'Z') ||
               (codePoint >= '0' && codePoint <= '9');
    }
    const locale_t locale = Utf8Locale();
    // Without the UTF-8 locale, no non-ASCII code point counts as alphanumeric.
    return locale != nullptr && iswalnum_l(static_cast<wint_t>(codePoint), locale) != 0;
}

size_t CountCharacters(std::string_view text)
{
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count)
    {
        // Each call reads one character, and an invalid byte counts as one character.
        NextCodePoint(text, pos);
    }
    return count;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    size_t posA = 0;
    size_t posB = 0;
    // Each side keeps its own position, so characters whose UTF-8 forms differ in length can still
    // be compared one by one.
    while (posA < a.size() && posB < b.size())
    {
        if (FoldCase(NextCodePoint(a, posA)) != FoldCase(NextCodePoint(b, posB)))
        {
            return false;
        }
    }
    // The texts are equal only if both run out together, so "ab" and "abc" differ.
    return posA == a.size() && posB == b.size();
}

int ColumnsOf(char32_t c)
{
    struct Range
    {
        char32_t first;
        char32_t last;
    };
    // The tables are short, so a linear search through them is enough.
    static constexpr Range kNone[] = {
        {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
        {0x064B, 0x065F},   {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x200B, 0x200F},
        {0x20D0, 0x20FF},   {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF},
        {0xE0000, 0xE01EF},
    };
    static constexpr Range kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x2614, 0x2615},
        {0x2648, 0x2653},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
        {0x26C4, 0x26C5},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},   {0x2705, 0x2705},
        {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x2753, 0x2757},
        {0x2795, 0x2797},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B55},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
        {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
        {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F3FA},
        {0x1F400, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF},
        {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
    };
    const auto within = [c](const auto& ranges)
    {
        return std::any_of(std::begin(ranges), std::end(ranges),
                           [c](const Range& range) { return c >= range.first && c <= range.last; });
    };
    // U+0000 and the kNone ranges take no column; anything in neither table takes one.
    if (c == 0 || within(kNone))
    {
        return 0;
    }
    return within(kWide) ? 2 : 1;
}

size_t ColumnsOfText(std::string_view text)
{
    size_t columns = 0;
    for (size_t pos = 0; pos < text.size();)
    {
        columns += static_cast<size_t>(ColumnsOf(NextCodePoint(text, pos)));
    }
    return columns;
}

std::string FitColumns(std::string_view text, size_t columns)
{
    // Text that already fits comes back whole, with no ellipsis.
    if (ColumnsOfText(text) <= columns)
    {
        return std::string(text);
    }
    // With zero columns there is no room even for the ellipsis, so the result is empty.
    if (columns == 0)
    {
        return {};
    }
    // Room for the "…", which takes one column.
    size_t used = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t next = pos;
        const int width = ColumnsOf(NextCodePoint(text, next));
        // Characters are kept while they fit in columns - 1. With 5 columns and "abcdefg", "abcd"
        // is kept and "abcd…" returned. A wide character that would not fit is left out whole, so
        // the result can be one column narrower than allowed.
        if (used + static_cast<size_t>(width) > columns - 1)
        {
            break;
        }
        used += static_cast<size_t>(width);
        pos = next;
    }
    return std::string(text.substr(0, pos)) + "\u2026";
}

} // namespace clipvane
