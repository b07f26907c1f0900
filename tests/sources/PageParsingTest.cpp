// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/TextUtils.h"
#include "sources/Html5MediaScanner.h"
#include "sources/TikTokExtractor.h"

#include "support/SamplePages.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

using test::CSampleVideo;

// A search over the given phrase, for parsing pages without the network.
struct CSearchFixture
{
    // Builds the search from a request made of the phrase and its type, with nullptr as the last
    // argument. By default it is an empty phrase of type kPhrasePageSource, the pasted-source
    // case, which has no address to resolve paths against. The search is given result, which is
    // declared above it and so is constructed first.
    explicit CSearchFixture(std::string phrase = "", int32_t type = kPhrasePageSource)
        : search(CSearchRequest{std::move(phrase), type}, result, nullptr)
    {
    }
    CSearchResult result;
    CMediaSourceSearch search;
};

// Each row gives a page, the return ParsePage should give (0 success, -1 failure), the stream
// count, and the title, cover and duration expected on success. In "last url empty" a failure
// still leaves one stream, so streams added before the failure are not removed.
TEST(PageParsingTest, EmbedPages)
{
    CTikTokExtractor extractor;
    struct Case
    {
        std::string name;
        std::string page;
        int result;
        size_t streams;
        std::string title;
        std::string cover;
        int64_t duration;
    };
    CSampleVideo one;
    one.urls = {"https://v16-webapp.tiktok.com/video/tos/main.MP4?expire=1&sig=2"};
    CSampleVideo three = one;
    three.urls = {"https://v16/a.mp4", "https://v19/b", "https://v26/c.webm"};
    CSampleVideo noMeta = one;
    noMeta.withMeta = false;
    CSampleVideo noCovers = one;
    noCovers.covers.clear();
    CSampleVideo unicode = one;
    unicode.title = "\xE8\xB7\xB3\xE8\x88\x9E \xF0\x9F\x92\x83 \"quoted\"";
    CSampleVideo noTitle = one;
    noTitle.title.clear();
    CSampleVideo noUrls = one;
    noUrls.urls.clear();
    CSampleVideo lastEmpty = one;
    lastEmpty.urls = {"https://v16/a.mp4", ""};
    // Fallbacks expected by the rows: "no meta" gives duration 0, "no covers" takes the og cover,
    // and "no title" takes the description. "wrong types" skips the number in the urls array,
    // ignores the odd meta values and takes the title element. A non-array urls value, an unclosed
    // script and 100000 open brackets must all fail.
    const Case cases[] = {
        {"one", test::EmbedPage(one), 0, 1, "Sample dance",
         "https://p16-sign.tiktokcdn.com/cover.jpeg", 15000},
        {"three", test::EmbedPage(three), 0, 3, "Sample dance",
         "https://p16-sign.tiktokcdn.com/cover.jpeg", 15000},
        {"no meta", test::EmbedPage(noMeta), 0, 1, "Sample dance",
         "https://p16-sign.tiktokcdn.com/cover.jpeg", 0},
        {"no covers", test::EmbedPage(noCovers), 0, 1, "Sample dance",
         "https://p16-sign.tiktokcdn.com/og-cover.jpeg", 15000},
        {"unicode", test::EmbedPage(unicode), 0, 1, unicode.title,
         "https://p16-sign.tiktokcdn.com/cover.jpeg", 15000},
        {"no title", test::EmbedPage(noTitle), 0, 1, "Description of the video",
         "https://p16-sign.tiktokcdn.com/cover.jpeg", 15000},
        {"no urls", test::EmbedPage(noUrls), -1, 0, "", "", 0},
        {"last url empty", test::EmbedPage(lastEmpty), -1, 1, "", "", 0},
        {"broken json", test::BrokenEmbedPage(), -1, 0, "", "", 0},
        {"no script", "<html>https://www.tiktok.com/x</html>", -1, 0, "", "", 0},
        {"unclosed script", "<script id=\"__NEXT_DATA__\" type=\"application/json\">{}", -1, 0, "",
         "", 0},
        {"wrong types",
         "<script id=\"__NEXT_DATA__\" type=\"application/json\">{\"props\":{\"pageProps\":{"
         "\"videoData\":{\"itemInfos\":{\"text\":5,\"covers\":{\"a\":1},\"video\":{\"urls\":"
         "[7,\"https://v/ok.mp4\"],\"videoMeta\":{\"width\":\"wide\",\"height\":-4,\"duration\":"
         "1e300}}}}}}}</script><title>From title</title>",
         0, 1, "From title", "", 0},
        {"urls not an array",
         "<script id=\"__NEXT_DATA__\" type=\"application/json\">{\"props\":{\"pageProps\":{"
         "\"videoData\":{\"itemInfos\":{\"video\":{\"urls\":\"https://v/x.mp4\"}}}}}}</script>",
         -1, 0, "", "", 0},
        {"deep nesting",
         "<script id=\"__NEXT_DATA__\" type=\"application/json\">" + std::string(100000, '[') +
             "</script>",
         -1, 0, "", "", 0},
    };
    // Each case gets a new fixture and source, so no stream or field from an earlier page carries
    // over.
    for (const Case& c : cases)
    {
        CSearchFixture fixture;
        CMediaSource source("TikTok");
        EXPECT_EQ(extractor.ParsePage(fixture.search, source, c.page), c.result) << c.name;
        EXPECT_EQ(source.StreamCount(), c.streams) << c.name;
        // On failure only the return value and stream count are checked; the title, cover and
        // duration of a failed parse are not compared.
        if (c.result != 0)
        {
            continue;
        }
        EXPECT_EQ(source.m_title, c.title) << c.name;
        EXPECT_EQ(source.m_thumbnailUrl, c.cover) << c.name;
        EXPECT_EQ(source.m_durationInMs, c.duration) << c.name;
    }

    // "three" is parsed again so single streams can be inspected. Its URLs end in .mp4, nothing,
    // and .webm.
    CSearchFixture fixture;
    CMediaSource source("TikTok");
    ASSERT_EQ(extractor.ParsePage(fixture.search, source, test::EmbedPage(three)), 0);
    EXPECT_EQ(source.Stream(0).m_format, "mp4");
    // With no extension in the URL, the format is still expected to be "mp4".
    EXPECT_EQ(source.Stream(1).m_format, "mp4") << "no extension";
    EXPECT_EQ(source.Stream(2).m_format, "webm");
    // Width and height are expected on stream 2 only, 576 by 1024, while stream 0 keeps 0.
    EXPECT_EQ(source.Stream(0).m_videoWidth, 0) << "only the last stream has the size";
    EXPECT_EQ(source.Stream(2).m_videoWidth, 576);
    EXPECT_EQ(source.Stream(2).m_videoHeight, 1024);
}

// Titles whose JSON escapes hold half an emoji (a cut text) still give the video, the missing
// half read as U+FFFD; whole pairs and everything else decode as written.
TEST(PageParsingTest, LoneSurrogateEscapesInTitlesBecomeReplacementCharacters)
{
    // The page is built around the placeholder "@TITLE@", and ReplaceAll then puts each raw escape
    // sequence in its place. The JSON parser therefore sees the backslash escapes exactly as the
    // table writes them.
    CTikTokExtractor extractor;
    CSampleVideo video;
    video.urls = {"https://v16-webapp.tiktok.com/video/a.mp4"};
    video.title = "@TITLE@";
    const std::string page = test::EmbedPage(video);
    const std::string kReplacement = "\xEF\xBF\xBD";
    const std::string kGrinning = "\xF0\x9F\x98\x80"; // U+1F600
    const std::pair<std::string, std::string> cases[] = {
        // escapes as the page holds them, title
        {"Dance \\ud83d", "Dance " + kReplacement},          // high half at the end
        {"\\ud83d Dance", kReplacement + " Dance"},          // high half, no low
        {"\\ude00 Dance", kReplacement + " Dance"},          // low half alone
        {"\\ud83d\\ude00 Dance", kGrinning + " Dance"},      // a whole pair
        {"\\uD83D\\uDE00", kGrinning},                       // upper-case digits
        {"\\ud83d\\ud83d\\ude00", kReplacement + kGrinning}, // half, then a pair
        {"\\ude00\\ud83d", kReplacement + kReplacement},     // the halves reversed
        {"\\ud83d\\n", kReplacement + "\n"},                 // followed by another escape
        {"a\\\\ud83d", "a\\ud83d"},                          // an escaped backslash, no escape
        {"caf\\u00e9", "caf\xC3\xA9"},
    };
    // Every row must still parse with return 0 and give exactly one stream. A bad surrogate
    // changes only the title and never fails the page.
    for (const auto& [escaped, title] : cases)
    {
        CSearchFixture fixture;
        CMediaSource source("TikTok");
        EXPECT_EQ(extractor.ParsePage(fixture.search, source, ReplaceAll(page, "@TITLE@", escaped)),
                  0)
            << escaped;
        EXPECT_EQ(source.m_title, title) << escaped;
        EXPECT_EQ(source.StreamCount(), 1u) << escaped;
    }
}

// The host comparison ignores case ("vm.TikTok.com" matches), while "tiktok" in the path of
// another host does not. MatchesPage needs both tiktok.com and tiktokcdn.com in the text, so
// tiktok.com alone is rejected.
TEST(PageParsingTest, ServiceMatching)
{
    const CTikTokExtractor extractor;
    EXPECT_TRUE(extractor.MatchesAddress("https://www.tiktok.com/@a/video/1"));
    EXPECT_TRUE(extractor.MatchesAddress("https://vm.TikTok.com/ZMabc/"));
    EXPECT_FALSE(extractor.MatchesAddress("https://example.com/tiktok"));
    EXPECT_TRUE(extractor.MatchesPage("tiktok.com ... tiktokcdn.com"));
    EXPECT_FALSE(extractor.MatchesPage("tiktok.com only"));

    // With m_base set and m_baseFromEnvironment true, addresses are matched against that base. Its
    // port counts, so 8123 matches and 9999 does not. EmbedPageUrl appends "/embed/v2/" and the id
    // to the base.
    CServiceAddresses local;
    local.m_base = "http://127.0.0.1:8123";
    local.m_baseFromEnvironment = true;
    const CTikTokExtractor loopback(local);
    EXPECT_TRUE(loopback.MatchesAddress("http://127.0.0.1:8123/@a/video/1"));
    EXPECT_FALSE(loopback.MatchesAddress("http://127.0.0.1:9999/@a/video/1"));
    EXPECT_EQ(local.EmbedPageUrl("42"), "http://127.0.0.1:8123/embed/v2/42");
}

TEST(PageParsingTest, CompleteMediaUrl)
{
    CSearchFixture address("https://www.example.com/watch/page.html", kPhraseAddress);
    CSearchFixture pasted("<html>", kPhrasePageSource);
    const std::tuple<CSearchFixture*, std::string, std::string> cases[] = {
        {&address, "/media/clip.mp4", "https://www.example.com/media/clip.mp4"},
        {&address, "clip.mp4", "https://www.example.com/watch/clip.mp4"},
        {&address, "//cdn.example/clip.mp4", "https://cdn.example/clip.mp4"},
        {&address, " HTTP://cdn/clip.mp4 ", "http://cdn/clip.mp4"},
        {&address, "/redirect?to=http://other/x.mp4",
         "https://www.example.com/redirect?to=http://other/x.mp4"},
        {&address, "javascript:void(0)", ""},
        {&address, "file:///etc/passwd", ""},
        // Pasted source has no address to read a path against.
        {&pasted, "/media/clip.mp4", ""},
        {&pasted, "//cdn.example/clip.mp4", "https://cdn.example/clip.mp4"},
        {&pasted, "data:video/mp4;base64,AAAA", ""},
    };
    // CompleteMediaUrl is static and needs only the search, which supplies the address a relative
    // candidate is read against.
    for (const auto& [fixture, candidate, completed] : cases)
    {
        EXPECT_EQ(CHtml5MediaScanner::CompleteMediaUrl(fixture->search, candidate), completed);
    }
}

// Three pages that should each give one entry, then pages that should give none.
TEST(PageParsingTest, Html5Elements)
{
    const CHtml5MediaScanner scanner;
    {
        CSearchFixture fixture("https://www.example.com/page", kPhraseAddress);
        // "&amp;" in the src must come out as "&" in the stream URL. The upper-case ".WEBM"
        // extension gives the lower-case format "webm", and the poster path resolves against the
        // page address like the src.
        ASSERT_EQ(scanner.Scan(fixture.search,
                               test::Html5VideoPage("/v/clip.WEBM?a=1&amp;b=2", "/v/poster.jpg")),
                  0);
        const CMediaSource& source = fixture.result.m_entries.at(0);
        ASSERT_EQ(source.StreamCount(), 1u);
        EXPECT_EQ(source.Stream(0).m_url, "https://www.example.com/v/clip.WEBM?a=1&b=2");
        EXPECT_EQ(source.Stream(0).m_format, "webm");
        EXPECT_EQ(source.m_thumbnailUrl, "https://www.example.com/v/poster.jpg");
        EXPECT_EQ(source.m_title, "Tom & Jerry \"live\"");
    }
    {
        CSearchFixture fixture;
        // A type carrying a codecs parameter still maps to "webm". An empty type falls back to
        // "mp4" with a definition of 720. The title and thumbnail come from the page's own tags,
        // since the fixture has no address.
        ASSERT_EQ(scanner.Scan(fixture.search,
                               test::Html5SourcesPage({{"https://cdn/a", "video/webm; codecs=vp9"},
                                                       {"https://cdn/b", ""},
                                                       {"https://cdn/c", "video/ogg"}})),
                  0);
        const CMediaSource& source = fixture.result.m_entries.at(0);
        ASSERT_EQ(source.StreamCount(), 3u);
        EXPECT_EQ(source.Stream(0).m_format, "webm");
        EXPECT_EQ(source.Stream(1).m_format, "mp4");
        EXPECT_EQ(source.Stream(2).m_format, "ogg");
        EXPECT_EQ(source.Stream(1).m_videoDefinition, 720);
        EXPECT_EQ(source.m_title, "Sources page");
        EXPECT_EQ(source.m_thumbnailUrl, "https://cdn/og.jpg");
    }
    {
        CSearchFixture fixture;
        // An audio element gives a stream of kind kStreamKindAudio, and with no extension or type
        // its format is expected to be "mp3".
        ASSERT_EQ(scanner.Scan(fixture.search,
                               "<audio src=\"https://cdn/song\"></audio><title>S</title>"),
                  0);
        EXPECT_EQ(fixture.result.m_entries.at(0).Stream(0).m_kind, kStreamKindAudio);
        EXPECT_EQ(fixture.result.m_entries.at(0).Stream(0).m_format, "mp3");
    }
    // A single-quoted src, a source with only a type, an unclosed attribute, text without media
    // and an empty page each return -1 and add no entry.
    for (const char* page :
         {"<video src='single-quoted'></video>", "<video><source type='video/mp4' /></video>",
          "<video src=\"unclosed", "no media", ""})
    {
        CSearchFixture fixture;
        EXPECT_EQ(scanner.Scan(fixture.search, page), -1) << page;
        EXPECT_TRUE(fixture.result.m_entries.empty());
    }
}

} // namespace
} // namespace clipvane
