// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/ContentHeaders.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

TEST(ContentHeadersTest, FileNamesFromContentDisposition)
{
    struct Case
    {
        const char* value;
        const char* name;
    };
    const Case cases[] = {
        {"attachment; filename=\"My Clip.mp4\"", "My Clip.mp4"},
        {"attachment; filename=clip.webm", "clip.webm"},
        {"inline;filename=\"a;b.mp4\"; size=3", "a;b.mp4"},
        {"attachment; filename=\"say \\\"hi\\\".mp4\"", "say \"hi\".mp4"},
        // The extended form wins, whichever comes first, and is decoded from UTF-8.
        {"attachment; filename=\"fallback.mp4\"; filename*=UTF-8''na%C3%AFve%20clip.mp4",
         "na\xC3\xAFve clip.mp4"},
        {"attachment; filename*=utf-8'en'%E2%82%AC.mp4; filename=euro.mp4", "\xE2\x82\xAC.mp4"},
        {"attachment; filename*=ISO-8859-1''caf%E9.mp3", "caf\xC3\xA9.mp3"},
        // A charset this program does not read leaves the plain name.
        {"attachment; filename*=KOI8-R''%F0.mp4; filename=plain.mp4", "plain.mp4"},
        // Paths are cut to their last component; controls go; "." and ".." are no names.
        {"attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"attachment; filename=\"C:\\\\Users\\\\x\\\\clip.mp4\"", "clip.mp4"},
        {"attachment; filename*=UTF-8''..%2F..%2Fevil.mp4", "evil.mp4"},
        {"attachment; filename*=UTF-8''a%0Ab%00c.mp4", "a b c.mp4"},
        {"attachment; filename=\"..\"", ""},
        {"attachment; filename=\"  \"", ""},
        {"attachment", ""},
        {"", ""},
        {"attachment; filename", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FileNameFromContentDisposition(c.value), c.name) << c.value;
    }
}

TEST(ContentHeadersTest, ContentTypes)
{
    EXPECT_EQ(MediaTypeOf(" Video/MP4 ; codecs=\"avc1\""), "video/mp4");
    EXPECT_TRUE(IsMediaContentType("video/mp4"));
    EXPECT_TRUE(IsMediaContentType("audio/mpeg; charset=binary"));
    EXPECT_FALSE(IsMediaContentType("application/vnd.apple.mpegurl"));
    EXPECT_FALSE(IsMediaContentType("audio/x-mpegurl")) << "a playlist, not media";
    EXPECT_FALSE(IsMediaContentType("application/octet-stream"));
    EXPECT_FALSE(IsMediaContentType("video/"));
    EXPECT_TRUE(IsHlsContentType("Application/X-MpegURL"));
    EXPECT_TRUE(IsDashContentType("application/dash+xml"));
    EXPECT_TRUE(IsPageContentType("text/html; charset=utf-8"));
    EXPECT_FALSE(IsPageContentType("text/plain"));
    EXPECT_EQ(ExtensionOfMediaType("video/webm"), "webm");
    EXPECT_EQ(ExtensionOfMediaType("audio/mp4"), "m4a");
    EXPECT_EQ(ExtensionOfMediaType("video/x-unknown"), "");
    EXPECT_EQ(DecodePercentEscapes("a%20b%zz%4"), "a b%zz%4");
}

// Retry-After in delay seconds or as an HTTP date (RFC 9110 and the two older forms).
TEST(ContentHeadersTest, RetryAfterPauses)
{
    const int64_t now = 1700000000; // Tue, 14 Nov 2023 22:13:20 GMT
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"120", 120},
        {" 0 ", 0},
        {"Tue, 14 Nov 2023 22:13:28 GMT", 8},
        {"Tuesday, 14-Nov-23 22:13:30 GMT", 10},
        {"Tue Nov 14 22:13:25 2023", 5},
        {"Tue, 14 Nov 2023 22:00:00 GMT", 0},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, seconds] : cases)
    {
        const auto pause = RetryAfterPause(value, now);
        ASSERT_EQ(pause.has_value(), seconds.has_value()) << value;
        if (pause)
        {
            EXPECT_EQ(pause->count(), *seconds) << value;
        }
    }
}

// What tells versions of a file apart for If-Range: a strong ETag, else the date; never a weak
// ETag, which a server may keep across changes.
TEST(ContentHeadersTest, RangeValidators)
{
    const std::string date = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n";
    EXPECT_EQ(RangeValidator("HTTP/1.1 200 OK\r\netag: \"v1\"\r\n" + date), "\"v1\"");
    EXPECT_EQ(RangeValidator("HTTP/1.1 200 OK\r\nETag: W/\"v1\"\r\n" + date),
              "Tue, 01 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(RangeValidator("HTTP/1.1 200 OK\r\nETag: W/\"v1\"\r\n"), "");
    EXPECT_EQ(RangeValidator("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"), "");
}

} // namespace
} // namespace clipvane
