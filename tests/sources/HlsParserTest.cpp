// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/HlsParser.h"

#include "support/SamplePages.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// Tests the playlist parser on its own, with no network: it classifies text as a master, media or
// protected playlist or as no playlist, splits lines, reads tag attributes and values, and fills
// master and media playlist structures. The sample playlists come from the shared test pages, so
// the counts and values expected here depend on those samples. Results follow one pattern: 0 or a
// count on success, and -1 when nothing usable is found.
TEST(HlsParserTest, ClassifyAndLines)
{
    const CHlsParser parser;
    EXPECT_EQ(parser.Classify(test::MasterPlaylist()), kHlsMaster);
    EXPECT_EQ(parser.Classify(test::MediaPlaylist(2)), kHlsMedia);
    EXPECT_EQ(parser.Classify(test::FairPlayPlaylist()), kHlsProtected);
    // A protected key format appears in this text, but so does a variant. The expected result is
    // still master, so finding a variant decides the class before the protected check does.
    EXPECT_EQ(parser.Classify("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nx\n" +
                              std::string("KEYFORMAT=\"com.apple.streamingkeydelivery\"")),
              kHlsMaster)
        << "a master playlist that mentions FairPlay is still a master playlist";
    // The header match is case sensitive, so a lower-case header is not a playlist. Empty text is
    // not a playlist either.
    EXPECT_EQ(parser.Classify("#extm3u\n"), kHlsNotPlaylist);
    EXPECT_EQ(parser.Classify(""), kHlsNotPlaylist);

    std::vector<std::string> crlf;
    std::vector<std::string> lf;
    // Lines are trimmed and blank lines are dropped. CRLF and LF text with the same content
    // therefore give the same three lines: the header, a.ts and b.ts. A trailing newline adds no
    // empty line.
    EXPECT_EQ(CHlsParser::SplitLines("#EXTM3U\r\n  a.ts \r\n\r\nb.ts", crlf), 3);
    EXPECT_EQ(CHlsParser::SplitLines("#EXTM3U\n  a.ts \n\nb.ts\n", lf), 3);
    EXPECT_EQ(crlf, lf);
    // Empty input yields -1, not a count of zero.
    EXPECT_EQ(CHlsParser::SplitLines("", lf), -1);
}

TEST(HlsParserTest, AttributesAndTagValues)
{
    CHlsAttributes attributes;
    // Five items are kept: BANDWIDTH; RESOLUTION; CODECS, whose inner comma stays inside the
    // quotes; EMPTY, with an empty value; and QUOTED, with the quotes around its name removed. The
    // blank item, the bare x and the nameless =v are dropped.
    EXPECT_EQ(CHlsParser::ParseAttributes(
                  "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,"
                  "CODECS=\"avc1.4d401f,mp4a.40.2\",,x,=v,EMPTY=,\"QUOTED\"=\"y\"",
                  attributes),
              5);
    ASSERT_EQ(attributes.size(), 5u);
    EXPECT_EQ(attributes[2].m_name, "CODECS");
    EXPECT_EQ(attributes[2].m_value, "avc1.4d401f,mp4a.40.2");
    EXPECT_EQ(attributes[3].m_name, "EMPTY");
    EXPECT_EQ(attributes[3].m_value, "");
    EXPECT_EQ(attributes[4].m_name, "QUOTED");
    // A tag with nothing after its colon has no attributes and yields -1.
    EXPECT_EQ(CHlsParser::ParseAttributes("#EXT-X-MAP:", attributes), -1);
    // An unclosed quote does not fail the line; one attribute still comes back.
    EXPECT_EQ(CHlsParser::ParseAttributes("#EXT-X-KEY:METHOD=\"unbalanced,URI=x", attributes), 1);

    std::string value;
    // TagValue returns the text between the colon and the first comma. The result is 0 with a
    // value, 1 when that text is empty, and -1 when the tag has no colon.
    EXPECT_EQ(CHlsParser::TagValue("#EXTINF:9.97,title", value), 0);
    EXPECT_EQ(value, "9.97");
    EXPECT_EQ(CHlsParser::TagValue("#EXTINF:,title", value), 1);
    EXPECT_EQ(CHlsParser::TagValue("#EXT-X-ENDLIST", value), -1);
}

TEST(HlsParserTest, MasterPlaylist)
{
    const CHlsParser parser;
    CHlsMaster master;
    // The sample master ends with a stream tag that has no address line after it. That tag yields
    // no variant, which leaves two.
    ASSERT_EQ(parser.ParseMaster(test::MasterPlaylist(), master), 0);
    ASSERT_EQ(master.m_variants.size(), 2u) << "a tag on the last line adds nothing";
    const CHlsPlaylist& hd = master.m_variants[0];
    EXPECT_EQ(hd.m_width, 1280);
    EXPECT_EQ(hd.m_height, 720);
    EXPECT_EQ(hd.m_bandwidth, 1280000);
    EXPECT_EQ(hd.m_codecs, "avc1.4d401f,mp4a.40.2");
    EXPECT_EQ(hd.m_audioGroup, "aud");
    EXPECT_EQ(hd.m_uri, "720p.m3u8");
    EXPECT_EQ(master.m_variants[1].m_name, "low");
    // The default flag of a rendition is stored as 1.
    ASSERT_EQ(master.m_audioRenditions.size(), 1u) << "subtitles are not audio";
    EXPECT_EQ(master.m_audioRenditions[0].m_default, 1);
    EXPECT_EQ(master.m_audioRenditions[0].m_language, "en");

    CHlsMaster empty;
    // A stream tag with no following address gives no variants at all, and that fails the parse
    // with -1.
    EXPECT_EQ(parser.ParseMaster("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=5", empty), -1);
}

TEST(HlsParserTest, MediaPlaylists)
{
    const CHlsParser parser;
    CHlsPlaylist plain;
    // Segment durations are stored in whole milliseconds, 9970 here. Target duration, media
    // sequence and end of list are read from their own tags.
    ASSERT_EQ(parser.ParseMedia(test::MediaPlaylist(3), plain), 0);
    ASSERT_EQ(plain.m_segments.size(), 3u);
    EXPECT_EQ(plain.m_segments[0].m_durationInMs, 9970);
    EXPECT_EQ(plain.m_segments[2].m_uri, "segment2.ts");
    EXPECT_EQ(plain.m_targetDuration, 10);
    EXPECT_EQ(plain.m_mediaSequence, 5);
    EXPECT_EQ(plain.m_endOfList, 1);
    EXPECT_EQ(plain.m_segmentContainer, "ts");

    CHlsPlaylist fmp4;
    // The second argument asks the sample for fragmented MP4 segments with an init map. The map's
    // URI becomes m_initSegmentUri and the container becomes mp4, while the map alone does not set
    // m_byteRanges.
    ASSERT_EQ(parser.ParseMedia(test::MediaPlaylist(2, true), fmp4), 0);
    EXPECT_EQ(fmp4.m_segmentContainer, "mp4");
    EXPECT_EQ(fmp4.m_initSegmentUri, "init.mp4");
    EXPECT_EQ(fmp4.m_byteRanges, 0);

    // Pieces given as byte ranges of one file are marked, wherever the tag stands.
    for (const char* ranged :
         {"#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:100@0\nall.mp4\n",
          "#EXTM3U\n#EXT-X-MAP:URI=\"all.mp4\",BYTERANGE=\"50@0\"\n#EXTINF:1,\nb.m4s\n"})
    {
        CHlsPlaylist playlist;
        ASSERT_EQ(parser.ParseMedia(ranged, playlist), 0) << ranged;
        EXPECT_EQ(playlist.m_byteRanges, 1) << ranged;
    }

    CHlsPlaylist encrypted;
    ASSERT_EQ(parser.ParseMedia(test::EncryptedPlaylist(), encrypted), 0);
    // m_encryptionMethod is a numeric code, 1 for the encrypted sample, and the key tag's URI is
    // kept on m_key.
    EXPECT_EQ(encrypted.m_encryptionMethod, 1);
    ASSERT_NE(encrypted.m_key, nullptr);
    EXPECT_EQ(encrypted.m_key->m_uri, "https://keys/k1");

    CHlsPlaylist odd;
    // Malformed durations do not reject the playlist. An empty value, a non-number and 1e300
    // seconds, which is far beyond what milliseconds in 64 bits can hold, all become 0.
    // METHOD=NONE leaves the method code at 0.
    EXPECT_EQ(
        parser.ParseMedia("#EXTM3U\n#EXTINF:,\na.ts\n#EXTINF:abc\nb.ts\n#EXT-X-KEY:METHOD=NONE\n"
                          "#EXTINF:1e300\nc.ts\n#EXTINF:5",
                          odd),
        0);
    ASSERT_EQ(odd.m_segments.size(), 3u) << "a tag on the last line adds nothing";
    EXPECT_EQ(odd.m_segments[0].m_durationInMs, 0);
    EXPECT_EQ(odd.m_segments[1].m_durationInMs, 0);
    EXPECT_EQ(odd.m_segments[2].m_durationInMs, 0) << "an absurd duration reads as unknown";
    EXPECT_EQ(odd.m_encryptionMethod, 0);

    CHlsPlaylist none;
    // A well-formed playlist with no segments still fails with -1.
    EXPECT_EQ(parser.ParseMedia("#EXTM3U\n#EXT-X-ENDLIST\n", none), -1);
}

} // namespace
} // namespace clipvane
