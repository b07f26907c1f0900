// SPDX-License-Identifier: GPL-3.0-or-later
// The cookies of a cookies file go out with requests through libcurl's cookie engine; the
// cookies a server sets stay with the session that received them; the file is never written.
#include "net/CookieFile.h"
#include "net/HttpPageRequest.h"
#include "net/HttpRequest.h"

#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// Checks how a cookie session opened from a Netscape-format file behaves against a local test
// server whose routes refuse requests that lack certain cookies. The fixture writes the file into
// a temporary folder. It serves a page that needs the file's cookie and sets one of its own, and a
// media route that needs both. Status sends one direct GET with an optional session and returns
// only the status code. Open loads a fresh session from the same file each time, so each call
// gives its own jar. The first test walks sessions through page and media requests, and the second
// passes a session through DownloadPageOrMedia.
class CookieSessionTest : public ::testing::Test
{
protected:
    CookieSessionTest()
    {
        // An empty http_proxy in the temporary home keeps a proxy set on the machine out of the
        // requests that do not choose direct mode themselves.
        m_home.Set("http_proxy", "");
        m_file = (m_folder.Path() / "cookies.txt").string();
        // The file exists before any Open, and m_contents is kept so the file can be compared byte
        // for byte at the end.
        test::WriteTextFile(m_file, m_contents);
        // The page sets a cookie of its own; the media needs the file's and the page's.
        m_server.Serve("/page", {.body = "<html></html>",
                                 .contentType = "text/html",
                                 .headers = {{"Set-Cookie", "visit=42; Path=/"}},
                                 .requiredCookies = {"sid=abc"}});
        // A missing cookie makes these routes answer 403, which is the signal every check below
        // reads.
        m_server.Serve("/media.mp4", {.body = std::string(4096, 'm'),
                                      .requiredCookies = {"sid=abc", "visit=42"}});
    }

    // Proxy mode 1 goes straight to the test server. The result of GetToString is ignored, so the
    // status code alone tells whether the right cookies went out: 200 when they did, 403 when one
    // was missing.
    int Status(const std::string& path, const std::shared_ptr<CCookieSession>& cookies)
    {
        CHttpRequest request;
        request.m_proxyMode = 1;
        request.m_url = m_server.Url(path);
        request.m_options.m_cookies = cookies;
        std::string body;
        request.GetToString(body);
        return request.m_response.m_statusCode;
    }

    // A failed open records a test failure carrying the error text and returns null, which Status
    // then treats as no session.
    std::shared_ptr<CCookieSession> Open()
    {
        std::string error;
        auto session = CCookieSession::Open(m_file, error);
        EXPECT_NE(session, nullptr) << error;
        return session;
    }

    test::CTempHome m_home;
    test::CTempFolder m_folder;
    test::CTestHttpServer m_server;
    std::string m_file;
    // Netscape lines are tab-separated: domain, subdomain flag, path, secure flag, expiry (0 for a
    // session cookie), name and value. The #HttpOnly_ prefix marks an HttpOnly cookie, not a
    // comment, so sid=abc is loaded for 127.0.0.1. The other.example cookie must never reach this
    // server.
    const std::string m_contents = "# Netscape HTTP Cookie File\n"
                                   "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\n"
                                   "other.example\tTRUE\t/\tFALSE\t0\tforeign\tno\n";
};

TEST_F(CookieSessionTest, TheFilesCookiesGoOutAndTheServersStayWithTheirSession)
{
    EXPECT_EQ(Status("/page", nullptr), 403) << "no cookies without a session";
    const auto session = Open();
    // The session has sid from the file, but visit only arrives with the Set-Cookie of /page.
    EXPECT_EQ(Status("/media.mp4", session), 403) << "the page's cookie is not there yet";
    // This answer's Set-Cookie stores visit=42 in this session only.
    EXPECT_EQ(Status("/page", session), 200);
    EXPECT_EQ(Status("/media.mp4", session), 200) << "the page's cookie was kept";
    // A second Open reads only the file, so it has sid but lacks visit.
    EXPECT_EQ(Status("/media.mp4", Open()), 403) << "another download has its own cookies";
    EXPECT_EQ(Status("/page", nullptr), 403) << "a request after them carries none of theirs";

    for (const test::CRequestRecord& request : m_server.Requests())
    {
        EXPECT_EQ(request.Header("Cookie").find("foreign"), std::string::npos)
            << "a cookie goes only to its own domain";
    }
    EXPECT_EQ(test::ReadTextFile(m_file), m_contents) << "the file is never written";
}

// DownloadPageOrMedia judges from the answer's headers whether it got a page or media. For media
// it records the headers and stops without reading the body into text.
TEST_F(CookieSessionTest, PageFetchesCarryThemAndStopAtMedia)
{
    // At 100000 bytes a second the 1 MiB body would take about ten seconds to send, so an early
    // stop shows up in BodyBytesSent.
    m_server.Serve("/watch", {.body = std::string(1 << 20, 'v'),
                              .contentType = "video/mp4",
                              .headers = {{"Content-Disposition", "attachment; filename=x.mp4"}},
                              .bytesPerSecond = 100000,
                              .requiredCookies = {"sid=abc"}});
    HttpRequestOptions options;
    options.m_cookies = Open();
    CPageAnswer answer;
    // A 0 here also proves that the file's sid cookie went out, because /watch refuses requests
    // that lack it.
    ASSERT_EQ(DownloadPageOrMedia(answer, m_server.Url("/watch"), &options, nullptr), 0);
    EXPECT_TRUE(answer.m_isMedia);
    EXPECT_EQ(answer.m_text, "");
    EXPECT_EQ(answer.m_contentType, "video/mp4");
    EXPECT_EQ(answer.m_contentDisposition, "attachment; filename=x.mp4");
    // The full length is reported although far fewer bytes were sent, so it comes from
    // Content-Length and not from bytes read.
    EXPECT_EQ(answer.m_contentLength, 1 << 20);
    EXPECT_LT(m_server.BodyBytesSent(), 1 << 20) << "the video is not read as a page";

    // The same options, and so the same session, serve the page fetch, which /page only allows
    // with sid.
    ASSERT_EQ(DownloadPageOrMedia(answer, m_server.Url("/page"), &options, nullptr), 0);
    EXPECT_FALSE(answer.m_isMedia);
    EXPECT_EQ(answer.m_text, "<html></html>");
}

} // namespace
} // namespace clipvane
