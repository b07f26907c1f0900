// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/DownloadRequests.h"

#include "base/FileQueries.h"

#include "app/AppFolders.h"
#include "base/AtomicFile.h"
#include "base/TextUtils.h"
#include "sources/MediaSourceSearch.h"

#include <algorithm>
#include <filesystem>

namespace clipvane
{

std::vector<std::string> SplitDownloadText(std::string_view text)
{
    std::vector<std::string> inputs;
    const std::string_view trimmed = TrimWhiteSpace(text);
    if (trimmed.empty())
    {
        return inputs;
    }
    if (trimmed.find_first_of("<>") != std::string_view::npos)
    {
        inputs.emplace_back(trimmed);
        return inputs;
    }
    const std::string lines = ReplaceAll(ReplaceAll(trimmed, "\r\n", "\n"), "\r", "\n");
    for (const std::string_view line : SplitText(lines, '\n'))
    {
        if (const std::string_view input = TrimWhiteSpace(line); !input.empty())
        {
            inputs.emplace_back(input);
        }
    }
    return inputs;
}

std::string DefaultDownloadFolder(const CAppSettings& settings)
{
    // A relative folder in the settings file names no one place: it is passed over.
    if (!settings.m_defaultFolder.empty() && IsAbsolutePath(settings.m_defaultFolder))
    {
        return settings.m_defaultFolder;
    }
    if (settings.m_recentFolders.Count() > 0)
    {
        return settings.m_recentFolders.Entry(0);
    }
    return CAppFolders::UserVideosFolder();
}

std::unique_ptr<CMediaDownloadTask> MakeDownloadTask(CDownloadRequest request,
                                                     const CAppSettings& settings)
{
    const std::string phrase(TrimWhiteSpace(request.m_phrase));
    if (phrase.empty())
    {
        return nullptr;
    }
    auto task = std::make_unique<CMediaDownloadTask>();
    CTaskOptions& options = task->m_options;
    options.m_phrase = phrase;
    options.m_phraseType =
        request.m_phraseType != 0 ? request.m_phraseType : ClassifyPhrase(phrase);
    options.m_sourceType = request.m_sourceType;
    options.m_flags = request.m_flags;
    // A folder given relative means the current folder's; the task and the list keep it whole,
    // so that a later run from elsewhere finds (and deletes) nothing else.
    options.m_folder =
        request.m_folder.empty() ? DefaultDownloadFolder(settings) : AbsolutePath(request.m_folder);
    options.m_mediaType = request.m_mediaType;
    options.m_videoQuality = request.m_videoQuality;
    options.m_audioQuality = request.m_audioQuality;
    options.m_scheduleTime = request.m_scheduleTime;
    return task;
}

std::string ReadShortcutUrl(const std::string& path)
{
    constexpr size_t kMaxShortcutBytes = 64 * 1024;
    constexpr size_t kMaxUrlCharacters = 1024;
    std::string text;
    if (ReadWholeFile(path, text, kMaxShortcutBytes) != FileReadResult::Ok)
    {
        return {};
    }
    bool inSection = false;
    for (const std::string_view rawLine : SplitText(text, '\n'))
    {
        const std::string_view line = TrimWhiteSpace(rawLine);
        if (!line.empty() && line.front() == '[')
        {
            inSection = EqualsNoCase(line, "[InternetShortcut]");
            continue;
        }
        const size_t equals = line.find('=');
        if (inSection && equals != std::string_view::npos &&
            EqualsNoCase(TrimWhiteSpace(line.substr(0, equals)), "URL"))
        {
            const std::string_view url = TrimWhiteSpace(line.substr(equals + 1));
            return std::string(url.substr(0, kMaxUrlCharacters));
        }
    }
    return {};
}

std::vector<std::string> CollectShortcutUrls(const std::vector<std::string>& paths, bool recursive)
{
    std::vector<std::string> urls;
    const auto addFile = [&](const std::filesystem::path& file)
    {
        if (EqualsNoCase(file.extension().string(), ".url"))
        {
            if (std::string url = ReadShortcutUrl(file.string()); !url.empty())
            {
                urls.push_back(std::move(url));
            }
        }
    };
    for (const std::string& path : paths)
    {
        std::error_code error;
        if (!std::filesystem::is_directory(path, error))
        {
            addFile(path);
            continue;
        }
        // Files of a folder in name order, then (when asked) each subfolder in turn.
        std::vector<std::filesystem::path> files;
        std::vector<std::string> folders;
        for (const auto& entry : std::filesystem::directory_iterator(path, error))
        {
            std::error_code kind;
            if (entry.is_directory(kind))
            {
                folders.push_back(entry.path().string());
            }
            else
            {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        std::sort(folders.begin(), folders.end());
        for (const auto& file : files)
        {
            addFile(file);
        }
        if (recursive)
        {
            for (std::string& url : CollectShortcutUrls(folders, true))
            {
                urls.push_back(std::move(url));
            }
        }
    }
    return urls;
}

} // namespace clipvane
