// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/MediaSourceSearch.h"
#include "sources/TikTokExtractor.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// Checks how raw user input is recognised before any network work. A phrase is classified as
// empty, a video ID, an address, pasted page source or other text. A search request is prepared
// from it, with service, source type and strategy flags. Addresses are tested for media file
// extensions, and video IDs are taken from addresses and page text. Each table pairs an input with
// the result the code must give.
TEST(InputRecognitionTest, ClassifyPhrase)
{
    // An ID is one token of up to 64 characters, and 65 characters or a space make it other text.
    // Any text of 4096 characters or more counts as page source even without markup: 4095 letters
    // plus a space qualifies. An address needs its scheme, otherwise it is other text.
    const std::pair<std::string, int32_t> cases[] = {
        {"", kPhraseEmpty},
        {"7234567890123456789", kPhraseVideoId},
        {std::string(64, 'a'), kPhraseVideoId},
        {std::string(65, 'a'), kPhraseOther},
        {"abc def", kPhraseOther},
        {"id_with-dash", kPhraseVideoId},
        {"\xE8\xA7\x86\xE9\xA2\x91", kPhraseVideoId}, // letters of any script
        {"https://www.tiktok.com/@a/video/1?x=<script", kPhraseAddress},
        {"<html><body>x</body></html>", kPhrasePageSource},
        {std::string(4096, 'x'), kPhrasePageSource},
        {std::string(4095, 'x') + " ", kPhrasePageSource},
        {"tiktok.com/@a/video/1", kPhraseOther},
    };
    for (const auto& [phrase, type] : cases)
    {
        EXPECT_EQ(ClassifyPhrase(phrase), type) << phrase.substr(0, 80);
    }
}

TEST(InputRecognitionTest, PrepareSearch)
{
    struct Case
    {
        CSearchRequest request;
        int result;
        int32_t phraseType;
        int32_t sourceType;
        std::string service;
        uint32_t flags;
    };
    // Spaces around the phrase are trimmed, and a blank phrase fails with -1. A bare ID gets the
    // default service passed to PrepareSearch and flags 7, but a request that already names a
    // service and flags keeps them. A caller's phrase type is replaced by what the phrase really
    // is. The source type comes from the path's extension, case-insensitively and ignoring query
    // and fragment; an unknown extension leaves 0. Addresses get no service.
    const Case cases[] = {
        {{"  7234  "}, 0, kPhraseVideoId, 0, "tiktok.com", 7},
        {{"   "}, -1, 0, 0, "", 0},
        {{"https://a/b", kPhrasePageSource}, 0, kPhraseAddress, 0, "", 7},
        {{"https://cdn/live/index.M3U8?token=1"}, 0, kPhraseAddress, kSourceTypeHls, "", 7},
        {{"https://cdn/dash/manifest.mpd"}, 0, kPhraseAddress, kSourceTypeDash, "", 7},
        {{"https://files.example/a/Clip.MP4?sig=1#t=3"},
         0,
         kPhraseAddress,
         kSourceTypeDirect,
         "",
         7},
        {{"https://files.example/song.mp3"}, 0, kPhraseAddress, kSourceTypeDirect, "", 7},
        {{"https://files.example/watch?v=1"}, 0, kPhraseAddress, 0, "", 7},
        {{"7234", kPhraseUnclassified, 0, "other.com", 1}, 0, kPhraseVideoId, 0, "other.com", 1},
    };
    for (const Case& c : cases)
    {
        // The table entry is copied because PrepareSearch rewrites the request it is given.
        CSearchRequest request = c.request;
        EXPECT_EQ(PrepareSearch(request, "tiktok.com"), c.result) << c.request.m_phrase;
        if (c.result != 0)
        {
            continue;
        }
        EXPECT_EQ(request.m_phraseType, c.phraseType) << c.request.m_phrase;
        EXPECT_EQ(request.m_sourceType, c.sourceType) << c.request.m_phrase;
        EXPECT_EQ(request.m_service, c.service) << c.request.m_phrase;
        EXPECT_EQ(request.m_strategyFlags, c.flags) << c.request.m_phrase;
    }
}

TEST(InputRecognitionTest, MediaFileAddresses)
{
    // Only http and https addresses whose path ends in a named file with a media extension count.
    // The extension is matched case-insensitively once query and fragment are cut. A playlist
    // extension is not a media file here.
    const std::pair<const char*, bool> cases[] = {
        {"https://h/v/clip.mp4", true},
        {"http://h/clip.webm?x=1", true},
        {"https://h/a.MKV#frag", true},
        {"https://h/song.m4a", true},
        {"https://h/clip.mp4/", false},       // a folder
        {"https://h/.mp4", false},            // no name before the extension
        {"https://h/page?file=a.mp4", false}, // only the query names it
        {"https://clip.mp4", false},          // a host, not a path
        {"https://h?x=/a.mp4", false},
        {"https://h/video/123", false},
        {"https://h/index.m3u8", false},
        {"ftp://h/a.mp4", false},
        {"a.mp4", false},
    };
    for (const auto& [address, media] : cases)
    {
        EXPECT_EQ(HasMediaExtension(address), media) << address;
    }
}

TEST(InputRecognitionTest, VideoIdsFromText)
{
    // The ID ends at the first character that cannot belong to it: abc'def gives abc, and 66,
    // gives 66. The output starts as stale so each row shows that it is overwritten, and left
    // empty on -1.
    const std::tuple<std::string, int, std::string> single[] = {
        {"https://www.tiktok.com/@a/video/7234?lang=en", 0, "7234"},
        {"x itemId=55&a /video/66,", 0, "66"}, // "/video/" wins wherever it stands
        {"https://www.tiktok.com/embed/v2/77", 0, "77"},
        {"https://www.tiktok.com/@a/video/", -1, ""},
        {"no marker here", -1, ""},
        {"https://www.tiktok.com/@a/video/abc'def", 0, "abc"},
    };
    for (const auto& [text, result, id] : single)
    {
        std::string found = "stale";
        EXPECT_EQ(CTikTokExtractor::VideoIdFromText(text, found), result) << text;
        EXPECT_EQ(found, id) << text;
    }

    std::vector<std::string> ids;
    // The list form returns distinct IDs in first-seen order. An ID there must be followed by a
    // delimiter such as a quote or &, so an ID that runs to the end of the text is not counted.
    // This covers the last /video/3 and the bare address.
    EXPECT_EQ(CTikTokExtractor::VideoIdsInText(
                  "<a href=\"/video/1\"> <a href=\"/video/2\"> <a href='/video/1'> /video/3", ids),
              2u);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"})) << "an open last ID is skipped";
    EXPECT_EQ(CTikTokExtractor::VideoIdsInText("itemId=9&x itemId=8\"", ids), 2u);
    EXPECT_EQ(CTikTokExtractor::VideoIdsInText("https://www.tiktok.com/@a/video/5", ids), 0u);
}

} // namespace
} // namespace clipvane
