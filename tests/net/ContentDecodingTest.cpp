// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/ContentDecoding.h"

#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// 5000 repetitive lines compress well, and each carries a two-byte UTF-8 character that must come
// back unchanged.
std::string SamplePage()
{
    std::string page;
    for (int i = 0; i < 5000; ++i)
    {
        page += "<p>line " + std::to_string(i) + " caf\xC3\xA9</p>\n";
    }
    return page;
}

TEST(ContentDecodingTest, GzipAndDeflateGiveTheOriginalBytes)
{
    const std::string page = SamplePage();
    std::string decoded;
    EXPECT_TRUE(DecodeContent(test::Compress(page, true), "gzip", decoded));
    EXPECT_EQ(decoded, page);
    // The encoding name is matched without regard to case. test::Compress with false gives zlib
    // data rather than gzip.
    EXPECT_TRUE(DecodeContent(test::Compress(page, false), "Deflate", decoded));
    EXPECT_EQ(decoded, page);
    EXPECT_TRUE(DecodeContent(page, "", decoded));
    EXPECT_EQ(decoded, page);
    // An empty or unknown encoding copies the body unchanged and still returns true.
    EXPECT_TRUE(DecodeContent(page, "br", decoded)) << "unknown encodings pass through";
    EXPECT_EQ(decoded, page);
}

TEST(ContentDecodingTest, DamagedBodiesFailInsteadOfLooping)
{
    const std::string gzip = test::Compress(SamplePage(), true);
    std::string corrupt = gzip;
    // XOR with 0x5A flips 16 bytes starting a third of the way in, which damages the compressed
    // data.
    for (size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 16; ++i)
    {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    }
    const std::string cases[] = {
        corrupt,
        gzip.substr(0, gzip.size() / 2), // truncated
        gzip.substr(0, 5),               // inside the header
        "not compressed at all",
        "",
    };
    for (const std::string& body : cases)
    {
        std::string decoded;
        EXPECT_FALSE(DecodeContent(body, "gzip", decoded)) << body.size();
    }
    std::string decoded;
    EXPECT_FALSE(DecodeContent(gzip, "deflate", decoded)) << "gzip data is not zlib data";
}

TEST(ContentDecodingTest, AHugeExpansionIsRefused)
{
    // 8 MiB of one letter compresses to under 64 KiB. A 1 MiB limit refuses it, while a limit of
    // exactly 8 MiB accepts it, so the limit is inclusive.
    const std::string bomb = test::Compress(std::string(8 << 20, 'a'), true);
    ASSERT_LT(bomb.size(), 64u << 10);
    std::string decoded;
    EXPECT_FALSE(DecodeContent(bomb, "gzip", decoded, 1 << 20));
    EXPECT_TRUE(DecodeContent(bomb, "gzip", decoded, 8 << 20));
    EXPECT_EQ(decoded.size(), 8u << 20);
}

} // namespace
} // namespace clipvane
