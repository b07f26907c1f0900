// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/ServiceAddresses.h"

#include "base/TextUtils.h"
#include "net/UrlUtils.h"

#include <cstdlib>

namespace clipvane
{
namespace
{

struct CAddressParts
{
    int scheme = 0;
    int port = 0;
    std::string host; // lower case
    std::string path; // with the query
};

bool SplitAddress(std::string_view address, CAddressParts& parts)
{
    if (!IsHttpUrl(address) ||
        CrackUrl(address, parts.scheme, parts.host, parts.path, parts.port) != 0)
    {
        return false;
    }
    parts.host = AsciiLower(parts.host);
    return true;
}

bool IsDefaultPort(const CAddressParts& parts)
{
    return (parts.scheme == kCrackedSchemeHttp && parts.port == 80) ||
           (parts.scheme == kCrackedSchemeHttps && parts.port == 443);
}

} // namespace

CServiceAddresses CServiceAddresses::FromEnvironment()
{
    CServiceAddresses addresses;
    const char* base = std::getenv("CLIPVANE_SERVICE_BASE");
    if (base != nullptr && IsHttpUrl(base))
    {
        addresses.m_base = base;
        while (addresses.m_base.ends_with('/'))
        {
            addresses.m_base.pop_back();
        }
        addresses.m_baseFromEnvironment = true;
    }
    return addresses;
}

std::string CServiceAddresses::EmbedPageUrl(std::string_view videoId) const
{
    return m_base + "/embed/v2/" + std::string(videoId);
}

std::string CServiceAddresses::VideoPageUrl(std::string_view videoId) const
{
    return m_base + "/@/video/" + std::string(videoId);
}

std::string CServiceAddresses::HomePage() const
{
    if (m_baseFromEnvironment)
    {
        return m_base + "/";
    }
    return "http://www." + m_webDomain + "/";
}

std::string CServiceAddresses::BaseHost() const
{
    CAddressParts parts;
    if (!SplitAddress(m_base, parts))
    {
        return {};
    }
    return IsDefaultPort(parts) ? parts.host : parts.host + ":" + std::to_string(parts.port);
}

bool CServiceAddresses::IsServiceAddress(std::string_view address) const
{
    CAddressParts parts;
    if (!SplitAddress(address, parts))
    {
        return false;
    }
    if (parts.host == m_webDomain || parts.host.ends_with("." + m_webDomain))
    {
        return true;
    }
    return m_baseFromEnvironment && (parts.host == BaseHost() ||
                                     parts.host + ":" + std::to_string(parts.port) == BaseHost());
}

std::string CServiceAddresses::AuthorOfPage(std::string_view address) const
{
    CAddressParts parts;
    if (!SplitAddress(address, parts) || !IsServiceAddress(address))
    {
        return {};
    }
    std::string_view path = parts.path;
    path = path.substr(0, path.find_first_of("?#"));
    if (path.ends_with('/'))
    {
        path.remove_suffix(1);
    }
    if (!path.starts_with("/@") || path.size() < 3 || path.find('/', 1) != std::string_view::npos)
    {
        return {};
    }
    return std::string(path.substr(1));
}

bool CServiceAddresses::IsShareLink(std::string_view address) const
{
    CAddressParts parts;
    if (!SplitAddress(address, parts) || !IsServiceAddress(address))
    {
        return false;
    }
    if (parts.host == "vm." + m_webDomain || parts.host == "vt." + m_webDomain)
    {
        return parts.path.size() > 1; // the bare host is no link to anything
    }
    return parts.path.starts_with("/t/") && parts.path.size() > 3;
}

std::string CServiceAddresses::FetchUrl(std::string_view address) const
{
    CAddressParts parts;
    if (!m_baseFromEnvironment || !SplitAddress(address, parts) ||
        !(parts.host == m_webDomain || parts.host.ends_with("." + m_webDomain)))
    {
        return std::string(address);
    }
    const bool shortHost = parts.host == "vm." + m_webDomain || parts.host == "vt." + m_webDomain;
    return m_base + (shortHost ? "/t" : "") + parts.path;
}

} // namespace clipvane
