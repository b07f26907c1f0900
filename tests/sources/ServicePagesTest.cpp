// SPDX-License-Identifier: GPL-3.0-or-later
// Today's video pages of the service, its share links, and the choice among its encodings.
#include "sources/MediaFormats.h"
#include "sources/ServiceAddresses.h"
#include "sources/ServiceItemPage.h"
#include "sources/StreamChoice.h"

#include "support/SamplePages.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

using test::CSampleEncoding;
using test::CSampleItem;
using test::PageShape;

// Two 1080-line H.264 encodings, a 1080-line H.265 one and a 720-line H.264 one; "playAddr"
// repeats the 720-line one and "downloadAddr" is the watermarked copy.
CSampleItem FourEncodings()
{
    // The encoding fields run URL, width, height, codec, bit rate, size and name, as the later
    // checks on stream 0 show. A size of 0 marks an encoding with no size quoted.
    CSampleItem item;
    const std::string cdn = "https://v16-webapp-prime.tiktok.com/video/tos/";
    item.encodings = {
        {cdn + "h265-1080/?mime_type=video_mp4", 1080, 1920, "h265_hvc1", 1500000, 3000000,
         "normal_1080_0"},
        {cdn + "h264-1080-low/?mime_type=video_mp4", 1080, 1920, "h264", 1200000, 0,
         "lower_1080_0"},
        {cdn + "h264-1080/?mime_type=video_mp4", 1080, 1920, "h264", 2500000, 5000000,
         "normal_1080_1"},
        {cdn + "h264-720/?mime_type=video_mp4", 720, 1280, "h264", 900000, 0, "normal_720_0"},
    };
    // playAddr is the same URL as the 720-line encoding, so a reader that keeps each address once
    // still yields four streams.
    item.playAddr = item.encodings[3].url;
    item.downloadAddr = "https://v16-webapp-prime.tiktok.com/video/tos/watermark/";
    item.width = 1080;
    item.height = 1920;
    return item;
}

// What the source finder does to every stream found: its quality code from its lines.
void SetQualities(CMediaSource& source)
{
    // Each stream's quality comes from m_videoDefinition alone, and SortStreams then orders them.
    // ChooseStream and the quality list are only tested after this step.
    for (size_t index = 0; index < source.StreamCount(); ++index)
    {
        CMediaStream& stream = source.Stream(index);
        stream.m_videoQuality = VideoQualityOfDefinition(stream.m_videoDefinition);
    }
    source.SortStreams();
}

// Rehydration, its escaped form and the SigiState shape must give identical results, and
// SCOPED_TRACE labels a failure with the shape's number.
TEST(ServicePagesTest, EveryPageShapeGivesTheItemAndEachEncodingOnce)
{
    const CSampleItem item = FourEncodings();
    for (const PageShape shape :
         {PageShape::Rehydration, PageShape::RehydrationEscaped, PageShape::SigiState})
    {
        SCOPED_TRACE(static_cast<int>(shape));
        CMediaSource source("TikTok");
        const CItemPageReading reading =
            ReadItemPage(test::VideoDetailPage(item, shape), item.id, source);
        ASSERT_EQ(reading.m_verdict, CItemPageReading::Verdict::Item);
        // There are four streams: the repeated playAddr is not added twice and downloadAddr is
        // left out while clean encodings exist.
        ASSERT_EQ(source.StreamCount(), 4u) << "playAddr is one of them, no watermarked copy";
        EXPECT_EQ(source.m_videoId, item.id);
        EXPECT_EQ(source.m_title, item.desc);
        EXPECT_EQ(source.m_durationInMs, 15000);
        EXPECT_EQ(source.m_thumbnailUrl, item.cover);
        EXPECT_TRUE((source.m_flags & kSourceFlagBestByDefault) != 0);
        const CMediaStream& first = source.Stream(0);
        // Before SetQualities, stream 0 is the first encoding in the page's list, and "h265_hvc1"
        // is reduced to "h265".
        EXPECT_EQ(first.m_url, item.encodings[0].url) << "the first address of its list";
        EXPECT_EQ(first.m_videoCodec, "h265");
        EXPECT_EQ(first.m_videoWidth, 1080);
        EXPECT_EQ(first.m_videoHeight, 1920);
        EXPECT_EQ(first.m_videoDefinition, 1080) << "a portrait video's lines are its width";
        EXPECT_EQ(first.m_videoBitRate, 1500000);
        EXPECT_EQ(first.m_size, 3000000) << "quoted by the service";
        EXPECT_EQ(first.m_format, "mp4");
        for (size_t index = 0; index < source.StreamCount(); ++index)
        {
            EXPECT_EQ(source.Stream(index).m_flags & kStreamFlagWatermarked, 0u);
        }
    }

    // A page without encodings: "playAddr"; without that either, the watermarked copy.
    CSampleItem plain;
    plain.playAddr = "https://v16-webapp-prime.tiktok.com/video/tos/play/";
    plain.downloadAddr = "https://v16-webapp-prime.tiktok.com/video/tos/watermark/";
    // With no encoding list, playAddr becomes the one stream, with the definition 576. With
    // playAddr also cleared, the watermarked downloadAddr is the last resort and carries
    // kStreamFlagWatermarked.
    CMediaSource played;
    ASSERT_EQ(
        ReadItemPage(test::VideoDetailPage(plain, PageShape::Rehydration), "", played).m_verdict,
        CItemPageReading::Verdict::Item);
    ASSERT_EQ(played.StreamCount(), 1u);
    EXPECT_EQ(played.Stream(0).m_url, plain.playAddr);
    EXPECT_EQ(played.Stream(0).m_videoDefinition, 576);
    plain.playAddr.clear();
    CMediaSource marked;
    ASSERT_EQ(
        ReadItemPage(test::VideoDetailPage(plain, PageShape::Rehydration), "", marked).m_verdict,
        CItemPageReading::Verdict::Item);
    ASSERT_EQ(marked.StreamCount(), 1u);
    EXPECT_NE(marked.Stream(0).m_flags & kStreamFlagWatermarked, 0u);
}

// Refused pages carry their reason in the reading. NoData pages get theirs from
// ReasonForPageWithoutItem, which also sees the page URL, so the login wall is told apart by its
// "/login" address.
TEST(ServicePagesTest, RefusalsAndPagesWithoutAnItemSayWhy)
{
    CSampleItem photos;
    photos.photoPost = true;
    const std::string page = "https://www.tiktok.com/@sampler/video/1";
    struct Case
    {
        std::string name;
        std::string page;
        std::string pageUrl;
        CItemPageReading::Verdict verdict;
        std::string reason; // the start of it
    };
    // The number passed to VideoDetailPage sets the status the sample page reports, and each such
    // page must be refused with the given reason.
    const Case cases[] = {
        {"private", test::VideoDetailPage({}, PageShape::Rehydration, 10216), page,
         CItemPageReading::Verdict::Refused, "This video is private"},
        {"private account", test::VideoDetailPage({}, PageShape::RehydrationEscaped, 10222), page,
         CItemPageReading::Verdict::Refused, "This video is private"},
        {"removed, older page", test::VideoDetailPage({}, PageShape::SigiState, 10204), page,
         CItemPageReading::Verdict::Refused, "This video was removed or is not available"},
        {"photo post", test::VideoDetailPage(photos, PageShape::Rehydration), page,
         CItemPageReading::Verdict::Refused, "This post is a photo slideshow"},
        {"verification", test::VerificationPage(), page, CItemPageReading::Verdict::NoData,
         "The service asks for a verification"},
        {"login wall", "<html><body>Log in to TikTok</body></html>",
         "https://www.tiktok.com/login?redirect_url=x", CItemPageReading::Verdict::NoData,
         "The service asks to log in"},
        {"cut JSON",
         "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">"
         "{\"__DEFAULT_SCOPE__\":{\"webapp.video-detail\":{</script>",
         page, CItemPageReading::Verdict::NoData, "The service's page holds no video data"},
        {"a profile",
         "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\">"
         "{\"__DEFAULT_SCOPE__\":{\"webapp.user-detail\":{}}}</script>",
         page, CItemPageReading::Verdict::NoData, "The service's page holds no video data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMediaSource source;
        const CItemPageReading reading = ReadItemPage(c.page, "1", source);
        EXPECT_EQ(reading.m_verdict, c.verdict);
        const std::string reason = reading.m_verdict == CItemPageReading::Verdict::Refused
                                       ? reading.m_reason
                                       : ReasonForPageWithoutItem(c.page, c.pageUrl);
        // Only the start of the reason is compared, so text after it can change. Every case must
        // leave the source without streams.
        EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
        EXPECT_EQ(source.StreamCount(), 0u);
    }
}

// A quality of 0 and kQualityBest pick the highest picture, and among equal pictures the H.264 at
// 2500000 bit/s beats 1200000. The preferred codec wins only if it exists at the chosen picture,
// so 720 with "h265" still gives H.264. A 4K request falls to 1080, the closest below.
TEST(ServicePagesTest, TheBestCleanEncodingIsChosenAndACodecCanBePreferred)
{
    struct Case
    {
        int quality;
        std::string codec;
        std::string chosen; // a piece of its address
    };
    const Case cases[] = {
        {0, "h264", "h264-1080/"}, // highest picture, H.264, highest bit rate
        {0, "h265", "h265-1080/"}, // the same picture in the other codec
        {kQualityBest, "h264", "h264-1080/"},
        {kQualityHd1080, "h264", "h264-1080/"},
        {kQualityHd720, "h264", "h264-720/"},
        {kQualityHd720, "h265", "h264-720/"},  // no H.265 of that picture
        {kQualityUhd4k, "h264", "h264-1080/"}, // the closest below
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.quality) + " " + c.codec);
        CMediaSource source;
        // Every case reads its own source, so the pointer ChooseStream returns points into that
        // case's streams.
        ReadItemPage(test::VideoDetailPage(FourEncodings(), PageShape::Rehydration), "", source);
        SetQualities(source);
        CStreamRequest request;
        request.m_videoQuality = c.quality;
        request.m_preferredCodec = c.codec;
        CMediaStream* chosen = nullptr;
        ASSERT_EQ(ChooseStream(request, source, nullptr, chosen), 0) << "never asks";
        ASSERT_NE(chosen, nullptr);
        EXPECT_NE(chosen->m_url.find(c.chosen), std::string::npos) << chosen->m_url;
    }

    // "Select Quality" tells the encodings apart.
    CMediaSource source;
    ReadItemPage(test::VideoDetailPage(FourEncodings(), PageShape::Rehydration), "", source);
    SetQualities(source);
    // A default request lists all four encodings. Each row shows the size, codec and bit rate in
    // kbps (1500000 bit/s gives "1500 kbps"), and the preselected row is the 2500 kbps H.264 one.
    const CSelectQualityList list = BuildSelectQualityList(CStreamRequest{}, source);
    ASSERT_EQ(list.m_rows.size(), 4u);
    std::vector<std::string> infos;
    for (const CSelectQualityRow& row : list.m_rows)
    {
        infos.push_back(row.m_videoInfo);
    }
    EXPECT_NE(std::find(infos.begin(), infos.end(), "1080x1920, H.265, 1500 kbps"), infos.end());
    EXPECT_NE(std::find(infos.begin(), infos.end(), "1080x1920, H.264, 2500 kbps"), infos.end());
    ASSERT_GE(list.m_preselectedRow, 0);
    EXPECT_EQ(list.m_rows[static_cast<size_t>(list.m_preselectedRow)].m_videoInfo,
              "1080x1920, H.264, 2500 kbps");
}

TEST(ServicePagesTest, ShareLinksAndWhereServiceAddressesAreFetched)
{
    const CServiceAddresses service;
    struct Case
    {
        std::string address;
        bool share;
    };
    // A share link is a vm or vt host, or a "/t/" path, with a code after it. Host and scheme case
    // are ignored. A bare "/", a video page, another host and a host that only starts with
    // "vm.tiktok.com" are not share links.
    const Case cases[] = {
        {"https://vm.tiktok.com/ZMabc123/", true},
        {"https://vt.tiktok.com/ZSxyz/", true},
        {"https://www.tiktok.com/t/ZTRabc/", true},
        {"http://VM.TikTok.com/ZMabc123", true},
        {"https://vm.tiktok.com/", false},
        {"https://www.tiktok.com/t/", false},
        {"https://www.tiktok.com/@user/video/7234567890123456789", false},
        {"https://example.com/t/ZTRabc/", false},
        {"https://vm.tiktok.com.example.com/ZMabc/", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(service.IsShareLink(c.address), c.share) << c.address;
        // Without a base from the environment, FetchUrl returns every address unchanged.
        EXPECT_EQ(service.FetchUrl(c.address), c.address) << "the real service is fetched as is";
    }

    // With a local base, service addresses keep their path and query on the base, and a vm share
    // code moves under "/t/". Another host stays as it is, and VideoPageUrl builds "/@/video/"
    // plus the id.
    CServiceAddresses local;
    local.m_base = "http://127.0.0.1:8080";
    local.m_baseFromEnvironment = true;
    EXPECT_EQ(local.FetchUrl("https://vm.tiktok.com/ZMabc/"), "http://127.0.0.1:8080/t/ZMabc/");
    EXPECT_EQ(local.FetchUrl("https://www.tiktok.com/@a/video/1?lang=en"),
              "http://127.0.0.1:8080/@a/video/1?lang=en");
    EXPECT_EQ(local.FetchUrl("https://example.com/a"), "https://example.com/a");
    EXPECT_TRUE(local.IsShareLink("http://127.0.0.1:8080/t/ZTRabc/"));
    EXPECT_EQ(local.VideoPageUrl("42"), "http://127.0.0.1:8080/@/video/42");

    // An author's page, which lists their videos, is told from a video's page.
    const std::pair<std::string, std::string> authors[] = {
        {"https://www.tiktok.com/@dance.club", "@dance.club"},
        {"https://www.tiktok.com/@dance.club/?lang=en", "@dance.club"},
        {"https://www.tiktok.com/@dance.club/video/7234567890123456789", ""},
        {"https://www.tiktok.com/@", ""},
        {"https://www.tiktok.com/foryou", ""},
        {"https://example.com/@dance.club", ""},
    };
    // AuthorOfPage gives "@name" only for a bare author path, with a trailing slash or query
    // allowed. A video page, a lone "@", other paths and other hosts give an empty string.
    for (const auto& [address, author] : authors)
    {
        EXPECT_EQ(service.AuthorOfPage(address), author) << address;
    }
}

} // namespace
} // namespace clipvane
