// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DownloadArchive.h"

#include "base/AtomicFile.h"
#include "base/FileLock.h"
#include "base/TextUtils.h"
#include "model/MediaDownloadTask.h"
#include "sources/MediaSourceSearch.h"
#include "sources/TikTokExtractor.h"

namespace clipvane
{

bool CDownloadArchive::Open(std::string path)
{
    m_path = std::move(path);
    // Clearing first means reopening on another path starts from that file alone, and a missing
    // file gives an empty archive.
    m_keys.clear();
    std::string text;
    const FileReadResult read = ReadWholeFile(m_path, text);
    if (read == FileReadResult::Missing)
    {
        return true;
    }
    if (read == FileReadResult::Failed)
    {
        return false;
    }
    // Each non-blank trimmed line is one key; repeated lines collapse into one entry of the set.
    for (const std::string_view line : SplitText(text, '\n'))
    {
        if (const std::string_view key = TrimWhiteSpace(line); !key.empty())
        {
            m_keys.emplace(key);
        }
    }
    return true;
}

bool CDownloadArchive::Record(const std::string& key)
{
    // An empty key, or one already known to this process, counts as recorded without touching the
    // file.
    if (key.empty() || !m_keys.insert(key).second)
    {
        return true;
    }
    // Other processes may have recorded keys since this one read the file: read it again
    // under the lock, add the key, write it whole.
    CFileLock lock;
    if (!lock.Lock(m_path + ".lock", CFileLock::Mode::Exclusive, true))
    {
        return false;
    }
    std::string current;
    if (ReadWholeFile(m_path, current) == FileReadResult::Failed)
    {
        return false;
    }
    // Without this, a last line lacking its newline would run into the appended key.
    if (!current.empty() && current.back() != '\n')
    {
        current += '\n';
    }
    for (const std::string_view line : SplitText(current, '\n'))
    {
        // Another process recorded this key since the last read, so the file already holds it.
        if (TrimWhiteSpace(line) == key)
        {
            return true;
        }
    }
    return WriteFileAtomically(m_path, current + key + '\n');
}

std::string CDownloadArchive::KeyOf(std::string_view input)
{
    const std::string_view trimmed = TrimWhiteSpace(input);
    if (trimmed.find_first_of("<>\r\n") != std::string_view::npos)
    {
        return {}; // page source names no single video
    }
    // A bare ID and an address with a post ID give the same key, so both forms of one video match.
    if (IsVideoIdText(trimmed))
    {
        return "tiktok " + std::string(trimmed);
    }
    std::string id;
    if (ClassifyPhrase(trimmed) == kPhraseAddress &&
        CTikTokExtractor::PostIdFromAddress(trimmed, id) == 0)
    {
        return "tiktok " + id;
    }
    return std::string(trimmed);
}

std::string CDownloadArchive::KeyOf(const CMediaDownloadTask& task)
{
    // A video ID found on a page wins over the phrase, keying the video like its own ID.
    if (!task.m_source.m_videoId.empty() && IsVideoIdText(task.m_source.m_videoId))
    {
        return "tiktok " + task.m_source.m_videoId;
    }
    return KeyOf(task.m_options.m_phrase);
}

} // namespace clipvane
