// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/MediaDownloadTask.h"

#include <string>

namespace clipvane
{

// Files of a task that a front end plays or shows.

// Below this many bytes the first piece of an unfinished download is not worth playing.
inline constexpr int64_t kPreviewMinimumBytes = 524288;

// The work file that holds what an unfinished task has so far, when enough of its start is
// there to play (its first stream, that stream's first part, or at least 512 KiB of that part's
// first range); empty otherwise.
std::string PreviewFile(const CMediaDownloadTask& task);

// Whether the task's destination file is there.
bool DestinationExists(const CMediaDownloadTask& task);

// Whether the task has a finished file to play: it completed, or it ended because its file
// was already there.
bool HasPlayableFile(const CMediaDownloadTask& task);

// What "Open Destination Folder" shows: the destination file selected in its folder when it
// exists, else the destination's folder, else the task's folder.
struct CFolderToOpen
{
    std::string m_folder;
    std::string m_file; // empty: nothing to select
};
CFolderToOpen FolderToOpen(const CMediaDownloadTask& task);

// Renames a completed task's destination file within its folder to `name` (made safe for a
// file name; the extension stays when the new name has none) and records the new path.
// 0, or -1 when the file is missing, the name is empty or taken, or the rename failed.
int RenameDestinationFile(CMediaDownloadTask& task, const std::string& name);

} // namespace clipvane
