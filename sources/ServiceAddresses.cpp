#include "sources/ServiceAddresses.h"

#include "base/TextUtils.h"
#include "net/UrlUtils.h"

#include <cstdlib>

namespace clipvane
{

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
    int scheme = 0;
    int port = 0;
    std::string host;
    std::string path;
    if (CrackUrl(m_base, scheme, host, path, port) != 0)
    {
        return {};
    }
    const bool defaultPort = (scheme == kCrackedSchemeHttp && port == 80) ||
                             (scheme == kCrackedSchemeHttps && port == 443);
    return AsciiLower(defaultPort ? host : host + ":" + std::to_string(port));
}

} // namespace clipvane
