// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/MediaDownloadObserver.h"

#include <cstddef>
#include <cstdint>

namespace clipvane
{

// The list view's side of the download manager: what it shows of the tasks. Every call comes on
// the manager's thread, so an implementation may touch its widgets directly. The Begin/End pairs
// bracket each change of the task array, as item models need.
class CDownloadListClient
{
public:
    virtual ~CDownloadListClient() = default;

    virtual void BeginInsertTasks(size_t /*first*/, size_t /*count*/) {}
    virtual void EndInsertTasks() {}
    virtual void BeginRemoveTask(size_t /*index*/) {}
    virtual void EndRemoveTask() {}
    virtual void BeginMoveTask(size_t /*from*/, size_t /*to*/) {}
    virtual void EndMoveTask() {}
    // Several rows come and go at once (loading, bulk removal, release).
    virtual void BeginResetList() {}
    virtual void EndResetList() {}

    // A task's values changed; `columns` tells which cells to redraw.
    virtual void OnTaskChanged(CMediaDownloadTask& /*task*/, int /*columns*/) {}
    // The total download speed of the running tasks changed (bytes per second, 0 when idle).
    virtual void OnSpeedChanged(int64_t /*bytesPerSecond*/) {}
};

// What happens once every download is done, as the settings and the shut-down switch ask. The
// front end supplies them; tests replace them, so that no test can power the machine off.
class CCompletionActions
{
public:
    virtual ~CCompletionActions() = default;

    virtual void PowerOff() = 0;
    // The list has been saved; the program may end.
    virtual void Quit() = 0;
    virtual void PlayAllDestinationFiles() = 0;
    virtual void OpenDestinationFolder(const CMediaDownloadTask& task) = 0;
};

} // namespace clipvane
