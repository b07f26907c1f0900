// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/HttpRequest.h"

#include "base/TextUtils.h"
#include "base/TraceLog.h"
#include "net/ContentHeaders.h"
#include "net/CookieFile.h"
#include "net/CurlHandlePool.h"
#include "net/DataStream.h"
#include "net/RetryBudget.h"
#include "net/UrlUtils.h"
#include "net/UserAgents.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <vector>

namespace clipvane
{
namespace
{

// 0 until an exchange runs; -1 after a failure to resolve or connect, 1 after an exchange with a
// positive connect time. It is shared by all threads, and the last exchange to write it wins.
std::atomic<int> g_lastConnectionState{0};

// Used when a request leaves m_readChunkSize at 0; it sizes each write to the sink and libcurl's
// receive buffer.
constexpr uint32_t kDefaultChunkSize = 4096;
// Applied only when redirects are followed.
constexpr long kMaxRedirects = 10;

void EnsureCurlInitialized()
{
    static std::once_flag once;
    // call_once lets any thread build the first request, and curl_global_init still runs just once
    // before any handle exists.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl opens its sockets without close-on-exec. Connections now outlive their requests in
// the handle pool, and a tool started meanwhile (ffmpeg for a join) would otherwise hold a copy
// of each, keeping it open on the server's side after it is closed here.
curl_socket_t OpenSocketClosedOnExec(void*, curlsocktype, curl_sockaddr* address)
{
    // The flag is set as the socket is created, so there is no moment in which another thread's
    // exec could inherit it. On failure socket() returns -1, which libcurl treats as a socket that
    // could not be opened.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Header values never carry line breaks: a value taken from a page must not add header lines.
std::string WithoutLineBreaks(std::string_view value)
{
    // Only CR and LF are removed; other control characters pass through.
    std::string clean(value);
    std::erase_if(clean, [](char c) { return c == '\r' || c == '\n'; });
    return clean;
}

struct CurlListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// "host:port" of an address, the port filled in from the scheme when the address has none.
std::string HostAndPort(const std::string& url)
{
    CURLU* parts = curl_url();
    std::string text;
    char* host = nullptr;
    char* port = nullptr;
    if (parts != nullptr && curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    {
        text = std::string(host) + ":" + port;
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parts);
    return text;
}

// The system's words for why a connection failed, else libcurl's.
std::string ConnectionFailure(CURL* handle, CURLcode code)
{
    // CURLINFO_OS_ERRNO is 0 when the system reported no error, and libcurl's text for the code is
    // used then.
    long osError = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
    return osError != 0 ? std::string(std::strerror(static_cast<int>(osError)))
                        : std::string(curl_easy_strerror(code));
}

// "GET http://host/path -> 206, 12 ms", for a person who asked to see each request.
void TraceExchange(CURL* handle, const std::string& verb, const std::string& url,
                   const std::string& failure)
{
    // The status stays 0 when no response arrived, and the status is then left out of the line.
    long status = 0;
    curl_off_t microseconds = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &microseconds);
    std::string line = verb + " " + AddressForDisplay(url) + " -> ";
    if (status != 0)
    {
        line += std::to_string(status);
    }
    if (!failure.empty())
    {
        // The comma is added only when a status precedes the failure.
        line += (status != 0 ? ", " : "") + failure;
    }
    // Controls are stripped from the whole line because both the address and the failure text come
    // from outside. The time is whole milliseconds: 12345 µs shows as 12 ms.
    Trace(WithoutControls(line) + ", " + std::to_string(microseconds / 1000) + " ms");
}

// The request header lines in the order servers see them.
std::vector<std::string> BuildHeaderLines(const HttpRequestOptions& options)
{
    // The add helper skips empty values, so an option left unset sends no header at all.
    std::vector<std::string> lines;
    const auto add = [&](std::string_view name, std::string_view value)
    {
        if (!value.empty())
        {
            lines.push_back(std::string(name) + ": " + WithoutLineBreaks(value));
        }
    };
    add("Accept", options.m_accept);
    add("Accept-Language", options.m_acceptLanguage);
    add("Accept-Charset", options.m_acceptCharset);
    // The range is open-ended: a start of 1000 gives "Range: bytes=1000-". If-Range is sent only
    // with a Range, and only when a validator is set.
    if (options.m_rangeStart > 0)
    {
        add("Range", "bytes=" + std::to_string(options.m_rangeStart) + "-");
        add("If-Range", options.m_ifRange);
    }
    add("Accept-Encoding", options.m_acceptEncoding);
    add("Content-Type", options.m_contentType);
    // Several cookies go out as one line each.
    for (const std::string_view cookie : SplitText(options.m_cookie, ';'))
    {
        add("Cookie", TrimWhiteSpace(cookie));
    }
    if (options.m_noCache)
    {
        lines.emplace_back("Pragma: no-cache");
    }
    // Extra lines go out as given, one header each.
    for (const std::string_view line : SplitText(options.m_extraHeaders, '\n'))
    {
        if (!TrimWhiteSpace(line).empty())
        {
            lines.emplace_back(TrimWhiteSpace(line));
        }
    }
    return lines;
}

// The whole text must be a positive decimal number: "123" gives 123, while "", "0", "-5" and "12x"
// all give 0, the value used for a missing length.
int64_t ParseContentLength(std::string_view text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return (error == std::errc() && end == text.data() + text.size() && value > 0) ? value : 0;
}

} // namespace

// The state of one exchange, shared with libcurl's callbacks on the calling thread.
class CHttpRequest::CExchange
{
public:
    using Clock = std::chrono::steady_clock;
    // The least growth in bytes that counts as activity for the stall timer.
    static constexpr curl_off_t kActivityBytes = 1024;

    // The inactivity timeout is the request's own when positive, else 30 seconds; the stall clock
    // starts when the exchange is built.
    CExchange(CHttpRequest& request, CDataStream* sink, uint32_t chunkSize)
        : m_request(request), m_sink(sink), m_chunkSize(chunkSize),
          m_timeout(std::chrono::seconds(
              request.m_inactivityTimeout > 0 ? request.m_inactivityTimeout : 30)),
          m_lastActivity(Clock::now())
    {
    }

    // libcurl passes back the exchange pointer set as HEADERDATA, WRITEDATA and XFERINFODATA;
    // these statics only forward to the member functions.
    static size_t OnHeader(char* data, size_t size, size_t count, void* context)
    {
        return static_cast<CExchange*>(context)->Header(std::string_view(data, size * count));
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* context)
    {
        return static_cast<CExchange*>(context)->Body(std::string_view(data, size * count));
    }

    static int OnProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded)
    {
        // Sent and received bytes are summed, so a request body being uploaded also keeps the
        // connection active.
        return static_cast<CExchange*>(context)->Progress(downloaded + uploaded);
    }

    void SetEasy(CURL* easy) { m_easy = easy; }
    const std::optional<int>& Decided() const { return m_decided; }
    bool Begun() const { return m_begun; }
    bool Stalled() const { return m_stalled; }
    bool HeadersDone() const { return m_headersDone; }

private:
    // Aborts the transfer with `result` as its outcome.
    size_t Decide(int result)
    {
        // The result is recorded first, then CURL_WRITEFUNC_ERROR makes libcurl end with
        // CURLE_WRITE_ERROR. RunExchange replaces its mapping of that code with the recorded
        // result.
        m_decided = result;
        return CURL_WRITEFUNC_ERROR;
    }

    size_t Header(std::string_view line)
    {
        // A header line counts as activity for the stall check.
        m_lastActivity = Clock::now();
        if (line.starts_with("HTTP/"))
        {
            // A status line starts a new block, so after a 100 Continue or a followed redirect
            // only the last response's headers remain.
            m_block.clear();
        }
        m_block.append(line);
        // Ordinary header lines are only collected; the response is judged at the blank line that
        // ends its block.
        if (line != "\r\n" && line != "\n")
        {
            return line.size();
        }
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        const bool interim = status >= 100 && status < 200;
        const bool followed = !m_request.m_options.m_noAutoRedirect && status >= 300 &&
                              status < 400 && !HeaderValue(m_block, "Location").empty();
        // libcurl will deliver another header block for an interim answer or a redirect it
        // follows. A 3xx without a Location, or any 3xx with redirects off, is the final answer.
        if (interim || followed)
        {
            return line.size();
        }
        const size_t result = HeadersComplete(static_cast<int>(status));
        // HeadersComplete answers 0 to go on, else the abort value from Decide, which is handed to
        // libcurl as it is.
        return result == 0 ? line.size() : result;
    }

    // The final response's headers are in; answers 0 to go on reading the body.
    size_t HeadersComplete(int status)
    {
        // Set first so that Body never judges the same headers a second time.
        m_headersDone = true;
        HttpResponseInfo& response = m_request.m_response;
        response.m_statusCode = status;
        response.m_rawHeaders = m_block;
        response.m_contentEncoding = HeaderValue(m_block, "Content-Encoding");
        response.m_acceptRanges = AsciiLower(HeaderValue(m_block, "Accept-Ranges"));
        response.m_contentType = HeaderValue(m_block, "Content-Type");
        response.m_contentDisposition = HeaderValue(m_block, "Content-Disposition");
        // Only 301 to 303 keep a Location; FetchPageOnce treats exactly these as a redirect that
        // was not followed.
        if (status >= 301 && status <= 303)
        {
            response.m_location = HeaderValue(m_block, "Location");
        }
        char* effective = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
            effective != nullptr)
        {
            response.m_effectiveUrl = effective;
        }
        m_request.m_info.m_contentLength =
            ParseContentLength(HeaderValue(m_block, "Content-Length"));
        // Accept-Ranges was lowercased above, so "Bytes" also counts.
        m_request.m_info.m_rangesSupported = response.m_acceptRanges == "bytes" ? 1 : 0;

        const HttpRequestOptions& options = m_request.m_options;
        // The order matters. An error status is refused before any body byte reaches the sink;
        // then the headers-only cases end as success; then cancellation; then the range check.
        if (status >= 400)
        {
            return Decide(-2);
        }
        // No sink, a byte limit of 0 (QueryContentLength) or media with m_stopAtMedia all end with
        // success after the headers, and no body is read.
        if (m_sink == nullptr || options.m_byteLimit == 0 ||
            (options.m_stopAtMedia && IsMediaContentType(response.m_contentType)))
        {
            return Decide(0);
        }
        if (m_request.IsCancelled())
        {
            return Decide(1);
        }
        // Example: the expected size is 1000000 and the range starts at 400000. A server that
        // sends Content-Length 1000000 ignored the range (a partial answer would be 600000) and is
        // refused with -2. The check needs both a range start and a known expected size.
        if (options.m_rangeStart > 0 && m_request.m_expectedTotalSize > 0 &&
            m_request.m_info.m_contentLength >= m_request.m_expectedTotalSize)
        {
            return Decide(-2); // the server ignored the range and sends the whole file
        }
        // Begin is reported only when body bytes will be read. RunExchange sends NotifyEnd only if
        // m_begun is set, so observers always see the two paired.
        m_begun = true;
        m_request.NotifyBegin();
        return 0;
    }

    size_t Body(std::string_view data)
    {
        // Kept because data is consumed below; answering the full size tells libcurl every byte
        // was taken.
        const size_t delivered = data.size();
        // If body bytes come before the header callback saw the blank line, the headers are judged
        // here first, with the status libcurl has.
        if (!m_headersDone)
        {
            long status = 0;
            curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
            if (HeadersComplete(static_cast<int>(status)) != 0)
            {
                return CURL_WRITEFUNC_ERROR;
            }
        }
        const int64_t limit = m_request.m_options.m_byteLimit;
        HttpTransferInfo& info = m_request.m_info;
        while (!data.empty())
        {
            if (m_request.IsCancelled())
            {
                return Decide(1);
            }
            // Example: chunk 4096, limit 10000 and 8192 received give a piece of min(4096, 1808) =
            // 1808. The piece never exceeds the limit, because the loop ends once the limit is
            // reached.
            size_t piece = std::min<size_t>(data.size(), m_chunkSize);
            if (limit > 0)
            {
                piece = std::min<size_t>(piece, static_cast<size_t>(limit - info.m_bytesReceived));
            }
            size_t written = 0;
            const Clock::time_point writeStart = Clock::now();
            // A failed or short write is -1, a failure worth another try.
            if (m_sink->Write(data.data(), piece, written) != 0 || written != piece)
            {
                return Decide(-1);
            }
            data.remove_prefix(piece);
            // The write's own duration is added back, so a slow disk cannot run the stall timer
            // out while the network keeps delivering.
            m_lastActivity += Clock::now() - writeStart; // a slow write is no stall of the network
            info.m_bytesReceived += static_cast<int64_t>(piece);
            // An observer may end the transfer early as a success.
            if (m_request.NotifyProgress() == CHttpTransferObserver::kStopSuccessfully)
            {
                return Decide(0);
            }
            // Bytes past the limit in this callback's data are dropped, and the exchange ends with
            // 0.
            if (limit > 0 && info.m_bytesReceived >= limit)
            {
                return Decide(0);
            }
        }
        return delivered;
    }

    // libcurl calls this regularly even when nothing arrives, so it is where cancellation and
    // stalls are noticed between data. A nonzero answer aborts with CURLE_ABORTED_BY_CALLBACK, so
    // m_decided is set directly instead of through Decide.
    int Progress(curl_off_t transferred)
    {
        if (m_request.IsCancelled())
        {
            m_decided = 1;
            return 1;
        }
        const Clock::time_point now = Clock::now();
        // A few bytes now and then are no transfer: a server dripping a byte a second would hold
        // the connection for ever. Activity is a kilobyte since the last.
        if (transferred - m_lastTransferred >= kActivityBytes ||
            (transferred > m_lastTransferred && m_request.m_info.m_contentLength > 0 &&
             transferred >= m_request.m_info.m_contentLength))
        {
            m_lastTransferred = transferred;
            m_lastActivity = now;
        }
        // With the default timeout, 30 seconds without a new kilobyte ends the exchange as -1 and
        // marks it stalled.
        if (now - m_lastActivity >= m_timeout)
        {
            m_decided = -1;
            m_stalled = true;
            return 1;
        }
        return 0;
    }

    CHttpRequest& m_request;
    CDataStream* m_sink;
    uint32_t m_chunkSize;
    Clock::duration m_timeout;
    Clock::time_point m_lastActivity;
    curl_off_t m_lastTransferred = 0;
    CURL* m_easy = nullptr;
    std::string m_block; // the header block of the response being received
    bool m_headersDone = false;
    bool m_begun = false;
    // Empty while libcurl's own outcome applies; set when a callback chose the result.
    std::optional<int> m_decided;
    bool m_stalled = false;
};

CHttpRequest::CHttpRequest()
{
    // Every request ensures the one-time libcurl setup before any handle is taken.
    EnsureCurlInitialized();
}

CHttpRequest::~CHttpRequest() = default;

void CHttpRequest::Reset()
{
    CHttpTransfer::Reset();
    m_options = HttpRequestOptions();
    m_response = HttpResponseInfo();
    m_failureText.clear();
    // -1 stands until a Get runs and stores its result.
    m_result = -1;
}

int CHttpRequest::Get(CDataStream* sink)
{
    // The verb is "GET" each time; it is used for the trace line, while libcurl is told the method
    // separately.
    m_options.m_verb = "GET";
    m_result = RunExchange(sink);
    return m_result;
}

int CHttpRequest::RunExchange(CDataStream* sink)
{
    // The state of an earlier exchange is cleared first, so a failure before the transfer returns
    // with nothing left over from it.
    m_failureText.clear();
    m_stalled = false;
    m_response = HttpResponseInfo();
    m_info.m_rangesSupported = 0;
    m_info.m_contentLength = 0;
    m_info.m_bytesReceived = 0;
    if (m_options.m_userAgent.empty())
    {
        // The first entry of the table is the default user agent.
        m_options.m_userAgent = kUserAgents[0];
    }
    if (m_readChunkSize == 0)
    {
        m_readChunkSize = kDefaultChunkSize;
    }
    // An address that is not http or https is -2, and a cancel is 1, before any handle is taken or
    // any trace written.
    if (!IsHttpUrl(m_url))
    {
        return -2;
    }
    if (IsCancelled())
    {
        return 1;
    }

    const std::string url(TrimWhiteSpace(m_url));
    // Handles are pooled by origin, so a handle taken here may still hold an open connection to
    // the same server.
    std::string origin = OriginOf(url);
    CurlEasy easy = CCurlHandlePool::Shared().Take(origin);
    if (!easy)
    {
        // No handle is -1, a failure worth another try.
        return -1;
    }
    CExchange exchange(*this, sink, m_readChunkSize);
    exchange.SetEasy(easy.get());
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which it needs when it runs on
    // many threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &OpenSocketClosedOnExec);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, m_options.m_userAgent.c_str());
    // HTTP/1.0 is used only when asked for by that exact text; anything else is 1.1.
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                     m_options.m_httpVersion == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0
                                                           : CURL_HTTP_VERSION_1_1);
    if (!m_options.m_referrer.empty())
    {
        curl_easy_setopt(handle, CURLOPT_REFERER, WithoutLineBreaks(m_options.m_referrer).c_str());
    }
    if (!m_options.m_noAutoRedirect)
    {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (!m_options.m_body.empty())
    {
        // The size is set explicitly, so the body is not taken to end at a NUL. CUSTOMREQUEST
        // keeps the method "GET" even though a body is sent.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(m_options.m_body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_options.m_body.c_str());
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET");
    }

    // Proxy: a manual proxy needs a server and a port, else the environment's settings apply.
    const bool manualProxy = m_proxyMode == 3 && !m_proxyServer.empty() && m_proxyPort >= 0;
    // Built even when unused, because the proxy failure text below names it.
    const std::string proxy = m_proxyServer + ":" + std::to_string(m_proxyPort);
    // Mode 3 with a server and a port of 0 or more uses that proxy. Mode 1 sets an empty proxy,
    // which makes libcurl use none, even one from the environment. Any other mode leaves libcurl's
    // default, which reads the environment.
    if (manualProxy)
    {
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    }
    else if (m_proxyMode == 1)
    {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
    }
    if (!m_userName.empty())
    {
        curl_easy_setopt(handle, CURLOPT_USERNAME, m_userName.c_str());
    }
    if (!m_password.empty())
    {
        curl_easy_setopt(handle, CURLOPT_PASSWORD, m_password.c_str());
    }

    if (m_options.m_cookies)
    {
        // A handle used with a cookie store is not given back to the pool at the end.
        m_options.m_cookies->Attach(handle);
    }

    CurlList headers;
    for (const std::string& line : BuildHeaderLines(m_options))
    {
        // On failure, curl_slist_append returns null and leaves the list as it was. headers still
        // owns that list and frees it on the early return.
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (appended == nullptr)
        {
            return -1;
        }
        // release comes before reset so the deleter does not free the list that `appended` was
        // just added to.
        static_cast<void>(headers.release());
        headers.reset(appended);
    }
    // libcurl keeps only the pointer, so headers must live until curl_easy_perform returns; it
    // does, as a local of this function.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    // Clamped to 1024 through 524288 bytes: 4096 passes unchanged, and 1 MiB becomes 524288.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE,
                     static_cast<long>(std::clamp<uint32_t>(m_readChunkSize, 1024, 512 * 1024)));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CExchange::OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CExchange::OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    // The progress callback is off by default; it must be on for the stall and cancel checks in
    // Progress.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CExchange::OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);

    const CURLcode code = curl_easy_perform(handle);

    // Failures to resolve or connect, TLS and certificate problems, a bad address or protocol, and
    // too many redirects are permanent (-2). Every other code is -1, worth another try.
    int result = -1;
    switch (code)
    {
    case CURLE_OK:
        result = 0;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        g_lastConnectionState = -1;
        result = -2;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
        result = -2;
        break;
    default:
        result = -1;
        break;
    }
    // A callback's decision wins: after a 404 the transfer ends with CURLE_WRITE_ERROR (-1), but
    // -2 is returned.
    if (exchange.Decided())
    {
        result = *exchange.Decided();
    }
    // The failure text is chosen in this order: a stall, too many redirects, then libcurl's own
    // text, except for the write and abort codes this side causes.
    if (exchange.Stalled())
    {
        m_stalled = true;
        m_failureText = "the server stopped sending data";
    }
    else if (code == CURLE_TOO_MANY_REDIRECTS)
    {
        m_failureText = "too many redirects";
    }
    else if (result < 0 && code != CURLE_OK && code != CURLE_WRITE_ERROR &&
             code != CURLE_ABORTED_BY_CALLBACK)
    {
        m_failureText = curl_easy_strerror(code);
    }
    m_connectFailed = false;
    // Through a manual proxy, a failure before any header that is a refused connection or a stall
    // means the proxy itself is not answering. The result becomes permanent, which also turns a
    // stall's -1 into -2 so RunWithRetries does not ask again.
    if (manualProxy && result < 0 && !exchange.HeadersDone() &&
        (code == CURLE_COULDNT_CONNECT || exchange.Stalled()))
    {
        // Nothing came back through the proxy: it is the proxy that cannot be reached, and
        // asking it again at once helps nobody.
        m_failureText = "cannot reach the proxy " + proxy + ": " +
                        (exchange.Stalled() ? std::string("it does not answer")
                                            : ConnectionFailure(handle, code));
        m_connectFailed = true;
        result = -2;
    }
    else if (code == CURLE_COULDNT_CONNECT)
    {
        char* effective = nullptr;
        // The address after redirects is used, so the text names the host that actually refused;
        // the requested address is the fallback.
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
        m_failureText = "cannot connect to " + HostAndPort(effective != nullptr ? effective : url) +
                        ": " + ConnectionFailure(handle, code);
        m_connectFailed = true;
    }
    else if (code == CURLE_COULDNT_RESOLVE_HOST)
    {
        const std::string hostAndPort = HostAndPort(url);
        // rfind drops the port: "example.com:443" becomes "example.com".
        m_failureText = "cannot find the host " +
                        WithoutControls(hostAndPort.substr(0, hostAndPort.rfind(':'))) +
                        ": no address is known for that name";
        m_connectFailed = true;
    }
    if (TraceOn())
    {
        // An exchange this side ended on purpose (a media answer seen, a limit reached, an
        // error status read) is told by its status alone.
        const bool endedHere = code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK;
        std::string failure = m_failureText;
        if (failure.empty() && result < 0 && !endedHere)
        {
            failure = curl_easy_strerror(code);
        }
        TraceExchange(handle, m_options.m_verb, url, failure);
    }
    curl_off_t connectTime = 0;
    // A positive connect time sets the state to 1, replacing a -1 left by any earlier exchange.
    if (curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK &&
        connectTime > 0)
    {
        g_lastConnectionState = 1;
    }
    // A handle that took part in a cookie session is not kept: libcurl holds some of the
    // session's state in the handle itself, beyond what a reset clears.
    if (!m_options.m_cookies)
    {
        // The handle goes back keyed by this exchange's origin, for the next request to the same
        // server.
        CCurlHandlePool::Shared().Give(std::move(easy), std::move(origin));
    }
    if (exchange.Begun())
    {
        // Paired with the NotifyBegin in HeadersComplete; an exchange that never began sends no
        // end.
        NotifyEnd();
    }
    return result;
}

int CHttpRequest::QueryContentLength(int64_t& length, int64_t rangeStart)
{
    // The length is zeroed first, so it is 0 on every failure.
    length = 0;
    m_options.m_rangeStart = rangeStart;
    // A byte limit of 0 makes the exchange stop after the headers.
    m_options.m_byteLimit = 0;
    const int result = Get(nullptr);
    if (result == 0)
    {
        // 0 when the server sent no valid Content-Length.
        length = m_info.m_contentLength;
    }
    return result;
}

int CHttpRequest::GetToFile(const std::string& path, int64_t start, bool mustExist)
{
    CFileStream file;
    // A positive start or mustExist needs an existing file; a start of 0 creates or empties one; a
    // negative start without mustExist opens or creates the file and appends at its end.
    FileDisposition disposition = FileDisposition::OpenAlways;
    if (mustExist || start > 0)
    {
        disposition = FileDisposition::OpenExisting;
    }
    else if (start == 0)
    {
        disposition = FileDisposition::CreateAlways;
    }
    if (file.Open(path, FileAccess::Write, disposition) != 0)
    {
        return -2;
    }
    const int seek = start >= 0 ? file.Seek(start, CDataStream::kSeekBegin)
                                : file.Seek(0, CDataStream::kSeekEnd);
    // With a start of 0 or more, the position must be exactly that offset after the seek, else -2.
    if (seek != 0 || (start >= 0 && file.Position() != start))
    {
        return -2;
    }
    const int result = Get(&file);
    file.Close();
    return result;
}

int CHttpRequest::GetToString(std::string& text)
{
    CMemoryStream body;
    const int result = Get(&body);
    // The text is filled with whatever body arrived, even when the result is a failure.
    text = TextFromBytes(body.View());
    return result;
}

void AskedToWait(CRetryBudget& budget, const CHttpRequest& request)
{
    const int status = request.m_response.m_statusCode;
    // Only 429 and 503 carry a pause request.
    if (status != 429 && status != 503)
    {
        return;
    }
    const std::optional<std::chrono::seconds> pause = RetryAfterPause(
        HeaderValue(request.m_response.m_rawHeaders, "Retry-After"), std::time(nullptr));
    // A missing Retry-After, or one that cannot be read, leaves the budget unchanged.
    if (pause)
    {
        budget.AskedToWait(*pause);
    }
}

int LastConnectionState()
{
    return g_lastConnectionState.load();
}

int SetMaxConnectionsPerServer(int connections)
{
    return connections;
}

} // namespace clipvane
