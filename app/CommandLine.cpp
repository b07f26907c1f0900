// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

namespace clipvane
{
namespace
{

bool IsSwitch(std::string_view argument)
{
    if (argument.starts_with('-'))
    {
        return true;
    }
    // "-x" is always a switch, and "/h" is one too; "/home/u/list" is a path, and "/" alone is a
    // switch with an empty name, which is then ignored.
    return argument.starts_with('/') && argument.find('/', 1) == std::string_view::npos;
}

} // namespace

void CDownloadCommandLine::Parse(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
    {
        if (!IsSwitch(argument))
        {
            m_urls.push_back(argument);
            continue;
        }
        // Dropping the first character lets "-h" and "/h" both give "h"; "--help" and "--version"
        // are matched against the whole argument.
        const std::string_view name = std::string_view(argument).substr(1);
        if (name == "?" || name == "h")
        {
            m_usageRequested = true;
        }
        else if (argument == "--help")
        {
            m_terminalUsageRequested = true;
        }
        else if (argument == "--version")
        {
            m_versionRequested = true;
        }
    }
}

std::string CDownloadCommandLine::JoinedUrls() const
{
    std::string joined;
    for (size_t index = 0; index < m_urls.size(); ++index)
    {
        // A separator goes only between URLs, so one URL comes back unchanged and none gives an
        // empty text.
        joined += index == 0 ? "" : "\n";
        joined += m_urls[index];
    }
    return joined;
}

} // namespace clipvane
