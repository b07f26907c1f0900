// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/ContentHeaders.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <array>
#include <curl/curl.h>
#include <optional>
#include <utility>
#include <vector>

namespace clipvane
{
namespace
{

// Gives the value of one hex digit in either case, or -1 for any other character. Callers use the
// -1 to leave a "%" sequence undecoded.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string HeaderValue(std::string_view block, std::string_view name)
{
    // Only the first matching line counts, even when the header repeats. Lines without a colon,
    // such as a status line, are skipped.
    for (const std::string_view line : SplitText(block, '\n'))
    {
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            EqualsNoCase(TrimWhiteSpace(line.substr(0, colon)), name))
        {
            return std::string(TrimWhiteSpace(line.substr(colon + 1)));
        }
    }
    return {};
}

std::string RangeValidator(std::string_view block)
{
    std::string tag = HeaderValue(block, "ETag");
    // Only a strong ETag is returned. A weak one begins with W/, so it fails the opening-quote
    // test: W/"abc" falls through to Last-Modified, while "abc" is returned as it is.
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
    {
        return tag;
    }
    return HeaderValue(block, "Last-Modified");
}

std::optional<std::chrono::seconds> RetryAfterPause(std::string_view value, int64_t now)
{
    const std::string text(TrimWhiteSpace(value));
    if (text.empty())
    {
        return std::nullopt;
    }
    // All digits means delay seconds. More than nine digits are capped at 999999999 rather than
    // parsed, which keeps stoll in range: "120" gives 120 s, and "12345678901" gives 999999999 s.
    if (text.find_first_not_of("0123456789") == std::string::npos)
    {
        return text.size() > 9 ? std::chrono::seconds(999999999)
                               : std::chrono::seconds(std::stoll(text));
    }
    // Anything else is tried as an HTTP date, and curl_getdate returns -1 when it cannot parse it.
    // A date already past is clamped by the max: a time 30 s before now gives 0, not -30.
    const time_t at = curl_getdate(text.c_str(), nullptr);
    if (at < 0)
    {
        return std::nullopt;
    }
    return std::chrono::seconds(std::max<int64_t>(0, static_cast<int64_t>(at) - now));
}

std::string DecodePercentEscapes(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Two characters must follow the "%". So "a%2" copies the "%" literally, and so does
        // "%zz", because HexValue rejects z.
        if (text[i] == '%' && i + 2 < text.size())
        {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0)
            {
                bytes += static_cast<char>(high * 16 + low);
                // Skips the two digits, and the loop's ++i then moves past the last one, so "%20"
                // becomes one byte.
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

namespace
{

// The parameters of a header value ("type; a=1; b=\"x;y\""), names in lower case, quoted
// values unquoted. The leading token (the disposition type) is skipped.
std::vector<std::pair<std::string, std::string>> HeaderParameters(std::string_view value)
{
    std::vector<std::pair<std::string, std::string>> parameters;
    // Parsing starts at the first ";", so the disposition type before it never becomes a
    // parameter. A value with no ";" gives no parameters.
    size_t pos = value.find(';');
    while (pos != std::string_view::npos && pos < value.size())
    {
        ++pos; // past ';'
        while (pos < value.size() && IsAsciiSpace(value[pos]))
        {
            ++pos;
        }
        const size_t nameEnd = value.find_first_of("=;", pos);
        // A token with no "=" before the next ";" or the end is dropped. pos moves to that ";", or
        // to npos, which ends the loop.
        if (nameEnd == std::string_view::npos || value[nameEnd] == ';')
        {
            pos = nameEnd; // a parameter without a value
            continue;
        }
        const std::string name = AsciiLower(TrimWhiteSpace(value.substr(pos, nameEnd - pos)));
        pos = nameEnd + 1;
        while (pos < value.size() && IsAsciiSpace(value[pos]))
        {
            ++pos;
        }
        std::string parameter;
        if (pos < value.size() && value[pos] == '"')
        {
            ++pos;
            // Inside quotes a backslash takes the next character literally, so a\"b yields a"b. An
            // unterminated quote runs to the end of the value.
            while (pos < value.size() && value[pos] != '"')
            {
                if (value[pos] == '\\' && pos + 1 < value.size())
                {
                    ++pos;
                }
                parameter += value[pos++];
            }
            // Anything between the closing quote and the next ";" is ignored.
            pos = value.find(';', pos);
        }
        else
        {
            const size_t end = value.find(';', pos);
            parameter = std::string(TrimWhiteSpace(value.substr(
                pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
            pos = end;
        }
        parameters.emplace_back(name, std::move(parameter));
    }
    return parameters;
}

// "UTF-8''name%20here.mp4" (RFC 5987) as UTF-8; none for a charset this program does not read.
std::optional<std::string> DecodeExtendedValue(std::string_view value)
{
    const size_t first = value.find('\'');
    // Both apostrophes must be present. The text before the first is the charset, the language tag
    // between them is ignored, and only the text after the second is percent-decoded.
    const size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second == std::string_view::npos)
    {
        return std::nullopt;
    }
    const std::string charset = AsciiLower(TrimWhiteSpace(value.substr(0, first)));
    const std::string bytes = DecodePercentEscapes(value.substr(second + 1));
    if (charset == "utf-8")
    {
        return TextFromBytes(bytes);
    }
    if (charset == "iso-8859-1")
    {
        return DecodeWindows1252(bytes);
    }
    return std::nullopt;
}

// The last path component, without controls, trimmed; "." and ".." are no names.
std::string SafeFileName(std::string_view raw)
{
    const std::string text = TextFromBytes(raw);
    // Both slash kinds count as separators: "../dir/x.mp4" keeps "x.mp4", and "a\b.mp4" keeps
    // "b.mp4".
    const size_t separator = text.find_last_of("/\\");
    const std::string last = separator == std::string::npos ? text : text.substr(separator + 1);
    const std::string name(TrimWhiteSpace(WithoutControls(last)));
    return name == "." || name == ".." ? std::string() : name;
}

} // namespace

std::string MediaTypeOf(std::string_view contentType)
{
    const size_t semicolon = contentType.find(';');
    std::string type = AsciiLower(TrimWhiteSpace(contentType.substr(0, semicolon)));
    // Blanks inside the type are removed too, so "video / mp4" becomes "video/mp4".
    std::erase_if(type, [](char c) { return IsAsciiSpace(c); });
    return type;
}

bool IsHlsContentType(std::string_view contentType)
{
    const std::string type = MediaTypeOf(contentType);
    return type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" ||
           type == "audio/mpegurl" || type == "audio/x-mpegurl";
}

bool IsDashContentType(std::string_view contentType)
{
    return MediaTypeOf(contentType) == "application/dash+xml";
}

bool IsMediaContentType(std::string_view contentType)
{
    const std::string type = MediaTypeOf(contentType);
    // The size test rejects a bare "video/" or "audio/", which is six characters. The HLS test
    // excludes audio/mpegurl and its x- form, which are playlists rather than media.
    return (type.starts_with("video/") || type.starts_with("audio/")) && type.size() > 6 &&
           !IsHlsContentType(type);
}

bool IsPageContentType(std::string_view contentType)
{
    const std::string type = MediaTypeOf(contentType);
    return type == "text/html" || type == "application/xhtml+xml";
}

std::string ExtensionOfMediaType(std::string_view contentType)
{
    // Matching is on the exact lower-case media type. Several types map to one extension, and any
    // type not listed gives an empty string.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kExtensions = {{
        {"video/mp4", "mp4"},        {"video/x-m4v", "m4v"},      {"video/webm", "webm"},
        {"video/x-matroska", "mkv"}, {"video/quicktime", "mov"},  {"video/x-flv", "flv"},
        {"video/mp2t", "ts"},        {"video/3gpp", "3gp"},       {"video/x-msvideo", "avi"},
        {"video/mpeg", "mpg"},       {"video/ogg", "ogv"},        {"video/x-ms-wmv", "wmv"},
        {"audio/mpeg", "mp3"},       {"audio/mp3", "mp3"},        {"audio/mp4", "m4a"},
        {"audio/x-m4a", "m4a"},      {"audio/aac", "aac"},        {"audio/ogg", "ogg"},
        {"audio/opus", "opus"},      {"audio/wav", "wav"},        {"audio/x-wav", "wav"},
        {"audio/wave", "wav"},       {"audio/flac", "flac"},      {"audio/x-flac", "flac"},
        {"audio/webm", "webm"},      {"audio/x-matroska", "mka"}, {"video/x-ms-asf", "asf"},
        {"audio/x-ms-wma", "wma"},
    }};
    const std::string type = MediaTypeOf(contentType);
    for (const auto& [known, extension] : kExtensions)
    {
        if (type == known)
        {
            return std::string(extension);
        }
    }
    return {};
}

std::string FileNameFromContentDisposition(std::string_view value)
{
    std::string plain;
    // The first filename* that decodes to a non-empty name wins at once, even when it comes after
    // filename. Otherwise the first filename that gives a non-empty name is kept. A filename* in a
    // charset that is not read falls back to filename.
    for (const auto& [name, parameter] : HeaderParameters(value))
    {
        if (name == "filename*")
        {
            if (const std::optional<std::string> decoded = DecodeExtendedValue(parameter))
            {
                if (std::string safe = SafeFileName(*decoded); !safe.empty())
                {
                    return safe;
                }
            }
        }
        else if (name == "filename" && plain.empty())
        {
            plain = SafeFileName(parameter);
        }
    }
    return plain;
}

} // namespace clipvane
