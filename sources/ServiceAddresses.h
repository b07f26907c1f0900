// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace clipvane
{

// Where the video service lives. CLIPVANE_SERVICE_BASE (for example http://127.0.0.1:8080)
// replaces the base: addresses on that host then count as the service's, and every address on
// the service's own hosts is fetched from that base instead.
struct CServiceAddresses
{
    std::string m_base = "https://www.tiktok.com";
    std::string m_webDomain = "tiktok.com";
    std::string m_mediaDomain = "tiktokcdn.com";
    bool m_baseFromEnvironment = false;

    static CServiceAddresses FromEnvironment();

    std::string EmbedPageUrl(std::string_view videoId) const;
    // The video page of an ID; the service answers it whoever the author is.
    std::string VideoPageUrl(std::string_view videoId) const;
    std::string HomePage() const;
    // The host (and port) of the base, in lower case.
    std::string BaseHost() const;

    // Whether an address is on the service's web domain (any host of it) or on the base.
    bool IsServiceAddress(std::string_view address) const;
    // A share link, as the phone app copies it: an address on the "vm." or "vt." host of the
    // web domain, or a "/t/CODE" path on the service's web host.
    bool IsShareLink(std::string_view address) const;
    // "@name" when the address is an author's page on the service ("/@name", nothing after
    // it but a slash or a query); empty otherwise.
    std::string AuthorOfPage(std::string_view address) const;
    // Where a service address is fetched: itself, or with a base from the environment its path
    // on the base (the codes of the "vm." and "vt." hosts under "/t").
    std::string FetchUrl(std::string_view address) const;
};

} // namespace clipvane
