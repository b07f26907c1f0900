// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/HttpTransfer.h"

#include <atomic>
#include <memory>

namespace clipvane
{

// One HTTP exchange over libcurl, run on the calling thread. A set cancel flag ends it with 1
// within about a second; a transfer that receives nothing for the inactivity time-out ends
// with -1. The sink is only ever written between network reads, so an abort never tears a write.
class CHttpRequest : public CHttpTransfer
{
public:
    CHttpRequest();
    ~CHttpRequest() override;

    void Reset() override;
    // Streams the body into `sink`; a null sink reads the headers only.
    int Get(CDataStream* sink) override;
    // Headers only, from `rangeStart`; `length` is the Content-Length (0 when none was sent).
    int QueryContentLength(int64_t& length, int64_t rangeStart) override;
    // Writes the body into a file: `start` above 0 writes from that offset of an existing file,
    // 0 creates or truncates it, -1 appends (creating it when missing). `mustExist` never
    // creates. A file that cannot be opened gives -2.
    int GetToFile(const std::string& path, int64_t start, bool mustExist) override;
    // The raw body as text (UTF-8 when valid, else read as Windows-1252).
    int GetToString(std::string& text);

    HttpRequestOptions m_options;
    HttpResponseInfo m_response;
    // Why the last exchange failed, when the network said it ("the server stopped sending
    // data", "too many redirects", libcurl's text); empty otherwise, and for HTTP statuses.
    std::string m_failureText;
    // The last exchange was dropped for bringing too little within the stall time.
    bool m_stalled = false;
    // The last exchange made no connection: the manual proxy refused it or never answered, or
    // the host could not be found or reached. The failure text names which, and the host.
    bool m_connectFailed = false;

private:
    class CExchange;
    int RunExchange(CDataStream* sink);

    int m_result = -1;
};

class CRetryBudget;
// Hands a busy server's Retry-After (of 429 and 503 answers) to the retry budget.
void AskedToWait(CRetryBudget& budget, const CHttpRequest& request);

// The state of the last connection attempt of any request: -1 failed, 1 succeeded, 0 none yet.
int LastConnectionState();

// The HTTP layer has no per-server limit to raise; answers `connections`.
int SetMaxConnectionsPerServer(int connections);

} // namespace clipvane
