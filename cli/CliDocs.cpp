// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliDocs.h"

#include "base/TextUtils.h"
#include "cli/CliOptionTable.h"

#include <span>

namespace clipvane
{
namespace
{

// What both programs read from outside: the environment and the files they keep.
constexpr std::string_view kEnvironment[][2] = {
    {"CLIPVANE_FFMPEG, CLIPVANE_FFPROBE",
     "the ffmpeg and ffprobe programs to run; by default the first on PATH"},
    {"CLIPVANE_SERVICE_BASE",
     "another address for the video service, such as a stand-in on 127.0.0.1; addresses on its "
     "host count as the service's and video IDs are looked up there"},
    {"XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME",
     "where the settings, the download lists and the cache are kept; ~/.config, ~/.local/share "
     "and ~/.cache when they are not set"},
    {"XDG_VIDEOS_DIR",
     "the desktop's videos folder, where downloads go by default; when it is not set, the one "
     "~/.config/user-dirs.dirs names"},
    {"http_proxy, https_proxy, no_proxy",
     "the proxy to use when the settings ask for the system's proxy"},
};

// Files both programs use, each with its description; they become the italic tags of the FILES
// section, ahead of any program-specific ones.
constexpr std::string_view kFiles[][2] = {
    {"~/.config/Quorrel/Clipvane.conf", "the settings, shared by both programs"},
    {"~/.local/share/Quorrel/Clipvane/Default.download", "the window program's download list"},
    {"~/.local/share/Quorrel/Clipvane/Command line*.download",
     "the downloads the command-line program keeps for resuming, one list per command"},
    {"~/.cache/Quorrel/Clipvane/Temp/",
     "the cache: pieces of downloads in progress and cover pictures, all of which can be made "
     "again (the setting TempFolder names another folder); deleted when a program ends with an "
     "empty list and no other Clipvane uses it"},
    {"*.lock",
     "beside each download list, the cache (Temp.lock) and an archive: held by each process that "
     "uses them, and dropped by the system when it ends"},
    {"TITLE.mp4.part", "a download in progress, beside its destination"},
    {"~/Videos",
     "where downloads go by default: the folder last chosen in the window program, else the "
     "desktop's videos folder (XDG_VIDEOS_DIR), else ~/Videos"},
};

// What only the command-line program keeps.
constexpr std::string_view kCliFiles[][2] = {
    {"--archive FILE",
     "the archive: the videos downloaded before, one a line, kept across runs and shared by "
     "runs at the same time (FILE.lock)"},
};

// Command lines for the manual page, each after what it does.
constexpr std::string_view kCliExamples[][2] = {
    {"Download a video by its ID and another by its address into ~/Videos/TikTok, three at a time "
     "and in 1080p where offered:",
     "clipvane-cli -o ~/Videos/TikTok -j 3 -f 1080p 7234567890123456789 \\\n"
     "    https://www.tiktok.com/@someone/video/7234567890123456790"},
    {"Download every address and ID a file lists, skipping the videos downloaded before and "
     "recording each new one:",
     "clipvane-cli --archive ~/.tiktok-archive -a favourites.txt"},
    {"After Ctrl+C, the same command resumes; these show what is kept, and forget it:",
     "clipvane-cli --list\nclipvane-cli --clear"},
    {"Read a saved page's source from standard input, and print one JSON object per finished "
     "download for a script:",
     "clipvane-cli -q --json - < page.html"},
};

// Builds a manual page as roff text in m_text: the constructor writes the .TH header, then calls
// append sections, paragraphs, tagged items and literal blocks in page order. m_inSection places a
// .PP only between two paragraphs of the same section, so callers must call EndSection after a
// section that used Paragraph, or the next section's first paragraph gets a stray .PP.
class CRoffPage
{
public:
    CRoffPage(std::string_view name, std::string_view version, std::string_view date)
    {
        // Upper-cases ASCII letters only, byte by byte, so the result does not depend on the
        // locale; "clipvane-cli" becomes "CLIPVANE-CLI", whose hyphen RoffEscape then turns into
        // "\-".
        std::string upper(name);
        for (char& c : upper)
        {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        // No hyphenation: paths and options are copied from the page.
        m_text = ".TH " + RoffEscape(upper) + " 1 \"" + std::string(date) + "\" \"Clipvane " +
                 std::string(version) + "\" \"User Commands\"\n.nh\n";
    }

    // The heading goes in as it is, unescaped; every caller passes a fixed upper-case word.
    void Section(std::string_view heading) { m_text += ".SH " + std::string(heading) + "\n"; }
    void Paragraph(std::string_view text)
    {
        // Set only by Paragraph and cleared only by EndSection; Section and Item leave it as it
        // is.
        if (m_inSection)
        {
            m_text += ".PP\n";
        }
        m_text += RoffEscape(text) + "\n";
        m_inSection = true;
    }
    // A tagged paragraph whose tag is already roff.
    void Item(const std::string& tag, std::string_view text)
    {
        // The tag is already roff from Bold or Italic, so only the text is escaped here.
        m_text += ".TP\n" + tag + "\n" + RoffEscape(text) + "\n";
    }
    // Command lines, indented and shown as they are typed.
    void Literal(std::string_view lines)
    {
        // .RS 4 indents and .nf turns filling off, so each newline in `lines` stays a line break;
        // .fi and .RE restore both. A backslash ending a line becomes "\e", so it shows as typed.
        m_text += ".PP\n.RS 4\n.nf\n" + RoffEscape(lines) + "\n.fi\n.RE\n";
    }
    // Appends roff unescaped and adds no newline; callers end the line themselves.
    void Raw(const std::string& roff) { m_text += roff; }
    void EndSection() { m_inSection = false; }

    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    bool m_inSection = false;
};

// \fR returns to the roman font, not to whatever font was active before.
std::string Bold(std::string_view text)
{
    return "\\fB" + RoffEscape(text) + "\\fR";
}

std::string Italic(std::string_view text)
{
    return "\\fI" + RoffEscape(text) + "\\fR";
}

// "-o", "--output", "DIR" gives bold "-o", then bold "--output" and italic "DIR", with every
// hyphen escaped; options without a short name or a value leave those parts out.
std::string OptionTag(const CCliOptionInfo& option)
{
    std::string tag;
    if (!option.m_shortName.empty())
    {
        tag += Bold(option.m_shortName) + ", ";
    }
    tag += Bold(option.m_longName);
    if (!option.m_valueName.empty())
    {
        tag += " " + Italic(option.m_valueName);
    }
    return tag;
}

// ENVIRONMENT tags are bold names; FILES lists the shared kFiles first, then programFiles in the
// same section. WindowManualPage passes an empty span.
void AddEnvironmentAndFiles(CRoffPage& page, std::span<const std::string_view[2]> programFiles)
{
    page.Section("ENVIRONMENT");
    for (const auto& [name, text] : kEnvironment)
    {
        page.Item(Bold(name), text);
    }
    page.Section("FILES");
    for (const auto& [name, text] : kFiles)
    {
        page.Item(Italic(name), text);
    }
    for (const auto& [name, text] : programFiles)
    {
        page.Item(Italic(name), text);
    }
}

// Text inside single quotes for bash and zsh.
std::string ShellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text)
    {
        // A quote cannot be escaped inside single quotes, so each one closes the quoting, adds an
        // escaped quote and reopens it: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Text inside single quotes for fish, where a backslash escapes a quote or itself.
std::string FishQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text)
    {
        if (c == '\'' || c == '\\')
        {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

// An _arguments description: brackets and colons would end it early.
std::string ZshDescription(std::string_view text)
{
    // "HOST:PORT" becomes "HOST\:PORT", so the colon stays part of the text.
    std::string escaped;
    for (const char c : text)
    {
        if (c == '[' || c == ']' || c == ':' || c == '\\')
        {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

} // namespace

// lineStart is true at the start and after each newline, where roff would read a leading '.' or a
// quote as a request; the zero-width "\&" stops that. '\' becomes "\e" to print a backslash, and
// '-' becomes "\-" to print a minus that can be copied. ".x-y" gives "\&.x\-y".
std::string RoffEscape(std::string_view text)
{
    std::string escaped;
    bool lineStart = true;
    for (const char c : text)
    {
        if (lineStart && (c == '.' || c == '\''))
        {
            escaped += "\\&";
        }
        if (c == '\\')
        {
            escaped += "\\e";
        }
        else if (c == '-')
        {
            escaped += "\\-";
        }
        else
        {
            escaped += c;
        }
        // Set after the character is handled, so in "a\n.b" only the dot after the newline gets
        // "\&".
        lineStart = c == '\n';
    }
    return escaped;
}

// Sections run NAME, SYNOPSIS, DESCRIPTION, INPUTS, OPTIONS, EXIT STATUS, EXAMPLES, ENVIRONMENT,
// FILES, SEE ALSO; OPTIONS comes from CliOptionTable, so -a is listed first there.
std::string CliManualPage(std::string_view version, std::string_view date)
{
    CRoffPage page("clipvane-cli", version, date);
    page.Section("NAME");
    // The fixed part already carries roff escapes, so it goes through Raw; only the summary is
    // escaped.
    page.Raw("clipvane\\-cli \\- " + RoffEscape(kCliSummary) + "\n");
    page.Section("SYNOPSIS");
    page.Raw(Bold("clipvane-cli") + " [" + Italic("options") + "] " +
             Italic("address or video ID") + "... [" + Bold("-") + "] [" + Bold("-a") + " " +
             Italic("FILE") + "]\n");
    page.Section("DESCRIPTION");
    page.Paragraph(kCliDescription);
    page.Paragraph("Defaults come from the window program's settings file; options change them "
                   "for one run only. The downloads run side by side under a live progress "
                   "block; with --quiet only failures and the summary are printed.");
    page.EndSection();
    page.Section("INPUTS");
    for (const CCliInputInfo& input : CliInputTable())
    {
        // "-" is typed as it stands, so it is bold; the other inputs are placeholders and italic.
        page.Item(input.m_name == "-" ? Bold(input.m_name) : Italic(input.m_name), input.m_help);
    }
    page.Section("OPTIONS");
    for (const CCliOptionInfo& option : CliOptionTable())
    {
        page.Item(OptionTag(option), option.m_help);
    }
    page.Section("EXIT STATUS");
    page.Paragraph(kCliExitStatus);
    page.EndSection();
    page.Section("EXAMPLES");
    for (const auto& [what, command] : kCliExamples)
    {
        page.Paragraph(what);
        page.Literal(command);
    }
    page.EndSection();
    // Adds the --archive entry to the end of FILES.
    AddEnvironmentAndFiles(page, kCliFiles);
    page.Section("SEE ALSO");
    page.Raw(Bold("clipvane") + "(1), " + Bold("ffmpeg") + "(1)\n");
    return page.Text();
}

// The window program has no option table; its few options are written out here.
std::string WindowManualPage(std::string_view version, std::string_view date)
{
    CRoffPage page("clipvane", version, date);
    page.Section("NAME");
    page.Raw("clipvane \\- download manager for short videos\n");
    page.Section("SYNOPSIS");
    page.Raw(Bold("clipvane") + " [" + Italic("address or video ID or file") + "]...\n");
    page.Section("DESCRIPTION");
    page.Paragraph("Clipvane downloads short videos from their page addresses, video IDs or page "
                   "source. Addresses can be passed on the command line, pasted with Ctrl+V, "
                   "dropped onto the window or onto its floating drop box; each becomes a row "
                   "of the download list, which survives restarts.");
    page.Paragraph("Only one Clipvane window runs at a time: a second start hands its addresses "
                   "to the running one and ends. Closing the window keeps Clipvane in the "
                   "notification area when the desktop has one.");
    page.Paragraph("Without a display, use clipvane-cli(1), which does the same work in a "
                   "terminal.");
    page.EndSection();
    page.Section("OPTIONS");
    page.Item(Bold("--help"), "show the usage text in the terminal and exit");
    page.Item(Bold("--version"), "show the version and exit");
    page.Item(Bold("-h") + ", " + Bold("-?") + ", " + Bold("/h") + ", " + Bold("/?"),
              "show a short usage text, in a message box when there is a display");
    AddEnvironmentAndFiles(page, {});
    page.Section("SEE ALSO");
    page.Raw(Bold("clipvane-cli") + "(1), " + Bold("ffmpeg") + "(1)\n");
    return page.Text();
}

// Sorts options by value kind into "|"-joined case patterns: files, folders, value options with no
// choices, and one case per option with choices. Matching on $prev means these cases apply while
// the word after an option is typed.
std::string BashCompletion()
{
    // One case per kind of value: the option names joined with "|", and what to offer.
    std::string files;
    std::string folders;
    std::string nothing;
    std::string choiceCases;
    std::string allNames;
    // Patterns are joined with "|", bash's case alternation: "-o" and "--output" become
    // "-o|--output".
    const auto join = [](std::string& list, std::string_view names)
    { list += (list.empty() ? "" : "|") + std::string(names); };
    for (const CCliOptionInfo& option : CliOptionTable())
    {
        std::string names(option.m_longName);
        if (!option.m_shortName.empty())
        {
            names = std::string(option.m_shortName) + "|" + names;
        }
        // All names, space-separated, for compgen -W when the current word starts with '-'.
        allNames += (allNames.empty() ? "" : " ") + ReplaceAll(names, "|", " ");
        if (option.m_valueKind == CliValueKind::File)
        {
            join(files, names);
        }
        else if (option.m_valueKind == CliValueKind::Folder)
        {
            join(folders, names);
        }
        else if (option.m_valueKind != CliValueKind::None && option.m_choices.empty())
        {
            join(nothing, names);
        }
        else if (option.m_valueKind != CliValueKind::None)
        {
            // Choice options get their own case: "-e|--if-exists" completes from the single-quoted
            // word list in m_choices.
            choiceCases += "        " + names + ")\n            COMPREPLY=($(compgen -W " +
                           ShellQuoted(option.m_choices) +
                           " -- \"$cur\"))\n            return\n            ;;\n";
        }
    }
    // An empty name list yields no case at all, since a case with an empty pattern cannot be
    // written.
    const auto namesCase = [](const std::string& names, std::string_view body)
    { return names.empty() ? std::string() : "        " + names + ")\n" + std::string(body); };
    std::string text = "# bash completion for clipvane-cli\n"
                       "_clipvane_cli()\n"
                       "{\n"
                       "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
                       "    local prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                       "    case $prev in\n";
    // Each option sits in one list only, so the case patterns never overlap.
    text += namesCase(files, "            compopt -o filenames\n"
                             "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                             "            return\n            ;;\n");
    text += namesCase(folders, "            compopt -o filenames\n"
                               "            COMPREPLY=($(compgen -d -- \"$cur\"))\n"
                               "            return\n            ;;\n");
    text += choiceCases;
    // Value options without choices end the function without setting COMPREPLY.
    text += namesCase(nothing, "            return\n            ;;\n");
    // Outside an option's value, only a word starting with '-' gets option names; otherwise
    // COMPREPLY stays empty and "-o default" falls back to readline's filename completion.
    text += "    esac\n"
            "    if [[ $cur == -* ]]; then\n"
            "        COMPREPLY=($(compgen -W " +
            ShellQuoted(allNames) +
            " -- \"$cur\"))\n"
            "    fi\n"
            "}\n"
            "complete -o default -F _clipvane_cli clipvane-cli\n";
    return text;
}

// Writes one _arguments spec per option; -s lets single-letter options be combined and -S makes
// "--" end the options.
std::string ZshCompletion()
{
    std::string text = "#compdef clipvane-cli\n"
                       "# zsh completion for clipvane-cli\n"
                       "_arguments -s -S \\\n";
    for (const CCliOptionInfo& option : CliOptionTable())
    {
        std::string value;
        switch (option.m_valueKind)
        {
        case CliValueKind::None:
            break;
        case CliValueKind::File:
            // A spec's value part is ":message:action"; _files completes files, and "_files -/"
            // directories only.
            value = ":" + ZshDescription(option.m_valueName) + ":_files";
            break;
        case CliValueKind::Folder:
            value = ":" + ZshDescription(option.m_valueName) + ":_files -/";
            break;
        case CliValueKind::Choice:
        case CliValueKind::Text:
            // With choices the action is a parenthesised word list, as in ":WHAT:(rename overwrite
            // skip cancel)"; without them it is a single space.
            value = ":" + ZshDescription(option.m_valueName) + ":" +
                    (option.m_choices.empty() ? std::string(" ")
                                              : "(" + std::string(option.m_choices) + ")");
            break;
        }
        // The help in brackets, then the value part; --retries gives "[try each download ...]:N:
        // ".
        const std::string description = "[" + ZshDescription(option.m_help) + "]" + value;
        if (option.m_shortName.empty())
        {
            // A long-only option is one quoted word, as in '--proxy[...]:HOST\:PORT: '.
            text += "    " + ShellQuoted(std::string(option.m_longName) + description) + " \\\n";
        }
        else
        {
            // The exclusion list "(-o --output)" stops either name being offered again once one is
            // given; the unquoted braces expand to two specs sharing one description.
            const std::string both =
                std::string(option.m_shortName) + " " + std::string(option.m_longName);
            text += "    " + ShellQuoted("(" + both + ")") + "{" + std::string(option.m_shortName) +
                    "," + std::string(option.m_longName) + "}" + ShellQuoted(description) + " \\\n";
        }
    }
    // Any number of positional arguments, completed as files.
    text += "    '*:address or video ID:_files'\n";
    return text;
}

// One complete command per option, with its flags chosen by value kind.
std::string FishCompletion()
{
    std::string text = "# fish completion for clipvane-cli\n";
    for (const CCliOptionInfo& option : CliOptionTable())
    {
        text += "complete -c clipvane-cli";
        if (!option.m_shortName.empty())
        {
            // -s takes the letter and -l the word, so one and two leading dashes are dropped; this
            // relies on the table spelling short names with one dash and long names with two.
            text += " -s " + std::string(option.m_shortName.substr(1));
        }
        text += " -l " + std::string(option.m_longName.substr(2));
        switch (option.m_valueKind)
        {
        case CliValueKind::None:
            break;
        case CliValueKind::File:
            // -r makes the option require a value and -F forces file completion for it.
            text += " -r -F";
            break;
        case CliValueKind::Folder:
            // -x requires a value and turns off file completion; -a offers the folders
            // __fish_complete_directories lists.
            text += " -x -a '(__fish_complete_directories)'";
            break;
        case CliValueKind::Choice:
        case CliValueKind::Text:
            text += " -x";
            if (!option.m_choices.empty())
            {
                // The space-separated choices become the candidates, as in -a 'rename overwrite
                // skip cancel'.
                text += " -a " + FishQuoted(option.m_choices);
            }
            break;
        }
        text += " -d " + FishQuoted(option.m_help) + "\n";
    }
    return text;
}

} // namespace clipvane
