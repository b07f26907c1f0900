// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Base64.h"

#include "base/TextUtils.h"

#include <array>
#include <cstdint>

namespace clipvane
{
namespace
{

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c)
{
    const size_t found = kAlphabet.find(c);
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

} // namespace

std::string EncodeBase64(std::string_view bytes)
{
    std::string text;
    // Four characters per started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        // Up to three bytes form a 24-bit group, with absent bytes left as zero bits.
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
        {
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (i + 2 < bytes.size())
        {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        // An absent byte turns its digit into '='. For "M" (0x4D) the group is 0x4D0000, which
        // gives digits 19 and 16 and then two pads: "TQ==".
        text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return text;
}

std::optional<std::string> DecodeBase64(std::string_view text)
{
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text)
    {
        if (!IsAsciiSpace(c))
        {
            digits += c;
        }
    }
    // After white space is dropped, the length must be a multiple of 4. Empty input gives an empty
    // string.
    if (digits.size() % 4 != 0)
    {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(digits.size() / 4 * 3);
    for (size_t i = 0; i < digits.size(); i += 4)
    {
        const bool last = i + 4 == digits.size();
        const int padding = (digits[i + 3] == '=' ? 1 : 0) + (digits[i + 2] == '=' ? 1 : 0);
        // Padding is allowed only in the last group, and "ab=c" is rejected. An '=' in the first
        // two places fails the DigitValue test below.
        if ((padding > 0 && !last) || (digits[i + 2] == '=' && digits[i + 3] != '='))
        {
            return std::nullopt;
        }
        uint32_t group = 0;
        // Only non-padding digits are decoded, each filling 6 bits from the top of the group.
        for (int j = 0; j < 4 - padding; ++j)
        {
            const int value = DigitValue(digits[i + static_cast<size_t>(j)]);
            if (value < 0)
            {
                return std::nullopt;
            }
            group |= static_cast<uint32_t>(value) << (18 - 6 * j);
        }
        bytes += static_cast<char>((group >> 16) & 0xFF);
        // Two pads yield one byte and one pad yields two, so "TQ==" gives back "M".
        if (padding < 2)
        {
            bytes += static_cast<char>((group >> 8) & 0xFF);
        }
        if (padding < 1)
        {
            bytes += static_cast<char>(group & 0xFF);
        }
    }
    return bytes;
}

} // namespace clipvane
