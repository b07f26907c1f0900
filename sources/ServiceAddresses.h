#pragma once

#include <string>
#include <string_view>

namespace clipvane
{

// Where the video service lives. CLIPVANE_SERVICE_BASE (for example http://127.0.0.1:8080)
// replaces the base, and addresses on that host then count as the service's.
struct CServiceAddresses
{
    std::string m_base = "https://www.tiktok.com";
    std::string m_webDomain = "tiktok.com";
    std::string m_mediaDomain = "tiktokcdn.com";
    bool m_baseFromEnvironment = false;

    static CServiceAddresses FromEnvironment();

    std::string EmbedPageUrl(std::string_view videoId) const;
    std::string HomePage() const;
    // The host (and port) of the base, in lower case.
    std::string BaseHost() const;
};

} // namespace clipvane
