// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

inline constexpr std::string_view kUsageText = "Usage:\nClipvane <url> [<url2> <url3> ...]";
// What `clipvane --help` prints in a terminal.
inline constexpr std::string_view kTerminalUsageText =
    "Usage: clipvane [ADDRESS | VIDEO-ID | FILE]...\n"
    "Opens the Clipvane window and adds the video addresses, video IDs and download lists\n"
    "given to its downloads; a Clipvane that already runs takes them over.\n"
    "\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "  -h, -?, /h, /?  show a short usage text (in a message box when there is a display)\n"
    "\n"
    "Without a display, use clipvane-cli, which does the same work in a terminal\n"
    "(clipvane-cli --help).\n";

// What the program was started with: URLs to add, or a request for the usage text.
class CDownloadCommandLine
{
public:
    // `arguments` are those after the program name. "-x" and "/x" are switches; "?" and "h"
    // (exactly, letter case counts) ask for the usage text, "--help" for it in the terminal,
    // "--version" for the version, and every other switch is ignored.
    // Everything else is a URL, kept in order. An argument that begins with "/" and holds a
    // further "/" is an absolute path rather than a switch, so a list file or playlist handed
    // over by the desktop is not lost.
    void Parse(const std::vector<std::string>& arguments);

    // The URLs joined with "\n", the form in which they are handed over.
    std::string JoinedUrls() const;

    bool m_usageRequested = false;
    bool m_terminalUsageRequested = false; // --help
    bool m_versionRequested = false;       // --version
    std::vector<std::string> m_urls;
};

} // namespace clipvane
