// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MediaDownloadThread.h"

#include "base/SmallStackThread.h"
#include "engine/PieceAppending.h"
#include "engine/Substreams.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;

// How soon a worker whose pieces would pass the budget looks again.
constexpr auto kCrowdedPause = 10ms;

} // namespace

CMediaDownloadThread_ST::CMediaDownloadThread_ST(CMediaDownloadTask& task, CDownloadContext context)
    : m_task(task), m_context(std::move(context))
{
}

CMediaDownloadThread_ST::~CMediaDownloadThread_ST()
{
    Wait();
}

int CMediaDownloadThread_ST::Start()
{
    m_ended = false;
    try
    {
        m_thread = std::thread(
            [this]
            {
                {
                    CMediaDownloadPipeline pipeline(m_task, m_context, m_command);
                    pipeline.Run();
                }
                m_ended = true;
                if (m_context.m_observer != nullptr)
                {
                    m_context.m_observer->OnThreadEnded(m_task);
                }
            });
    }
    catch (const std::system_error&)
    {
        m_ended = true;
        return -1;
    }
    return 0;
}

void CMediaDownloadThread_ST::Wait()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
    {
        m_thread.join();
    }
}

CMediaSubstreamDownloadThread::CMediaSubstreamDownloadThread(CTransferStep& transfer,
                                                             CDownloadStream& stream,
                                                             CDownloadSubstream& substream,
                                                             int32_t connections,
                                                             std::function<void()> onEnded)
    : m_substream(substream)
{
    // A worker of the same stream may have taken the piece since the pipeline chose it.
    const bool own = m_substream.m_workerCount.fetch_add(1) == 0;
    const auto body = [this, &transfer, &stream, own, connections, onEnded = std::move(onEnded)]
    {
        try
        {
            if (stream.m_substreams.size() >= 2)
            {
                RunPieces(transfer, stream, own, connections);
            }
            else if (own)
            {
                transfer.BeginTransfer();
                // Counted out again however the download ends.
                const std::unique_ptr<CTransferStep, void (*)(CTransferStep*)> running(
                    &transfer, [](CTransferStep* step) { step->EndTransfer(); });
                transfer.DownloadOneSubstream(stream, m_substream, connections);
            }
        }
        catch (...)
        {
            // The piece stays unfinished; the pipeline's retry takes it up.
        }
        m_ended = true;
        onEnded();
    };
    try
    {
        m_thread = std::thread(body);
    }
    catch (...)
    {
        --m_substream.m_workerCount;
        throw;
    }
}

CMediaSubstreamDownloadThread::~CMediaSubstreamDownloadThread()
{
    Wait();
}

void CMediaSubstreamDownloadThread::Wait()
{
    if (m_thread.joinable())
    {
        m_thread.join();
        --m_substream.m_workerCount;
    }
}

void CMediaSubstreamDownloadThread::RunPieces(CTransferStep& transfer, CDownloadStream& stream,
                                              bool own, int32_t connections)
{
    const int32_t share = std::max(1, connections);
    const int32_t budget = std::max(share, transfer.ConnectionCount());
    const auto& pieces = stream.m_substreams;

    // Every piece nobody holds is taken now, in order after the worker's own, so the pipeline
    // finds nothing to start another worker for. A piece's running-worker count is 1 while it
    // is held and one more while it is fetched.
    std::vector<size_t> queue;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        CDownloadSubstream& piece = *pieces[i];
        int32_t free = 0;
        if (&piece == &m_substream)
        {
            // Another worker may have fetched it between the pipeline's look and this one.
            if (own && !IsFinished(piece.m_state))
            {
                queue.insert(queue.begin(), i);
            }
        }
        else if (!IsFinished(piece.m_state) && piece.m_workerCount.compare_exchange_strong(free, 1))
        {
            // A worker may have finished it and let go just before it was taken.
            if (IsFinished(piece.m_state) || piece.m_state.m_mainState == kMainStateActive)
            {
                --piece.m_workerCount;
                continue;
            }
            queue.push_back(i);
        }
    }
    // The worker's own piece stays counted by the pipeline until the worker is waited for.
    const auto letGo = [&](size_t index)
    {
        if (pieces[index].get() != &m_substream)
        {
            --pieces[index]->m_workerCount;
        }
    };
    struct CPiece
    {
        size_t m_index = 0;
        int m_result = -1;
        std::atomic<bool> m_ended{false};
        CSmallStackThread m_thread;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<CPiece>> running;
    const auto start = [&](size_t index, int32_t perPiece)
    {
        auto piece = std::make_unique<CPiece>();
        piece->m_index = index;
        CPiece* entry = piece.get();
        CDownloadSubstream& substream = *pieces[index];
        try
        {
            entry->m_thread = CSmallStackThread(
                [&transfer, &stream, &substream, &lock, &changed, entry, perPiece]
                {
                    int result = -1;
                    try
                    {
                        result = transfer.DownloadOneSubstream(stream, substream, perPiece);
                    }
                    catch (...)
                    {
                        result = -1;
                    }
                    entry->m_result = result;
                    {
                        const std::lock_guard guard(lock);
                        entry->m_ended = true;
                    }
                    changed.notify_one();
                });
        }
        catch (const std::system_error&)
        {
            return false;
        }
        running.push_back(std::move(piece));
        return true;
    };

    // Pieces at once: the share at first, one more for every piece that arrives, and back to
    // the share after a failure, so that a struggling server is not pressed harder.
    int32_t window = share;
    size_t next = 0;
    bool arrived = false;
    for (;;)
    {
        std::erase_if(running,
                      [&](const std::unique_ptr<CPiece>& piece)
                      {
                          if (!piece->m_ended)
                          {
                              return false;
                          }
                          piece->m_thread.Join();
                          window = piece->m_result == 0 ? std::min(window + 1, budget) : share;
                          arrived = arrived || piece->m_result == 0;
                          --pieces[piece->m_index]->m_workerCount;
                          letGo(piece->m_index);
                          transfer.EndTransfer();
                          return true;
                      });
        if (arrived)
        {
            transfer.AppendFinishedPieces(stream);
            arrived = false;
        }
        if (transfer.IsStopped())
        {
            break;
        }
        bool crowded = false;
        bool waiting = false; // for the pieces before the next to be appended
        while (static_cast<int32_t>(running.size()) < window && next < queue.size())
        {
            if (!MayStartPiece(stream, queue[next]))
            {
                waiting = true;
                break;
            }
            // The last few pieces get more connections each, within the same budget.
            const auto left = static_cast<int32_t>(queue.size() - next + running.size());
            const int32_t perPiece = std::clamp(budget / left, 1, share);
            CDownloadSubstream& piece = *pieces[queue[next]];
            if (!transfer.TryBeginTransfer(std::max(1, budget / perPiece)))
            {
                crowded = true;
                break;
            }
            ++piece.m_workerCount;
            if (!start(queue[next], perPiece))
            {
                // No thread for it: the pipeline's next try takes up the rest.
                --piece.m_workerCount;
                transfer.EndTransfer();
                for (; next < queue.size(); ++next)
                {
                    letGo(queue[next]);
                }
                break;
            }
            ++next;
        }
        // Waiting with nothing running, the piece holding the others back is another
        // worker's or failed: the pipeline's next try takes up the rest.
        if (running.empty() && (next == queue.size() || waiting))
        {
            break;
        }
        // Other workers' pieces end without telling this one, hence the short look when
        // crowded.
        std::unique_lock guard(lock);
        changed.wait_for(guard, crowded ? kCrowdedPause : kCommandPollStep,
                         [&]
                         {
                             return std::any_of(running.begin(), running.end(),
                                                [](const auto& piece)
                                                { return piece->m_ended.load(); });
                         });
    }
    for (const auto& piece : running)
    {
        piece->m_thread.Join();
        --pieces[piece->m_index]->m_workerCount;
        letGo(piece->m_index);
        transfer.EndTransfer();
    }
    for (; next < queue.size(); ++next)
    {
        letGo(queue[next]);
    }
}

} // namespace clipvane
