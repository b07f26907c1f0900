// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestHttpServer.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace clipvane::test
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How a connection goes on after a response: KeepAlive reads the next request, Close closes the
// socket normally, and Reset closes it with a zero linger so the client sees a connection reset.
enum class Outcome
{
    KeepAlive,
    Close,
    Reset,
};

// Codes outside this list get the generic phrase "Status"; clients go by the number.
const char* ReasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// send may write only part of the data, so this loops. EINTR retries, and MSG_NOSIGNAL turns a
// closed peer into an error instead of SIGPIPE. Any other failure, or zero bytes sent, returns
// false.
bool SendAll(int fd, std::string_view data)
{
    while (!data.empty())
    {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
        {
            continue;
        }
        if (sent <= 0)
        {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// A single "bytes=a-" or "bytes=a-b" range; false when there is none or it cannot be served.
bool ParseRange(std::string_view header, int64_t size, int64_t& first, int64_t& last)
{
    if (!header.starts_with("bytes="))
    {
        return false;
    }
    // With a 1000-byte body: "100-199" gives 100..199, "900-" gives 900..999, "0-5000" clamps last
    // to 999, and "1000-" fails because first is not below size. A leading dash, as in "-500", is
    // rejected.
    header.remove_prefix(6);
    const size_t dash = header.find('-');
    if (dash == std::string_view::npos || dash == 0)
    {
        return false;
    }
    first = static_cast<int64_t>(std::stoll(std::string(header.substr(0, dash))));
    const std::string_view end = header.substr(dash + 1);
    last = end.empty() ? size - 1 : std::min<int64_t>(size - 1, std::stoll(std::string(end)));
    return first >= 0 && first < size && last >= first;
}

} // namespace

// Deflates the whole input in one call at the fastest level. windowBits 31 adds the gzip header
// and trailer, 15 gives the zlib-wrapped stream. The buffer is sized by deflateBound so Z_FINISH
// can finish in one pass, then it is shrunk to total_out.
std::string Compress(std::string_view data, bool gzip)
{
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
    {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Returns the first value for the name, compared case-insensitively. A missing header and an empty
// one both give an empty string.
std::string CRequestRecord::Header(std::string_view name) const
{
    const std::vector<std::string> values = Headers(name);
    return values.empty() ? std::string() : values.front();
}

// Collects every value for the name in arrival order, so repeated headers such as Cookie all
// count.
std::vector<std::string> CRequestRecord::Headers(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto& [headerName, value] : headers)
    {
        if (AsciiLower(headerName) == AsciiLower(name))
        {
            values.push_back(value);
        }
    }
    return values;
}

// One client connection: reads requests and answers them until either side closes.
class CTestHttpServer::CConnection
{
public:
    CConnection(CTestHttpServer& server, int fd) : m_server(server), m_fd(fd) {}

    // Handles requests one after another on the same socket until a read fails, a response asks to
    // close or reset, or the server stops. The socket is closed on each of these exits.
    void Run()
    {
        for (;;)
        {
            CRequestRecord request;
            if (!ReadRequest(request))
            {
                break;
            }
            const Outcome outcome = Respond(request);
            if (outcome == Outcome::Reset)
            {
                // A zero linger timeout makes the following close send RST instead of FIN.
                const linger abortive = {1, 0};
                ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
                break;
            }
            if (outcome == Outcome::Close)
            {
                break;
            }
        }
        ::close(m_fd);
    }

private:
    // Waits for more bytes from the client; false when it closed or the server stops.
    bool ReadMore()
    {
        // Polls in 100 ms steps, so a stopping server is noticed within about 100 ms even when the
        // client sends nothing. One recv appends whatever arrived to m_buffer, possibly more than
        // one request.
        char chunk[8192];
        while (!m_server.m_stopping)
        {
            pollfd entry = {m_fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, 100);
            if (ready < 0 && errno != EINTR)
            {
                return false;
            }
            if (ready <= 0)
            {
                continue;
            }
            const ssize_t got = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (got <= 0)
            {
                return false;
            }
            m_buffer.append(chunk, static_cast<size_t>(got));
            return true;
        }
        return false;
    }

    bool ReadRequest(CRequestRecord& request)
    {
        // Bytes after the blank line stay in m_buffer, for the body or for the next pipelined
        // request.
        size_t headEnd = 0;
        while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
        {
            if (!ReadMore())
            {
                return false;
            }
        }
        const std::string head = m_buffer.substr(0, headEnd);
        m_buffer.erase(0, headEnd + 4);

        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t firstSpace = requestLine.find(' ');
        const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = requestLine.substr(0, firstSpace);
        // "GET /a?b=1 HTTP/1.1" gives method "GET" and target "/a?b=1".
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        std::string path = request.target;
        if (path.starts_with("http://"))
        {
            const size_t slash = path.find('/', 7);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        // The query is dropped so routes match on the path alone.
        request.path = path.substr(0, path.find('?'));
        while (lineEnd != std::string::npos)
        {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(
                start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
            {
                // Names are kept as sent, and lookups compare them in lowercase. Lines without a
                // colon are skipped.
                request.headers.emplace_back(line.substr(0, colon),
                                             std::string(TrimWhiteSpace(line.substr(colon + 1))));
            }
        }
        // A request body is read and dropped.
        const std::string length = request.Header("Content-Length");
        // Waits until the whole body is buffered, then erases it so the next request starts at the
        // right byte.
        const size_t bodySize = length.empty() ? 0 : std::stoul(length);
        while (m_buffer.size() < bodySize)
        {
            if (!ReadMore())
            {
                return false;
            }
        }
        m_buffer.erase(0, bodySize);
        // Every complete request is logged with its arrival time, including those later answered
        // with 404 or a fault.
        request.at = std::chrono::steady_clock::now();
        {
            const std::lock_guard lock(m_server.m_mutex);
            m_server.m_requests.push_back(request);
        }
        return true;
    }

    Outcome Respond(const CRequestRecord& request)
    {
        // behaviour is a copy, so the adjustments below apply to this request only and leave the
        // registered route unchanged.
        CRouteBehaviour behaviour;
        int requestNumber = 0;
        std::string filePath;
        const bool routed = m_server.ResolveRoute(request.path, behaviour, requestNumber);
        // faultRequests limits stalls and resets to a route's first N requests. With faultRequests
        // 2, the third request onward is served in full.
        if (behaviour.faultRequests > 0 && requestNumber > behaviour.faultRequests)
        {
            behaviour.stallAfter = -1;
            behaviour.resetAfter = -1;
        }
        // After changeAfter requests the body switches to changedBody with its own tag, so an
        // If-Range carrying the earlier tag no longer matches.
        if (behaviour.changeAfter > 0 && requestNumber > behaviour.changeAfter)
        {
            behaviour.body = behaviour.changedBody;
            behaviour.etag = behaviour.changedEtag;
        }
        int fileFd = -1;
        int64_t fileSize = 0;
        // Unrouted paths fall back to the served folder. A path containing ".." is not looked up,
        // so it gets 404.
        if (!routed)
        {
            const std::lock_guard lock(m_server.m_mutex);
            if (!m_server.m_root.empty() && request.path.find("..") == std::string::npos)
            {
                filePath = (m_server.m_root / request.path.substr(1)).string();
            }
        }
        if (!filePath.empty())
        {
            fileFd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info = {};
            // Anything that is not a regular file, such as a directory, counts as absent and gets
            // 404.
            if (fileFd >= 0 && (::fstat(fileFd, &info) != 0 || !S_ISREG(info.st_mode)))
            {
                ::close(fileFd);
                fileFd = -1;
            }
            fileSize = info.st_size;
        }
        // Closes the file on every return path below.
        struct FileCloser
        {
            int fd;
            ~FileCloser()
            {
                if (fd >= 0)
                {
                    ::close(fd);
                }
            }
        } closer{fileFd};

        if (!routed && fileFd < 0)
        {
            return SendSimple(404, "not found", {});
        }
        // The cookie check comes before any delay or fault, so a request without the cookie gets
        // 403 at once.
        if (!HasCookies(request, behaviour.requiredCookies))
        {
            return SendSimple(403, "a cookie is missing", {});
        }
        // expireAfterBytes is a budget shared by all responses on the route. Bytes already counted
        // are subtracted, and the rest caps resetAfter. With a 1000-byte budget and 600 sent, this
        // response resets after 400 bytes and the next one gets 403.
        if (behaviour.expireAfterBytes > 0)
        {
            const int64_t left = behaviour.expireAfterBytes - m_server.RouteBytesSent(request.path);
            if (left <= 0)
            {
                return SendSimple(403, "the address has expired", {});
            }
            behaviour.resetAfter =
                behaviour.resetAfter >= 0 ? std::min(behaviour.resetAfter, left) : left;
        }
        if (behaviour.firstByteDelay > 0ms && !m_server.Sleep(behaviour.firstByteDelay))
        {
            return Outcome::Close;
        }
        // The first request passes at once, but later ones wait until the route has been asked
        // holdUntilRequests times, or 10 s have passed.
        if (behaviour.holdUntilRequests > 0 && requestNumber > 1 &&
            !m_server.WaitForRequests(request.path, behaviour.holdUntilRequests))
        {
            return Outcome::Close;
        }
        // The first failFirst requests fail. With failStatus 0 the connection is reset before any
        // response; otherwise that status is sent, with Retry-After if one is given.
        if (behaviour.failFirst > 0 && requestNumber <= behaviour.failFirst)
        {
            if (behaviour.failStatus == 0)
            {
                return Outcome::Reset;
            }
            std::vector<std::pair<std::string, std::string>> headers;
            if (!behaviour.failRetryAfter.empty())
            {
                headers.emplace_back("Retry-After", behaviour.failRetryAfter);
            }
            return SendSimple(behaviour.failStatus, "failing on purpose", std::move(headers));
        }
        if (!behaviour.redirectTo.empty())
        {
            return SendSimple(behaviour.redirectStatus, "", {{"Location", behaviour.redirectTo}});
        }
        // A fixed status sends the body as it is, with no ranges, encoding or pacing.
        if (behaviour.status != 0)
        {
            return SendSimple(behaviour.status, behaviour.body, behaviour.headers);
        }

        std::string encoded;
        std::string_view content = behaviour.body;
        // For a file the size comes from fstat, and its bytes are read lazily while sending.
        int64_t size = fileFd >= 0 ? fileSize : static_cast<int64_t>(content.size());
        std::vector<std::pair<std::string, std::string>> headers = behaviour.headers;
        headers.emplace_back("Content-Type", behaviour.contentType);
        if (behaviour.encoding != CRouteBehaviour::Encoding::None)
        {
            // Every encoding other than Deflate, including the corrupt and truncated kinds, uses
            // the gzip wrapper.
            const bool gzip = behaviour.encoding != CRouteBehaviour::Encoding::Deflate;
            encoded = Compress(content, gzip);
            if (behaviour.encoding == CRouteBehaviour::Encoding::CorruptGzip)
            {
                // Flips 16 bytes starting a third of the way in, so the stream fails to inflate or
                // fails its checksum.
                for (size_t i = encoded.size() / 3; i < encoded.size() / 3 + 16; ++i)
                {
                    encoded[i] = static_cast<char>(encoded[i] ^ 0x5A);
                }
            }
            else if (behaviour.encoding == CRouteBehaviour::Encoding::TruncatedGzip)
            {
                // Half the stream goes out with a matching Content-Length, so the transfer
                // completes but the compressed data ends early.
                encoded.resize(encoded.size() / 2);
            }
            content = encoded;
            size = static_cast<int64_t>(content.size());
            headers.emplace_back("Content-Encoding", gzip ? "gzip" : "deflate");
        }

        int status = 200;
        int64_t first = 0;
        int64_t last = size - 1;
        std::string range = request.Header("Range");
        // Ranges are offered only on unencoded bodies, because offsets would otherwise refer to
        // compressed bytes.
        const bool rangesOffered =
            behaviour.acceptRanges && behaviour.encoding == CRouteBehaviour::Encoding::None;
        // Files from the folder get no ETag, and If-Range is checked for routes only.
        if (routed)
        {
            // Each version of a route's body has its own tag; a range asked "if" another
            // version is answered with the whole body, as real servers do.
            headers.emplace_back("ETag", behaviour.etag);
            const std::string ifRange = request.Header("If-Range");
            if (!ifRange.empty() && ifRange != behaviour.etag)
            {
                range.clear();
            }
        }
        if (rangesOffered)
        {
            headers.emplace_back("Accept-Ranges", "bytes");
        }
        // ignoreRange still advertises Accept-Ranges, but answers 200 with the whole body.
        if (!range.empty() && rangesOffered && !behaviour.ignoreRange)
        {
            if (!ParseRange(range, size, first, last))
            {
                return SendSimple(416, "", {{"Content-Range", "bytes */" + std::to_string(size)}});
            }
            status = 206;
            headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                      std::to_string(last) + "/" +
                                                      std::to_string(size));
        }
        // Without a range, first is 0 and last is size-1, so length equals size; an empty body
        // gives 0.
        const int64_t length = last - first + 1;
        // Chunked framing replaces Content-Length. SendBody frames each slice and ends with the
        // zero-size chunk.
        if (behaviour.chunked)
        {
            headers.emplace_back("Transfer-Encoding", "chunked");
        }
        else
        {
            headers.emplace_back("Content-Length", std::to_string(length));
        }
        if (!SendAll(m_fd, StatusAndHeaders(status, headers)))
        {
            return Outcome::Close;
        }
        // HEAD gets the same headers, including the length of the body it would have received, but
        // no body.
        if (request.method == "HEAD")
        {
            return Outcome::KeepAlive;
        }
        std::string fileChunk;
        // Returns the bytes at an offset, either from the in-memory body or by pread from the file
        // into fileChunk, whose view holds only until the next call. An empty result ends the
        // response with Close.
        const auto read = [&](int64_t offset, size_t count) -> std::string_view
        {
            if (fileFd < 0)
            {
                return content.substr(static_cast<size_t>(offset), count);
            }
            fileChunk.resize(count);
            const ssize_t got = ::pread(fileFd, fileChunk.data(), count, offset);
            return std::string_view(fileChunk.data(), got > 0 ? static_cast<size_t>(got) : 0);
        };
        return SendBody(read, first, length, behaviour, request.path);
    }

    // Whether every wanted "name=value" is among the request's cookies.
    static bool HasCookies(const CRequestRecord& request, const std::vector<std::string>& wanted)
    {
        // Splits each Cookie header on ';' and trims the parts, so "a=1; b=2" gives "a=1" and
        // "b=2". Matching compares whole "name=value" strings exactly.
        std::vector<std::string> sent;
        for (const std::string& line : request.Headers("Cookie"))
        {
            for (const std::string_view cookie : SplitText(line, ';'))
            {
                sent.emplace_back(TrimWhiteSpace(cookie));
            }
        }
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](const std::string& cookie)
                           { return std::find(sent.begin(), sent.end(), cookie) != sent.end(); });
    }

    static std::string
    StatusAndHeaders(int status, const std::vector<std::pair<std::string, std::string>>& headers)
    {
        std::string head =
            "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
        for (const auto& [name, value] : headers)
        {
            head += name + ": " + value + "\r\n";
        }
        return head + "\r\n";
    }

    Outcome SendSimple(int status, std::string_view body,
                       std::vector<std::pair<std::string, std::string>> headers)
    {
        // Content-Length is always set, so the client knows where the response ends and the
        // connection can take another request.
        headers.emplace_back("Content-Length", std::to_string(body.size()));
        return SendAll(m_fd, StatusAndHeaders(status, headers) + std::string(body))
                   ? Outcome::KeepAlive
                   : Outcome::Close;
    }

    // Sends `length` bytes from `first` with the route's pacing and faults.
    Outcome SendBody(const std::function<std::string_view(int64_t, size_t)>& read, int64_t first,
                     int64_t length, const CRouteBehaviour& behaviour, const std::string& path)
    {
        const int64_t rate = behaviour.bytesPerSecond;
        // With a rate, a slice is a hundredth of a second's worth, but at least one byte: 50000
        // B/s gives 500-byte slices. Without a rate, slices are 64 KiB.
        const size_t slice =
            rate > 0 ? static_cast<size_t>(std::max<int64_t>(1, rate / 100)) : 65536;
        if (rate > 0)
        {
            // A large send buffer would let a slow reader fall far behind what was "sent".
            const int buffer = static_cast<int>(std::max<size_t>(65536, 2 * slice));
            ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
        }
        const Clock::time_point started = Clock::now();
        int64_t sent = 0;
        while (sent < length)
        {
            if (m_server.m_stopping)
            {
                return Outcome::Close;
            }
            // stallAfter and resetAfter are offsets into this response's body, and the lower one
            // ends the loop.
            int64_t stopAt = length;
            if (behaviour.stallAfter >= 0)
            {
                stopAt = std::min(stopAt, behaviour.stallAfter);
            }
            if (behaviour.resetAfter >= 0)
            {
                stopAt = std::min(stopAt, behaviour.resetAfter);
            }
            if (sent >= stopAt)
            {
                break;
            }
            size_t count =
                static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(slice), stopAt - sent));
            // At 1000 B/s, the slice that brings the total to 500 bytes leaves no earlier than 0.5
            // s after the start. Each wait step is at most about 21 ms, so a stop is noticed soon.
            if (rate > 0)
            {
                // Never ahead of the rate: the next slice leaves when the clock allows all of it.
                const auto due =
                    started + std::chrono::microseconds((sent + static_cast<int64_t>(count)) *
                                                        1000000 / rate);
                while (Clock::now() < due)
                {
                    if (!m_server.Sleep(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::min<Clock::duration>(due - Clock::now(), 20ms) + 1ms)))
                    {
                        return Outcome::Close;
                    }
                }
            }
            const std::string_view data = read(first + sent, count);
            if (data.empty())
            {
                return Outcome::Close;
            }
            if (!SendAll(m_fd, behaviour.chunked ? std::string_view(ChunkFrame(data)) : data))
            {
                return Outcome::Close;
            }
            sent += static_cast<int64_t>(data.size());
            // m_bodyBytesSent totals body bytes over all connections. Per-route counts are kept
            // only where expireAfterBytes needs them.
            m_server.m_bodyBytesSent += static_cast<int64_t>(data.size());
            if (behaviour.expireAfterBytes > 0)
            {
                m_server.CountRouteBytes(path, static_cast<int64_t>(data.size()));
            }
        }
        // A reset happens only if the cut came before the end; a resetAfter at or past the length
        // sends the whole body normally.
        if (behaviour.resetAfter >= 0 && sent >= behaviour.resetAfter && sent < length)
        {
            return Outcome::Reset;
        }
        // Draining the socket keeps the connection open without sending anything. ReadMore returns
        // false once the client closes or the server stops.
        if (behaviour.stallAfter >= 0 && sent >= behaviour.stallAfter && sent < length)
        {
            // Silence until the client gives up or the server stops.
            while (ReadMore())
            {
            }
            return Outcome::Close;
        }
        if (behaviour.chunked && !SendAll(m_fd, "0\r\n\r\n"))
        {
            return Outcome::Close;
        }
        return Outcome::KeepAlive;
    }

    static std::string ChunkFrame(std::string_view data)
    {
        char size[32];
        // The chunk size is written in hex, as chunked framing requires: 500 bytes gives "1f4".
        std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
        return std::string(size) + std::string(data) + "\r\n";
    }

    CTestHttpServer& m_server;
    int m_fd;
    std::string m_buffer;
};

CTestHttpServer::CTestHttpServer()
{
    // Binding loopback port 0 lets the kernel pick a free port, which getsockname reads back.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t addressLength = sizeof(address);
    // The pipe lets Stop wake AcceptLoop out of its poll, which has no timeout.
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 256) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
        ::pipe2(m_wakePipe, O_CLOEXEC) != 0)
    {
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // The accept thread starts last, after the port and the pipe are set up.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

CTestHttpServer::~CTestHttpServer()
{
    Stop();
}

// exchange lets only the first call do the work, so an explicit Stop followed by the destructor's
// call is harmless. The order matters: set the flag, wake and join the accept loop so no
// connections are added, join the connection threads, which notice the flag in poll or Sleep, then
// close the descriptors.
void CTestHttpServer::Stop()
{
    if (m_stopping.exchange(true))
    {
        return;
    }
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakePipe[1], &wake, 1);
    if (m_acceptThread.joinable())
    {
        m_acceptThread.join();
    }
    std::vector<CConnectionThread> connections;
    {
        const std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (CConnectionThread& connection : connections)
    {
        connection.thread.join();
    }
    ::close(m_listener);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

std::string CTestHttpServer::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void CTestHttpServer::AcceptLoop()
{
    while (!m_stopping)
    {
        pollfd entries[2] = {{m_listener, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // A failed poll or a wake byte sends the loop back to test m_stopping.
        if (::poll(entries, 2, -1) <= 0 || (entries[1].revents & POLLIN) != 0)
        {
            continue;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
        {
            continue;
        }
        // TCP_NODELAY sends small paced slices and headers at once instead of holding them back to
        // combine.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        ++m_acceptedConnections;
        const std::lock_guard lock(m_mutex);
        // Join the connections that have ended, so a long test does not pile up threads.
        std::erase_if(m_connections,
                      [](CConnectionThread& connection)
                      {
                          // Each done flag is shared by the thread's lambda and its list entry.
                          // The thread sets it as it finishes, so the join here does not block.
                          if (!connection.done->load())
                          {
                              return false;
                          }
                          connection.thread.join();
                          return true;
                      });
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_connections.push_back({std::thread(
                                     [this, fd, done]
                                     {
                                         CConnection(*this, fd).Run();
                                         *done = true;
                                     }),
                                 done});
    }
}

// Sleeps in steps of at most 10 ms and checks m_stopping between them. It returns false when the
// server stops, so callers give up the response.
bool CTestHttpServer::Sleep(std::chrono::milliseconds duration) const
{
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline)
    {
        if (m_stopping)
        {
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - Clock::now(), 10ms));
    }
    return !m_stopping;
}

// Checks the route's hit count every 5 ms for up to 10 s. A timeout also returns true unless the
// server is stopping, so a held request goes ahead anyway.
bool CTestHttpServer::WaitForRequests(const std::string& path, int count) const
{
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline && !m_stopping)
    {
        {
            const std::lock_guard lock(m_mutex);
            const auto hits = m_routeHits.find(path);
            if (hits != m_routeHits.end() && hits->second >= count)
            {
                return true;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    return !m_stopping;
}

// Copies the route and raises its hit counter under the lock, so concurrent requests get distinct
// numbers starting at 1. A zero delay or rate on a route means the server defaults apply. Unrouted
// paths get only the defaults, and requestNumber stays 0.
bool CTestHttpServer::ResolveRoute(const std::string& path, CRouteBehaviour& behaviour,
                                   int& requestNumber)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_routes.find(path);
    if (found == m_routes.end())
    {
        behaviour.firstByteDelay = m_defaultDelay;
        behaviour.bytesPerSecond = m_defaultRate;
        return false;
    }
    behaviour = found->second;
    if (behaviour.firstByteDelay == 0ms)
    {
        behaviour.firstByteDelay = m_defaultDelay;
    }
    if (behaviour.bytesPerSecond == 0)
    {
        behaviour.bytesPerSecond = m_defaultRate;
    }
    requestNumber = ++m_routeHits[path];
    return true;
}

int64_t CTestHttpServer::RouteBytesSent(const std::string& path) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_routeBytes.find(path);
    return found != m_routeBytes.end() ? found->second : 0;
}

void CTestHttpServer::CountRouteBytes(const std::string& path, int64_t bytes)
{
    const std::lock_guard lock(m_mutex);
    m_routeBytes[path] += bytes;
}

// Each tag is the quoted hash of its body, so equal bodies share a tag and a new body gets a new
// one. Serving a path again replaces its route and resets its hit counter to 0, while its byte
// count in m_routeBytes stays.
void CTestHttpServer::Serve(const std::string& path, CRouteBehaviour behaviour)
{
    const auto tagOf = [](std::string_view body)
    { return "\"" + std::to_string(std::hash<std::string_view>{}(body)) + "\""; };
    behaviour.etag = tagOf(behaviour.body);
    behaviour.changedEtag = tagOf(behaviour.changedBody);
    const std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(behaviour);
    m_routeHits[path] = 0;
}

// An empty root turns folder serving off, since Respond checks for it.
void CTestHttpServer::ServeFolder(const std::filesystem::path& root)
{
    const std::lock_guard lock(m_mutex);
    m_root = root;
}

void CTestHttpServer::SetDefaultFirstByteDelay(std::chrono::milliseconds delay)
{
    const std::lock_guard lock(m_mutex);
    m_defaultDelay = delay;
}

void CTestHttpServer::SetDefaultBytesPerSecond(int64_t bytesPerSecond)
{
    const std::lock_guard lock(m_mutex);
    m_defaultRate = bytesPerSecond;
}

std::vector<CRequestRecord> CTestHttpServer::Requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t CTestHttpServer::RequestCount(std::string_view path) const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                             [&](const CRequestRecord& r)
                                             { return r.path == path; }));
}

// Only the log and the byte total are cleared. Route hit counts and per-route byte counts keep
// counting, so failFirst and expireAfterBytes go on where they were.
void CTestHttpServer::ClearLog()
{
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_bodyBytesSent = 0;
}

} // namespace clipvane::test
