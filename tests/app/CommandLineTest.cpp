// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

TEST(CommandLineTest, SwitchesAndUrls)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool usage;
        std::vector<std::string> urls;
    };
    // The table pins the parse rules. Only "-?", "/h" and "-h", spelled exactly so, ask for usage;
    // "/H", "-help", a lone "-" and other dash or slash switches are dropped without setting
    // anything. Every other argument is kept as a URL in its given order, including a bare number
    // and an absolute path.
    const Case cases[] = {
        {{}, false, {}},
        {{"-x", "/debug", "--verbose"}, false, {}}, // only other switches: like no arguments
        {{"https://a/1", "-?", "https://a/2"}, true, {"https://a/1", "https://a/2"}},
        {{"/h"}, true, {}},
        {{"-h"}, true, {}},
        {{"/H"}, false, {}}, // letter case counts
        {{"-help"}, false, {}},
        {{"--help", "--version"}, false, {}}, // answered in the terminal, below
        {{"7234567890123456789", "https://a/v"}, false, {"7234567890123456789", "https://a/v"}},
        {{"/home/me/lists/Saved.download"}, false, {"/home/me/lists/Saved.download"}},
        {{"-"}, false, {}},
    };
    for (const Case& c : cases)
    {
        CDownloadCommandLine commandLine;
        commandLine.Parse(c.arguments);
        EXPECT_EQ(commandLine.m_usageRequested, c.usage) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(commandLine.m_urls, c.urls) << ::testing::PrintToString(c.arguments);
    }
}

TEST(CommandLineTest, HelpAndVersionForTheTerminal)
{
    CDownloadCommandLine commandLine;
    // "--help" and "--version" set their own flags rather than m_usageRequested, and the URL
    // between them is still kept.
    commandLine.Parse({"--help", "https://a/1", "--version"});
    EXPECT_TRUE(commandLine.m_terminalUsageRequested);
    EXPECT_TRUE(commandLine.m_versionRequested);
    EXPECT_FALSE(commandLine.m_usageRequested);
    EXPECT_EQ(commandLine.m_urls, std::vector<std::string>{"https://a/1"});
}

TEST(CommandLineTest, UrlsAreHandedOverJoinedInOrder)
{
    CDownloadCommandLine commandLine;
    // "-x" is dropped but the empty argument is kept as a URL, so it shows as an empty line and
    // the joined text holds two newlines in a row.
    commandLine.Parse({"https://a/1", "-x", "", "https://a/2"});
    EXPECT_EQ(commandLine.JoinedUrls(), "https://a/1\n\nhttps://a/2");
    EXPECT_EQ(kUsageText, "Usage:\nClipvane <url> [<url2> <url3> ...]");
}

} // namespace
} // namespace clipvane
