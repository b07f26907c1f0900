// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clipvane
{

// What the command line asked for. Settings overrides are applied to a copy of the stored
// settings for this run only.
struct CCliOptions
{
    enum class Action
    {
        Download,
        Help,
        Version,
        ShowList,
        ClearList,
    };

    Action m_action = Action::Download;
    std::vector<std::string> m_inputs;       // addresses and IDs, in order
    std::vector<std::string> m_urlListFiles; // -a FILE
    bool m_readStandardInput = false;        // "-": page source or inputs on standard input
    std::string m_archiveFile;
    bool m_quiet = false;
    bool m_verbose = false; // each request and each step of a download, on standard error
    bool m_json = false;    // one JSON object per finished download on standard output

    // Task options
    std::string m_folder;
    int32_t m_videoQuality = 0; // 0: the settings' choice
    bool m_copyCover = false;
    std::optional<int64_t> m_scheduleTime; // seconds since 1970

    // Settings overrides
    std::optional<int> m_maxDownloads;
    std::optional<int> m_connections; // 0: one connection (no acceleration)
    std::optional<int> m_fileExists;  // a kFileExists...All answer
    std::optional<int> m_connectionType;
    std::string m_proxyServer;
    int m_proxyPort = 0;
    std::optional<int> m_retries;
    std::optional<std::string> m_cookiesFile;
    std::optional<std::string> m_videoCodec; // "h264" or "h265", from --quality

    void ApplyTo(CAppSettings& settings) const;
};

// Parses the arguments after the program name. Answers an empty text, or the message for a
// usage error.
std::string ParseCliOptions(const std::vector<std::string>& arguments, CCliOptions& options);

// A quality given by name ("HD 1080", "hd1080"), line count ("1080p", "1080"), code ("21") or
// "best"; 0 when it is none of these.
int32_t ParseQuality(std::string_view text);
// A --quality text: a quality as ParseQuality reads it, a codec family ("h264", "avc", "h265",
// "hevc"), or a quality followed by a codec family ("1080p h265", "best,hevc"). False when it is
// none of these; `code` is 0 when only a codec was given, `codec` empty when none was.
bool ParseQualityChoice(std::string_view text, int32_t& code, std::string& codec);

// "YYYY-MM-DD HH:MM[:SS]", "YYYY-MM-DDTHH:MM[:SS]" or "HH:MM[:SS]" (today, or tomorrow when that
// time has passed), in local time; none when it is not such a time.
std::optional<int64_t> ParseStartTime(std::string_view text, int64_t now);

} // namespace clipvane
