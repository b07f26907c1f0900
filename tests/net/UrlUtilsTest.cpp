// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/UrlUtils.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

TEST(UrlUtilsTest, SchemeCodes)
{
    const std::pair<std::string, int> cases[] = {
        {"  HTTPS://www.tiktok.com/@a/video/1", kSchemeHttps},
        {"http://a", kSchemeHttp},
        {"www.tiktok.com/@a/video/1", kSchemeUnknown},
        {"", kSchemeEmpty},
        {" \t\n", kSchemeEmpty},
        {"rtmpte:", kSchemeRtmpte},
        {"mmsh://x", kSchemeMmsh},
        {"ftps://x", kSchemeFtps},
        {"file:///tmp/a.m3u8", kSchemeUnknown},
        {"javascript:alert(1)", kSchemeUnknown},
    };
    for (const auto& [text, code] : cases)
    {
        EXPECT_EQ(GetUrlScheme(text), code) << text;
    }
    EXPECT_TRUE(IsHttpUrl(" Http://a"));
    EXPECT_FALSE(IsHttpUrl("rtmp://a"));
}

TEST(UrlUtilsTest, CrackUrlSplitsHostPortAndPathWithQuery)
{
    struct Case
    {
        std::string url;
        int result;
        int scheme;
        std::string host;
        std::string path;
        int port;
    };
    const Case cases[] = {
        {"https://www.tiktok.com/embed/v2/7?lang=en#top", 0, kCrackedSchemeHttps, "www.tiktok.com",
         "/embed/v2/7?lang=en", 443},
        {"http://127.0.0.1:8080/a/b.mp4", 0, kCrackedSchemeHttp, "127.0.0.1", "/a/b.mp4", 8080},
        {"http://host", 0, kCrackedSchemeHttp, "host", "/", 80},
        {"ftp://files.example/x", 0, kCrackedSchemeFtp, "files.example", "/x", 21},
        {"no scheme at all", -1, 0, "", "", 0},
        {"http://host:99999/", -1, 0, "", "", 0},
        {"", -1, 0, "", "", 0},
        {"http://h/" + std::string(5000, 'p'), -1, 0, "", "", 0},
    };
    for (const Case& c : cases)
    {
        int scheme = 99;
        int port = 99;
        std::string host = "stale";
        std::string path = "stale";
        EXPECT_EQ(CrackUrl(c.url, scheme, host, path, port), c.result) << c.url;
        EXPECT_EQ(scheme, c.scheme) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

TEST(UrlUtilsTest, CanonicalizeUrl)
{
    struct Case
    {
        std::string url;
        int result;
        std::string out;
    };
    const Case cases[] = {
        {"http://host/a/./b/../c.mp4?x=1", 0, "http://host/a/c.mp4?x=1"},
        {"http://host/my video.mp4", 0, "http://host/my%20video.mp4"},
        {"https://host/\xC3\xA9t\xC3\xA9", 0, "https://host/%c3%a9t%c3%a9"},
        {"http://host", 0, "http://host/"},
        {"not a url", 1, "not a url"},
        {"http://host/" + std::string(4100, 'a'), 1, "http://host/" + std::string(4100, 'a')},
        {"", -1, ""},
    };
    for (const Case& c : cases)
    {
        std::string out = "stale";
        EXPECT_EQ(CanonicalizeUrl(c.url, out), c.result) << c.url;
        EXPECT_EQ(out, c.out) << c.url;
    }
}

TEST(UrlUtilsTest, JoinUrl)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"http://h/hls", "seg1.ts", "http://h/hls/seg1.ts"},
        {"http://h/hls/", "seg1.ts", "http://h/hls/seg1.ts"},
        {"http://h/hls", "/seg1.ts", "http://h/hls/seg1.ts"},
        {"http://h/hls/", "/seg1.ts", "http://h/hls//seg1.ts"}, // both slashes kept
        {"http://h/hls", "https://cdn/seg1.ts", "https://cdn/seg1.ts"},
        {"http://h/hls", "redirect?to=http://other/x", "redirect?to=http://other/x"},
        {"", "seg1.ts", "seg1.ts"},
    };
    for (const auto& [base, relative, joined] : cases)
    {
        EXPECT_EQ(JoinUrl(base, relative), joined) << base << " + " << relative;
    }
}

// References as pages and playlists hold them, read against the playlist's final address.
TEST(UrlUtilsTest, ResolveUrlReadsReferencesAgainstTheBaseAndFetchesOnlyHttp)
{
    const std::string base = "http://127.0.0.1:8080/hls/x/index.m3u8?token=1";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // base, reference, resolved
        {base, "seg0.ts", "http://127.0.0.1:8080/hls/x/seg0.ts"},
        {base, "/hls/seg0.ts", "http://127.0.0.1:8080/hls/seg0.ts"}, // from the host's root
        {base, "//127.0.0.1:9090/a/seg1.ts", "http://127.0.0.1:9090/a/seg1.ts"},
        {"https://cdn.example/v/p.m3u8", "//other.example/s.ts", "https://other.example/s.ts"},
        {base, "../seg2.ts", "http://127.0.0.1:8080/hls/seg2.ts"},
        {base, "../../../../up.ts", "http://127.0.0.1:8080/up.ts"}, // never above the root
        {base, "?token=2", "http://127.0.0.1:8080/hls/x/index.m3u8?token=2"},
        {base, "https://cdn.example/seg.ts?sig=a%2Fb", "https://cdn.example/seg.ts?sig=a%2Fb"},
        {base, " HTTP://cdn.example/seg.ts ", "http://cdn.example/seg.ts"},
        {base, "seg 3.ts#t=1", "http://127.0.0.1:8080/hls/x/seg%203.ts"},
        {"http://h/page#top", "clip.mp4", "http://h/clip.mp4"},
        {"", "https://cdn.example/a.mp4", "https://cdn.example/a.mp4"},
        {"not an address", "https://cdn.example/a.mp4", "https://cdn.example/a.mp4"},
        // Nothing this program may fetch.
        {base, "file:///etc/passwd", ""},
        {base, "javascript:alert(1)", ""},
        {base, "data:video/mp2t;base64,AAAA", ""},
        {base, "ftp://127.0.0.1/seg.ts", ""},
        {base, "", ""},
        {base, "  ", ""},
        {base, "#fragment-only", ""},
        {base, "//", ""},
        {"", "/media/x.mp4", ""}, // nothing to read a path against
        {"", "//cdn.example/x.mp4", ""},
        {"file:///srv/list.m3u8", "seg0.ts", ""},
    };
    for (const auto& [baseUrl, reference, resolved] : cases)
    {
        EXPECT_EQ(ResolveUrl(baseUrl, reference), resolved) << baseUrl << " + " << reference;
    }
}

TEST(UrlUtilsTest, FileNameAndExtension)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // address, file name, extension with default "mp4"
        {"https://cdn/v/Clip.MP4?token=a.b&x=1", "Clip.MP4", "mp4"},
        {"https://cdn/v/playlist.M3U8", "playlist.M3U8", "m3u8"},
        {"https://cdn/v/noextension?x=y.z", "noextension", "mp4"},
        {"C:\\media\\song.Mp3", "song.Mp3", "mp3"},
        {"https://cdn/v/", "", "mp4"},
        {"https://cdn/a.b/file", "file", "mp4"},
        {"https://cdn/v/archive.tar.gz", "archive.tar.gz", "gz"},
        {"https://cdn/v/name.with space", "name.with space", "mp4"},
    };
    for (const auto& [address, name, extension] : cases)
    {
        EXPECT_EQ(GetUrlFileName(address), name) << address;
        EXPECT_EQ(GetUrlExtension(address, "mp4"), extension) << address;
    }
}

TEST(UrlUtilsTest, UrlEncode)
{
    EXPECT_EQ(UrlEncode("a b%", false), "a%20b%25");
    EXPECT_EQ(UrlEncode("a/b", true), "a%2Fb");
    EXPECT_EQ(UrlEncode("a/b?c=d&e", false), "a/b?c=d&e");
    EXPECT_EQ(UrlEncode("$&+,./:;=?@-_!*()'", true),
              "%24%26%2B%2C%2E%2F%3A%3B%3D%3F%40%2D%5F%21%2A%28%29%27");
    EXPECT_EQ(UrlEncode(" \"<>#{}|\\^~[]`", false), "%20%22%3C%3E%23%7B%7D%7C%5C%5E%7E%5B%5D%60");
    EXPECT_EQ(UrlEncode("line\r\n\t\x7f", false), "line%0D%0A%09%7F");
    EXPECT_EQ(UrlEncode("caf\xC3\xA9 \xF0\x9F\x8E\xAC", false), "caf%C3%A9%20%F0%9F%8E%AC");
    EXPECT_EQ(MakeMailLink("help@example.org", UrlEncode("Bug report", true), std::nullopt),
              "mailto:help@example.org?subject=Bug%20report");
    EXPECT_EQ(MakeMailLink("help@example.org", "s", "b%20c"),
              "mailto:help@example.org?subject=s&body=b%20c");
}

TEST(UrlUtilsTest, DecodeHtmlEntities)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&amp;quot;quoted&amp;amp;quot;", "\"quoted\""}, // escaped twice and three times
        {"&lt;b&gt; it&#39;s &apos;x&apos; &#039;y&#039; a&#45;b&#045;c", "<b> it's 'x' 'y' a-b-c"},
        {"&#x27; &nbsp; &copy;", "&#x27; &nbsp; &copy;"}, // left unchanged
        {"&amp", "&amp"},
        {"", ""},
    };
    for (const auto& [text, decoded] : cases)
    {
        EXPECT_EQ(DecodeHtmlEntities(text), decoded) << text;
    }
}

TEST(UrlUtilsTest, FindOneOf)
{
    EXPECT_EQ(FindOneOf("key=value;next", "=;", 0), 3);
    EXPECT_EQ(FindOneOf("key=value;next", "=;", 4), 9);
    EXPECT_EQ(FindOneOf("key=value;next", "#", 0), -1);
    EXPECT_EQ(FindOneOf("abc", "c", 3), -1);
    EXPECT_EQ(FindOneOf("abc", "a", -1), -1);
    // Characters, not bytes: "é" in the set does not match part of another character.
    EXPECT_EQ(FindOneOf("\xC3\xA0 \xC3\xA9", "\xC3\xA9", 0), 3);
    EXPECT_EQ(FindOneOf("\xC3\xA0", "\xC3\xA9", 0), -1);
}

TEST(UrlUtilsTest, ExtractBetween)
{
    const std::string page = R"(<title>One</title><title>Two</title>)";
    std::string value = "stale";
    EXPECT_EQ(ExtractBetween(page, value, "<title>", "</title>", 0), 18);
    EXPECT_EQ(value, "One");
    EXPECT_EQ(ExtractBetween(page, value, "<title>", "</title>", 18), 36);
    EXPECT_EQ(value, "Two");
    EXPECT_EQ(ExtractBetween(page, value, "<title>", "</title>", 36), -1);
    EXPECT_EQ(value, "");
    EXPECT_EQ(ExtractBetween(page, value, "<title>", "</missing>", 0), -1);
    EXPECT_EQ(value, "");
    EXPECT_EQ(ExtractBetween(page, value, "</title><title>", std::nullopt, 0), 36);
    EXPECT_EQ(value, "Two</title>");
    EXPECT_EQ(ExtractBetween(page, value, std::nullopt, "</title>", 7), 18);
    EXPECT_EQ(value, "One");
    EXPECT_EQ(ExtractBetween(page, value, std::nullopt, std::nullopt, 99), -1);
}

// What a person or a log sees of an address: never its password.
TEST(UrlUtilsTest, AddressesForDisplayHideThePassword)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@host/a", "http://user:***@host/a"},
        {"https://u:p%40ss@host:8080/a?b=c@d", "https://u:***@host:8080/a?b=c@d"},
        {"http://user@host/a", "http://user@host/a"},
        {"http://host/a?mail=x:y@z", "http://host/a?mail=x:y@z"},
        {"http://a:b@c@host/", "http://a:***@host/"},
        {"7234567890123456789", "7234567890123456789"},
        {"<html>http://u:p@h/</html>", "<html>http://u:***@h/</html>"},
    };
    for (const auto& [address, shown] : cases)
    {
        EXPECT_EQ(AddressForDisplay(address), shown) << address;
    }
}

} // namespace
} // namespace clipvane
