// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/HlsParser.h"

#include "base/TextUtils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace clipvane
{
namespace
{

// Searched for in the raw text, not in parsed attributes.
constexpr std::string_view kFairPlayKeyFormat = "KEYFORMAT=\"com.apple.streamingkeydelivery\"";

// The first attribute whose name matches in any case. The pointer stays valid only while the
// vector is left unchanged.
const std::string* FindAttribute(const CHlsAttributes& attributes, std::string_view name)
{
    for (const CHlsAttribute& attribute : attributes)
    {
        if (EqualsNoCase(attribute.m_name, name))
        {
            return &attribute.m_value;
        }
    }
    return nullptr;
}

std::string AttributeOr(const CHlsAttributes& attributes, std::string_view name)
{
    const std::string* value = FindAttribute(attributes, name);
    return value != nullptr ? *value : std::string();
}

// from_chars stops at the first non-digit without an error, so "720p" reads as 720. A leading "+",
// no digits or an overflow give 0.
template <typename T> T ParseInteger(std::string_view text)
{
    text = TrimWhiteSpace(text);
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : 0; // numbers that do not parse read as 0
}

std::string_view TrimQuotesAndSpace(std::string_view text)
{
    // Repeats until a pass removes nothing, so nested layers are peeled: ` " a " ` loses its
    // spaces, then its quotes, then the inner spaces, leaving "a".
    for (;;)
    {
        const std::string_view before = text;
        text = TrimWhiteSpace(text);
        while (!text.empty() && text.front() == '"')
        {
            text.remove_prefix(1);
        }
        while (!text.empty() && text.back() == '"')
        {
            text.remove_suffix(1);
        }
        if (text.size() == before.size())
        {
            return text;
        }
    }
}

} // namespace

int CHlsParser::Classify(std::string_view text) const
{
    // The text must begin with the tag itself; a leading byte-order mark or blank line makes it no
    // playlist.
    if (!text.starts_with("#EXTM3U"))
    {
        return kHlsNotPlaylist;
    }
    // Checked before protection, so a master playlist is reported as master even when it names the
    // protected key format.
    if (text.find("#EXT-X-STREAM-INF") != std::string_view::npos)
    {
        return kHlsMaster;
    }
    if (m_refuseProtectedKeyFormat && text.find(kFairPlayKeyFormat) != std::string_view::npos)
    {
        return kHlsProtected;
    }
    return kHlsMedia;
}

int CHlsParser::SplitLines(std::string_view text, std::vector<std::string>& lines)
{
    lines.clear();
    if (text.empty())
    {
        return -1;
    }
    // Any carriage return makes "\r" the separator, so a CRLF text leaves a "\n" at each piece's
    // start for the trim to remove. Dropping empty lines makes "the next line" below mean the next
    // non-empty one.
    const char separator = text.find('\r') != std::string_view::npos ? '\r' : '\n';
    for (const std::string_view piece : SplitText(text, separator))
    {
        const std::string_view line = TrimWhiteSpace(piece);
        if (!line.empty())
        {
            lines.emplace_back(line);
        }
    }
    // Text made only of whitespace gives 0, which callers treat like the -1 for empty text.
    return static_cast<int>(lines.size());
}

// The text after the first colon up to the first comma: "#EXTINF:4.5,Intro" gives "4.5". -1 means
// no colon, 1 an empty value, 0 a value.
int CHlsParser::TagValue(std::string_view line, std::string& value)
{
    value.clear();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
    {
        return -1;
    }
    std::string_view rest = line.substr(colon + 1);
    rest = rest.substr(0, rest.find(','));
    value.assign(rest);
    return value.empty() ? 1 : 0;
}

int CHlsParser::ParseAttributes(std::string_view line, CHlsAttributes& attributes)
{
    attributes.clear();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon + 1 >= line.size())
    {
        return -1;
    }
    const std::string_view rest = line.substr(colon + 1);
    std::vector<std::string_view> items;
    bool quoted = false;
    size_t itemStart = 0;
    // The extra pass with i equal to the size closes the last item. Commas inside quotes do not
    // split, so CODECS="avc1.4d401f,mp4a.40.2" stays one item.
    for (size_t i = 0; i <= rest.size(); ++i)
    {
        if (i < rest.size() && rest[i] == '"')
        {
            quoted = !quoted;
        }
        if (i == rest.size() || (rest[i] == ',' && !quoted))
        {
            items.push_back(rest.substr(itemStart, i - itemStart));
            itemStart = i + 1;
        }
    }
    for (const std::string_view item : items)
    {
        const size_t equals = item.find('=');
        // Pieces shorter than two characters or without "=" are skipped silently, as are pieces
        // whose name trims to nothing.
        if (item.size() < 2 || equals == std::string_view::npos)
        {
            continue;
        }
        CHlsAttribute attribute{std::string(TrimQuotesAndSpace(item.substr(0, equals))),
                                std::string(TrimQuotesAndSpace(item.substr(equals + 1)))};
        if (!attribute.m_name.empty())
        {
            attributes.push_back(std::move(attribute));
        }
    }
    return static_cast<int>(attributes.size());
}

int CHlsParser::ParseMaster(std::string_view text, CHlsMaster& master) const
{
    std::vector<std::string> lines;
    if (SplitLines(text, lines) <= 0)
    {
        return -1;
    }
    CHlsAttributes attributes;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        if (line.starts_with("#EXT-X-STREAM-INF:"))
        {
            // The variant's address is the line after the tag, whatever that line holds, and ++i
            // consumes it so it is not read as a tag.
            if (i + 1 >= lines.size())
            {
                break; // a tag on the last line has no URI
            }
            ParseAttributes(line, attributes);
            CHlsPlaylist variant;
            variant.m_name = AttributeOr(attributes, "NAME");
            variant.m_progressiveUri = AttributeOr(attributes, "PROGRESSIVE-URI");
            variant.m_codecs = AttributeOr(attributes, "CODECS");
            variant.m_audioGroup = AttributeOr(attributes, "AUDIO");
            variant.m_bandwidth = ParseInteger<int32_t>(AttributeOr(attributes, "BANDWIDTH"));
            const std::string resolution = AttributeOr(attributes, "RESOLUTION");
            // "1280x720" gives width 1280 and height 720; without an "x" both stay 0.
            const size_t x = resolution.find_first_of("xX");
            if (x != std::string::npos)
            {
                variant.m_width = ParseInteger<int32_t>(std::string_view(resolution).substr(0, x));
                variant.m_height =
                    ParseInteger<int32_t>(std::string_view(resolution).substr(x + 1));
            }
            variant.m_uri = lines[++i];
            master.m_variants.push_back(std::move(variant));
        }
        else if (line.starts_with("#EXT-X-MEDIA:"))
        {
            ParseAttributes(line, attributes);
            if (!EqualsNoCase(AttributeOr(attributes, "TYPE"), "AUDIO"))
            {
                continue;
            }
            CHlsAudioRendition rendition;
            rendition.m_groupId = AttributeOr(attributes, "GROUP-ID");
            rendition.m_name = AttributeOr(attributes, "NAME");
            rendition.m_language = AttributeOr(attributes, "LANGUAGE");
            rendition.m_uri = AttributeOr(attributes, "URI");
            rendition.m_default = EqualsNoCase(AttributeOr(attributes, "DEFAULT"), "YES") ? 1 : 0;
            // A rendition without a group or an address cannot be fetched or matched to a variant,
            // so it is dropped.
            if (!rendition.m_groupId.empty() && !rendition.m_uri.empty())
            {
                master.m_audioRenditions.push_back(std::move(rendition));
            }
        }
    }
    // The vectors are appended to, not cleared, so a reused master keeps its earlier entries.
    return master.m_variants.empty() && master.m_audioRenditions.empty() ? -1 : 0;
}

int CHlsParser::ParseMedia(std::string_view text, CHlsPlaylist& playlist) const
{
    std::vector<std::string> lines;
    if (SplitLines(text, lines) <= 0)
    {
        return -1;
    }
    // Stored before the loop because a SAMPLE-AES key below copies it as its protected flag.
    playlist.m_protectedKeyFormat = text.find(kFairPlayKeyFormat) != std::string_view::npos ? 1 : 0;
    // Read from the whole text: the tag may stand between "#EXTINF:" and the address it limits.
    if (text.find("#EXT-X-BYTERANGE:") != std::string_view::npos)
    {
        playlist.m_byteRanges = 1;
    }
    CHlsAttributes attributes;
    std::string value;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        if (!line.starts_with("#"))
        {
            continue;
        }
        if (line.starts_with("#EXTINF:"))
        {
            if (i + 1 >= lines.size())
            {
                break;
            }
            TagValue(line, value);
            char* end = nullptr;
            // "4.5" gives 4500 ms. A duration that does not parse, is not positive or reaches 1e12
            // seconds stays 0, and the bound keeps the product within int64.
            const double seconds = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
            CHlsSegment segment;
            if (std::isfinite(seconds) && seconds > 0 && seconds < 1e12)
            {
                segment.m_durationInMs = static_cast<int64_t>(seconds * 1000.0);
            }
            // As with variants, the next non-empty line is taken as the segment's address and
            // skipped.
            segment.m_uri = lines[++i];
            playlist.m_segments.push_back(std::move(segment));
        }
        else if (line.starts_with("#EXT-X-ENDLIST"))
        {
            playlist.m_endOfList = 1;
        }
        else if (line.starts_with("#EXT-X-MEDIA-SEQUENCE:"))
        {
            TagValue(line, value);
            playlist.m_mediaSequence = ParseInteger<int32_t>(value);
        }
        else if (line.starts_with("#EXT-X-TARGETDURATION:"))
        {
            TagValue(line, value);
            playlist.m_targetDuration = ParseInteger<int64_t>(value);
        }
        else if (line.starts_with("#EXT-X-MAP:"))
        {
            if (ParseAttributes(line, attributes) > 0)
            {
                if (const std::string* uri = FindAttribute(attributes, "URI"))
                {
                    playlist.m_initSegmentUri = *uri;
                }
                if (FindAttribute(attributes, "BYTERANGE") != nullptr)
                {
                    playlist.m_byteRanges = 1;
                }
                // An initialisation map implies fragmented MP4 segments.
                playlist.m_segmentContainer = "mp4";
            }
        }
        else if (line.starts_with("#EXT-X-KEY:"))
        {
            ParseAttributes(line, attributes);
            const std::string method = AttributeOr(attributes, "METHOD");
            int32_t encryption = 0;
            int32_t protectedFlag = 0;
            // The method is compared case-sensitively. "NONE" or an unknown method leaves any
            // earlier key and method in place; otherwise each later key tag replaces the previous
            // one, so the last supported key wins.
            if (method == "AES-128")
            {
                encryption = 1;
            }
            else if (method == "SAMPLE-AES")
            {
                encryption = 2;
                protectedFlag = playlist.m_protectedKeyFormat;
            }
            if (encryption != 0)
            {
                playlist.m_encryptionMethod = encryption;
                playlist.m_key = std::make_unique<CHlsKey>(
                    CHlsKey{protectedFlag, AttributeOr(attributes, "URI")});
            }
        }
    }
    // A playlist that yields no segment fails, even if its tags were read.
    return playlist.m_segments.empty() ? -1 : 0;
}

} // namespace clipvane
