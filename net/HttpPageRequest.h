// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/DataStream.h"
#include "net/HttpRequest.h"

#include <functional>
#include <string_view>

namespace clipvane
{

inline constexpr int64_t kDefaultPageSizeLimit = 4 << 20;
// A well-known public page that answers over plain http, for the connection test.
inline constexpr std::string_view kConnectionTestUrl = "http://www.tiktok.com/";

// Page fetching with retries: an attempt that fails with -1 is repeated after a pause, while
// success and permanent failures end at once. Without a user agent of the caller's, each attempt
// picks one from the table.
class CHttpPageRequest : public CHttpRequest
{
public:
    void Reset() override;

    int QueryContentLengthRetrying(int64_t& length);
    // The decoded body (gzip and deflate are undone) with a terminating NUL counted in its size.
    // With redirects not followed, a 301/302/303 succeeds with an empty buffer so the caller can
    // read the Location.
    int FetchPage(CByteBuffer& buffer);
    // The page as text, at most the page size limit of it; no data at all gives -2.
    int FetchPageText(std::string& text);
    // The page's bytes into a file, replaced atomically; a file that cannot be written gives -2.
    int FetchPageToFile(const std::string& path);

    // Whether the last fetch met media with m_stopAtMedia set and read only its headers.
    bool StoppedAtMedia() const;

    int32_t m_attempts = 1;
    int32_t m_pauseSeconds = 5;
    int64_t m_pageSizeLimit = kDefaultPageSizeLimit;

private:
    int RunWithRetries(const std::function<int()>& attempt, bool retryAfterCancel);
    int FetchPageOnce(CByteBuffer& buffer);
};

// Fetches a page as text with two attempts, the proxy of the current settings and `options`
// when given. `finalUrl`, when given, receives the address that answered after redirects.
int DownloadPageText(std::string& text, const std::string& url, const HttpRequestOptions* options,
                     const CommandWord* cancel, std::string* finalUrl = nullptr);

// What an address answered: a page's text, or only the headers of a media answer.
struct CPageAnswer
{
    std::string m_text;     // the page; empty for media and for headers only
    std::string m_finalUrl; // the address that answered, after redirects
    bool m_isMedia = false; // video or audio that is no playlist
    int m_statusCode = 0;
    std::string m_contentType;
    std::string m_contentDisposition;
    int64_t m_contentLength = 0; // 0 when none was sent
    std::string m_userAgent;     // the user agent of the request that answered
    // Why no connection was made ("cannot reach the proxy 10.0.0.1:3128: Connection refused",
    // "cannot connect to 127.0.0.1:9: Connection refused"); empty when one was.
    std::string m_connectionProblem;
};

// Fetches a page as DownloadPageText does, but an answer of video or audio ends after its
// headers (the answer says so), so that a media file is never read as a page.
int DownloadPageOrMedia(CPageAnswer& answer, const std::string& url,
                        const HttpRequestOptions* options, const CommandWord* cancel);
// Only the headers of what an address answers, with the same two attempts.
int QueryAnswerHeaders(CPageAnswer& answer, const std::string& url,
                       const HttpRequestOptions* options, const CommandWord* cancel);

// 0 when the address still answers (headers only), -1 when it does not, 1 at once for an
// address that is not http or https.
int CheckUrl(const std::string& url, const HttpRequestOptions* options, const CommandWord* cancel);
int CheckUrl(const std::string& url, const std::string& userAgent, const std::string& referrer,
             const CommandWord* cancel);

// 0 when a well-known page answers through the given proxy settings, else -1.
int TestInternetConnection(int proxyMode, const std::string& proxyServer, int proxyPort,
                           std::string_view testUrl = kConnectionTestUrl);

} // namespace clipvane
