#include "engine/DownloadRequests.h"

#include "app/AppFolders.h"
#include "base/TextUtils.h"
#include "sources/MediaSourceSearch.h"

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
    if (!settings.m_defaultFolder.empty())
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
    options.m_folder =
        request.m_folder.empty() ? DefaultDownloadFolder(settings) : std::move(request.m_folder);
    options.m_mediaType = request.m_mediaType;
    options.m_videoQuality = request.m_videoQuality;
    options.m_audioQuality = request.m_audioQuality;
    options.m_scheduleTime = request.m_scheduleTime;
    return task;
}

} // namespace clipvane
