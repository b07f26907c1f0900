// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace clipvane
{

// What a shell offers after an option that takes a value.
enum class CliValueKind
{
    None,   // the option takes no value
    File,   // a file name
    Folder, // a folder name
    Choice, // one of the option's choices
    Text,   // anything; nothing to offer
};

// One option of clipvane-cli. The parser, --help, the manual page and the shell completions are
// all made from this table, so that they never disagree.
struct CCliOptionInfo
{
    std::string_view m_shortName; // "-o", or empty
    std::string_view m_longName;  // "--output"
    std::string_view m_valueName; // "DIR"; empty when the option takes no value
    CliValueKind m_valueKind = CliValueKind::None;
    std::string_view m_choices; // for CliValueKind::Choice and suggestions: words, space-separated
    std::string_view m_help;    // one paragraph, wrapped by whoever shows it
};

// The inputs the program takes besides options.
struct CCliInputInfo
{
    std::string_view m_name; // "<address>"
    std::string_view m_help;
};

std::span<const CCliOptionInfo> CliOptionTable();
std::span<const CCliInputInfo> CliInputTable();
// The option with this short or long name, or nullptr.
const CCliOptionInfo* FindCliOption(std::string_view name);

inline constexpr std::string_view kCliSynopsis =
    "clipvane-cli [options] <address or video ID>... [-] [-a FILE]";
inline constexpr std::string_view kCliSummary = "download short videos from the command line";
inline constexpr std::string_view kCliDescription =
    "Downloads short videos from their page addresses, video IDs or page source, several at "
    "once, with many connections each. Ctrl+C pauses every download; running the command again "
    "resumes.";
inline constexpr std::string_view kCliExitStatus =
    "0 when every download completed, 1 when any failed, 2 for a usage error, 130 when "
    "interrupted (Ctrl+C), 143 when ended by SIGTERM; both pause the downloads for the next run.";

// "  -o, --output DIR" as --help shows it in its left column.
std::string CliOptionLabel(const CCliOptionInfo& option);
// The whole --help text, its lines shorter than `width` columns.
std::string CliHelpText(size_t width = 80);

} // namespace clipvane
