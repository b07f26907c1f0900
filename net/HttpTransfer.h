// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"

#include <cstdint>
#include <memory>
#include <string>

namespace clipvane
{

class CCookieSession;

// What one request asks for. Every text empty and every flag off unless said.
struct HttpRequestOptions
{
    std::string m_httpVersion; // "HTTP/1.0", or empty for HTTP/1.1
    std::string m_verb;        // every request of this client is "GET"
    std::string m_body;        // sent with the request when not empty
    int64_t m_rangeStart = 0;  // negative counts as 0; above 0 asks for "bytes=<start>-"
    int64_t m_byteLimit = -1;  // negative: the whole body; 0: headers only; else at most this
    // With a range: the validator of the bytes already held, so that a server whose file
    // changed answers with the whole new file instead of a piece of it.
    std::string m_ifRange;
    std::string m_userAgent; // empty: the first entry of the user-agent table
    std::string m_referrer;
    std::string m_cookie; // "a=1; b=2" becomes one Cookie line per pair
    std::string m_accept;
    std::string m_acceptLanguage;
    std::string m_acceptCharset;
    std::string m_acceptEncoding;
    std::string m_contentType;
    std::string m_extraHeaders; // raw header lines, "\r\n" between them
    bool m_reload = false;
    bool m_existingConnection = false;
    bool m_keepConnection = true;
    bool m_noAutoRedirect = false; // hand 301/302/303 back instead of following them
    bool m_noCookies = false;
    bool m_noCache = false; // also sends "Pragma: no-cache"
    // An answer of video or audio (not a playlist) ends after its headers, successfully: a page
    // fetch must not read a video as text.
    bool m_stopAtMedia = false;
    uint32_t m_additionalFlags = 0;
    // The cookies of the download this request belongs to; none: no cookie engine.
    std::shared_ptr<CCookieSession> m_cookies;
};

// The response of the last request; cleared at every request start.
struct HttpResponseInfo
{
    int m_statusCode = 0;
    std::string m_rawHeaders;
    std::string m_acceptRanges; // lower case
    std::string m_contentEncoding;
    std::string m_location; // only for 301, 302 and 303
    std::string m_contentType;
    std::string m_contentDisposition;
    // The address that answered, after the redirects that were followed: addresses inside the
    // body are relative to it, not to the one asked for.
    std::string m_effectiveUrl;
};

// The figures a transfer reports. The trailing fields complete the source description of a
// download, which copies this record; the client leaves them zero.
struct HttpTransferInfo
{
    int32_t m_rangesSupported = 0; // 1 when the server answered "Accept-Ranges: bytes"
    int64_t m_contentLength = 0;   // 0 when the server sent none
    int64_t m_bytesReceived = 0;   // bytes the sink accepted during this request
    uint32_t m_flags = 0;
    int32_t m_protocol = 0;
    int32_t m_connectionLimit = 0;
    int64_t m_duration = 0;
    int64_t m_receivedDuration = 0;
};

// Told about a transfer's body as it arrives, on the transfer's own thread.
class CHttpTransferObserver
{
public:
    // The value OnTransferProgress answers to end the transfer successfully at once.
    static constexpr int32_t kStopSuccessfully = 10;

    virtual ~CHttpTransferObserver() = default;
    // After the response headers, before the first body byte.
    virtual int32_t OnTransferBegin(int64_t transfer, const HttpTransferInfo& info) = 0;
    // After every chunk the sink accepted.
    virtual int32_t OnTransferProgress(int64_t transfer, const HttpTransferInfo& info) = 0;
    // After the body, whatever the outcome.
    virtual int32_t OnTransferEnd(int64_t transfer, const HttpTransferInfo& info) = 0;
};

class CDataStream;

// A blocking HTTP GET with its settings. Result codes: 0 done, 1 cancelled, -1 a failure worth
// retrying, -2 a permanent failure.
class CHttpTransfer
{
public:
    CHttpTransfer() = default;
    virtual ~CHttpTransfer() = default;
    CHttpTransfer(const CHttpTransfer&) = delete;
    CHttpTransfer& operator=(const CHttpTransfer&) = delete;

    // Restores every default.
    virtual void Reset();
    virtual int QueryContentLength(int64_t& length, int64_t rangeStart) = 0;
    virtual int GetToFile(const std::string& path, int64_t start, bool mustExist) = 0;
    virtual int Get(CDataStream* sink) = 0;

    // The forwarders answer 1 without calling the observer while the cancel flag is set, and -1
    // when there is no observer.
    int32_t NotifyBegin();
    int32_t NotifyProgress();
    int32_t NotifyEnd();

    int64_t Identity() const { return reinterpret_cast<int64_t>(this); }
    bool IsCancelled() const { return m_cancel != nullptr && m_cancel->load() != kCommandRun; }

    CHttpTransferObserver* m_observer = nullptr;
    const CommandWord* m_cancel = nullptr;
    int32_t m_inactivityTimeout = 30; // seconds without a byte before the transfer is given up
    uint32_t m_readChunkSize = 0;     // 0: 4096
    HttpTransferInfo m_info;
    int32_t m_proxyMode = 0; // 0 the environment's settings, 1 direct, 3 the proxy below
    std::string m_proxyServer;
    int32_t m_proxyPort = 80;
    std::string m_userName;
    std::string m_password;
    std::string m_url;
    int64_t m_expectedTotalSize = -1; // known size of the whole file, to spot ignored ranges
};

} // namespace clipvane
