// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppFolders.h"
#include "base/CommandWord.h"
#include "model/MediaDownloadObserver.h"
#include "sources/DownloadPrompts.h"
#include "sources/MediaSourceFinder.h"

#include <string>

namespace clipvane
{

// Keeps a host's list of downloads on disk.
class CTaskRecorder
{
public:
    virtual ~CTaskRecorder() = default;
    // Blocks until the list on disk holds `task` as it is now; 0, or 1 when `stop` was set. While
    // the list cannot be saved, the task says why it waits, and saves are retried.
    virtual int WaitUntilRecorded(const CommandWord& stop, CMediaDownloadTask& task) = 0;
};

// What a download needs from its host.
struct CDownloadContext
{
    CMediaDownloadObserver* m_observer = nullptr;
    CTaskRecorder* m_recorder = nullptr;   // none: the host keeps no list
    CDownloadPrompts* m_prompts = nullptr; // none: questions count as declined
    CMediaSourceFinder* m_finder = nullptr;
    CAppFolders m_folders;
};

} // namespace clipvane
