// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/MediaDownloadPipeline.h"

#include <atomic>
#include <functional>
#include <thread>

namespace clipvane
{

// The thread that carries one task through its pipeline. Its command word is the task's stop
// signal (1 stop, 2 cancel, 3 interrupt); when the pipeline ends the thread tells the context's
// observer, and its owner waits for it on another thread.
class CMediaDownloadThread_ST
{
public:
    CMediaDownloadThread_ST(CMediaDownloadTask& task, CDownloadContext context);
    ~CMediaDownloadThread_ST();
    CMediaDownloadThread_ST(const CMediaDownloadThread_ST&) = delete;
    CMediaDownloadThread_ST& operator=(const CMediaDownloadThread_ST&) = delete;

    // 0, or -1 when the thread cannot be started.
    int Start();
    void SetCommand(int32_t command) { m_command = command; }
    // Waits for the thread to end; a no-op on the thread itself.
    void Wait();
    bool HasEnded() const { return m_ended.load(); }

private:
    CMediaDownloadTask& m_task;
    CDownloadContext m_context;
    CommandWord m_command{kCommandRun};
    std::atomic<bool> m_ended{true};
    std::thread m_thread;
};

// A worker that downloads pieces of a stream for the pipeline, starting with the one it is made
// for. In a segmented stream it also takes every piece no other worker holds and fetches them
// several at a time, with the pieces of all workers within the download's connection count:
// small pieces cannot use a share of connections one by one, and a worker that ended after each
// piece would wait for the pipeline to start the next. A piece is taken by raising its
// running-worker count from 0 in one step, so no piece is fetched by two workers at once.
class CMediaSubstreamDownloadThread
{
public:
    // `onEnded` is called on the worker's thread when it has finished.
    CMediaSubstreamDownloadThread(CTransferStep& transfer, CDownloadStream& stream,
                                  CDownloadSubstream& substream, int32_t connections,
                                  std::function<void()> onEnded);
    ~CMediaSubstreamDownloadThread();
    CMediaSubstreamDownloadThread(const CMediaSubstreamDownloadThread&) = delete;
    CMediaSubstreamDownloadThread& operator=(const CMediaSubstreamDownloadThread&) = delete;

    bool HasEnded() const { return m_ended.load(); }
    CDownloadSubstream& Substream() { return m_substream; }
    void Wait();

private:
    // The pieces of a segmented stream, `own` first when this worker holds it.
    void RunPieces(CTransferStep& transfer, CDownloadStream& stream, bool own, int32_t connections);

    CDownloadSubstream& m_substream;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

} // namespace clipvane
