// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/RetryBudget.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace clipvane
{

struct CAppSettings;
class CCookieSession;

// What one file download is allowed to do and how it talks to the server.
struct CMTFileDownloadOptions
{
    int32_t m_proxyMode = 0; // 0 the environment's, 1 direct, 3 the server below
    std::string m_proxyServer;
    int32_t m_proxyPort = 80;
    std::string m_userAgent; // empty: one is picked from the table
    std::string m_referrer;
    std::string m_cookie;
    std::shared_ptr<CCookieSession> m_cookies; // the download's cookie engine, or none
    std::string m_extraHeaders;                // "\r\n" between lines
    int32_t m_probeAttempts = 2;
    int32_t m_downloadAttempts = 2;
    int32_t m_connectionAttempts = 4;                // per segment worker
    std::chrono::milliseconds m_downloadPause{5000}; // the first pause before a retry
    int32_t m_maxConnections = 16;                   // 0 or less: no limit beyond the size table
    // Seconds below the low-speed floor before a connection is dropped.
    int32_t m_inactivityTimeout = 30;
    // Shared by every download of one task; empty: the download spaces its retries alone, from
    // m_downloadPause and twice m_connectionAttempts rounds.
    std::shared_ptr<CRetryBudget> m_retryBudget;

    // The connection and retry settings ("ConnectionType", "Proxy.*", "MaxAttempts.1/.2",
    // "Interval.2", "StallTimeout", "MaxConnectionsPerDownload").
    static CMTFileDownloadOptions FromSettings(const CAppSettings& settings);
    // A budget for the downloads of one task: pauses from m_downloadPause, twice
    // m_connectionAttempts rounds.
    std::shared_ptr<CRetryBudget> NewRetryBudget() const;
};

} // namespace clipvane
