// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MediaDownloadThread.h"
#include "engine/Substreams.h"
#include "net/MTFileDownload.h"

#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using test::CRouteBehaviour;

std::string PieceBody(size_t index)
{
    std::string body(32768, '\0');
    for (size_t i = 0; i < body.size(); ++i)
    {
        body[i] = static_cast<char>((i * 131 + index * 7919) >> 3);
    }
    return body;
}

std::string PiecePath(size_t index, const std::string& folder = "hls")
{
    return "/" + folder + "/piece" + std::to_string(index) + ".ts";
}

// Segmented streams on the test server, and a transfer step to fetch them with.
class SubstreamWorkersTest : public ::testing::Test
{
protected:
    ~SubstreamWorkersTest() override { SetAppSettings(CAppSettings()); }

    // A new task whose download allows `connections` and `workers` workers.
    void Configure(int32_t connections, int32_t workers)
    {
        CAppSettings settings;
        settings.m_connectionType = kConnectionDirect;
        settings.m_maxConnectionsPerDownload = connections;
        settings.m_maxSubstreamsPerDownload = workers;
        settings.m_maxAttempts2 = 2;
        settings.m_interval2 = 1;
        SetAppSettings(settings);
        m_transfer.reset();
        m_task.m_intermediates.m_streams.clear();
        m_share = std::max(1, connections / workers);
        m_transfer = std::make_unique<CTransferStep>(m_task, m_context, m_command);
    }

    // Serves `count` pieces below `folder`, numbered from `first` for their contents, and adds
    // the task's stream of them.
    CDownloadStream& AddStream(size_t count, CRouteBehaviour behaviour,
                               const std::string& folder = "hls", size_t first = 0)
    {
        CMediaStream descriptor(kStreamKindVideo);
        descriptor.m_baseUrl = m_server.Url("/" + folder + "/index.m3u8");
        descriptor.m_joinKind = 2;
        for (size_t i = 0; i < count; ++i)
        {
            behaviour.body = PieceBody(first + i);
            m_server.Serve(PiecePath(i, folder), behaviour);
            descriptor.m_parts.push_back({"piece" + std::to_string(i) + ".ts", 0, 1000});
        }
        CDownloadStream& stream = AddStreamFromDescriptor(m_task, descriptor);
        for (size_t i = 0; i < count; ++i)
        {
            stream.m_substreams[i]->m_cacheFile =
                (m_folder / (folder + "-piece" + std::to_string(i))).string();
        }
        return stream;
    }

    CDownloadStream& MakeStream(size_t count, int32_t connections, int32_t workers,
                                CRouteBehaviour behaviour)
    {
        Configure(connections, workers);
        return AddStream(count, std::move(behaviour));
    }

    std::unique_ptr<CMediaSubstreamDownloadThread> StartWorker(CDownloadStream& stream,
                                                               size_t piece)
    {
        return std::make_unique<CMediaSubstreamDownloadThread>(
            *m_transfer, stream, *stream.m_substreams[piece], m_share, [] {});
    }

    // Every piece arrived whole, was asked for once, and no worker holds one any more.
    void ExpectAllFetchedOnce(const CDownloadStream& stream, const std::string& folder = "hls",
                              size_t first = 0)
    {
        for (size_t i = 0; i < stream.m_substreams.size(); ++i)
        {
            const CDownloadSubstream& piece = *stream.m_substreams[i];
            EXPECT_TRUE(IsFinished(piece.m_state)) << folder << i;
            EXPECT_TRUE(test::ReadTextFile(piece.m_cacheFile) == PieceBody(first + i))
                << folder << i;
            EXPECT_EQ(m_server.RequestCount(PiecePath(i, folder)), 1u) << folder << i;
            EXPECT_EQ(piece.m_workerCount.load(), 0) << folder << i;
        }
    }

    test::CTestHttpServer m_server;
    test::CTempFolder m_folder;
    CMediaDownloadTask m_task;
    CommandWord m_command{kCommandRun};
    CDownloadContext m_context;
    std::unique_ptr<CTransferStep> m_transfer;
    int32_t m_share = 0;
};

// Counts the pieces of the task that are being fetched, as often as it can, and keeps the most.
class CInFlightMeter
{
public:
    explicit CInFlightMeter(const CMediaDownloadTask& task)
        : m_thread(
              [this, &task]
              {
                  while (!m_stop)
                  {
                      int count = 0;
                      for (const auto& stream : task.m_intermediates.m_streams)
                      {
                          for (const auto& piece : stream->m_substreams)
                          {
                              count += piece->m_state.m_mainState == kMainStateActive ? 1 : 0;
                          }
                      }
                      m_most = std::max(m_most.load(), count);
                      std::this_thread::sleep_for(1ms);
                  }
              })
    {
    }
    ~CInFlightMeter() { Stop(); }
    CInFlightMeter(const CInFlightMeter&) = delete;
    CInFlightMeter& operator=(const CInFlightMeter&) = delete;

    int Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
        {
            m_thread.join();
        }
        return m_most;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_most{0};
    std::thread m_thread;
};

// Small pieces cannot use a worker's connections one by one: the worker fetches several at
// once, as many as the download's connections allow once pieces arrive, and never more.
TEST_F(SubstreamWorkersTest, OneWorkerFillsTheConnectionCountWithPieces)
{
    struct Case
    {
        size_t pieces;
        int32_t connections;
        int32_t workers;
        int mostInFlight;
    };
    const Case cases[] = {
        {40, 8, 4, 8},  // a share of 2 grows to the 8 connections
        {12, 1, 4, 1},  // one connection: one piece after the other
        {3, 16, 4, 3},  // fewer pieces than connections: each gets more of them
        {30, 16, 1, 16} // one worker with every connection
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pieces << " pieces, " << c.connections
                                        << " connections, " << c.workers << " workers");
        m_server.ClearLog();
        // Slow enough for the meter to see each piece, quick enough to need no range probe.
        CDownloadStream& stream =
            MakeStream(c.pieces, c.connections, c.workers, {.bytesPerSecond = 131072});
        CInFlightMeter meter(m_task);
        const auto worker = StartWorker(stream, 0);
        worker->Wait();
        EXPECT_EQ(meter.Stop(), c.mostInFlight);
        ExpectAllFetchedOnce(stream);
    }
}

// Workers of two streams of one task, say video and audio, share the connection count.
TEST_F(SubstreamWorkersTest, WorkersOfTwoStreamsShareTheConnectionCount)
{
    Configure(8, 2);
    CDownloadStream& video = AddStream(20, {.bytesPerSecond = 131072}, "video", 0);
    CDownloadStream& audio = AddStream(20, {.bytesPerSecond = 131072}, "audio", 100);
    CInFlightMeter meter(m_task);
    const auto one = StartWorker(video, 0);
    const auto other = StartWorker(audio, 0);
    one->Wait();
    other->Wait();
    EXPECT_EQ(meter.Stop(), 8);
    ExpectAllFetchedOnce(video, "video", 0);
    ExpectAllFetchedOnce(audio, "audio", 100);
}

// The pipeline may start a worker for a piece that another worker has just taken, or two
// workers for neighbouring pieces at once: no piece is fetched twice either way.
TEST_F(SubstreamWorkersTest, WorkersStartedTogetherNeverFetchAPieceTwice)
{
    const std::pair<size_t, size_t> starts[] = {{0, 1}, {0, 0}, {5, 0}};
    for (const auto& [first, second] : starts)
    {
        SCOPED_TRACE(testing::Message() << "pieces " << first << " and " << second);
        m_server.ClearLog();
        CDownloadStream& stream = MakeStream(20, 8, 4, {.firstByteDelay = 20ms});
        const auto one = StartWorker(stream, first);
        const auto other = StartWorker(stream, second);
        one->Wait();
        other->Wait();
        ExpectAllFetchedOnce(stream);
    }
}

// A piece the server refuses is tried once and left for the pipeline's next try; the worker
// still fetches every other piece and ends.
TEST_F(SubstreamWorkersTest, ARefusedPieceIsLeftUnfinishedAndTheRestArrive)
{
    CDownloadStream& stream = MakeStream(16, 8, 4, {});
    m_server.Serve(PiecePath(3), {.body = "gone", .status = 404});
    StartWorker(stream, 0)->Wait();
    for (size_t i = 0; i < stream.m_substreams.size(); ++i)
    {
        const CDownloadSubstream& piece = *stream.m_substreams[i];
        EXPECT_EQ(IsFinished(piece.m_state), i != 3) << i;
        EXPECT_EQ(m_server.RequestCount(PiecePath(i)), 1u) << i;
        EXPECT_EQ(piece.m_workerCount.load(), 0) << i;
    }
    EXPECT_EQ(stream.m_substreams[3]->m_state.m_result, kTransferFailed);
}

// A stop ends every piece in flight; the pieces that arrived stay finished, and the next run
// fetches only the others.
TEST_F(SubstreamWorkersTest, AStoppedWorkerLeavesTheRestForTheNextRun)
{
    CDownloadStream& stream = MakeStream(24, 4, 2, {.bytesPerSecond = 98304});
    {
        const auto worker = StartWorker(stream, 0);
        while (CountUnfinished(m_task) > 16 && !worker->HasEnded())
        {
            std::this_thread::sleep_for(5ms);
        }
        m_command = kCommandStop;
        worker->Wait();
    }
    std::vector<size_t> left;
    for (size_t i = 0; i < stream.m_substreams.size(); ++i)
    {
        const CDownloadSubstream& piece = *stream.m_substreams[i];
        EXPECT_EQ(piece.m_workerCount.load(), 0) << i;
        if (!IsFinished(piece.m_state))
        {
            left.push_back(i);
            EXPECT_NE(piece.m_state.m_mainState, kMainStateActive) << i;
        }
    }
    ASSERT_FALSE(left.empty());
    ASSERT_LT(left.size(), stream.m_substreams.size());

    m_server.ClearLog();
    m_command = kCommandRun;
    StartWorker(stream, left.front())->Wait();
    for (size_t i = 0; i < stream.m_substreams.size(); ++i)
    {
        EXPECT_TRUE(IsFinished(stream.m_substreams[i]->m_state)) << i;
        EXPECT_TRUE(test::ReadTextFile(stream.m_substreams[i]->m_cacheFile) == PieceBody(i)) << i;
        const bool wasLeft = std::find(left.begin(), left.end(), i) != left.end();
        EXPECT_EQ(m_server.RequestCount(PiecePath(i)), wasLeft ? 1u : 0u) << i;
    }
}

} // namespace
} // namespace clipvane
