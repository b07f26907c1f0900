// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliOptions.h"

#include "cli/CliOptionTable.h"

#include "base/FileQueries.h"
#include "base/TextUtils.h"
#include "sources/DownloadPrompts.h"
#include "sources/MediaFormats.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <functional>
#include <map>

namespace clipvane
{

namespace
{

// Succeeds only when the whole text is a decimal int. A leading '-' is accepted, but a '+' or a
// space is not. Empty text and values that overflow int give none.
std::optional<int> ParseNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing characters: "12a" stops after "12" and gives none rather than
    // 12.
    if (error != std::errc() || end != text.data() + text.size())
    {
        return std::nullopt;
    }
    return value;
}

// Both typed text and known names go through this, so "HD 1080", "hd-1080" and "HD_1080" all
// compare as "hd1080".
std::string WithoutSpaces(std::string_view text)
{
    std::string result;
    for (const char c : AsciiLower(text))
    {
        if (c != ' ' && c != '-' && c != '_')
        {
            result += c;
        }
    }
    return result;
}

std::optional<int> ParseFileExists(std::string_view text)
{
    // The keys are already in the form WithoutSpaces gives. "rename" and "newname" share one
    // policy, so "New Name" is read the same as "rename".
    static const std::map<std::string, int, std::less<>> kPolicies = {
        {"rename", kFileExistsNewNameAll},      {"newname", kFileExistsNewNameAll},
        {"overwrite", kFileExistsOverwriteAll}, {"skip", kFileExistsSkipAll},
        {"cancel", kFileExistsCancelAll},
    };
    const auto found = kPolicies.find(WithoutSpaces(text));
    return found != kPolicies.end() ? std::optional<int>(found->second) : std::nullopt;
}

// Reads "HH:MM[:SS]" into the fields; false when it is not such a time.
bool ParseClock(std::string_view text, std::tm& time)
{
    // Exactly two or three colon-separated parts are accepted, and missing seconds count as 0.
    // Only the hour, minute and second fields are written, so ParseStartTime keeps the date
    // already in `time`. "24:00" and "18:00:60" are rejected.
    const std::vector<std::string_view> parts = SplitText(text, ':');
    if (parts.size() < 2 || parts.size() > 3)
    {
        return false;
    }
    const auto hour = ParseNumber(parts[0]);
    const auto minute = ParseNumber(parts[1]);
    const auto second = parts.size() == 3 ? ParseNumber(parts[2]) : std::optional<int>(0);
    if (!hour || !minute || !second || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 ||
        *second < 0 || *second > 59)
    {
        return false;
    }
    time.tm_hour = *hour;
    time.tm_min = *minute;
    time.tm_sec = *second;
    return true;
}

} // namespace

int32_t ParseQuality(std::string_view text)
{
    const std::string wanted = WithoutSpaces(text);
    // This also keeps the later `digits.back()` from being called on empty text.
    if (wanted.empty())
    {
        return 0;
    }
    if (wanted == "best")
    {
        return kQualityBest;
    }
    // Names are matched before numbers, so a name made only of digits would win over a line count
    // or code.
    for (const int code :
         {kQualityStandard, kQualityLow, kQualityMedium, kQualityHigh, kQualityHd720,
          kQualityHd1080, kQualityQhd2k, kQualityUhd4k, kQualityUhd5k, kQualityUhd8k, kQualityBest})
    {
        if (WithoutSpaces(QualityName(code)) == wanted)
        {
            return code;
        }
    }
    // A trailing 'p' marks a line count: "1080p" leaves "1080" with `lines` set, while "1080"
    // leaves it unset.
    std::string_view digits = wanted;
    const bool lines = digits.back() == 'p';
    if (lines)
    {
        digits.remove_suffix(1);
    }
    const auto number = ParseNumber(digits);
    if (!number || *number <= 0)
    {
        return 0;
    }
    // A line count known to VideoQualityOfDefinition gives its code, whether or not a 'p' followed
    // it.
    if (const int code = VideoQualityOfDefinition(*number); code != 0)
    {
        return code;
    }
    // A bare number that is no line count is taken as a quality code, but only if QualityName
    // names it. "21" can give 21, but "21p" gives 0.
    return !lines && !QualityName(*number).empty() ? *number : 0;
}

// The last word after a space, comma or '+' is checked for a codec. "1080p h265" gives codec
// "h265" and quality "1080p". "hevc" alone gives codec "h265" and code 0, and returns true. In "HD
// 1080" the last word "1080" is no codec, so the whole text goes to ParseQuality.
bool ParseQualityChoice(std::string_view text, int32_t& code, std::string& codec)
{
    // Both outputs are reset first so nothing from a caller's earlier values remains. A failing
    // text such as "xyz h265" still leaves `codec` set.
    code = 0;
    codec.clear();
    std::string_view quality = TrimWhiteSpace(text);
    const size_t split = quality.find_last_of(" ,+");
    const std::string last = AsciiLower(
        TrimWhiteSpace(split == std::string_view::npos ? quality : quality.substr(split + 1)));
    if (last == "h264" || last == "avc")
    {
        codec = "h264";
    }
    else if (last == "h265" || last == "hevc")
    {
        codec = "h265";
    }
    if (!codec.empty())
    {
        quality = split == std::string_view::npos ? std::string_view()
                                                  : TrimWhiteSpace(quality.substr(0, split));
        if (quality.empty())
        {
            return true;
        }
    }
    code = ParseQuality(quality);
    return code != 0;
}

std::optional<int64_t> ParseStartTime(std::string_view text, int64_t now)
{
    const std::string_view trimmed = TrimWhiteSpace(text);
    const time_t current = now;
    std::tm time{};
    // `time` starts as the local time of `now`, so a clock-only text keeps today's date.
    localtime_r(&current, &time);
    const size_t split = trimmed.find_first_of(" T");
    if (split == std::string_view::npos)
    {
        if (!ParseClock(trimmed, time))
        {
            return std::nullopt;
        }
        // A tm_isdst of -1 lets mktime decide whether daylight saving applies on that date.
        time.tm_isdst = -1;
        int64_t start = std::mktime(&time);
        // The current second itself counts as passed. mktime normalises the added day, so the 31st
        // plus one becomes the 1st of the next month.
        if (start <= now)
        {
            time.tm_mday += 1; // that time today has passed: tomorrow
            time.tm_isdst = -1;
            start = std::mktime(&time);
        }
        return start;
    }
    // The date is the text before the first space or 'T', split on '-': "2026-12-24" gives three
    // parts. The clock after the separator is trimmed and parsed into `time` first.
    const std::vector<std::string_view> date = SplitText(trimmed.substr(0, split), '-');
    if (date.size() != 3 || !ParseClock(TrimWhiteSpace(trimmed.substr(split + 1)), time))
    {
        return std::nullopt;
    }
    const auto year = ParseNumber(date[0]);
    const auto month = ParseNumber(date[1]);
    const auto day = ParseNumber(date[2]);
    // Years up to 2037 keep the result within a signed 32-bit count of seconds, which AddInputs
    // casts the start time to.
    if (!year || !month || !day || *year < 1970 || *year > 2037 || *month < 1 || *month > 12 ||
        *day < 1 || *day > 31)
    {
        return std::nullopt;
    }
    time.tm_year = *year - 1900;
    time.tm_mon = *month - 1;
    time.tm_mday = *day;
    time.tm_isdst = -1;
    const int64_t start = std::mktime(&time);
    // mktime rolls "2026-02-30" over to March 2, so the day read back differs and the text is
    // rejected. A negative result covers mktime's -1 failure and times before 1970.
    if (start < 0 || time.tm_mday != *day)
    {
        return std::nullopt; // a day the month does not have
    }
    return start;
}

namespace
{

// Edits between two words, a swap of neighbours counting as one ("--quite" is one from
// "--quiet").
size_t EditDistance(std::string_view a, std::string_view b)
{
    // Row i and column j hold the distance between the first i characters of `a` and the first j
    // of `b`. The edges count pure insertions or deletions from an empty word.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
    {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j)
    {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i)
    {
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three candidates are deleting from `a`, inserting into `a`, and keeping or
            // substituting the last character.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours in swapped order cost one edit from two steps back, so "quite" and
            // "quiet" are at distance 1 instead of 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
            {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The option a mistyped name most likely meant: the only one it begins, else the nearest
// within a few edits; empty when none is near.
std::string_view NearestOption(std::string_view typed)
{
    // Leading dashes are dropped, so "--quite" and "-quiet" both compare as "quite". An argument
    // of dashes only becomes empty and suggests nothing.
    const std::string_view word =
        typed.substr(std::min(typed.find_first_not_of('-'), typed.size()));
    if (word.empty())
    {
        return {};
    }
    std::string_view prefixed;
    int prefixes = 0;
    std::string_view nearest;
    // Only a distance below `best` is taken, so at most max(1, length/3) edits are allowed. For
    // "quite" (5 letters) that is 1 edit, and for an 11-letter word it is 3. On a tie the earlier
    // table entry stays.
    size_t best = std::max<size_t>(1, word.size() / 3) + 1;
    for (const CCliOptionInfo& option : CliOptionTable())
    {
        const std::string_view name = option.m_longName.substr(2);
        // A prefix of three or more letters, such as "verb" for "--verbose", is counted. It wins
        // only when exactly one option begins with it; otherwise the nearest name is used.
        if (word.size() >= 3 && name.starts_with(word))
        {
            prefixed = option.m_longName;
            ++prefixes;
        }
        if (const size_t distance = EditDistance(word, name); distance < best)
        {
            best = distance;
            nearest = option.m_longName;
        }
    }
    return prefixes == 1 ? prefixed : nearest;
}

std::string UnknownOption(std::string_view typed)
{
    std::string message = "unknown option " + std::string(typed);
    if (const std::string_view nearest = NearestOption(typed); !nearest.empty())
    {
        message += "; did you mean " + std::string(nearest) + "?";
    }
    return message;
}

// Stores one option's meaning. `value` gives the option's value (attached, or the next
// argument), none when there is no more.
std::string ApplyOption(const CCliOptionInfo& option, const std::string& name,
                        const std::function<std::optional<std::string>()>& value,
                        CCliOptions& options)
{
    // `name` is the option as typed, so an error for "-j 40" reads "-j needs a number from 1 to
    // 32". A missing value gives the same message as one out of range.
    const auto number = [&](const std::optional<std::string>& text, int low, int high,
                            std::optional<int>& target) -> std::string
    {
        const auto parsed = text ? ParseNumber(*text) : std::nullopt;
        if (!parsed || *parsed < low || *parsed > high)
        {
            return name + " needs a number from " + std::to_string(low) + " to " +
                   std::to_string(high);
        }
        target = *parsed;
        return {};
    };
    // A file or folder name: anything but nothing.
    const auto nonEmpty = [&](const char* what,
                              const std::function<void(std::string)>& store) -> std::string
    {
        // Each branch calls `value` at most once, because it may consume the next argument.
        // Options without a value never call it, so the argument after them stays an input.
        auto text = value();
        if (!text || text->empty())
        {
            return name + " needs a " + what;
        }
        store(std::move(*text));
        return {};
    };
    // The branch is chosen by the long name, so the short and long forms of an option share one
    // case.
    const std::string_view key = option.m_longName;
    if (key == "--help")
    {
        options.m_action = CCliOptions::Action::Help;
    }
    else if (key == "--version")
    {
        options.m_action = CCliOptions::Action::Version;
    }
    else if (key == "--list")
    {
        options.m_action = CCliOptions::Action::ShowList;
    }
    else if (key == "--clear")
    {
        options.m_action = CCliOptions::Action::ClearList;
    }
    else if (key == "--quiet")
    {
        options.m_quiet = true;
    }
    else if (key == "--verbose")
    {
        options.m_verbose = true;
    }
    else if (key == "--json")
    {
        options.m_json = true;
    }
    else if (key == "--continue")
    {
        // Partial downloads are always resumed.
    }
    else if (key == "--cover")
    {
        options.m_copyCover = true;
    }
    else if (key == "--no-proxy")
    {
        // Only the connection type changes here. Options are applied in order, so a later --proxy
        // overrides an earlier --no-proxy.
        options.m_connectionType = kConnectionDirect;
    }
    else if (key == "--output")
    {
        // The folder is made absolute against the current folder at parse time. --archive, below,
        // keeps its file name as given.
        return nonEmpty("folder", [&](std::string text) { options.m_folder = AbsolutePath(text); });
    }
    else if (key == "--batch-file")
    {
        // --batch-file may be repeated; each file is kept in the order given.
        return nonEmpty("file", [&](std::string text)
                        { options.m_urlListFiles.push_back(std::move(text)); });
    }
    else if (key == "--cookies")
    {
        return nonEmpty("file",
                        [&](std::string text) { options.m_cookiesFile = AbsolutePath(text); });
    }
    else if (key == "--archive")
    {
        return nonEmpty("file", [&](std::string text) { options.m_archiveFile = std::move(text); });
    }
    else if (key == "--jobs")
    {
        return number(value(), 1, 32, options.m_maxDownloads);
    }
    else if (key == "--connections")
    {
        const auto text = value();
        // "off" is read as 0 connections. ApplyTo turns 0 and 1 alike into one connection without
        // acceleration.
        return number(text == "off" ? std::optional<std::string>("0") : text, 0, 64,
                      options.m_connections);
    }
    else if (key == "--retries")
    {
        return number(value(), 0, 31, options.m_retries);
    }
    else if (key == "--quality")
    {
        const auto text = value();
        std::string codec;
        // A codec is stored only when the text names one, so a later "--quality 720p" keeps the
        // codec of an earlier --quality.
        if (!text || !ParseQualityChoice(*text, options.m_videoQuality, codec))
        {
            return name + " needs a quality such as \"HD 1080\", \"720p\", \"best\" or "
                          "\"1080p h265\"";
        }
        if (!codec.empty())
        {
            options.m_videoCodec = codec;
        }
    }
    else if (key == "--if-exists")
    {
        const auto text = value();
        options.m_fileExists = text ? ParseFileExists(*text) : std::nullopt;
        if (!options.m_fileExists)
        {
            return name + " needs one of rename, overwrite, skip, cancel";
        }
    }
    else if (key == "--proxy")
    {
        const auto text = value();
        // The last colon splits host from port, so "[::1]:8080" gives host "[::1]" and port 8080.
        // Text without a colon, an empty port or an empty host (colon == 0) all fail.
        const size_t colon = text ? text->rfind(':') : std::string::npos;
        const auto port =
            colon != std::string::npos ? ParseNumber(text->substr(colon + 1)) : std::nullopt;
        if (!port || *port < 1 || *port > 65535 || colon == 0)
        {
            return name + " needs HOST:PORT";
        }
        options.m_connectionType = kConnectionProxy;
        options.m_proxyServer = text->substr(0, colon);
        options.m_proxyPort = *port;
    }
    else if (key == "--at")
    {
        const auto text = value();
        // A clock-only time is resolved against the current time when the option is parsed.
        options.m_scheduleTime = text ? ParseStartTime(*text, std::time(nullptr)) : std::nullopt;
        if (!options.m_scheduleTime)
        {
            return name + " needs a time such as \"2026-12-24 18:00\" or \"18:00\"";
        }
    }
    else
    {
        return name + " is not handled yet"; // a table entry without its case above
    }
    return {};
}

} // namespace

// Parsing stops at the first error, and the options set so far are kept. `nextArgument` advances
// `index` by reference, so an argument consumed as a value is not visited again.
std::string ParseCliOptions(const std::vector<std::string>& arguments, CCliOptions& options)
{
    bool optionsEnded = false;
    for (size_t index = 0; index < arguments.size(); ++index)
    {
        const std::string& argument = arguments[index];
        const auto nextArgument = [&]() -> std::optional<std::string>
        {
            if (index + 1 < arguments.size())
            {
                return arguments[++index];
            }
            return std::nullopt;
        };
        // Arguments that are not options are: everything after "--", a lone "-", one-character
        // arguments, and anything not starting with '-'. Arguments that are only white space are
        // dropped.
        if (optionsEnded || argument == "-" || argument.size() < 2 || argument[0] != '-')
        {
            // After "--" a "-" is kept as an input instead of setting standard input.
            if (argument == "-" && !optionsEnded)
            {
                options.m_readStandardInput = true;
            }
            else if (!TrimWhiteSpace(argument).empty())
            {
                options.m_inputs.push_back(argument);
            }
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true; // what follows is inputs, even when it starts with "-"
            continue;
        }
        if (argument.starts_with("--"))
        {
            // "--name" or "--name=value".
            const size_t equals = argument.find('=');
            // Only the first '=' splits, so "--output=a=b" gives the value "a=b".
            const std::string name = argument.substr(0, equals);
            const CCliOptionInfo* option = FindCliOption(name);
            if (option == nullptr || option->m_shortName == name)
            {
                return UnknownOption(name);
            }
            // "--quiet=1" is refused here. "--output=" reaches ApplyOption with an empty value,
            // which is reported there.
            if (equals != std::string::npos && option->m_valueName.empty())
            {
                return name + " takes no value";
            }
            const auto value = [&]() -> std::optional<std::string>
            { return equals != std::string::npos ? argument.substr(equals + 1) : nextArgument(); };
            if (std::string error = ApplyOption(*option, name, value, options); !error.empty())
            {
                return error;
            }
            continue;
        }
        // Short options, bundled as in "-qc"; the first that takes a value takes the rest of
        // the argument ("-j3", "-x16") or else the next argument.
        for (size_t letter = 1; letter < argument.size(); ++letter)
        {
            const std::string name = "-" + argument.substr(letter, 1);
            const CCliOptionInfo* option = FindCliOption(name);
            // When the whole argument is over three characters and near a long option, it is
            // reported whole. "-quiet" gives "unknown option -quiet; did you mean --quiet?" rather
            // than a complaint about "-u".
            if (option == nullptr || option->m_shortName != name)
            {
                // "-quiet" was meant as a long option more often than as -q -u -i -e -t.
                return argument.size() > 3 && !NearestOption(argument).empty()
                           ? UnknownOption(argument)
                           : UnknownOption(name);
            }
            // For an option with no value, `rest` is unused and the loop goes on to the next
            // letter. For one with a value, `rest` or the next argument is taken, and the break
            // below ends the argument.
            const std::string rest = argument.substr(letter + 1);
            const bool takesValue = !option->m_valueName.empty();
            const auto value = [&]() -> std::optional<std::string>
            { return !rest.empty() ? std::optional<std::string>(rest) : nextArgument(); };
            if (std::string error = ApplyOption(*option, name, value, options); !error.empty())
            {
                return error;
            }
            if (takesValue)
            {
                break;
            }
        }
    }
    // An empty text means every argument was accepted.
    return {};
}

// Only options that were given override the settings. The exception is the file-exists policy,
// which is always set here.
void CCliOptions::ApplyTo(CAppSettings& settings) const
{
    if (m_maxDownloads)
    {
        settings.m_maxSimultaneousDownloads = *m_maxDownloads;
    }
    if (m_connections)
    {
        // 0 or 1 connections give no acceleration and a maximum of 1; 16 gives acceleration with
        // 16.
        settings.m_accelerate = *m_connections > 1;
        settings.m_maxConnectionsPerDownload = std::max(1, *m_connections);
    }
    // No one answers questions here: an existing file follows the chosen policy.
    settings.m_overwrite = m_fileExists.value_or(kFileExistsNewNameAll);
    if (m_connectionType)
    {
        settings.m_connectionType = *m_connectionType;
        if (*m_connectionType == kConnectionProxy)
        {
            // The server and port are copied only for a proxy, so --no-proxy leaves the stored
            // proxy address as it was.
            settings.m_proxyServer = m_proxyServer;
            settings.m_proxyPort = m_proxyPort;
        }
    }
    if (m_cookiesFile)
    {
        settings.m_cookiesFile = *m_cookiesFile;
    }
    if (m_videoCodec)
    {
        settings.m_preferredVideoCodec = *m_videoCodec;
    }
    if (m_retries)
    {
        // With --retries 3, m_maxAttempts1 is 4 and m_maxAttempts2 is 8.
        settings.m_maxAttempts1 = *m_retries + 1;
        settings.m_maxAttempts2 = 2 * (*m_retries + 1); // whole-download attempts are half
    }
}

} // namespace clipvane
