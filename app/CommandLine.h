#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

inline constexpr std::string_view kUsageText = "Usage:\nClipvane <url> [<url2> <url3> ...]";

// What the program was started with: URLs to add, or a request for the usage text.
class CDownloadCommandLine
{
public:
    // `arguments` are those after the program name. "-x" and "/x" are switches; "?" and "h"
    // (exactly, letter case counts) ask for the usage text and every other switch is ignored.
    // Everything else is a URL, kept in order. An argument that begins with "/" and holds a
    // further "/" is an absolute path rather than a switch, so a list file or playlist handed
    // over by the desktop is not lost.
    void Parse(const std::vector<std::string>& arguments);

    // The URLs joined with "\n", the form in which they are handed over.
    std::string JoinedUrls() const;

    bool m_usageRequested = false;
    std::vector<std::string> m_urls;
};

} // namespace clipvane
