// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppSettings.h"
#include "base/CommandWord.h"
#include "engine/DownloadContext.h"
#include "model/MediaDownloadTask.h"
#include "net/CookieFile.h"
#include "net/RetryBudget.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace clipvane
{

// The transfer step: every unfinished piece of the task's streams into its cache file. A single
// file goes over several connections; a playlist's pieces go to up to
// "MaxSubstreamsPerDownload" workers that share the connection budget. One retry budget spaces
// and bounds the retries of every piece, connection and attempt. Runs on the task's download
// thread; its workers call back from theirs.
class CTransferStep
{
public:
    CTransferStep(CMediaDownloadTask& task, const CDownloadContext& context,
                  const CommandWord& command);

    // 0 every piece is in, 1 stopped, -1 failed for now, -2 failed for good.
    int Download(std::shared_ptr<const CAppSettings> settings);
    // One piece, or the single file, on up to `connections` connections.
    int DownloadOneSubstream(CDownloadStream& stream, CDownloadSubstream& substream,
                             int32_t connections);
    // The connections one download may use: the settings' limit, lowered by the source's.
    int32_t ConnectionCount() const;
    // Appends the stream's pieces that are now in order to its cache file, when its pieces
    // join by concatenation. Workers of the same stream call it side by side.
    void AppendFinishedPieces(CDownloadStream& stream);
    // Counts the transfers of the task running at once, pieces and whole files of every
    // stream: a new one begins only when it would make no more than `limit`. Counted first and
    // compared after, so that two workers deciding at the same moment cannot both pass.
    bool TryBeginTransfer(int32_t limit);
    void BeginTransfer() { ++m_transfersRunning; }
    void EndTransfer() { --m_transfersRunning; }

    bool IsStopped() const { return m_command.load() != kCommandRun; }
    CMediaDownloadTask& Task() { return m_task; }
    // The cookies every transfer of this download sends and keeps.
    void SetCookies(std::shared_ptr<CCookieSession> cookies) { m_cookies = std::move(cookies); }

private:
    int DownloadSingle();
    int DownloadSubstreams();
    // A task's only stream is its video as it will be named: once its appended pieces hold the
    // cover's frame, the frame is taken on the helper thread while the rest arrive.
    void StartCoverFromAppended(const CDownloadStream& stream);

    CMediaDownloadTask& m_task;
    const CDownloadContext& m_context;
    const CommandWord& m_command;
    std::shared_ptr<const CAppSettings> m_settings;
    std::shared_ptr<CRetryBudget> m_retries; // the running download's
    std::shared_ptr<CCookieSession> m_cookies;
    std::mutex m_appendLock;
    std::atomic<int32_t> m_transfersRunning{0};
    bool m_coverStarted = false; // from the appended pieces; under the append lock
};

} // namespace clipvane
