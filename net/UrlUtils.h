// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace clipvane
{

// Scheme codes of GetUrlScheme.
enum : int
{
    kSchemeEmpty = -2,   // empty or all white space
    kSchemeUnknown = -1, // no ":" or a scheme not listed here
    kSchemeHttp = 1000,
    kSchemeHttps = 1001,
    kSchemeFtp = 1010,
    kSchemeFtps = 1011,
    kSchemeRtsp = 1100,
    kSchemeMms = 1110,
    kSchemeMmst = 1111,
    kSchemeMmsh = 1112,
    kSchemeRtmp = 1120,
    kSchemeRtmpt = 1121,
    kSchemeRtmpe = 1122,
    kSchemeRtmpte = 1123,
    kSchemeRtmps = 1124,
};

// Scheme numbers that CrackUrl reports.
enum : int
{
    kCrackedSchemeUnknown = -1,
    kCrackedSchemeFtp = 1,
    kCrackedSchemeHttp = 3,
    kCrackedSchemeHttps = 4,
    kCrackedSchemeFile = 5,
};

// Characters UrlEncode leaves alone unless asked to encode them, and those it always encodes.
inline constexpr std::string_view kUrlReservedChars = "$&+,./:;=?@-_!*()'";
inline constexpr std::string_view kUrlUnsafeChars = " \"<>#{}|\\^~[]`";

// The scheme code of the text before the first ":" (trimmed, any letter case).
int GetUrlScheme(std::string_view text);
// True for http and https addresses, the only ones this program downloads.
bool IsHttpUrl(std::string_view text);
// An address as a person or a log may see it: a password in it ("user:secret@host") becomes
// "user:***@host". Any other text is returned as it is.
std::string AddressForDisplay(std::string_view text);

// Splits an address. The path carries the query; the port is the scheme's default when none is
// given. Returns 0, or -1 with empty parts and zero scheme and port when the address cannot be
// split (or its host or path are 4096 bytes or longer).
int CrackUrl(std::string_view url, int& scheme, std::string& host, std::string& path, int& port);

// The canonical form of an address: unsafe characters percent-encoded, "." and ".." segments
// resolved. Returns 0 with the canonical form, 1 with the address unchanged when it cannot be
// canonicalised (or the result is 4095 bytes or longer), -1 for an empty address.
int CanonicalizeUrl(std::string_view url, std::string& out);

// Joins a relative address to a base with exactly the slashes the two bring, unless the relative
// address names "http:" or "https:" itself or the base is empty.
std::string JoinUrl(std::string_view base, std::string_view relative);

// The address a reference found inside a page or playlist names, read against the final address
// of that page or playlist as RFC 3986 says: "/a" from the base's host, "//host/a" with the
// base's scheme, "../a" and "?q" from the base's path. Answers empty when the result is not an
// http or https address (file:, data:, javascript: ... are never fetched), when the reference is
// empty or only a fragment, or when a relative reference has no base to be read against. The
// fragment is dropped: it is never sent.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// The part after the last "/" or "\", cut before the first character that cannot stand in a
// file name (so a query is dropped).
std::string GetUrlFileName(std::string_view address);
// The lower-case extension of that file name without the dot, or `defaultExtension`.
std::string GetUrlExtension(std::string_view address, std::string_view defaultExtension);

// Percent-encodes "%", the unsafe characters, control characters and every non-ASCII byte, and
// the reserved characters too when `encodeReserved` is set.
std::string UrlEncode(std::string_view text, bool encodeReserved);

// "mailto:address?subject=...&body=..." from parts the caller has encoded already; without a
// body the "&body=" part is left out.
std::string MakeMailLink(std::string_view address, std::string_view subject,
                         std::optional<std::string_view> body);

// Decodes the few entities found in page titles: "&amp;" (repeatedly, for doubly escaped text),
// "&quot;", "&apos;", "&lt;", "&gt;", "&#39;", "&#45;", "&#039;", "&#045;". Nothing else.
std::string DecodeHtmlEntities(std::string_view text);

// Byte index of the first character at or after `start` that is one of the characters of
// `set`, or -1 (also for a start outside the text).
std::ptrdiff_t FindOneOf(std::string_view text, std::string_view set, std::ptrdiff_t start);

// Takes the text between an opener and a closer, searching from `start`. Without an opener the
// value starts at `start`; without a closer it runs to the end. Returns the position after the
// closer (the text's length without one), or -1 when the opener or closer is missing; `value`
// is empty then.
std::ptrdiff_t ExtractBetween(std::string_view text, std::string& value,
                              std::optional<std::string_view> opener,
                              std::optional<std::string_view> closer, std::ptrdiff_t start);

} // namespace clipvane
