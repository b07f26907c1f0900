// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TaskFiles.h"

#include "base/FileQueries.h"
#include "base/TextUtils.h"
#include "model/DestinationNaming.h"

#include <filesystem>

namespace clipvane
{
namespace
{

// A part counts as finished when its result is completed or its sub-state has reached downloaded.
bool Finished(const CStateBlock& state)
{
    return state.m_result == kResultCompleted || state.m_subState >= kSubStateDownloaded;
}

} // namespace

// Only the first stream and its first substream are looked at. The checks go from the whole
// stream's file, to the part's file, to how much of the part's first segment is done.
std::string PreviewFile(const CMediaDownloadTask& task)
{
    if (task.IsCompleted())
    {
        return {};
    }
    const std::lock_guard lock(task.m_streamsLock);
    const auto& streams = task.m_intermediates.m_streams;
    if (streams.empty())
    {
        return {};
    }
    const CDownloadStream& stream = *streams.front();
    if (Finished(stream.m_state) && FileExists(stream.m_cacheFile))
    {
        return stream.m_cacheFile;
    }
    if (stream.m_substreams.empty())
    {
        return {};
    }
    const CDownloadSubstream& part = *stream.m_substreams.front();
    // A substream without its own file writes into the stream's cache file.
    const std::string& partFile = part.m_cacheFile.empty() ? stream.m_cacheFile : part.m_cacheFile;
    if (!FileExists(partFile))
    {
        return {};
    }
    if (Finished(part.m_state))
    {
        return partFile;
    }
    // Taken while the streams lock is held. With 600000 bytes done in the first segment (at least
    // 524288), the part file is returned.
    const std::lock_guard segments(part.m_segmentsLock);
    if (!part.m_segments.empty() &&
        part.m_segments.front()->m_completedSize >= kPreviewMinimumBytes)
    {
        return partFile;
    }
    return {};
}

bool HasPlayableFile(const CMediaDownloadTask& task)
{
    return task.IsCompleted() || task.m_error == kErrorFileExists;
}

bool DestinationExists(const CMediaDownloadTask& task)
{
    const std::lock_guard lock(task.m_recordLock);
    return FileExists(task.m_destination.m_file);
}

CFolderToOpen FolderToOpen(const CMediaDownloadTask& task)
{
    const std::lock_guard lock(task.m_recordLock);
    CFolderToOpen open;
    const std::string& file = task.m_destination.m_file;
    if (FileExists(file))
    {
        open.m_file = file;
    }
    // The folder comes from the recorded path even when the file is gone; the task's folder is
    // used only when no path is recorded.
    open.m_folder =
        file.empty() ? task.m_options.m_folder : std::filesystem::path(file).parent_path().string();
    return open;
}

// The current path is copied under the lock, and the disk work runs outside it.
int RenameDestinationFile(CMediaDownloadTask& task, const std::string& name)
{
    std::filesystem::path current;
    {
        const std::lock_guard lock(task.m_recordLock);
        current = task.m_destination.m_file;
    }
    std::string safe = SanitizeFileName(std::string(TrimWhiteSpace(name)));
    if (!FileExists(current.string()) || safe.empty())
    {
        return -1;
    }
    std::filesystem::path renamed = current.parent_path() / safe;
    // With current "a/Old.mp4", the name "Clip" becomes "a/Clip.mp4", while "Clip.mkv" or
    // "Clip.v2" stays as given.
    if (!renamed.has_extension())
    {
        renamed += current.extension();
    }
    std::error_code error;
    // The same name counts as success without touching the disk.
    if (renamed == current)
    {
        return 0;
    }
    if (std::filesystem::exists(renamed, error))
    {
        return -1;
    }
    std::filesystem::rename(current, renamed, error);
    if (error)
    {
        return -1;
    }
    task.SetDestinationFile(renamed.string());
    return 0;
}

} // namespace clipvane
