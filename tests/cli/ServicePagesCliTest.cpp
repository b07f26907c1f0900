// SPDX-License-Identifier: GPL-3.0-or-later
// What a person copies from the service today, through the real clipvane-cli: video page
// addresses of videos without an embed page, share links, bare IDs, older pages, refusals, and
// media that answers only with the page's cookies and expires.
#include "cli/CliFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace clipvane
{
namespace
{

using test::CSampleItem;
using test::PageShape;

// Every media route below demands this exact cookie, and every page served through ServePage sets
// it, so media fetched without reading the page first would be refused.
constexpr const char* kChainCookie = "tt_chain_token=chain-1";

// Each test starts a fresh local server and runs the CLI through Run, which leaves the process's
// printed text in m_output for Count and the failure messages.
class ServicePagesCliTest : public CliTest
{
protected:
    // A video with four clean encodings and a watermarked copy, each served only with the
    // page's cookie. Its page is at /@sampler/video/ID and sets that cookie; it has no embed
    // page (its author turned embedding off).
    CSampleItem AddVideoPage(const std::string& id, PageShape shape = PageShape::Rehydration)
    {
        // The description doubles as the saved file name, so HasVideo can look for "Dance
        // <id>.mp4".
        CSampleItem item;
        item.id = id;
        item.desc = "Dance " + id;
        item.width = 1080;
        item.height = 1920;
        item.cover = m_server.Url("/covers/c.jpg");
        // Registers one media file under /v/<id>/<name> that answers only with the chain cookie,
        // then returns its address with an expiry query added, as the service's own media links
        // carry one.
        const auto media = [&](const std::string& name)
        {
            m_server.Serve(
                "/v/" + id + "/" + name,
                {.body = m_clip, .contentType = "video/mp4", .requiredCookies = {kChainCookie}});
            return m_server.Url("/v/" + id + "/" + name) + "?expire=1700000000";
        };
        // Only the second entry combines the highest picture with H.264 and the top bit rate
        // (2500000 against 1200000 for the low copy), so it is the one the default choice must
        // land on; the H.265 entry is left out unless asked for.
        item.encodings = {
            {media("h265-1080.mp4"), 1080, 1920, "h265_hvc1", 1500000, 0, "normal_1080_0"},
            {media("h264-1080.mp4"), 1080, 1920, "h264", 2500000, 0, "normal_1080_1"},
            {media("h264-1080-low.mp4"), 1080, 1920, "h264", 1200000, 0, "lower_1080_0"},
            {media("h264-720.mp4"), 720, 1280, "h264", 900000, 0, "normal_720_0"},
        };
        // The play address points at the 720p encoding and the download address at the watermarked
        // copy, so a tool that simply takes either field fetches the wrong file and the set check
        // in the tests catches it.
        item.playAddr = item.encodings[3].url;
        item.downloadAddr = media("watermarked.mp4");
        ServePage("/@sampler/video/" + id, test::VideoDetailPage(item, shape));
        return item;
    }

    // Each page sets the chain cookie for the whole host, which is how the media routes later find
    // it on the request.
    void ServePage(const std::string& path, const std::string& page)
    {
        m_server.Serve(
            path, {.body = page,
                   .contentType = "text/html; charset=utf-8",
                   .headers = {{"Set-Cookie", std::string(kChainCookie) + "; Path=/; HttpOnly"}}});
    }

    // The encodings of the video that were fetched, by file name.
    std::set<std::string> FetchedMedia(const std::string& id) const
    {
        // Collects from the server's full request log, including requests that were refused, so a
        // file fetched twice, or fetched and then cut off, still shows once by name.
        std::set<std::string> names;
        const std::string prefix = "/v/" + id + "/";
        for (const test::CRequestRecord& request : m_server.Requests())
        {
            if (request.path.starts_with(prefix))
            {
                names.insert(request.path.substr(prefix.size()));
            }
        }
        return names;
    }

    bool HasVideo(const std::string& id) const { return HasFile("Dance " + id + ".mp4", m_clip); }

    // Counts every place the text occurs in the CLI output, overlapping ones too, since the search
    // resumes one character after each hit.
    size_t Count(const std::string& text) const
    {
        size_t count = 0;
        for (size_t at = m_output.find(text); at != std::string::npos;
             at = m_output.find(text, at + 1))
        {
            ++count;
        }
        return count;
    }
};

TEST_F(ServicePagesCliTest, VideoPagesOfEveryShapeDownloadTheBestCleanEncoding)
{
    AddVideoPage("7100000000000000001", PageShape::Rehydration);
    AddVideoPage("7100000000000000002", PageShape::RehydrationEscaped);
    AddVideoPage("7100000000000000003", PageShape::SigiState);
    // The query string is kept on purpose: the referrer check further down compares against this
    // exact address.
    const std::string first =
        m_server.Url("/@sampler/video/7100000000000000001?is_from_webapp=1&sender_device=pc");
    // The third address is written with the service's own host, yet the test still expects its
    // video, as it does for the two local addresses.
    ASSERT_EQ(Run({first, m_server.Url("/@sampler/video/7100000000000000002"),
                   "https://www.tiktok.com/@sampler/video/7100000000000000003"}),
              0)
        << m_output;
    for (const char* id : {"7100000000000000001", "7100000000000000002", "7100000000000000003"})
    {
        SCOPED_TRACE(id);
        EXPECT_TRUE(HasVideo(id));
        // FetchedMedia returns a set, so an extra fetch of any other encoding, or of the
        // watermarked copy, makes this comparison fail.
        EXPECT_EQ(FetchedMedia(id), std::set<std::string>{"h264-1080.mp4"})
            << "the highest picture in H.264 at its best bit rate; never the watermarked copy";
    }
    // The media went with the page's cookie (it answers 403 without) and the page as referrer.
    bool referred = false;
    for (const test::CRequestRecord& request : m_server.Requests())
    {
        if (request.path == "/v/7100000000000000001/h264-1080.mp4")
        {
            // Checked on every request to that file, while the referrer below only has to appear
            // on at least one of them.
            EXPECT_NE(request.Header("Cookie").find(kChainCookie), std::string::npos);
            referred = referred || request.Header("Referer") == first;
        }
    }
    EXPECT_TRUE(referred);
}

TEST_F(ServicePagesCliTest, ShareLinksAndBareIdsWithoutAnEmbedPageDownloadTheRealVideo)
{
    for (const char* id : {"7200000000000000001", "7200000000000000002", "7200000000000000003"})
    {
        AddVideoPage(id);
    }
    // The phone app's links answer with a redirect to the video page, tracking added.
    const auto share = [&](const std::string& code, const std::string& id, int status)
    {
        m_server.Serve(
            "/t/" + code + "/",
            {.redirectTo = m_server.Url("/@sampler/video/" + id + "?_r=1&_t=ZT-8abc&checksum=x"),
             .redirectStatus = status});
    };
    share("ZMvm1", "7200000000000000001", 301);
    share("ZTweb2", "7200000000000000002", 302);
    // A bare ID whose embed page is gone: its video page is read instead.
    const CSampleItem byId = AddVideoPage("7200000000000000004");
    // The bare ID is reached through the /@/video/ path while its embed page answers 404, so the
    // only way to the video is this page.
    ServePage("/@/video/7200000000000000004", test::VideoDetailPage(byId, PageShape::Rehydration));
    m_server.Serve("/embed/v2/7200000000000000004", {.status = 404});

    const std::string archive = (m_home.Home() / "archive.txt").string();
    ASSERT_EQ(Run({"--archive", archive, "https://vm.tiktok.com/ZMvm1/", m_server.Url("/t/ZTweb2/"),
                   "7200000000000000004"}),
              0)
        << m_output;
    EXPECT_TRUE(HasVideo("7200000000000000001"));
    EXPECT_TRUE(HasVideo("7200000000000000002"));
    EXPECT_TRUE(HasVideo("7200000000000000004"));
    EXPECT_EQ(FetchedMedia("7200000000000000001"), std::set<std::string>{"h264-1080.mp4"});
    const std::string archived = test::ReadTextFile(archive);
    // The archive keeps one "tiktok <id>" line per video, and the short link itself is also
    // recorded.
    for (const char* key : {"tiktok 7200000000000000001", "tiktok 7200000000000000002",
                            "tiktok 7200000000000000004", "https://vm.tiktok.com/ZMvm1/"})
    {
        EXPECT_NE(archived.find(key), std::string::npos) << key << " in\n" << archived;
    }

    // The video's own address is known as downloaded.
    ASSERT_EQ(Run({"--archive", archive, m_server.Url("/@sampler/video/7200000000000000002")}), 0)
        << m_output;
    EXPECT_NE(m_output.find("in the archive, skipped"), std::string::npos) << m_output;

    // Without the archive, the same command again knows the videos its links led to.
    ASSERT_EQ(
        Run({"https://vm.tiktok.com/ZMvm1/", m_server.Url("/t/ZTweb2/"), "7200000000000000004"}), 0)
        << m_output;
    // With no archive the three inputs are still skipped, and the folder check below shows that no
    // copy with a new name appeared beside them.
    EXPECT_NE(m_output.find("0 completed, 0 failed, 3 skipped."), std::string::npos) << m_output;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_downloads.Path()),
                            std::filesystem::directory_iterator()),
              3)
        << "no second copies";
}

TEST_F(ServicePagesCliTest, TheServicesReasonsEndTheTaskInItsOwnWords)
{
    CSampleItem photos;
    photos.id = "7300000000000000004";
    photos.photoPost = true;
    // An empty item with a status code yields a page that carries no video; pages 1 and 5 carry
    // the same code, so the private message is expected twice.
    ServePage("/@sampler/video/7300000000000000001",
              test::VideoDetailPage({}, PageShape::Rehydration, 10216));
    ServePage("/@sampler/video/7300000000000000002",
              test::VideoDetailPage({}, PageShape::SigiState, 10204));
    ServePage("/@sampler/video/7300000000000000003", test::VerificationPage());
    ServePage("/@sampler/photo/7300000000000000004",
              test::VideoDetailPage(photos, PageShape::Rehydration));
    // A share link whose video is gone leads to the home page.
    m_server.Serve("/t/ZTgone/", {.redirectTo = m_server.Url("/foryou?_r=1")});
    m_server.Serve("/foryou", {.body = "<html><body>For You</body></html>"});
    // A private video's bare ID: no embed page either.
    ServePage("/@/video/7300000000000000005",
              test::VideoDetailPage({}, PageShape::Rehydration, 10216));

    // Six inputs, all failing: the run as a whole exits with 1 but still works through every
    // address.
    EXPECT_EQ(Run({m_server.Url("/@sampler/video/7300000000000000001"),
                   m_server.Url("/@sampler/video/7300000000000000002"),
                   m_server.Url("/@sampler/video/7300000000000000003"),
                   m_server.Url("/@sampler/photo/7300000000000000004"), m_server.Url("/t/ZTgone/"),
                   "7300000000000000005"}),
              1)
        << m_output;
    EXPECT_EQ(Count(": Failed: This video is private"), 2u) << m_output;
    EXPECT_EQ(Count(": Failed: This video was removed or is not available in your region"), 1u);
    EXPECT_EQ(Count(": Failed: The service asks for a verification; try again later or set a "
                    "cookies file"),
              1u);
    EXPECT_EQ(Count(": Failed: This post is a photo slideshow"), 1u);
    EXPECT_EQ(Count(": Failed: The share link leads to no video"), 1u);
    // None of the refusals may fall back to the generic missing-source message; each must carry
    // the service's own reason.
    EXPECT_EQ(Count("Cannot find video/audio source"), 0u) << m_output;
    EXPECT_NE(m_output.find("0 completed, 6 failed"), std::string::npos) << m_output;
}

TEST_F(ServicePagesCliTest, QualityAndCodecOptionsChooseAmongTheEncodings)
{
    // Two separate videos keep the set checks apart, since the server's request log is not cleared
    // between the two runs.
    AddVideoPage("7400000000000000001");
    AddVideoPage("7400000000000000002");
    ASSERT_EQ(Run({"-f", "h265", m_server.Url("/@sampler/video/7400000000000000001")}), 0)
        << m_output;
    EXPECT_EQ(FetchedMedia("7400000000000000001"), std::set<std::string>{"h265-1080.mp4"});
    // The 720p limit leaves only the 720p encoding, the H.264 one.
    ASSERT_EQ(Run({"--quality", "720p", m_server.Url("/@sampler/video/7400000000000000002")}), 0)
        << m_output;
    EXPECT_EQ(FetchedMedia("7400000000000000002"), std::set<std::string>{"h264-720.mp4"});
}

TEST_F(ServicePagesCliTest, AnAddressThatExpiresMidwayIsTakenAnewFromThePage)
{
    const std::string id = "7500000000000000001";
    const auto item = [&](const std::string& name)
    {
        CSampleItem one;
        one.id = id;
        one.desc = "Dance " + id;
        // Only address, width and height are set; the expiry query is added so the address has the
        // same shape as the service's own media links.
        one.encodings = {{m_server.Url("/v/" + id + "/" + name) + "?expire=1", 576, 1024}};
        return test::VideoDetailPage(one, PageShape::Rehydration);
    };
    // The first address works for a third of the file, then answers 403; the page, read again,
    // hands out a new one.
    m_server.Serve("/v/" + id + "/old.mp4",
                   {.body = m_clip,
                    .contentType = "video/mp4",
                    .requiredCookies = {kChainCookie},
                    .expireAfterBytes = static_cast<int64_t>(m_clip.size() / 3)});
    m_server.Serve("/v/" + id + "/new.mp4",
                   {.body = m_clip, .contentType = "video/mp4", .requiredCookies = {kChainCookie}});
    // changeAfter is 1, so the first read of the page hands out old.mp4 and every later read hands
    // out new.mp4.
    m_server.Serve("/@sampler/video/" + id,
                   {.body = item("old.mp4"),
                    .contentType = "text/html",
                    .headers = {{"Set-Cookie", std::string(kChainCookie) + "; Path=/"}},
                    .changedBody = item("new.mp4"),
                    .changeAfter = 1});

    ASSERT_EQ(Run({m_server.Url("/@sampler/video/" + id)}), 0) << m_output;
    // HasFile compares against the whole clip, so a file with a gap or a doubled part where the
    // two addresses meet fails here.
    EXPECT_TRUE(HasVideo(id)) << "whole and right, from both addresses";
    // Exactly two page reads: one at the start and one after the 403, not one per retry.
    EXPECT_EQ(m_server.RequestCount("/@sampler/video/" + id), 2u);
    EXPECT_EQ(FetchedMedia(id), (std::set<std::string>{"new.mp4", "old.mp4"}));
}

} // namespace
} // namespace clipvane
