// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/MTFileDownloadOptions.h"

#include "app/AppSettings.h"

#include <algorithm>

namespace clipvane
{
namespace
{

std::chrono::milliseconds PauseOrDefault(int seconds)
{
    // A zero or negative interval falls back to five seconds: 0 gives 5000 ms, 12 gives 12000 ms.
    return std::chrono::seconds(seconds > 0 ? seconds : 5);
}

} // namespace

CMTFileDownloadOptions CMTFileDownloadOptions::FromSettings(const CAppSettings& settings)
{
    CMTFileDownloadOptions options;
    options.m_proxyMode = settings.m_connectionType;
    options.m_proxyServer = settings.m_proxyServer;
    options.m_proxyPort = settings.m_proxyPort;
    options.m_probeAttempts = std::max(1, settings.m_maxAttempts1);
    // Half of MaxAttempts.2, at least one: 7 gives 3, while 1 gives 0 and is raised to 1.
    options.m_downloadAttempts = std::max(1, settings.m_maxAttempts2 / 2);
    options.m_connectionAttempts = std::max(1, settings.m_maxAttempts2);
    options.m_downloadPause = PauseOrDefault(settings.m_interval2);
    options.m_inactivityTimeout = settings.m_stallTimeout;
    options.m_maxConnections = settings.m_maxConnectionsPerDownload;
    return options;
}

std::shared_ptr<CRetryBudget> CMTFileDownloadOptions::NewRetryBudget() const
{
    // The round count is twice m_connectionAttempts, taken as at least one, so 4 gives 8 rounds
    // and 0 gives 2.
    return std::make_shared<CRetryBudget>(m_downloadPause, CRetryBudget::kPauseCap,
                                          2 * std::max(1, m_connectionAttempts));
}

} // namespace clipvane
