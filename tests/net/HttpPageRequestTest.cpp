// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/HttpPageRequest.h"
#include "app/AppSettings.h"

#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using test::CRouteBehaviour;

// Tests the page fetcher against a local test server: decoding of compressed answers, conversion
// of page bytes to text, the size limit, which failures are retried, cancelling during the pause
// between attempts, redirects, writing to a file, and the free helper functions. FetchPage and
// FetchPageText return 0 on success, -1 when every attempt failed in a way that may be retried, -2
// for a permanent failure and 1 when cancelled. SamplePage builds a page of about 32 KB with
// escaped non-ASCII bytes in its title, so any decoder that alters or drops bytes fails the
// comparison.
std::string SamplePage()
{
    std::string page =
        "<html><head><title>Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC</title></head><body>";
    // Paragraphs 0 to 2999 take 7 bytes of tags plus their digits: 80 + 810 + 9000 + 22000 = 31890
    // bytes before the head and the closing tags.
    for (int i = 0; i < 3000; ++i)
    {
        page += "<p>" + std::to_string(i) + "</p>";
    }
    return page + "</body></html>";
}

class HttpPageRequestTest : public ::testing::Test
{
protected:
    // Mode 1 connects directly, and a one-second pause between attempts keeps the retrying tests
    // short.
    HttpPageRequestTest()
    {
        m_request.m_proxyMode = 1;
        m_request.m_pauseSeconds = 1;
    }

    test::CTestHttpServer m_server;
    CHttpPageRequest m_request;
};

TEST_F(HttpPageRequestTest, CompressedPagesDecodeToTheSameBytes)
{
    const std::string page = SamplePage();
    m_server.Serve("/plain", {.body = page});
    m_server.Serve("/gzip", {.body = page, .encoding = CRouteBehaviour::Encoding::Gzip});
    m_server.Serve("/deflate", {.body = page, .encoding = CRouteBehaviour::Encoding::Deflate});
    for (const char* path : {"/plain", "/gzip", "/deflate"})
    {
        m_request.m_url = m_server.Url(path);
        CByteBuffer buffer;
        ASSERT_EQ(m_request.FetchPage(buffer), 0) << path;
        // FetchPage puts a NUL after the decoded bytes, so the buffer is one byte longer than the
        // page.
        EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), page + '\0') << path;
        // Each of the three requests offers both encodings, whichever one the route uses.
        EXPECT_EQ(m_server.Requests().back().Header("Accept-Encoding"), "gzip,deflate");
    }
}

TEST_F(HttpPageRequestTest, DamagedCompressedPagesFailPermanently)
{
    // With three attempts allowed, any retry would show up as a second logged request.
    m_request.m_attempts = 3;
    for (const auto encoding :
         {CRouteBehaviour::Encoding::CorruptGzip, CRouteBehaviour::Encoding::TruncatedGzip})
    {
        // The same path is served again with the next kind of damage.
        m_server.Serve("/bad", {.body = SamplePage(), .encoding = encoding});
        m_request.m_url = m_server.Url("/bad");
        CByteBuffer buffer;
        EXPECT_EQ(m_request.FetchPage(buffer), -2);
        EXPECT_EQ(m_server.RequestCount("/bad"), 1u) << "a permanent failure is not retried";
        // Clearing the log makes the count for the second encoding start from zero.
        m_server.ClearLog();
    }
}

TEST_F(HttpPageRequestTest, PageTextConversions)
{
    struct Case
    {
        std::string bytes;
        std::string text;
    };
    // The third case holds bytes that are not valid UTF-8. They are read as code page 1252 and
    // returned as their UTF-8 forms, so the expected text is longer than the bytes sent.
    const Case cases[] = {
        {"<p>plain ascii</p>", "<p>plain ascii</p>"},
        {"<p>caf\xC3\xA9</p>", "<p>caf\xC3\xA9</p>"}, // UTF-8
        {"<p>caf\xE9 \x93quoted\x94</p>",
         "<p>caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D</p>"}, // 1252
    };
    for (const Case& c : cases)
    {
        m_server.Serve("/page", {.body = c.bytes});
        m_request.m_url = m_server.Url("/page");
        std::string text;
        EXPECT_EQ(m_request.FetchPageText(text), 0);
        EXPECT_EQ(text, c.text);
    }
    m_server.Serve("/empty", {.body = ""});
    m_request.m_url = m_server.Url("/empty");
    // Starting with "stale" shows that the output is cleared even when the fetch fails.
    std::string text = "stale";
    EXPECT_EQ(m_request.FetchPageText(text), -2) << "no data at all";
    EXPECT_EQ(text, "");
}

TEST_F(HttpPageRequestTest, PagesAreCutAtTheSizeLimit)
{
    m_server.Serve("/big", {.body = std::string(10000, 'x')});
    m_request.m_url = m_server.Url("/big");
    // The fetch keeps the first 4096 of the 10000 bytes and still reports success rather than an
    // error.
    m_request.m_pageSizeLimit = 4096;
    std::string text;
    EXPECT_EQ(m_request.FetchPageText(text), 0);
    EXPECT_EQ(text, std::string(4096, 'x'));
}

TEST_F(HttpPageRequestTest, RetriesOnlyTransientFailures)
{
    m_request.m_attempts = 3;
    // failFirst makes a route fail its first N requests. With three attempts /flaky succeeds on
    // its third, and /down fails all three.
    m_server.Serve("/flaky", {.body = "finally", .failFirst = 2});
    m_server.Serve("/down", {.body = "never", .failFirst = 100});
    // A 404 is permanent, so it is requested once.
    m_server.Serve("/gone", {.body = "gone", .status = 404});

    // "/down" comes first: a request sent over a connection kept from an earlier answer that
    // the server then drops is sent once more by libcurl, which would count twice here.
    std::string text;
    m_request.m_url = m_server.Url("/down");
    // -1 after three failed attempts means a retryable failure that ran out of attempts, unlike
    // the -2 of /gone.
    EXPECT_EQ(m_request.FetchPageText(text), -1);
    EXPECT_EQ(m_server.RequestCount("/down"), 3u);

    m_request.m_url = m_server.Url("/flaky");
    EXPECT_EQ(m_request.FetchPageText(text), 0);
    EXPECT_EQ(text, "finally");
    EXPECT_EQ(m_server.RequestCount("/flaky"), 3u);

    m_request.m_url = m_server.Url("/gone");
    EXPECT_EQ(m_request.FetchPageText(text), -2);
    EXPECT_EQ(m_server.RequestCount("/gone"), 1u);

    // Each attempt without an agent of the caller's picks one from the table.
    for (const test::CRequestRecord& request : m_server.Requests())
    {
        EXPECT_NE(request.Header("User-Agent").find("Mozilla/5.0"), std::string::npos);
    }
}

TEST_F(HttpPageRequestTest, CancelDuringThePauseEndsTheRetries)
{
    m_server.Serve("/down", {.body = "never", .failFirst = 100});
    // The command word starts at run. The thread switches it to cancel while the request waits out
    // the 30-second pause that follows its first failure.
    CommandWord cancel{kCommandRun};
    m_request.m_cancel = &cancel;
    m_request.m_attempts = 5;
    m_request.m_pauseSeconds = 30;
    m_request.m_url = m_server.Url("/down");
    std::thread canceller(
        [&]
        {
            std::this_thread::sleep_for(300ms);
            cancel = kCommandCancel;
        });
    const auto started = std::chrono::steady_clock::now();
    std::string text;
    // 1 marks a cancelled fetch, which is distinct from both failure codes.
    EXPECT_EQ(m_request.FetchPageText(text), 1);
    canceller.join();
    // The fetch ends well inside the 30-second pause, so the pause watches the command word
    // instead of sleeping through.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(HttpPageRequestTest, RedirectsAreFollowedUnlessAsked)
{
    m_server.Serve("/moved", {.redirectTo = "/target", .redirectStatus = 301});
    m_server.Serve("/target", {.body = "arrived"});
    m_request.m_url = m_server.Url("/moved");
    std::string text;
    EXPECT_EQ(m_request.FetchPageText(text), 0);
    EXPECT_EQ(text, "arrived");
    EXPECT_EQ(m_request.m_response.m_effectiveUrl, m_server.Url("/target"))
        << "addresses inside the page are relative to where it was found";

    // With automatic redirects off, the 301 itself is the answer. The fetch succeeds with an empty
    // body and leaves the Location value for the caller to resolve.
    m_request.m_options.m_noAutoRedirect = true;
    CByteBuffer buffer;
    EXPECT_EQ(m_request.FetchPage(buffer), 0);
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(m_request.m_response.m_statusCode, 301);
    EXPECT_EQ(m_request.m_response.m_location, "/target");
    // The effective address stays at the requested one because nothing was followed.
    EXPECT_EQ(m_request.m_response.m_effectiveUrl, m_server.Url("/moved"));
}

TEST_F(HttpPageRequestTest, FetchPageToFileWritesTheDecodedBytes)
{
    test::CTempFolder folder;
    m_server.Serve("/gzip", {.body = SamplePage(), .encoding = CRouteBehaviour::Encoding::Gzip});
    m_request.m_url = m_server.Url("/gzip");
    // The gzip route's body is written to the file decompressed.
    EXPECT_EQ(m_request.FetchPageToFile((folder / "page.html").string()), 0);
    EXPECT_EQ(test::ReadTextFile(folder / "page.html"), SamplePage()) << "no trailing NUL";
    // The parent folder does not exist, so the file cannot be opened, which counts as permanent.
    EXPECT_EQ(m_request.FetchPageToFile((folder / "missing/page.html").string()), -2);
}

TEST_F(HttpPageRequestTest, FreeFunctions)
{
    test::CTempHome home; // keeps the proxy environment of the machine out
    home.Set("http_proxy", "");
    home.Set("HTTP_PROXY", "");
    // Direct connection in the application settings keeps the free functions off any proxy. The
    // defaults are restored at the end so that later tests see unchanged settings.
    CAppSettings settings;
    settings.m_connectionType = kConnectionDirect;
    SetAppSettings(settings);
    m_server.Serve("/page", {.body = "<p>page</p>"});
    m_server.Serve("/missing", {.body = "no", .status = 404});

    std::string text;
    // Null options and a null cancel word mean the defaults.
    EXPECT_EQ(DownloadPageText(text, m_server.Url("/page"), nullptr, nullptr), 0);
    EXPECT_EQ(text, "<p>page</p>");

    // CheckUrl sends its agent and referrer arguments as the User-Agent and Referer headers.
    EXPECT_EQ(CheckUrl(m_server.Url("/page"), "Agent/2", "https://ref/", nullptr), 0);
    EXPECT_EQ(m_server.Requests().back().Header("User-Agent"), "Agent/2");
    EXPECT_EQ(m_server.Requests().back().Header("Referer"), "https://ref/");
    // For CheckUrl a 404 gives -1, while FetchPageText gives -2 for the same status.
    EXPECT_EQ(CheckUrl(m_server.Url("/missing"), nullptr, nullptr), -1);
    // An rtmp address gets a result of its own, 1.
    EXPECT_EQ(CheckUrl("rtmp://127.0.0.1/live", nullptr, nullptr), 1);

    // Mode 1 goes direct, so the empty server and port 80 are not used.
    EXPECT_EQ(TestInternetConnection(1, "", 80, m_server.Url("/page")), 0);
    // Nothing listens on a freshly picked free port, so a connection to the proxy there is
    // refused.
    EXPECT_EQ(TestInternetConnection(3, "127.0.0.1", test::PickFreePort(), m_server.Url("/page")),
              -1)
        << "an unreachable proxy";
    // The value that was set is returned.
    EXPECT_EQ(SetMaxConnectionsPerServer(16), 16);
    SetAppSettings(CAppSettings());
}

} // namespace
} // namespace clipvane
