// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/UrlUtils.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <array>
#include <curl/curl.h>
#include <memory>
#include <utility>

namespace clipvane
{
namespace
{

// Matched exactly against the lower-cased text before the first colon; a name missing here reads
// as kSchemeUnknown.
constexpr std::pair<std::string_view, int> kSchemes[] = {
    {"http", kSchemeHttp},   {"https", kSchemeHttps}, {"ftp", kSchemeFtp},
    {"ftps", kSchemeFtps},   {"rtsp", kSchemeRtsp},   {"mms", kSchemeMms},
    {"mmst", kSchemeMmst},   {"mmsh", kSchemeMmsh},   {"rtmp", kSchemeRtmp},
    {"rtmpt", kSchemeRtmpt}, {"rtmpe", kSchemeRtmpe}, {"rtmpte", kSchemeRtmpte},
    {"rtmps", kSchemeRtmps},
};

// Only these four get their own number in CrackUrl; every other scheme curl accepts is
// kCrackedSchemeUnknown.
constexpr std::pair<std::string_view, int> kCrackedSchemes[] = {
    {"ftp", kCrackedSchemeFtp},
    {"http", kCrackedSchemeHttp},
    {"https", kCrackedSchemeHttps},
    {"file", kCrackedSchemeFile},
};

// A host, or a path with its query, this long or longer makes CrackUrl fail; a canonical form this
// long or longer makes CanonicalizeUrl fall back to its input.
constexpr size_t kCrackBufferLength = 4096;
constexpr size_t kCanonicalBufferLength = 4095;

struct CurlUrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One part of a parsed address, or nothing when curl has none.
std::optional<std::string> GetPart(CURLU* url, CURLUPart part, unsigned int flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr)
    {
        return std::nullopt;
    }
    // curl allocates the part's text, so it is copied out and released with curl_free.
    std::string value(text);
    curl_free(text);
    return value;
}

// Parses an address the way the splitter and canonicaliser need: any scheme, spaces allowed.
CurlUrl ParseUrl(std::string_view url, unsigned int extraFlags)
{
    CurlUrl parsed(curl_url());
    // An embedded NUL is refused because curl reads the address as a C string and would stop
    // there.
    if (!parsed || url.find('\0') != std::string_view::npos)
    {
        return nullptr;
    }
    const std::string text(url);
    // CURLU_NON_SUPPORT_SCHEME lets schemes outside curl's own list parse as well;
    // CURLU_ALLOW_SPACE accepts raw spaces.
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | extraFlags) != CURLUE_OK)
    {
        return nullptr;
    }
    return parsed;
}

void AppendPercentForm(std::string& out, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += '%';
    // High nibble then low: a space (0x20) becomes "%20".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

bool IsAsciiAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Curl's parser refuses raw spaces, controls and non-ASCII bytes in an absolute address, which
// pages and playlists do hold now and then; their percent forms mean the same to a server.
std::string PercentEncodeRawBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Space, controls, DEL and non-ASCII bytes are encoded one byte at a time; "%" is kept, so
        // escapes already present pass through: "a b%41" becomes "a%20b%41".
        if (byte <= 0x20 || byte >= 0x7F)
        {
            AppendPercentForm(out, byte);
        }
        else
        {
            out += c;
        }
    }
    return out;
}

} // namespace

int GetUrlScheme(std::string_view text)
{
    const std::string_view trimmed = TrimWhiteSpace(text);
    if (trimmed.empty())
    {
        return kSchemeEmpty;
    }
    const size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos)
    {
        return kSchemeUnknown;
    }
    const std::string scheme = AsciiLower(trimmed.substr(0, colon));
    for (const auto& [name, code] : kSchemes)
    {
        if (scheme == name)
        {
            return code;
        }
    }
    return kSchemeUnknown;
}

bool IsHttpUrl(std::string_view text)
{
    const int scheme = GetUrlScheme(text);
    return scheme == kSchemeHttp || scheme == kSchemeHttps;
}

std::string AddressForDisplay(std::string_view text)
{
    const size_t schemeEnd = text.find("://");
    // Without "://", or with a CR or LF anywhere, the text comes back unchanged.
    if (schemeEnd == std::string_view::npos || text.find_first_of("\r\n") != std::string_view::npos)
    {
        return std::string(text);
    }
    const size_t hostStart = schemeEnd + 3;
    const size_t authorityEnd = text.find_first_of("/?#", hostStart);
    const std::string_view authority =
        text.substr(hostStart, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                      : authorityEnd - hostStart);
    const size_t at = authority.rfind('@');
    const size_t colon =
        at == std::string_view::npos ? std::string_view::npos : authority.substr(0, at).find(':');
    if (colon == std::string_view::npos)
    {
        return std::string(text);
    }
    return std::string(text.substr(0, hostStart + colon + 1)) + "***" +
           std::string(text.substr(hostStart + at));
}

int CrackUrl(std::string_view url, int& scheme, std::string& host, std::string& path, int& port)
{
    // Outputs are reset first, so a failure leaves them empty and zero.
    scheme = 0;
    port = 0;
    host.clear();
    path.clear();

    const CurlUrl parsed = ParseUrl(url, 0);
    if (!parsed)
    {
        return -1;
    }
    std::string crackedHost = GetPart(parsed.get(), CURLUPART_HOST).value_or("");
    std::string crackedPath = GetPart(parsed.get(), CURLUPART_PATH).value_or("");
    if (const std::optional<std::string> query = GetPart(parsed.get(), CURLUPART_QUERY))
    {
        // The query joins the path after '?'; the fragment is not returned.
        crackedPath += '?' + *query;
    }
    if (crackedHost.size() >= kCrackBufferLength || crackedPath.size() >= kCrackBufferLength)
    {
        return -1;
    }
    const std::string schemeName = AsciiLower(GetPart(parsed.get(), CURLUPART_SCHEME).value_or(""));
    scheme = kCrackedSchemeUnknown;
    for (const auto& [name, number] : kCrackedSchemes)
    {
        if (schemeName == name)
        {
            scheme = number;
        }
    }
    // CURLU_DEFAULT_PORT makes curl answer the scheme's default port, such as 80 for http, when
    // the address gives none; with no port at all the text "0" gives 0.
    const std::string portText =
        GetPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0");
    port = std::atoi(portText.c_str());
    host = std::move(crackedHost);
    path = std::move(crackedPath);
    return 0;
}

int CanonicalizeUrl(std::string_view url, std::string& out)
{
    if (url.empty())
    {
        // Returns -1 with `out` cleared for empty input, 1 with `out` a copy of the input when
        // parsing fails or the result is too long, and 0 with the canonical form.
        out.clear();
        return -1;
    }
    // CURLU_URLENCODE makes curl percent-encode the parts it stores, so the address read back is
    // in encoded form.
    const CurlUrl parsed = ParseUrl(url, CURLU_URLENCODE);
    std::optional<std::string> canonical;
    if (parsed)
    {
        canonical = GetPart(parsed.get(), CURLUPART_URL);
    }
    if (!canonical || canonical->size() >= kCanonicalBufferLength)
    {
        out.assign(url);
        return 1;
    }
    out = std::move(*canonical);
    return 0;
}

std::string JoinUrl(std::string_view base, std::string_view relative)
{
    const bool relativeIsAbsolute = relative.find("http:") != std::string_view::npos ||
                                    relative.find("https:") != std::string_view::npos;
    if (relativeIsAbsolute || base.empty())
    {
        return std::string(relative);
    }
    std::string joined(base);
    if (!base.ends_with('/') && !relative.starts_with('/'))
    {
        joined += '/';
    }
    joined += relative;
    return joined;
}

std::string ResolveUrl(std::string_view base, std::string_view reference)
{
    std::string_view trimmed = TrimWhiteSpace(reference);
    // A fragment is removed before curl sees the reference.
    trimmed = trimmed.substr(0, trimmed.find('#'));
    CurlUrl url(curl_url());
    if (trimmed.empty() || !url)
    {
        return {};
    }
    const std::string baseText = PercentEncodeRawBytes(TrimWhiteSpace(base));
    if (!baseText.empty() &&
        curl_url_set(url.get(), CURLUPART_URL, baseText.c_str(), 0) != CURLUE_OK)
    {
        url.reset(curl_url()); // a broken base still lets an absolute reference through
        if (!url)
        {
            return {};
        }
    }
    // With a base in the handle, curl reads a relative reference against it.
    const std::string referenceText = PercentEncodeRawBytes(trimmed);
    if (curl_url_set(url.get(), CURLUPART_URL, referenceText.c_str(), 0) != CURLUE_OK)
    {
        return {};
    }
    const std::string scheme = AsciiLower(GetPart(url.get(), CURLUPART_SCHEME).value_or(""));
    // Only http and https results are returned; any other scheme, or any failure above, yields an
    // empty string.
    if (scheme != "http" && scheme != "https")
    {
        return {};
    }
    // The fragment part is cleared so none appears in the result.
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return GetPart(url.get(), CURLUPART_URL).value_or("");
}

std::string GetUrlFileName(std::string_view address)
{
    const size_t separator = address.find_last_of("/\\");
    std::string_view name =
        separator == std::string_view::npos ? address : address.substr(separator + 1);
    const size_t stop = name.find_first_of("\\/:*?\"<>|");
    if (stop != std::string_view::npos)
    {
        name = name.substr(0, stop);
    }
    return std::string(name);
}

std::string GetUrlExtension(std::string_view address, std::string_view defaultExtension)
{
    const std::string name = GetUrlFileName(address);
    const size_t dot = name.find_last_of('.');
    std::string_view extension;
    // The extension follows the last dot unless a space comes after that dot: "Clip.MP4" gives
    // "mp4"; "a.b c" and "noext" give the default, also lower-cased.
    if (dot != std::string::npos && name.find(' ', dot) == std::string::npos)
    {
        extension = std::string_view(name).substr(dot + 1);
    }
    return AsciiLower(extension.empty() ? defaultExtension : extension);
}

std::string UrlEncode(std::string_view text, bool encodeReserved)
{
    std::string out;
    // Three bytes per input byte is the most any byte can grow to.
    out.reserve(text.size() * 3);
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        const bool reserved = kUrlReservedChars.find(c) != std::string_view::npos;
        // Only ASCII letters and digits are always kept; reserved characters stay unless
        // `encodeReserved`, and a multibyte UTF-8 character is encoded byte by byte.
        const bool keep = IsAsciiAlphanumeric(c) || (reserved && !encodeReserved);
        // "%", the unsafe characters, controls and non-ASCII bytes are all outside `keep`.
        if (keep)
        {
            out += c;
        }
        else
        {
            AppendPercentForm(out, byte);
        }
    }
    return out;
}

std::string MakeMailLink(std::string_view address, std::string_view subject,
                         std::optional<std::string_view> body)
{
    // Parts are joined as given, without encoding; a present but empty body still adds "&body=".
    std::string link = "mailto:" + std::string(address) + "?subject=" + std::string(subject);
    if (body)
    {
        link += "&body=" + std::string(*body);
    }
    return link;
}

std::string DecodeHtmlEntities(std::string_view text)
{
    std::string decoded(text);
    // &amp; is undone repeatedly first so doubly escaped text collapses before the named entities:
    // "&amp;amp;lt;" becomes "&amp;lt;", then "&lt;", and the table below turns it into "<".
    while (decoded.find("&amp;") != std::string::npos)
    {
        decoded = ReplaceAll(decoded, "&amp;", "&");
    }
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"},   {"&gt;", ">"},
        {"&#39;", "'"},   {"&#45;", "-"},  {"&#039;", "'"}, {"&#045;", "-"},
    };
    for (const auto& [entity, character] : kEntities)
    {
        decoded = ReplaceAll(decoded, entity, character);
    }
    return decoded;
}

std::ptrdiff_t FindOneOf(std::string_view text, std::string_view set, std::ptrdiff_t start)
{
    // A start at or past the end answers -1, as does no match.
    if (start < 0 || static_cast<size_t>(start) >= text.size())
    {
        return -1;
    }
    for (size_t pos = static_cast<size_t>(start); pos < text.size();)
    {
        const size_t at = pos;
        // Characters are compared as whole code points and the answer is the byte offset where the
        // match starts; both loops rely on NextCodePoint moving the offset past what it reads.
        const char32_t c = NextCodePoint(text, pos);
        for (size_t setPos = 0; setPos < set.size();)
        {
            if (NextCodePoint(set, setPos) == c)
            {
                return static_cast<std::ptrdiff_t>(at);
            }
        }
    }
    return -1;
}

std::ptrdiff_t ExtractBetween(std::string_view text, std::string& value,
                              std::optional<std::string_view> opener,
                              std::optional<std::string_view> closer, std::ptrdiff_t start)
{
    value.clear();
    // Unlike FindOneOf, a start equal to the text's length is accepted.
    if (start < 0 || static_cast<size_t>(start) > text.size())
    {
        return -1;
    }
    size_t valueStart = static_cast<size_t>(start);
    if (opener)
    {
        const size_t found = text.find(*opener, valueStart);
        if (found == std::string_view::npos)
        {
            return -1;
        }
        valueStart = found + opener->size();
    }
    if (!closer)
    {
        value.assign(text.substr(valueStart));
        // Without a closer the rest of the text is the value and the answer is the text's end.
        return static_cast<std::ptrdiff_t>(text.size());
    }
    const size_t end = text.find(*closer, valueStart);
    if (end == std::string_view::npos)
    {
        return -1;
    }
    value.assign(text.substr(valueStart, end - valueStart));
    // The answer is the offset just past the closer, so a next call can go on from there: "a[b]c"
    // with "[" and "]" from 0 gives "b" and 4.
    return static_cast<std::ptrdiff_t>(end + closer->size());
}

} // namespace clipvane
