#include "cli/DownloadArchive.h"

#include "base/AtomicFile.h"
#include "base/TextUtils.h"
#include "sources/MediaSourceSearch.h"
#include "sources/TikTokExtractor.h"

namespace clipvane
{

bool CDownloadArchive::Open(std::string path)
{
    m_path = std::move(path);
    m_text.clear();
    m_keys.clear();
    const FileReadResult read = ReadWholeFile(m_path, m_text);
    if (read == FileReadResult::Missing)
    {
        return true;
    }
    if (read == FileReadResult::Failed)
    {
        return false;
    }
    for (const std::string_view line : SplitText(m_text, '\n'))
    {
        if (const std::string_view key = TrimWhiteSpace(line); !key.empty())
        {
            m_keys.emplace(key);
        }
    }
    if (!m_text.empty() && m_text.back() != '\n')
    {
        m_text += '\n';
    }
    return true;
}

bool CDownloadArchive::Record(const std::string& key)
{
    if (key.empty() || !m_keys.insert(key).second)
    {
        return true;
    }
    m_text += key + '\n';
    return WriteFileAtomically(m_path, m_text);
}

std::string CDownloadArchive::KeyOf(std::string_view input)
{
    const std::string_view trimmed = TrimWhiteSpace(input);
    if (trimmed.find_first_of("<>\r\n") != std::string_view::npos)
    {
        return {}; // page source names no single video
    }
    if (IsVideoIdText(trimmed))
    {
        return "tiktok " + std::string(trimmed);
    }
    std::string id;
    if (ClassifyPhrase(trimmed) == kPhraseAddress &&
        CTikTokExtractor::VideoIdFromText(trimmed, id) == 0)
    {
        return "tiktok " + id;
    }
    return std::string(trimmed);
}

} // namespace clipvane
