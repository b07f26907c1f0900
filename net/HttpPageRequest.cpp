// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/HttpPageRequest.h"

#include "app/AppSettings.h"
#include "base/AtomicFile.h"
#include "base/TextUtils.h"
#include "net/ContentDecoding.h"
#include "net/ContentHeaders.h"
#include "net/UrlUtils.h"
#include "net/UserAgents.h"

#include <chrono>

namespace clipvane
{
namespace
{

// A request through the proxy of the current settings, with the caller's options when given.
void PreparePageRequest(CHttpPageRequest& request, const std::string& url,
                        const HttpRequestOptions* options, const CommandWord* cancel,
                        int32_t attempts, int32_t pauseSeconds)
{
    // Every field is read from one settings snapshot, so a change to the settings made while this
    // runs cannot mix two proxies: mode, server, port and stall timeout all come from the same
    // copy.
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    request.m_proxyMode = settings->m_connectionType;
    request.m_proxyServer = settings->m_proxyServer;
    request.m_proxyPort = settings->m_proxyPort;
    request.m_attempts = attempts;
    request.m_pauseSeconds = pauseSeconds;
    request.m_url = url;
    if (options != nullptr)
    {
        // The caller's options replace the defaults whole, so anything set on `request.m_options`
        // before this line is lost; DownloadPageOrMedia therefore sets m_stopAtMedia after this
        // call, which also means a caller cannot turn it off.
        request.m_options = *options;
    }
    request.m_cancel = cancel;
    // A page that stops coming is left as a download's connection would be.
    request.m_inactivityTimeout = settings->m_stallTimeout;
}

} // namespace

// Gives back the same values as the member initializers: one attempt, a 5 second pause and a page
// limit of 4 << 20 = 4194304 bytes.
void CHttpPageRequest::Reset()
{
    CHttpRequest::Reset();
    m_attempts = 1;
    m_pauseSeconds = 5;
    m_pageSizeLimit = kDefaultPageSizeLimit;
}

// Results are read as 0 success, -2 permanent failure, 1 cancelled and -1 worth another try.
// Cancellation is checked before each attempt, and every attempt but the first waits
// m_pauseSeconds first. With m_attempts 2 and two results of -1, the second attempt runs after the
// pause and the loop ends with -1; with m_attempts 0 or less, nothing runs and the answer is -1.
int CHttpPageRequest::RunWithRetries(const std::function<int()>& attempt, bool retryAfterCancel)
{
    // This is worked out once, before the loop, so a user agent picked for the first attempt is
    // not taken as the caller's and is picked again for the next one.
    const bool callerGaveUserAgent = !m_options.m_userAgent.empty();
    for (int32_t index = 0; index < m_attempts; ++index)
    {
        if (IsCancelled())
        {
            return 1;
        }
        if (index > 0 && WaitCancellable(m_cancel, std::chrono::seconds(m_pauseSeconds)) != 0)
        {
            return 1;
        }
        if (!callerGaveUserAgent)
        {
            m_options.m_userAgent = PickUserAgent();
        }
        const int result = attempt();
        // Any result not listed here is retried, -1 among them; 1 is retried only when
        // retryAfterCancel is set, and the IsCancelled check at the top of the loop then ends the
        // loop if the cancel was real.
        if (result == 0 || result == -2 || (result == 1 && !retryAfterCancel))
        {
            return result;
        }
    }
    return -1;
}

int CHttpPageRequest::QueryContentLengthRetrying(int64_t& length)
{
    // No retry after a cancel, since a headers-only query has no time-out worker to end it.
    return RunWithRetries([&] { return QueryContentLength(length, 0); }, false);
}

int CHttpPageRequest::FetchPageOnce(CByteBuffer& buffer)
{
    // Released first so that every failure below leaves the caller with an empty buffer.
    buffer.Release();
    // This overwrites any encoding the caller asked for, on every attempt, because DecodeContent
    // below only undoes these two.
    m_options.m_acceptEncoding = "gzip,deflate";
    CMemoryStream body;
    const int result = Get(&body);
    if (result != 0)
    {
        return result;
    }
    const int status = m_response.m_statusCode;
    // The Location was kept from the headers in m_response, so the buffer stays empty.
    if (m_options.m_noAutoRedirect && status >= 301 && status <= 303)
    {
        return 0;
    }
    if (StoppedAtMedia())
    {
        return 0; // the headers are the answer
    }
    std::string decoded;
    // A body that cannot be decoded, or decodes to nothing, is -2 so that RunWithRetries does not
    // ask again.
    if (!DecodeContent(body.View(), m_response.m_contentEncoding, decoded) || decoded.empty())
    {
        return -2;
    }
    // The NUL is part of the buffer, so 10 decoded bytes give an 11-byte buffer.
    decoded.push_back('\0');
    buffer.Assign(decoded);
    return 0;
}

int CHttpPageRequest::FetchPage(CByteBuffer& buffer)
{
    // A worker ended by a time-out is worth another attempt; a real cancellation is caught at
    // the top of the next one.
    return RunWithRetries([&] { return FetchPageOnce(buffer); }, true);
}

int CHttpPageRequest::FetchPageText(std::string& text)
{
    text.clear();
    // The exchange stops with success once this many bytes are in, so a longer page is cut short
    // rather than failing.
    m_options.m_byteLimit = m_pageSizeLimit;
    CByteBuffer buffer;
    const int result = FetchPage(buffer);
    if (result != 0)
    {
        return result;
    }
    // An empty text counts as success only when the body was skipped for media; any other empty
    // answer is -2.
    if (buffer.Text().empty())
    {
        return StoppedAtMedia() ? 0 : -2;
    }
    text = TextFromBytes(buffer.Text());
    return 0;
}

bool CHttpPageRequest::StoppedAtMedia() const
{
    return m_options.m_stopAtMedia && IsMediaContentType(m_response.m_contentType);
}

int CHttpPageRequest::FetchPageToFile(const std::string& path)
{
    m_options.m_byteLimit = m_pageSizeLimit;
    CByteBuffer buffer;
    const int result = FetchPage(buffer);
    // A success with an empty buffer, such as a redirect that was not followed, returns 0 without
    // touching the file.
    if (result != 0 || buffer.Empty())
    {
        return result;
    }
    return WriteFileAtomically(path, buffer.Text()) ? 0 : -2;
}

int DownloadPageText(std::string& text, const std::string& url, const HttpRequestOptions* options,
                     const CommandWord* cancel, std::string* finalUrl)
{
    CHttpPageRequest request;
    // Two attempts, five seconds apart.
    PreparePageRequest(request, url, options, cancel, 2, 5);
    const int result = request.FetchPageText(text);
    if (finalUrl != nullptr)
    {
        *finalUrl = result == 0 ? request.m_response.m_effectiveUrl : std::string();
    }
    return result;
}

namespace
{

void TakeAnswerHeaders(CPageAnswer& answer, const CHttpPageRequest& request)
{
    answer.m_finalUrl = request.m_response.m_effectiveUrl;
    answer.m_statusCode = request.m_response.m_statusCode;
    answer.m_contentType = request.m_response.m_contentType;
    answer.m_contentDisposition = request.m_response.m_contentDisposition;
    answer.m_contentLength = request.m_info.m_contentLength;
    answer.m_userAgent = request.m_options.m_userAgent;
    answer.m_connectionProblem = request.m_connectFailed ? request.m_failureText : std::string();
}

} // namespace

int DownloadPageOrMedia(CPageAnswer& answer, const std::string& url,
                        const HttpRequestOptions* options, const CommandWord* cancel)
{
    // The answer is reset so that no field from an earlier use survives a failure that fills only
    // part of it.
    answer = CPageAnswer();
    CHttpPageRequest request;
    PreparePageRequest(request, url, options, cancel, 2, 5);
    request.m_options.m_stopAtMedia = true;
    const int result = request.FetchPageText(answer.m_text);
    // The headers are copied whether or not the fetch succeeded, so a failed connection still
    // reports m_connectionProblem.
    TakeAnswerHeaders(answer, request);
    answer.m_isMedia = result == 0 && request.StoppedAtMedia();
    return result;
}

int QueryAnswerHeaders(CPageAnswer& answer, const std::string& url,
                       const HttpRequestOptions* options, const CommandWord* cancel)
{
    answer = CPageAnswer();
    CHttpPageRequest request;
    PreparePageRequest(request, url, options, cancel, 2, 5);
    int64_t length = 0;
    const int result = request.QueryContentLengthRetrying(length);
    TakeAnswerHeaders(answer, request);
    // Media here is judged from the Content-Type alone, since no body was read.
    answer.m_isMedia = result == 0 && IsMediaContentType(answer.m_contentType);
    return result;
}

int CheckUrl(const std::string& url, const HttpRequestOptions* options, const CommandWord* cancel)
{
    // An address that is not http or https is refused without touching the network.
    if (!IsHttpUrl(url))
    {
        return 1;
    }
    CHttpPageRequest request;
    // A pause of two seconds instead of five, and every failure kind, cancel included, collapses
    // to -1.
    PreparePageRequest(request, url, options, cancel, 2, 2);
    int64_t length = 0;
    return request.QueryContentLengthRetrying(length) == 0 ? 0 : -1;
}

int CheckUrl(const std::string& url, const std::string& userAgent, const std::string& referrer,
             const CommandWord* cancel)
{
    HttpRequestOptions options;
    options.m_userAgent = userAgent;
    options.m_referrer = referrer;
    return CheckUrl(url, &options, cancel);
}

int TestInternetConnection(int proxyMode, const std::string& proxyServer, int proxyPort,
                           std::string_view testUrl)
{
    // No settings are read here: the proxy is the one given, there is one attempt (the member
    // default), no cancel word, and no stall timeout, so the exchange falls back to its own 30
    // seconds.
    CHttpPageRequest request;
    request.m_proxyMode = proxyMode;
    request.m_proxyServer = proxyServer;
    request.m_proxyPort = proxyPort;
    // A user agent is set before RunWithRetries sees the options, so it counts as the caller's and
    // is kept for every attempt.
    request.m_options.m_userAgent = PickUserAgent();
    request.m_url = testUrl;
    int64_t length = 0;
    return request.QueryContentLengthRetrying(length) == 0 ? 0 : -1;
}

} // namespace clipvane
