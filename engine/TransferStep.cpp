// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TransferStep.h"

#include "engine/MediaDownloadThread.h"
#include "engine/PieceAppending.h"
#include "engine/Substreams.h"
#include "engine/TaskCovers.h"
#include "net/MTFileDownload.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

namespace clipvane
{

using namespace std::chrono_literals;

CTransferStep::CTransferStep(CMediaDownloadTask& task, const CDownloadContext& context,
                             const CommandWord& command)
    : m_task(task), m_context(context), m_command(command), m_settings(AppSettings())
{
}

int32_t CTransferStep::ConnectionCount() const
{
    if (!m_settings->m_accelerate)
    {
        return 1;
    }
    int32_t connections =
        m_settings->m_maxConnectionsPerDownload > 0 ? m_settings->m_maxConnectionsPerDownload : 16;
    if (m_task.m_source.m_maxConnections > 0)
    {
        connections = std::min(connections, m_task.m_source.m_maxConnections);
    }
    return connections;
}

int CTransferStep::Download(std::shared_ptr<const CAppSettings> settings)
{
    m_settings = std::move(settings);
    // One budget spaces and bounds the retries of every piece, connection and attempt below.
    m_retries = CMTFileDownloadOptions::FromSettings(*m_settings).NewRetryBudget();
    m_retries->SetServerWaitListener(
        [this](std::chrono::milliseconds pause)
        {
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(pause).count();
            m_task.SetWaitReason(seconds > 0 ? "Waiting " + std::to_string(seconds) +
                                                   " s: the server asks to slow down"
                                             : std::string());
            if (m_context.m_observer != nullptr)
            {
                m_context.m_observer->OnColumnsChanged(m_task, kColumnMaskStatus);
            }
        });
    const int32_t attempts = std::max(1, m_settings->m_maxAttempts2 / 2);
    int result = -1;
    for (int32_t attempt = 0; attempt < attempts; ++attempt)
    {
        if (IsStopped())
        {
            return 1;
        }
        if (attempt > 0)
        {
            if (const int waited = m_retries->WaitBeforeRetry(&m_command); waited != 0)
            {
                return waited > 0 ? 1 : result;
            }
        }
        const auto& streams = m_task.m_intermediates.m_streams;
        const bool single = streams.size() == 1 && streams[0]->m_substreams.size() == 1;
        result = single ? DownloadSingle() : DownloadSubstreams();
        if (result == 0)
        {
            for (const auto& stream : streams)
            {
                SetStreamSubState(m_task, *stream, m_context.m_observer, kSubStateDownloaded);
            }
            return 0;
        }
        if (result > 0 || result == -2)
        {
            return result;
        }
    }
    return result;
}

int CTransferStep::DownloadSingle()
{
    if (IsStopped())
    {
        return 1;
    }
    CDownloadStream& stream = *m_task.m_intermediates.m_streams[0];
    CDownloadSubstream& substream = *stream.m_substreams[0];
    if (IsFinished(stream.m_state) || IsFinished(substream.m_state))
    {
        return 0;
    }
    return DownloadOneSubstream(stream, substream, ConnectionCount());
}

int CTransferStep::DownloadOneSubstream(CDownloadStream& stream, CDownloadSubstream& substream,
                                        int32_t connections)
{
    if (!stream.m_cacheFolder.empty())
    {
        std::error_code error;
        std::filesystem::create_directories(stream.m_cacheFolder, error);
    }
    {
        // Workers run side by side and the list may be saved meanwhile: the texts of the record
        // change only under the streams lock, and only when they really change.
        const std::string url = SubstreamUrl(stream, substream);
        if (url.empty())
        {
            // Only a list saved before pieces were checked can hold one; never fetched.
            m_task.SetError(kErrorNotDownloadable);
            return -2;
        }
        std::string path = substream.m_cacheFile.empty() ? stream.m_cacheFile
                                                         : SubstreamCachePath(stream, substream);
        if (url != substream.m_sourceUrl || path != substream.m_cacheFile)
        {
            const std::lock_guard lock(m_task.m_streamsLock);
            substream.m_sourceUrl = url;
            substream.m_cacheFile = std::move(path);
        }
    }

    CMTFileDownloadOptions options = CMTFileDownloadOptions::FromSettings(*m_settings);
    options.m_userAgent = m_task.m_source.m_userAgent;
    options.m_referrer = m_task.m_source.m_referer;
    options.m_cookie = m_task.m_source.m_cookie;
    options.m_cookies = m_cookies;
    options.m_extraHeaders = m_task.m_source.m_moreHeaders;
    options.m_maxConnections = connections;
    options.m_retryBudget = m_retries;
    CMTFileDownload download(options, &m_command, nullptr);
    const int result = download.Download(substream);
    if (result < 0)
    {
        m_task.NoteFailureCause(download.FailureCause());
    }
    return result != 0 && IsStopped() ? 1 : result;
}

void CTransferStep::AppendFinishedPieces(CDownloadStream& stream)
{
    if (!AppendsPieces(stream))
    {
        return;
    }
    const std::lock_guard lock(m_appendLock);
    int writeError = 0;
    if (clipvane::AppendFinishedPieces(m_task, stream, &m_command, {}, writeError) == -2)
    {
        // The pieces go on arriving; the join tries again and names the fault if it stays.
        m_task.NoteFailureCause(std::strerror(writeError));
    }
    StartCoverFromAppended(stream);
}

void CTransferStep::StartCoverFromAppended(const CDownloadStream& stream)
{
    if (m_coverStarted || m_task.m_intermediates.m_streams.size() != 1 ||
        !m_task.m_source.m_thumbnailUrl.empty() || !WantsCoverFrame(m_task))
    {
        return;
    }
    // A second past the frame, so that the encoder finds it whole.
    int64_t held = 0;
    for (int64_t index = 0; index < stream.m_appendedSubstreams && held <= kCoverFrameAtMs + 1000;
         ++index)
    {
        held += std::max<int64_t>(
            stream.m_substreams[static_cast<size_t>(index)]->m_sourceInfo.m_durationInMs, 0);
    }
    if (held > kCoverFrameAtMs + 1000)
    {
        m_coverStarted = StartMediaInfoUpdate(m_task, m_context.m_folders, kMediaInfoCover,
                                              stream.m_cacheFile, m_context.m_observer) == 0;
    }
}

bool CTransferStep::TryBeginTransfer(int32_t limit)
{
    if (++m_transfersRunning > limit)
    {
        --m_transfersRunning;
        return false;
    }
    return true;
}

int CTransferStep::DownloadSubstreams()
{
    auto& streams = m_task.m_intermediates.m_streams;
    for (const auto& stream : streams)
    {
        if (AppendsPieces(*stream))
        {
            ResumeAppending(m_task, *stream);
        }
    }
    if (CountUnfinished(m_task) == 0)
    {
        return 0;
    }
    for (const auto& stream : streams)
    {
        for (const auto& substream : stream->m_substreams)
        {
            substream->m_workerCount = 0;
        }
    }
    const int32_t connections = ConnectionCount();
    const int32_t maxWorkers = std::max(1, m_settings->m_maxSubstreamsPerDownload);
    std::vector<std::unique_ptr<CMediaSubstreamDownloadThread>> workers;
    // A worker that ends wakes the loop, so the next piece starts at once.
    std::mutex endedLock;
    std::condition_variable ended;
    // The first workers start one at a time, a second apart, so that connections ramp up
    // gradually; once that many have started, a worker that ends is replaced at once. A worker
    // that ends always wakes the loop: the pause holds back the next start, not the end.
    int32_t starts = 0;
    auto lastStart = std::chrono::steady_clock::time_point();
    // Each piece gets at most one worker of its own per call; a piece that failed waits for
    // the next attempt of Download instead of being asked for again at once.
    std::set<const CDownloadSubstream*> given;
    while (!IsStopped())
    {
        bool reaped = false;
        std::erase_if(workers,
                      [&](const std::unique_ptr<CMediaSubstreamDownloadThread>& worker)
                      {
                          if (!worker->HasEnded())
                          {
                              return false;
                          }
                          worker->Wait();
                          reaped = true;
                          return true;
                      });
        if (reaped && CountUnfinished(m_task) == 0)
        {
            break;
        }
        const bool rampingUp = starts < maxWorkers;
        const auto now = std::chrono::steady_clock::now();
        const bool startDue = !rampingUp || starts == 0 || now - lastStart >= 1000ms;
        bool started = false;
        bool nothingToStart = false;
        while (static_cast<int32_t>(workers.size()) < maxWorkers && startDue &&
               (!started || !rampingUp))
        {
            CDownloadStream* target = nullptr;
            CDownloadSubstream* next = nullptr;
            for (const auto& stream : streams)
            {
                if ((stream->m_state.m_stateFlags & kStreamStateDownloaded) != 0)
                {
                    continue;
                }
                for (size_t index = 0; index < stream->m_substreams.size(); ++index)
                {
                    CDownloadSubstream* substream = stream->m_substreams[index].get();
                    if (!IsFinished(substream->m_state) &&
                        substream->m_state.m_mainState != kMainStateActive &&
                        substream->m_workerCount == 0 && given.count(substream) == 0 &&
                        MayStartPiece(*stream, index))
                    {
                        target = stream.get();
                        next = substream;
                        break;
                    }
                }
                if (next != nullptr)
                {
                    break;
                }
            }
            if (next == nullptr)
            {
                nothingToStart = true;
                break;
            }
            int32_t share = connections;
            if (target->m_substreams.size() >= 2 &&
                (target->m_substreamsType == 1 || target->m_substreamsType == 2))
            {
                share = std::max(1, connections / maxWorkers);
                if (share == 1 && connections > 1)
                {
                    share = 2;
                }
            }
            workers.push_back(std::make_unique<CMediaSubstreamDownloadThread>(
                *this, *target, *next, share,
                [&endedLock, &ended]
                {
                    // Taking the lock orders the end before the loop's check of it.
                    {
                        const std::lock_guard lock(endedLock);
                    }
                    ended.notify_one();
                }));
            given.insert(next);
            started = true;
            ++starts;
            lastStart = now;
        }
        if (workers.empty() && startDue)
        {
            break;
        }
        std::unique_lock lock(endedLock);
        // While ramping up, the next start is due a second after the last one; with nothing
        // left to start (the workers hold every piece) only an end or the slow look can change
        // that, and a look goes over every piece.
        const auto pause = rampingUp && !nothingToStart
                               ? std::max<std::chrono::steady_clock::duration>(
                                     1ms, lastStart + 1000ms - std::chrono::steady_clock::now())
                               : std::chrono::steady_clock::duration(200ms);
        ended.wait_for(lock, pause,
                       [&]
                       {
                           return IsStopped() || std::any_of(workers.begin(), workers.end(),
                                                             [](const auto& worker)
                                                             { return worker->HasEnded(); });
                       });
    }
    for (const auto& worker : workers)
    {
        worker->Wait();
    }
    if (CountUnfinished(m_task) == 0)
    {
        return 0;
    }
    return IsStopped() ? 1 : -1;
}

} // namespace clipvane
