// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppSettings.h"
#include "model/MediaDownloadTask.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// What one new download is made from: the input and the options the front end adds to it.
struct CDownloadRequest
{
    std::string m_phrase;
    int32_t m_phraseType = 0; // 0: classified from the phrase
    int32_t m_sourceType = 0;
    uint32_t m_flags = 0;
    std::string m_folder; // empty: the default folder of the settings
    int32_t m_mediaType = 0;
    int32_t m_videoQuality = 0;
    int32_t m_audioQuality = 0;
    int32_t m_scheduleTime = 0; // with kOptionScheduled in m_flags
};

// The inputs of a text, as pasting or dropping it adds them: a text holding "<" or ">" is one
// page source (the whole text, trimmed); otherwise every non-empty trimmed line is one input.
std::vector<std::string> SplitDownloadText(std::string_view text);

// The folder a request without one downloads to: "DefaultFolder", else the first recent
// folder, else the user's Videos folder.
std::string DefaultDownloadFolder(const CAppSettings& settings);

// A new task for the request, its phrase trimmed and classified and its folder filled in; none
// for an empty phrase.
std::unique_ptr<CMediaDownloadTask> MakeDownloadTask(CDownloadRequest request,
                                                     const CAppSettings& settings);

// The addresses of Internet-shortcut files ("*.url", "[InternetShortcut]" with "URL=") among
// dropped paths: a file gives its address, a folder the shortcuts in it (and with `recursive`
// in its subfolders, depth first).
std::vector<std::string> CollectShortcutUrls(const std::vector<std::string>& paths, bool recursive);
// The address of one shortcut file; empty when it has none.
std::string ReadShortcutUrl(const std::string& path);

} // namespace clipvane
