// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliOptionTable.h"

#include <algorithm>
#include <array>

namespace clipvane
{
namespace
{

// The column where help text starts in --help; a label of 24 characters or more takes a line of
// its own.
constexpr size_t kHelpLabelWidth = 25;

// The options in the order --help prints them; each gives a short name, a long name, a value name,
// a value kind, the choices and the help text.
constexpr std::array kOptions = {
    CCliOptionInfo{"-o", "--output", "DIR", CliValueKind::Folder, "",
                   "download into DIR (default: the folder chosen in the window program, else the "
                   "desktop's videos folder, XDG_VIDEOS_DIR, else ~/Videos)"},
    CCliOptionInfo{"-j", "--jobs", "N", CliValueKind::Text, "",
                   "run N downloads at the same time (1-32)"},
    CCliOptionInfo{"-x", "--connections", "N", CliValueKind::Text, "",
                   "use up to N connections per download (1-64); 0 or \"off\": one"},
    CCliOptionInfo{"-f", "--quality", "Q", CliValueKind::Text,
                   "best 2160p 1440p 1080p 720p 480p 360p h264 h265",
                   "preferred video quality: a name (\"HD 1080\"), lines (\"720p\"), a code of the "
                   "quality table (\"21\") or \"best\"; a codec after it (\"1080p h265\") or "
                   "alone (\"h265\") picks that codec among encodings of the same picture "
                   "(default: h264, which plays everywhere)"},
    CCliOptionInfo{"-e", "--if-exists", "WHAT", CliValueKind::Choice,
                   "rename overwrite skip cancel",
                   "when the file exists: \"rename\" (default), \"overwrite\", \"skip\", or "
                   "\"cancel\"; a video this command downloaded before, whose file is still "
                   "there, is skipped unless this option is given"},
    CCliOptionInfo{"-c", "--continue", "", CliValueKind::None, "",
                   "resume partial downloads (always done; accepted for habit's sake)"},
    CCliOptionInfo{"", "--proxy", "HOST:PORT", CliValueKind::Text, "",
                   "download through this HTTP proxy"},
    CCliOptionInfo{"", "--no-proxy", "", CliValueKind::None, "",
                   "connect directly, ignoring the environment's proxy"},
    CCliOptionInfo{"", "--cookies", "FILE", CliValueKind::File, "",
                   "send the cookies of FILE, a Netscape-format cookies.txt"},
    CCliOptionInfo{"", "--retries", "N", CliValueKind::Text, "",
                   "try each download N more times after a failure (0-31)"},
    CCliOptionInfo{"", "--cover", "", CliValueKind::None, "",
                   "put the cover picture beside each video"},
    CCliOptionInfo{"", "--at", "TIME", CliValueKind::Text, "",
                   "start at TIME (\"YYYY-MM-DD HH:MM\" or \"HH:MM\", local time)"},
    CCliOptionInfo{"", "--archive", "FILE", CliValueKind::File, "",
                   "skip videos whose ID FILE records; record each completed one"},
    CCliOptionInfo{"", "--json", "", CliValueKind::None, "",
                   "print one JSON object per finished download on standard output (input, "
                   "id, title, file, size, state, error); everything else goes to standard "
                   "error"},
    CCliOptionInfo{"", "--list", "", CliValueKind::None, "",
                   "show the downloads kept for resuming, of every run"},
    CCliOptionInfo{"", "--clear", "", CliValueKind::None, "",
                   "forget the downloads kept for resuming, of every run not running now"},
    CCliOptionInfo{"-q", "--quiet", "", CliValueKind::None, "",
                   "print only failures and the summary"},
    CCliOptionInfo{"-v", "--verbose", "", CliValueKind::None, "",
                   "also print each request (method, address, status, time) and each step of "
                   "every download, on standard error"},
    CCliOptionInfo{"-h", "--help", "", CliValueKind::None, "", "show this help"},
    CCliOptionInfo{"", "--version", "", CliValueKind::None, "", "show the version"},
};

// -a is an input more than an option, so --help lists it with the inputs; it is in the option
// table all the same, for the parser and the shells.
constexpr CCliOptionInfo kBatchFileOption{
    "-a",
    "--batch-file",
    "FILE",
    CliValueKind::File,
    "",
    "read inputs from FILE (\"-\": standard input), one per line; blank lines and lines "
    "starting with # or ; are skipped, and a line that is no input is told and skipped"};

// Listed under Inputs in --help and under INPUTS in the manual page.
constexpr std::array kInputs = {
    CCliInputInfo{"<address>", "a video page address, a page with media, a link to a media file, "
                               "an HLS playlist or a DASH manifest"},
    CCliInputInfo{"<video ID>", "the number of a video"},
    CCliInputInfo{"-", "read page source (or one input per line) from standard input"},
};

// Built at compile time with -a first, then kOptions, so the parser, the manual page and the
// completions all see -a, while CliHelpText walks kOptions and prints -a among the inputs.
constexpr auto kAllOptions = []
{
    std::array<CCliOptionInfo, kOptions.size() + 1> all{};
    all[0] = kBatchFileOption;
    for (size_t index = 0; index < kOptions.size(); ++index)
    {
        all[index + 1] = kOptions[index];
    }
    return all;
}();

// Appends `text` wrapped to `width`, every line after the first indented to `indent`.
void AppendWrapped(std::string& out, std::string_view text, size_t column, size_t indent,
                   size_t width)
{
    // Each pass writes one line: it cuts at the last space that fits, else at the first space
    // after, so a word longer than the room runs over instead of being split. With room 5, "run N
    // downloads" cuts at index 5 and writes "run N".
    while (!text.empty())
    {
        // Once the column is at or past the width, room is 1, so each line holds one word.
        const size_t room = width > column ? width - column : 1;
        size_t cut = text.size();
        if (text.size() > room)
        {
            cut = text.rfind(' ', room);
            cut = cut == std::string_view::npos || cut == 0 ? text.find(' ') : cut;
            // Without any space left, the rest of the text is the last line.
            cut = cut == std::string_view::npos ? text.size() : cut;
        }
        out.append(text.substr(0, cut));
        out += '\n';
        // Drops the written part and the space at the cut; min keeps the last line, where cut is
        // text.size(), in range.
        text.remove_prefix(std::min(text.size(), cut + 1));
        if (!text.empty())
        {
            // Indents only when more text follows, so no line is left with only spaces.
            out.append(indent, ' ');
        }
        column = indent;
    }
}

// Pads the label to the help column: "  -o, --output DIR" takes 18 columns and 7 spaces. A label
// that would leave fewer than 2 spaces before the help puts the help on the next line at that
// column.
void AppendRow(std::string& out, const std::string& label, std::string_view help, size_t width)
{
    out += label;
    if (label.size() + 2 > kHelpLabelWidth)
    {
        out += '\n';
        out.append(kHelpLabelWidth, ' ');
    }
    else
    {
        out.append(kHelpLabelWidth - label.size(), ' ');
    }
    AppendWrapped(out, help, kHelpLabelWidth, kHelpLabelWidth, width);
}

} // namespace

// Both spans view static arrays and stay valid for the whole program.
std::span<const CCliOptionInfo> CliOptionTable()
{
    return kAllOptions;
}

std::span<const CCliInputInfo> CliInputTable()
{
    return kInputs;
}

// A linear search on long or short names; an option without a short name matches its long name
// only, and an unknown name gives nullptr.
const CCliOptionInfo* FindCliOption(std::string_view name)
{
    for (const CCliOptionInfo& option : kAllOptions)
    {
        if (name == option.m_longName ||
            (!option.m_shortName.empty() && name == option.m_shortName))
        {
            return &option;
        }
    }
    return nullptr;
}

// An option without a short name gets four spaces instead, so the long names line up: "  -o,
// --output DIR" against "      --proxy HOST:PORT".
std::string CliOptionLabel(const CCliOptionInfo& option)
{
    std::string label = "  ";
    label += option.m_shortName.empty() ? "    " : std::string(option.m_shortName) + ", ";
    label += option.m_longName;
    if (!option.m_valueName.empty())
    {
        label += ' ';
        label += option.m_valueName;
    }
    return label;
}

// The width is at least 45 before taking one off, so 80 gives 79 and any narrower terminal gives
// 44.
std::string CliHelpText(size_t width)
{
    // Lines end before the last column, where some terminals wrap early.
    width = std::max<size_t>(width, kHelpLabelWidth + 20) - 1;
    std::string text = "Usage: ";
    text += kCliSynopsis;
    text += "\n\n";
    AppendWrapped(text, kCliDescription, 0, 0, width);
    text += "\nInputs:\n";
    for (const CCliInputInfo& input : kInputs)
    {
        AppendRow(text, "  " + std::string(input.m_name), input.m_help, width);
    }
    // -a closes the Inputs list, though it is parsed from the option table.
    AppendRow(text, CliOptionLabel(kBatchFileOption), kBatchFileOption.m_help, width);
    text += "\nOptions:\n";
    for (const CCliOptionInfo& option : kOptions)
    {
        AppendRow(text, CliOptionLabel(option), option.m_help, width);
    }
    text += "\nExit status: ";
    // 13 is the length of "Exit status: ", so the first line leaves room for it; later lines start
    // at column 0.
    AppendWrapped(text, kCliExitStatus, 13, 0, width);
    return text;
}

} // namespace clipvane
