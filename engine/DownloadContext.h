#pragma once

#include "app/AppFolders.h"
#include "base/CommandWord.h"
#include "model/MediaDownloadObserver.h"
#include "sources/DownloadPrompts.h"
#include "sources/MediaSourceFinder.h"

namespace clipvane
{

// Keeps a host's list of downloads on disk.
class CTaskRecorder
{
public:
    virtual ~CTaskRecorder() = default;
    // Blocks until the list on disk holds the task as it is now; 0, or 1 when `stop` was set.
    virtual int WaitUntilRecorded(const CommandWord& stop) = 0;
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
