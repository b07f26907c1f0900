// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clipvane
{

// The media type of a Content-Type value in lower case, without its parameters and blanks:
// "video/mp4" from "Video/MP4; codecs=avc1".
std::string MediaTypeOf(std::string_view contentType);

// A playlist or manifest type: HLS ("application/vnd.apple.mpegurl", "audio/mpegurl" and their
// "x-" forms) or DASH ("application/dash+xml").
bool IsHlsContentType(std::string_view contentType);
bool IsDashContentType(std::string_view contentType);

// "video/..." or "audio/..." that is no playlist: the answer is the media itself.
bool IsMediaContentType(std::string_view contentType);

// An answer a person's browser would show as a page: HTML or XHTML.
bool IsPageContentType(std::string_view contentType);

// The file extension (without dot) that a media type usually carries, or empty.
std::string ExtensionOfMediaType(std::string_view contentType);

// The value of the first header called `name` (any case) in a raw response header block, its
// blanks trimmed; empty when there is none.
std::string HeaderValue(std::string_view block, std::string_view name);

// What tells one version of a file from another, for "If-Range": the strong ETag of a response,
// else its Last-Modified date; empty when it has neither (a weak ETag never counts).
std::string RangeValidator(std::string_view block);

// The pause a Retry-After value asks for, in delay seconds ("120") or as an HTTP date, from
// `now` (seconds since 1970); none for a value that is neither, zero for a date in the past.
std::optional<std::chrono::seconds> RetryAfterPause(std::string_view value, int64_t now);

// "%XX" escapes as the bytes they stand for; a "%" without two hex digits stays.
std::string DecodePercentEscapes(std::string_view text);

// The file name a Content-Disposition value suggests, from "filename*=UTF-8''..." (RFC 5987;
// ISO-8859-1 is read too) before "filename=" (quoted or not). Only the last path component is
// kept, control characters are dropped and the ends trimmed; "." and ".." give empty. The name
// is not otherwise made safe: destination naming does that. Empty when there is none.
std::string FileNameFromContentDisposition(std::string_view value);

} // namespace clipvane
