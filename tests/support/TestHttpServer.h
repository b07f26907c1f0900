// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace clipvane::test
{

// How one path of the test server answers.
struct CRouteBehaviour
{
    enum class Encoding
    {
        None,
        Gzip,
        Deflate,
        CorruptGzip,   // a gzip body with damaged bytes in the middle
        TruncatedGzip, // a gzip body cut in half
    };

    std::string body{};
    std::string contentType = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers{}; // extra response headers
    int status = 0;               // answer this status (with `body`) instead of the content
    bool ignoreRange = false;     // answer 200 with the whole body to range requests
    bool acceptRanges = true;     // send "Accept-Ranges: bytes"
    int failFirst = 0;            // the first N requests fail ...
    int failStatus = 0;           // ... with this status, or 0: the connection is dropped
    std::string failRetryAfter{}; // ... and this Retry-After header, when not empty
    std::string redirectTo{};     // answer `redirectStatus` with this Location
    int redirectStatus = 302;
    Encoding encoding = Encoding::None;
    bool chunked = false;      // chunked body without Content-Length
    int64_t stallAfter = -1;   // send this many body bytes, then nothing more
    int64_t resetAfter = -1;   // send this many body bytes, then reset the connection
    int faultRequests = 0;     // stallAfter and resetAfter hit only the first N requests; 0: all
    std::string changedBody{}; // served instead of `body` ...
    int changeAfter = 0;       // ... to every request after the first N (0: never)
    std::chrono::milliseconds firstByteDelay{0}; // wait before the response starts
    // Every answer but the first waits until this many requests for the path have come in (at
    // most 10 s), like a server that answers a burst of requests together; 0: no waiting.
    int holdUntilRequests = 0;
    int64_t bytesPerSecond = 0; // strict per-connection rate, no burst; 0 unlimited
    // Each "name=value" must come in a Cookie header of the request, else the answer is 403.
    // Cookies to set go in `headers` as "Set-Cookie".
    std::vector<std::string> requiredCookies{};
    // An address that expires: once this many body bytes of the path were sent in all, the
    // answer under way is cut there and every later request answers 403; 0: never.
    int64_t expireAfterBytes = 0;
    // The ETags of `body` and `changedBody`; Serve() sets them from the bytes.
    std::string etag{};
    std::string changedEtag{};
};

// The body compressed in the gzip format, or the zlib format for "deflate".
std::string Compress(std::string_view data, bool gzip);

// One request as the server saw it.
struct CRequestRecord
{
    std::string method;
    std::string target; // as sent: origin form, or absolute form through a proxy
    std::string path;   // without query
    std::chrono::steady_clock::time_point at{};               // when its head had arrived
    std::vector<std::pair<std::string, std::string>> headers; // in order
    std::string Header(std::string_view name) const;          // first with that name, any case
    std::vector<std::string> Headers(std::string_view name) const;
};

// An HTTP/1.1 server on 127.0.0.1 and a port picked free at start, one thread per connection,
// with faults to order per path. It logs every request and counts the body bytes it sent.
class CTestHttpServer
{
public:
    CTestHttpServer();
    ~CTestHttpServer();
    CTestHttpServer(const CTestHttpServer&) = delete;
    CTestHttpServer& operator=(const CTestHttpServer&) = delete;

    uint16_t Port() const { return m_port; }
    std::string BaseUrl() const;
    std::string Url(std::string_view path) const { return BaseUrl() + std::string(path); }

    void Serve(const std::string& path, CRouteBehaviour behaviour);
    // Paths without a route of their own are files below this folder.
    void ServeFolder(const std::filesystem::path& root);
    // Applied to every route that sets none of its own.
    void SetDefaultFirstByteDelay(std::chrono::milliseconds delay);
    void SetDefaultBytesPerSecond(int64_t bytesPerSecond);

    std::vector<CRequestRecord> Requests() const;
    size_t RequestCount(std::string_view path) const;
    int64_t BodyBytesSent() const { return m_bodyBytesSent.load(); }
    int AcceptedConnections() const { return m_acceptedConnections.load(); }
    void ClearLog();

    // Ends every connection and the accept loop; the destructor calls it.
    void Stop();

private:
    class CConnection;
    void AcceptLoop();
    bool Sleep(std::chrono::milliseconds duration) const; // false when the server stops
    // Waits until `count` requests for `path` have come in, or 10 s; false when the server stops.
    bool WaitForRequests(const std::string& path, int count) const;
    bool ResolveRoute(const std::string& path, CRouteBehaviour& behaviour, int& requestNumber);
    int64_t RouteBytesSent(const std::string& path) const;
    void CountRouteBytes(const std::string& path, int64_t bytes);

    int m_listener = -1;
    int m_wakePipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int64_t> m_bodyBytesSent{0};
    std::atomic<int> m_acceptedConnections{0};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    std::map<std::string, CRouteBehaviour> m_routes;
    std::map<std::string, int> m_routeHits;
    std::map<std::string, int64_t> m_routeBytes; // body bytes sent, for expiring routes
    std::filesystem::path m_root;
    std::chrono::milliseconds m_defaultDelay{0};
    int64_t m_defaultRate = 0;
    std::vector<CRequestRecord> m_requests;
    struct CConnectionThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<CConnectionThread> m_connections;
};

} // namespace clipvane::test
