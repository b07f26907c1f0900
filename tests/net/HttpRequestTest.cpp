// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/HttpRequest.h"
#include "net/DataStream.h"
#include "net/UserAgents.h"

#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using test::CRouteBehaviour;

// Drives CHttpRequest against a local test server to check the transfer layer. The checks cover:
// bodies streamed into a sink with observer notices, error statuses, header-only length probes,
// byte limits and ranges, the exact header lines sent, servers that ignore a range, cancels and
// stalls, connection reuse, proxy choice, file write modes, certificate checks and many threads at
// once. Get returns 0 on success, -1 for a broken or stalled transfer, -2 for a refused request,
// status or setup, and 1 on cancel. Pattern makes bodies whose bytes depend on their position, so
// a lost, repeated or misplaced chunk fails the comparison. CRecordingObserver and CSlowSink play
// the callers that watch progress and write to disk.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
    {
        // Because 131 is odd, i*131 runs through all 256 byte values in every 256 steps. Adding
        // i/4096 shifts the sequence in each 4096-byte block. For i = 4097: 4097*131 + 1 = 536708,
        // whose low byte is 0x84.
        data[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    }
    return data;
}

// Records the notifications and can stop the transfer after a number of progress calls.
class CRecordingObserver : public CHttpTransferObserver
{
public:
    int32_t OnTransferBegin(int64_t, const HttpTransferInfo& info) override
    {
        m_events += "begin;";
        m_lengthAtBegin = info.m_contentLength;
        return 0;
    }
    int32_t OnTransferProgress(int64_t, const HttpTransferInfo& info) override
    {
        ++m_progressCalls;
        m_lastReceived = info.m_bytesReceived;
        // Returning kStopSuccessfully on the m_stopAfter-th call ends the transfer as a success.
        // The default of -1 is never reached, because the count starts at one.
        return m_progressCalls == m_stopAfter ? kStopSuccessfully : 0;
    }
    int32_t OnTransferEnd(int64_t, const HttpTransferInfo&) override
    {
        m_events += "end;";
        return 0;
    }

    std::string m_events;
    // -1 shows that OnTransferBegin was never called.
    int64_t m_lengthAtBegin = -1;
    int m_progressCalls = 0;
    int m_stopAfter = -1;
    int64_t m_lastReceived = 0;
};

class HttpRequestTest : public ::testing::Test
{
protected:
    // Mode 1 makes every request in this file go straight to the server, with no proxy from the
    // environment.
    HttpRequestTest() { m_request.m_proxyMode = 1; }

    test::CTestHttpServer m_server;
    CHttpRequest m_request;
};

TEST_F(HttpRequestTest, GetStreamsTheBodyIntoTheSink)
{
    const std::string body = Pattern(300000);
    m_server.Serve("/clip.mp4", {.body = body});
    CRecordingObserver observer;
    m_request.m_observer = &observer;
    m_request.m_url = m_server.Url("/clip.mp4");
    CMemoryStream sink;

    ASSERT_EQ(m_request.Get(&sink), 0);
    EXPECT_TRUE(sink.View() == body);
    EXPECT_EQ(m_request.m_response.m_statusCode, 200);
    // The test server advertises byte ranges, which the request reports as m_rangesSupported = 1.
    EXPECT_EQ(m_request.m_response.m_acceptRanges, "bytes");
    EXPECT_EQ(m_request.m_info.m_rangesSupported, 1);
    EXPECT_EQ(m_request.m_info.m_contentLength, 300000);
    EXPECT_EQ(m_request.m_info.m_bytesReceived, 300000);
    EXPECT_EQ(observer.m_events, "begin;end;");
    EXPECT_EQ(observer.m_lengthAtBegin, 300000);
    EXPECT_GE(observer.m_progressCalls, 300000 / 4096) << "one call per chunk of 4096 or less";
    // After a successful connection the state is 1. After a refused one it is -1, as
    // ResetAndRefusedConnections checks.
    EXPECT_EQ(LastConnectionState(), 1);
}

TEST_F(HttpRequestTest, ErrorStatusesFailPermanentlyWithoutReadingTheBody)
{
    // Server errors count as permanent too. The 1 MiB body is neither stored nor counted, and the
    // observer is never told a transfer began.
    for (const int status : {403, 404, 410, 500, 503})
    {
        m_server.Serve("/denied", {.body = Pattern(1 << 20), .status = status});
        CRecordingObserver observer;
        m_request.m_observer = &observer;
        m_request.m_url = m_server.Url("/denied");
        CMemoryStream sink;
        EXPECT_EQ(m_request.Get(&sink), -2) << status;
        EXPECT_EQ(m_request.m_response.m_statusCode, status);
        EXPECT_EQ(sink.Size(), 0) << status;
        EXPECT_EQ(m_request.m_info.m_bytesReceived, 0) << status;
        EXPECT_EQ(observer.m_events, "") << status;
    }
}

TEST_F(HttpRequestTest, HeadersOnlyProbesReportTheLength)
{
    m_server.Serve("/sized", {.body = Pattern(123456)});
    m_server.Serve("/chunked", {.body = Pattern(5000), .chunked = true});
    int64_t length = -1;
    m_request.m_url = m_server.Url("/sized");
    // Only headers are read, so no body bytes are counted as received.
    EXPECT_EQ(m_request.QueryContentLength(length, 0), 0);
    EXPECT_EQ(length, 123456);
    EXPECT_EQ(m_request.m_info.m_bytesReceived, 0);
    EXPECT_EQ(m_request.QueryContentLength(length, 1000), 0);
    // 123456 - 1000 = 122456, because the Content-Length of a ranged answer covers only the bytes
    // from the range start.
    EXPECT_EQ(length, 122456) << "the length of the rest from the range start";

    m_request.m_url = m_server.Url("/chunked");
    EXPECT_EQ(m_request.QueryContentLength(length, 0), 0);
    EXPECT_EQ(length, 0) << "no Content-Length";

    // A response without Content-Length is read to its end.
    CMemoryStream sink;
    // A byte limit of -1 means no limit.
    m_request.m_options.m_byteLimit = -1;
    EXPECT_EQ(m_request.Get(&sink), 0);
    EXPECT_TRUE(sink.View() == Pattern(5000));
}

TEST_F(HttpRequestTest, ByteLimitAndProgressResultTenEndTheTransferSuccessfully)
{
    const std::string body = Pattern(200000);
    m_server.Serve("/clip.mp4", {.body = body});
    m_request.m_url = m_server.Url("/clip.mp4");

    CRecordingObserver observer;
    // The observer asks to stop on the third progress call.
    observer.m_stopAfter = 3;
    m_request.m_observer = &observer;
    CMemoryStream sink;
    EXPECT_EQ(m_request.Get(&sink), 0);
    // Reads deliver at most a chunk each, fewer when the network has fewer bytes ready.
    EXPECT_EQ(observer.m_progressCalls, 3);
    // The chunk that triggered the stop was still written, so the sink holds exactly the bytes
    // counted at the last progress call.
    EXPECT_EQ(sink.Size(), observer.m_lastReceived);
    EXPECT_LE(sink.Size(), 3 * 4096);
    EXPECT_TRUE(body.starts_with(sink.View()));
    EXPECT_EQ(observer.m_events, "begin;end;");

    m_request.m_observer = nullptr;
    // Range: bytes=50000- is open-ended, so the request itself stops after 10000 bytes and keeps
    // bytes 50000 to 59999 of the body.
    m_request.m_options.m_byteLimit = 10000;
    m_request.m_options.m_rangeStart = 50000;
    CMemoryStream limited;
    EXPECT_EQ(m_request.Get(&limited), 0);
    EXPECT_TRUE(limited.View() == body.substr(50000, 10000));
}

TEST_F(HttpRequestTest, RequestHeaderLinesInOrder)
{
    m_request.m_url = m_server.Url("/page");
    HttpRequestOptions& options = m_request.m_options;
    options.m_userAgent = "TestAgent/1.0";
    options.m_referrer = "https://www.tiktok.com/";
    options.m_accept = "text/html";
    options.m_acceptLanguage = "en-US";
    options.m_acceptCharset = "utf-8";
    options.m_rangeStart = 1000;
    options.m_acceptEncoding = "identity";
    options.m_contentType = "text/plain";
    // The cookie string is split at semicolons into one Cookie line per pair, and the empty part
    // after the last semicolon is dropped.
    options.m_cookie = "tt_webid=1; sid=abc;";
    // Extra headers separated by CRLF become separate lines, placed after all the others.
    options.m_extraHeaders = "X-One: 1\r\nX-Two: 2";
    m_server.Serve("/page", {.body = Pattern(2000)});
    CMemoryStream sink;
    ASSERT_EQ(m_request.Get(&sink), 0);

    const test::CRequestRecord request = m_server.Requests().back();
    std::vector<std::string> ours;
    // Host, User-Agent and Referer are left out of the list and checked by value below, so the
    // list records only the order of the option headers.
    for (const auto& [name, value] : request.headers)
    {
        if (name != "Host" && name != "User-Agent" && name != "Referer")
        {
            ours.push_back(name + ": " + value);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"Accept: text/html", "Accept-Language: en-US",
                                              "Accept-Charset: utf-8", "Range: bytes=1000-",
                                              "Accept-Encoding: identity",
                                              "Content-Type: text/plain", "Cookie: tt_webid=1",
                                              "Cookie: sid=abc", "X-One: 1", "X-Two: 2"}));
    EXPECT_EQ(request.Header("User-Agent"), "TestAgent/1.0");
    EXPECT_EQ(request.Header("Referer"), "https://www.tiktok.com/");
    EXPECT_EQ(request.method, "GET");
}

TEST_F(HttpRequestTest, CookieRangeAndAgentRules)
{
    struct Case
    {
        std::string cookie;
        int64_t rangeStart;
        std::vector<std::string> cookieLines;
        std::string rangeLine;
    };
    // A range start of 0 or less sends no Range line, and a blank cookie string sends no Cookie
    // line. CR and LF are removed from the cookie, so injected text stays inside its one line.
    const Case cases[] = {
        {"a=1; b=2;", 0, {"a=1", "b=2"}, ""},
        {"single=value", 1000, {"single=value"}, "bytes=1000-"},
        {" ; ;", -5, {}, ""},
        {"", 1, {}, "bytes=1-"},
        // A value taken from a page cannot add header lines of its own.
        {"a=1\r\nX-Injected: yes", 0, {"a=1X-Injected: yes"}, ""},
    };
    m_server.Serve("/page", {.body = Pattern(2000)});
    m_request.m_url = m_server.Url("/page");
    for (const Case& c : cases)
    {
        m_server.ClearLog();
        // The options are reset for each case so that no field from the previous case carries
        // over.
        m_request.m_options = HttpRequestOptions();
        m_request.m_options.m_cookie = c.cookie;
        m_request.m_options.m_rangeStart = c.rangeStart;
        CMemoryStream sink;
        ASSERT_EQ(m_request.Get(&sink), 0) << c.cookie;
        const test::CRequestRecord request = m_server.Requests().back();
        EXPECT_EQ(request.Headers("Cookie"), c.cookieLines) << c.cookie;
        EXPECT_EQ(request.Header("Range"), c.rangeLine) << c.cookie;
        EXPECT_EQ(request.Header("X-Injected"), "");
        // With no agent set, the first entry of kUserAgents is sent.
        EXPECT_EQ(request.Header("User-Agent"), kUserAgents[0]) << "the default agent";
    }
}

TEST_F(HttpRequestTest, AServerThatIgnoresTheRangeIsRefused)
{
    m_server.Serve("/whole", {.body = Pattern(50000), .ignoreRange = true});
    m_request.m_url = m_server.Url("/whole");
    m_request.m_options.m_rangeStart = 1000;
    // With the expected total known, an answer that ignores the requested range is refused as
    // permanent, and nothing is written to the sink.
    m_request.m_expectedTotalSize = 50000;
    CMemoryStream sink;
    EXPECT_EQ(m_request.Get(&sink), -2);
    EXPECT_EQ(sink.Size(), 0);

    // Without a known total the same answer is taken.
    m_request.m_expectedTotalSize = -1;
    EXPECT_EQ(m_request.Get(&sink), 0);
}

TEST_F(HttpRequestTest, CancelEndsABlockingTransferWithinASecond)
{
    // At 20000 bytes a second the 10 MiB body would take about nine minutes, so the transfer is
    // surely still running when cancelled.
    m_server.Serve("/slow", {.body = Pattern(10 << 20), .bytesPerSecond = 20000});
    CommandWord cancel{kCommandRun};
    m_request.m_cancel = &cancel;
    m_request.m_url = m_server.Url("/slow");
    CMemoryStream sink;
    int result = -99;
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread transfer([&] { result = m_request.Get(&sink); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The wait lasts until some body has flowed, and the 30-second deadline keeps a stuck server
    // from hanging the test.
    while (m_server.BodyBytesSent() < 10000 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(20ms);
    }
    cancelledAt = std::chrono::steady_clock::now();
    // kCommandStop also ends the transfer as a cancel, so Get returns 1 and not an error.
    cancel = kCommandStop;
    transfer.join();
    EXPECT_EQ(result, 1);
    // 1500 ms is the one second of the test's name plus slack for scheduling.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1500ms);
    EXPECT_GT(sink.Size(), 0);
    EXPECT_EQ(sink.Size(), m_request.m_info.m_bytesReceived) << "every accepted chunk is whole";
}

TEST_F(HttpRequestTest, AStalledTransferIsGivenUp)
{
    // The three routes fail in different ways: silence after 20000 bytes, no first byte for a
    // minute, and a trickle of two bytes a second. A two-second inactivity timeout must end each
    // of them as -1, so occasional bytes do not count as progress.
    m_server.Serve("/stall", {.body = Pattern(100000), .stallAfter = 20000});
    m_server.Serve("/silent", {.body = "x", .firstByteDelay = 60s});
    m_server.Serve("/drip", {.body = Pattern(100000), .bytesPerSecond = 2}); // a byte at a time
    m_request.m_inactivityTimeout = 2;
    for (const char* path : {"/stall", "/silent", "/drip"})
    {
        m_request.m_url = m_server.Url(path);
        CMemoryStream sink;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(m_request.Get(&sink), -1) << path;
        // Six seconds leaves room for the two-second timeout plus connecting and tearing down.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 6s) << path;
    }
}

// A sink that takes its time on its first write, as a slow disk would.
class CSlowSink : public CMemoryStream
{
public:
    // Only the first write sleeps, for 2500 ms, which is longer than the one-second inactivity
    // timeout of the test that uses this sink.
    int Write(const void* buffer, size_t count, size_t& written) override
    {
        if (m_firstWrite)
        {
            m_firstWrite = false;
            std::this_thread::sleep_for(2500ms);
        }
        return CMemoryStream::Write(buffer, count, written);
    }

private:
    bool m_firstWrite = true;
};

TEST_F(HttpRequestTest, ASlowSinkWriteIsNeitherTornNorTakenForAStall)
{
    const std::string body = Pattern(100000);
    m_server.Serve("/clip.mp4", {.body = body});
    // The timeout is shorter than the sink's sleep, so a stall clock that also counted time spent
    // in the sink would cut this transfer off.
    m_request.m_inactivityTimeout = 1;
    m_request.m_url = m_server.Url("/clip.mp4");
    CSlowSink sink;
    EXPECT_EQ(m_request.Get(&sink), 0);
    EXPECT_TRUE(sink.View() == body);
}

TEST_F(HttpRequestTest, ResetAndRefusedConnections)
{
    // The server resets the connection after 30000 bytes, a broken transfer that returns -1.
    m_server.Serve("/reset", {.body = Pattern(100000), .resetAfter = 30000});
    m_request.m_url = m_server.Url("/reset");
    CMemoryStream sink;
    EXPECT_EQ(m_request.Get(&sink), -1);

    m_request.m_url = "http://127.0.0.1:" + std::to_string(test::PickFreePort()) + "/x";
    // Nothing listens on a freshly picked free port, so the connection is refused. That is
    // permanent and sets the connection state to -1.
    EXPECT_EQ(m_request.Get(&sink), -2);
    EXPECT_EQ(LastConnectionState(), -1);

    // Schemes other than http and https, malformed text and an empty address are all refused as
    // permanent.
    for (const char* url : {"rtmp://127.0.0.1/live", "ftp://127.0.0.1/x", "not a url", ""})
    {
        m_request.m_url = url;
        EXPECT_EQ(m_request.Get(&sink), -2) << url;
    }
}

TEST_F(HttpRequestTest, ProxyModes)
{
    // The test server answers absolute-form requests too, so it stands in for a proxy.
    test::CTestHttpServer proxy;
    proxy.Serve("/page", {.body = "via proxy"});
    m_server.Serve("/page", {.body = "direct"});
    test::CTempHome environment;
    environment.Set("no_proxy", "");
    environment.Set("NO_PROXY", "");
    struct Case
    {
        int mode;
        std::string server;
        int port;
        bool environmentProxy;
        std::string expected;
    };
    const Case cases[] = {
        {3, "127.0.0.1", proxy.Port(), false, "via proxy"},
        {3, "", proxy.Port(), false, "direct"},          // no server: like mode 0
        {3, "127.0.0.1", -1, false, "direct"},           // negative port: like mode 0
        {0, "", 80, true, "via proxy"},                  // the environment's proxy
        {3, "", 80, true, "via proxy"},                  // falls back to the environment
        {1, "127.0.0.1", proxy.Port(), true, "direct"},  // direct ignores both
        {7, "127.0.0.1", proxy.Port(), false, "direct"}, // unknown modes count as 0
    };
    for (const Case& c : cases)
    {
        // Each case sets or clears http_proxy, so the environment's proxy is present only where
        // the case asks for it.
        environment.Set("http_proxy", c.environmentProxy ? proxy.BaseUrl() : "");
        m_request.m_proxyMode = c.mode;
        m_request.m_proxyServer = c.server;
        m_request.m_proxyPort = c.port;
        m_request.m_url = m_server.Url("/page");
        std::string text;
        EXPECT_EQ(m_request.GetToString(text), 0) << c.mode << " " << c.server << " " << c.port;
        EXPECT_EQ(text, c.expected) << c.mode << " " << c.server << " " << c.port;
    }
    // The proxy received the full target address in absolute form, as a request sent through a
    // proxy carries.
    EXPECT_EQ(proxy.Requests().front().target, m_server.Url("/page"));
}

TEST_F(HttpRequestTest, GetToFileModes)
{
    test::CTempFolder folder;
    const std::string path = (folder / "cache.bin").string();
    m_server.Serve("/part", {.body = "NEW"});
    m_request.m_url = m_server.Url("/part");

    EXPECT_EQ(m_request.GetToFile(path, 5, false), -2) << "an offset needs an existing file";
    EXPECT_EQ(m_request.GetToFile(path, 0, true), -2) << "must exist";
    // Neither failed call creates the file.
    EXPECT_FALSE(std::filesystem::exists(path));

    test::WriteTextFile(path, "0123456789");
    // Offset 4 overwrites three bytes in place and keeps the rest: 0123, then NEW, then 789.
    EXPECT_EQ(m_request.GetToFile(path, 4, false), 0);
    EXPECT_EQ(test::ReadTextFile(path), "0123NEW789");
    // An offset of -1 appends at the end.
    EXPECT_EQ(m_request.GetToFile(path, -1, false), 0);
    EXPECT_EQ(test::ReadTextFile(path), "0123NEW789NEW");
    EXPECT_EQ(m_request.GetToFile(path, 0, true), 0);
    EXPECT_EQ(test::ReadTextFile(path), "NEW3NEW789NEW") << "must-exist keeps the rest";
    // Offset 0 without must-exist truncates, leaving just NEW.
    EXPECT_EQ(m_request.GetToFile(path, 0, false), 0);
    EXPECT_EQ(test::ReadTextFile(path), "NEW");
    // An offset of -1 on a missing file creates it.
    EXPECT_EQ(m_request.GetToFile((folder / "new.bin").string(), -1, false), 0);
    EXPECT_EQ(test::ReadTextFile(folder / "new.bin"), "NEW");
    EXPECT_EQ(m_request.GetToFile(folder.Path().string(), 0, false), -2) << "a folder";
    EXPECT_EQ(m_request.GetToFile((folder / "no/such/dir").string(), 0, false), -2);
}

TEST_F(HttpRequestTest, CertificatesAreVerified)
{
    test::CTempFolder folder;
    const std::string key = (folder / "key.pem").string();
    const std::string certificate = (folder / "cert.pem").string();
    ASSERT_EQ(test::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                                "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    const int port = test::PickFreePort();
    const test::CChildProcess server({"openssl", "s_server", "-accept", std::to_string(port),
                                      "-cert", certificate, "-key", key, "-www", "-quiet"});
    ASSERT_TRUE(server.Started());
    // The request is made only once s_server accepts connections on the port.
    ASSERT_TRUE(test::WaitForPort(port, 10));

    m_request.m_url = "https://127.0.0.1:" + std::to_string(port) + "/";
    CMemoryStream sink;
    EXPECT_EQ(m_request.Get(&sink), -2) << "a self-signed certificate is refused";
    EXPECT_EQ(sink.Size(), 0);
}

// This process's sockets connected to `port`, each with whether it is closed on exec.
std::vector<bool> ClientSocketsClosedOnExec(uint16_t port)
{
    std::vector<bool> closedOnExec;
    // Each entry in /proc/self/fd names one open descriptor of this process by number.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        int fd = -1;
        const std::string name = entry.path().filename().string();
        // A name that does not parse leaves fd at -1. getpeername then fails for anything that is
        // not a connected socket, and such entries are skipped.
        std::from_chars(name.data(), name.data() + name.size(), fd);
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        if (fd >= 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
        {
            // With FD_CLOEXEC set, a program started by exec does not inherit the socket.
            closedOnExec.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
        }
    }
    return closedOnExec;
}

// Requests one after another to one server go over one connection, as a playlist's pieces do,
// and a program started meanwhile gets no copy of it. A transfer cut short leaves its
// connection unusable: the next request opens another and still gets its whole answer. Another
// server gets its own connection.
TEST_F(HttpRequestTest, RequestsOneAfterAnotherShareAConnection)
{
    const std::string body = Pattern(100000);
    m_server.Serve("/piece.ts", {.body = body});
    test::CTestHttpServer other;
    other.Serve("/piece.ts", {.body = body});
    // Each fetch builds a fresh CHttpRequest, so any reuse of the connection comes from state
    // shared between requests and not from one object.
    const auto fetch = [](const std::string& url, int64_t byteLimit)
    {
        CHttpRequest request;
        request.m_proxyMode = 1;
        request.m_url = url;
        request.m_options.m_byteLimit = byteLimit;
        CMemoryStream sink;
        const int result = request.Get(&sink);
        return result == 0 ? std::string(sink.View()) : "failed " + std::to_string(result);
    };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(fetch(m_server.Url("/piece.ts"), -1), body) << i;
    }
    // Five whole fetches in a row opened only one connection.
    EXPECT_EQ(m_server.AcceptedConnections(), 1);
    const std::vector<bool> kept = ClientSocketsClosedOnExec(m_server.Port());
    EXPECT_FALSE(kept.empty());
    // Every client socket found for the server has FD_CLOEXEC set.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), false), 0);

    // Stopping after 1000 bytes leaves the rest unread on that connection. The next fetch
    // therefore opens a new one, which the count of 2 confirms.
    EXPECT_EQ(fetch(m_server.Url("/piece.ts"), 1000), body.substr(0, 1000));
    EXPECT_EQ(fetch(m_server.Url("/piece.ts"), -1), body);
    EXPECT_EQ(fetch(other.Url("/piece.ts"), -1), body);
    EXPECT_EQ(m_server.AcceptedConnections(), 2);
    EXPECT_EQ(other.AcceptedConnections(), 1);
}

TEST_F(HttpRequestTest, ManyRequestsAtOnce)
{
    // 64 threads of 20 requests each make 1280 requests, and the server must log every one of
    // them.
    constexpr int kThreads = 64;
    constexpr int kRequestsEach = 20;
    for (int file = 0; file < 8; ++file)
    {
        // Sizes run from 20000 to 27000 bytes, so an answer delivered to the wrong request fails
        // the comparison.
        m_server.Serve("/f" + std::to_string(file),
                       {.body = Pattern(20000 + 1000 * static_cast<size_t>(file))});
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
    {
        threads.emplace_back(
            [&, thread]
            {
                for (int i = 0; i < kRequestsEach; ++i)
                {
                    // The threads are spread over the eight files. For example, thread 5 on its
                    // fourth request (i = 3) asks for /f0, since (5 + 3) % 8 = 0.
                    const int file = (thread + i) % 8;
                    CHttpRequest request;
                    request.m_proxyMode = 1;
                    request.m_url = m_server.Url("/f" + std::to_string(file));
                    CMemoryStream sink;
                    if (request.Get(&sink) != 0 ||
                        sink.View() != Pattern(20000 + 1000 * static_cast<size_t>(file)))
                    {
                        // The counter is atomic because all threads increment it at once.
                        ++failures;
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(m_server.Requests().size(), static_cast<size_t>(kThreads * kRequestsEach));
}

} // namespace
} // namespace clipvane
