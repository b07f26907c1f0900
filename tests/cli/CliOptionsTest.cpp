// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliOptions.h"
#include "base/TextUtils.h"
#include "cli/CliDocs.h"
#include "cli/CliOptionTable.h"
#include "cli/DownloadArchive.h"
#include "sources/DownloadPrompts.h"
#include "sources/MediaFormats.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>

namespace clipvane
{
namespace
{

TEST(CliOptionsTest, QualitiesByNameLinesCodeAndBest)
{
    // Qualities parse from names with or without a space, from line counts with or without "p",
    // from the code "21", and from "best" in any letter case. An unknown word, an unlisted height,
    // an empty text and a negative number all give 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"HD 1080", kQualityHd1080},
        {"hd1080", kQualityHd1080},
        {"1080p", kQualityHd1080},
        {"720", kQualityHd720},
        {"21", kQualityHd1080},
        {"best", kQualityBest},
        {"BEST", kQualityBest},
        {"480p", kQualityHigh},
        {"nonsense", 0},
        {"999p", 0},
        {"", 0},
        {"-5", 0},
    };
    for (const auto& [text, code] : cases)
    {
        EXPECT_EQ(ParseQuality(text), code) << text;
    }
}

TEST(CliOptionsTest, StartTimes)
{
    // The local noon of 12 December 2026: tm_mon counts from 0, so 11 is December, and tm_isdst -1
    // lets mktime decide daylight saving.
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 12;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const int64_t now = std::mktime(&noon);
    // 13:30 on the same day is 90 minutes after noon: 90 × 60 = 5400 s.
    EXPECT_EQ(ParseStartTime("2026-12-12 13:30", now), now + 5400);
    EXPECT_EQ(ParseStartTime("2026-12-12T12:00:10", now), now + 10);
    EXPECT_EQ(ParseStartTime("12:30", now), now + 1800) << "later today";
    // A bare time that has already passed today means tomorrow: 11:00 the next day is 24 h minus 1
    // h after noon, 82800 s.
    EXPECT_EQ(ParseStartTime("11:00", now), now + 23 * 3600) << "passed today: tomorrow";
    for (const char* bad : {"25:00", "12:60", "2026-02-30 10:00", "2026-13-01 10:00", "soon",
                            "2026-12-12", "12", "2040-01-01 00:00"})
    {
        EXPECT_FALSE(ParseStartTime(bad, now).has_value()) << bad;
    }
}

TEST(CliOptionsTest, OptionsAndTheirErrors)
{
    CCliOptions options;
    // "--connections=off" attaches its value with "=". "--cover" takes no value, so "1234" after
    // it is an input. "-" asks for standard input rather than becoming an input, and "-a" names a
    // file of URLs.
    ASSERT_EQ(ParseCliOptions({"-o",
                               "/tmp/x",
                               "-j",
                               "3",
                               "--connections=off",
                               "-f",
                               "720p",
                               "--if-exists",
                               "skip",
                               "--proxy",
                               "proxy.lan:3128",
                               "--retries",
                               "0",
                               "--cookies",
                               "/home/u/cookies.txt",
                               "--cover",
                               "1234",
                               "-",
                               "-a",
                               "list.txt",
                               "https://a/b"},
                              options),
              "");
    EXPECT_EQ(options.m_folder, "/tmp/x");
    EXPECT_EQ(options.m_inputs, (std::vector<std::string>{"1234", "https://a/b"}));
    EXPECT_TRUE(options.m_readStandardInput);
    EXPECT_EQ(options.m_urlListFiles, std::vector<std::string>{"list.txt"});
    EXPECT_EQ(options.m_videoQuality, kQualityHd720);
    EXPECT_TRUE(options.m_copyCover);

    CAppSettings settings;
    // ApplyTo moves the options into settings. "--retries 0" gives attempt limits of 1 and 2, and
    // the proxy text is split at its colon into host and port, which selects kConnectionProxy.
    options.ApplyTo(settings);
    EXPECT_EQ(settings.m_maxSimultaneousDownloads, 3);
    EXPECT_FALSE(settings.m_accelerate) << "connections off: one connection";
    EXPECT_EQ(settings.m_overwrite, kFileExistsSkipAll);
    EXPECT_EQ(settings.m_connectionType, kConnectionProxy);
    EXPECT_EQ(settings.m_proxyServer, "proxy.lan");
    EXPECT_EQ(settings.m_proxyPort, 3128);
    EXPECT_EQ(settings.m_maxAttempts1, 1);
    EXPECT_EQ(settings.m_maxAttempts2, 2);
    EXPECT_EQ(settings.m_cookiesFile, "/home/u/cookies.txt");

    // With only an input given, ApplyTo keeps the defaults, except that an existing file gets a
    // new name. It also leaves a cookies file already in the settings when none was given.
    CAppSettings untouched;
    CCliOptions none;
    ASSERT_EQ(ParseCliOptions({"1234"}, none), "");
    none.ApplyTo(untouched);
    EXPECT_EQ(untouched.m_maxSimultaneousDownloads, CAppSettings().m_maxSimultaneousDownloads);
    EXPECT_EQ(untouched.m_overwrite, kFileExistsNewNameAll) << "nobody is there to ask";
    untouched.m_cookiesFile = "/from/settings.txt";
    none.ApplyTo(untouched);
    EXPECT_EQ(untouched.m_cookiesFile, "/from/settings.txt") << "the setting, unless overridden";

    // Rejected: an unknown option, -j outside 1 to 32, -x above 64, an option missing its value,
    // an unknown quality or -e value, a proxy without a port or a host, an unreadable time, a
    // non-numeric retry count and an empty attached cookies path.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},        {"-j", "0"},
        {"-j", "33"},       {"-j"},
        {"-x", "65"},       {"-f", "huge"},
        {"-e", "maybe"},    {"--proxy", "nohost"},
        {"--proxy", ":80"}, {"--at", "tomorrow"},
        {"--retries", "x"}, {"-o"},
        {"--archive"},      {"-a"},
        {"--cookies"},      {"--cookies="},
    };
    for (const auto& arguments : bad)
    {
        CCliOptions parsed;
        EXPECT_NE(ParseCliOptions(arguments, parsed), "") << arguments.front();
    }
}

// The spellings of wget, curl, yt-dlp and aria2c: -q is quiet, -c continue, -x connections,
// values attached to short options, bundles, and "--" before inputs that look like options.
TEST(CliOptionsTest, ShortOptionsReadAsOtherDownloadToolsReadThem)
{
    CCliOptions options;
    // "-qc" is a bundle of two switches, while "-j3", "-x16", "-fbest" and "-o/tmp/a" attach their
    // values. After "--" every argument is an input, even "-12" and "--help".
    ASSERT_EQ(ParseCliOptions({"-qc", "-j3", "-x16", "-fbest", "-v", "--json", "-o/tmp/a", "--",
                               "-12", "--help"},
                              options),
              "");
    EXPECT_TRUE(options.m_quiet);
    EXPECT_TRUE(options.m_verbose);
    EXPECT_TRUE(options.m_json);
    EXPECT_EQ(options.m_maxDownloads, 3);
    EXPECT_EQ(options.m_connections, 16);
    EXPECT_EQ(options.m_videoQuality, kQualityBest);
    EXPECT_EQ(options.m_folder, "/tmp/a");
    EXPECT_EQ(options.m_action, CCliOptions::Action::Download) << "--help after -- is an input";
    EXPECT_EQ(options.m_inputs, (std::vector<std::string>{"-12", "--help"}));

    CCliOptions bundled;
    // In the bundle "-vj", "v" takes no value; "j" comes last, so it takes the next argument, "4".
    ASSERT_EQ(ParseCliOptions({"-vj", "4", "1234"}, bundled), "");
    EXPECT_EQ(bundled.m_maxDownloads, 4) << "the last of a bundle may take the next argument";

    // A near miss of a long option gets the closest name as a suggestion, and a long name written
    // with one dash is pointed to its two-dash form. Anything else is just unknown. In the third
    // case "720p" is an input, and the trailing -j lacks its number.
    const std::pair<std::vector<std::string>, std::string> mistakes[] = {
        {{"--quite"}, "unknown option --quite; did you mean --quiet?"},
        {{"--verb"}, "unknown option --verb; did you mean --verbose?"},
        {{"--conections=4"}, "unknown option --conections; did you mean --connections?"},
        {{"-quiet"}, "unknown option -quiet; did you mean --quiet?"},
        {{"-z"}, "unknown option -z"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-q", "720p", "-j"}, "-j needs a number from 1 to 32"},
        {{"-x"}, "-x needs a number from 0 to 64"},
        {{"--json=yes"}, "--json takes no value"},
    };
    for (const auto& [arguments, message] : mistakes)
    {
        CCliOptions parsed;
        EXPECT_EQ(ParseCliOptions(arguments, parsed), message) << arguments.front();
    }
}

TEST(CliOptionsTest, ArchiveKeysAndRecords)
{
    // KeyOf trims the text. A bare number and a TikTok video URL both give "tiktok" and the id,
    // with the query ignored. Other URLs are their own key, and page text gets no key.
    EXPECT_EQ(CDownloadArchive::KeyOf(" 7234567890123456789 "), "tiktok 7234567890123456789");
    EXPECT_EQ(CDownloadArchive::KeyOf("https://www.tiktok.com/@a/video/7234567890123456789?x=1"),
              "tiktok 7234567890123456789");
    EXPECT_EQ(CDownloadArchive::KeyOf("https://example.com/live/index.m3u8"),
              "https://example.com/live/index.m3u8");
    EXPECT_EQ(CDownloadArchive::KeyOf("<html><video src=x></html>"), "") << "no key for pages";

    test::CTempFolder folder;
    const std::string path = (folder.Path() / "archive.txt").string();
    // CRLF line ends, empty lines and surrounding blanks still read as the two keys "tiktok 1" and
    // "tiktok 2".
    test::WriteTextFile(path, "tiktok 1\r\n\n  tiktok 2  ");
    CDownloadArchive archive;
    ASSERT_TRUE(archive.Open(path));
    EXPECT_TRUE(archive.Contains("tiktok 1"));
    EXPECT_TRUE(archive.Contains("tiktok 2"));
    EXPECT_TRUE(archive.Record("tiktok 3"));
    // Recording a key that is already there succeeds without writing it again. The file below
    // shows one added line, appended after a newline because the old text lacked one, and the old
    // lines left byte for byte.
    EXPECT_TRUE(archive.Record("tiktok 3"));
    CDownloadArchive reread;
    ASSERT_TRUE(reread.Open(path));
    EXPECT_TRUE(reread.Contains("tiktok 3"));
    EXPECT_EQ(test::ReadTextFile(path), "tiktok 1\r\n\n  tiktok 2  \ntiktok 3\n");
    // Opening a folder as an archive fails.
    EXPECT_FALSE(reread.Open(folder.Path().string())) << "a folder is no archive";
}

// The help text, the manual page and the completions are made from the option table; the
// parser must accept every option the table names, in every spelling, and nothing else.
TEST(CliOptionsTest, EveryOptionOfTheTableIsParsedAndInTheHelp)
{
    // Every option that takes a value needs a sample here, keyed by its long name; a valued option
    // added to the table without one fails the assertion below.
    const std::map<std::string_view, std::string> sampleValues = {
        {"--output", "/tmp/x"}, {"--batch-file", "list.txt"}, {"--jobs", "2"},
        {"--connections", "4"}, {"--quality", "720p"},        {"--if-exists", "skip"},
        {"--proxy", "h:1"},     {"--retries", "1"},           {"--at", "12:00"},
        {"--archive", "a.txt"}, {"--cookies", "cookies.txt"},
    };
    const std::string help = CliHelpText();
    for (const CCliOptionInfo& option : CliOptionTable())
    {
        const std::string longName(option.m_longName);
        // Each option's label must appear in the help text.
        EXPECT_NE(help.find(CliOptionLabel(option)), std::string::npos) << longName;
        std::vector<std::string> names = {longName};
        if (!option.m_shortName.empty())
        {
            names.emplace_back(option.m_shortName);
        }
        for (const std::string& name : names)
        {
            std::vector<std::string> arguments = {name};
            if (!option.m_valueName.empty())
            {
                ASSERT_TRUE(sampleValues.contains(option.m_longName)) << "no sample for " << name;
                arguments.push_back(sampleValues.at(option.m_longName));
            }
            CCliOptions parsed;
            EXPECT_EQ(ParseCliOptions(arguments, parsed), "") << name;
        }
        CCliOptions attached;
        // Attaching "=1" to a long option: options without a value must be refused with exactly
        // this message, while valued ones are not judged here.
        const std::string error = ParseCliOptions({longName + "=1"}, attached);
        if (option.m_valueName.empty())
        {
            EXPECT_EQ(error, longName + " takes no value");
        }
        // m_choices is split at spaces, and empty words from doubled spaces are skipped; each
        // listed choice must parse as the option's value.
        for (const std::string_view word : SplitText(option.m_choices, ' '))
        {
            if (word.empty())
            {
                continue;
            }
            CCliOptions parsed;
            EXPECT_EQ(ParseCliOptions({longName, std::string(word)}, parsed), "")
                << longName << " " << word;
        }
    }
    // No line of the help text may exceed 90 characters.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
    {
        EXPECT_LE(line.size(), 90u) << line;
    }
}

TEST(CliOptionsTest, ManualPageTextIsEscapedForRoff)
{
    // RoffEscape writes dashes as \- and a backslash as \e. It puts \& before a '.' or a quote
    // that starts a line, including a line after a newline, so roff does not read it as a request.
    // The same characters in mid-line stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"--output", "\\-\\-output"},
        {".TH at the start", "\\&.TH at the start"},
        {"'quoted", "\\&'quoted"},
        {"mid.line 'quote", "mid.line 'quote"},
        {"a\\b", "a\\eb"},
        {"one\n.two", "one\n\\&.two"},
    };
    for (const auto& [text, escaped] : cases)
    {
        EXPECT_EQ(RoffEscape(text), escaped) << text;
    }
}

} // namespace
} // namespace clipvane
