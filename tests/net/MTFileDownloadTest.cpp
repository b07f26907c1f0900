// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/MTFileDownload.h"

#include "app/AppSettings.h"
#include "model/DownloadListFile.h"
#include "model/MediaDownloadTask.h"
#include "model/TaskStates.h"

#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using test::CRouteBehaviour;
using Clock = std::chrono::steady_clock;

constexpr int64_t kMiB = 1 << 20;

uint64_t Mix(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// Bytes that differ at every offset, so a range written to the wrong place cannot go unseen.
std::string Pattern(int64_t size, uint64_t seed = 1, int64_t offset = 0)
{
    std::string data(static_cast<size_t>(size), '\0');
    for (int64_t i = 0; i < size; ++i)
    {
        const int64_t at = offset + i;
        data[static_cast<size_t>(i)] = static_cast<char>(
            Mix(static_cast<uint64_t>(at / 8) * 31 + seed) >> ((at % 8) * 8) & 0xFF);
    }
    return data;
}

class CSha256
{
public:
    CSha256() : m_context(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr); }
    ~CSha256() { EVP_MD_CTX_free(m_context); }
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(std::string_view data) { EVP_DigestUpdate(m_context, data.data(), data.size()); }
    std::string Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_context, digest, &size);
        std::string text;
        for (unsigned int i = 0; i < size; ++i)
        {
            char pair[3];
            std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
            text += pair;
        }
        return text;
    }

private:
    EVP_MD_CTX* m_context;
};

std::string HashOf(std::string_view data)
{
    CSha256 hash;
    hash.Add(data);
    return hash.Hex();
}

std::string HashOfFile(const std::filesystem::path& path)
{
    CSha256 hash;
    std::ifstream in(path, std::ios::binary);
    std::string chunk(4 * kMiB, '\0');
    while (in)
    {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        hash.Add(std::string_view(chunk.data(), static_cast<size_t>(in.gcount())));
    }
    return hash.Hex();
}

std::string ReadRange(const std::filesystem::path& path, int64_t pos, int64_t length)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(pos);
    std::string data(static_cast<size_t>(length), '\0');
    in.read(data.data(), length);
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

// Range starts of the logged requests for `path`; 0 for a request without a Range line.
std::vector<int64_t> RangeStarts(const test::CTestHttpServer& server, std::string_view path)
{
    std::vector<int64_t> starts;
    for (const test::CRequestRecord& request : server.Requests())
    {
        if (request.path != path)
        {
            continue;
        }
        const std::string range = request.Header("Range");
        starts.push_back(range.empty() ? 0 : std::stoll(range.substr(6)));
    }
    return starts;
}

class CCountingObserver : public CFileDownloadObserver
{
public:
    void OnFileDownloadProgress(const CDownloadSubstream& substream) override
    {
        ++m_calls;
        if (substream.m_state.m_mainState == kMainStateFinished)
        {
            ++m_finishedCalls;
        }
        const std::lock_guard lock(substream.m_segmentsLock);
        // A range whose worker has reached its end but not yet said so is not in flight.
        const int unfinished = static_cast<int>(std::count_if(
            substream.m_segments.begin(), substream.m_segments.end(),
            [](const auto& segment)
            {
                return segment->m_state.m_subState != kTransferReceived &&
                       (segment->m_length < 0 || segment->m_completedSize < segment->m_length);
            }));
        m_mostUnfinished = std::max(m_mostUnfinished.load(), unfinished);
    }
    std::atomic<int> m_calls{0};
    std::atomic<int> m_finishedCalls{0};
    std::atomic<int> m_mostUnfinished{0}; // the most ranges in flight at once
};

void RecomputeTotal(CDownloadSubstream& substream)
{
    int64_t total = 0;
    for (const auto& segment : substream.m_segments)
    {
        total += segment->m_completedSize;
    }
    substream.m_completedSize = total;
}

class MTFileDownloadTest : public ::testing::Test
{
protected:
    static CMTFileDownloadOptions FastOptions()
    {
        CMTFileDownloadOptions options;
        options.m_proxyMode = 1; // loopback only, whatever the environment says
        options.m_downloadPause = 100ms;
        options.m_inactivityTimeout = 1;
        options.m_connectionAttempts = 3;
        options.m_downloadAttempts = 2;
        return options;
    }

    std::unique_ptr<CDownloadSubstream> NewSubstream(std::string_view path)
    {
        auto substream = std::make_unique<CDownloadSubstream>();
        substream->m_sourceUrl = m_server.Url(path);
        substream->m_cacheFile = (m_folder / "cache.bin").string();
        return substream;
    }

    int Download(CDownloadSubstream& substream, const CMTFileDownloadOptions& options)
    {
        CMTFileDownload download(options, &m_command, &m_observer);
        return download.Download(substream);
    }

    std::filesystem::path CacheFile() const { return m_folder / "cache.bin"; }

    // Every completed range of every segment holds the source's bytes.
    void ExpectSegmentsMatch(const CDownloadSubstream& substream, std::string_view source)
    {
        for (const auto& segment : substream.m_segments)
        {
            const int64_t pos = segment->m_pos;
            const int64_t done = segment->m_completedSize;
            ASSERT_LE(pos + done, static_cast<int64_t>(source.size()));
            EXPECT_TRUE(ReadRange(CacheFile(), pos, done) ==
                        source.substr(static_cast<size_t>(pos), static_cast<size_t>(done)))
                << "segment at " << pos << " claims " << done << " bytes";
        }
    }

    test::CTestHttpServer m_server;
    test::CTempFolder m_folder;
    CommandWord m_command{kCommandRun};
    CCountingObserver m_observer;
};

TEST(MTFileDownloadTables, ConnectionsFollowTheSizeTable)
{
    const std::pair<int64_t, int32_t> cases[] = {
        {-1, 1},
        {0, 1},
        {131071, 1},
        {131072, 2},
        {1048575, 2},
        {1048576, 4},
        {16777215, 4},
        {16777216, 8},
        {134217727, 8},
        {134217728, 12},
        {536870911, 12},
        {536870912, 16},
        {int64_t{1} << 40, 16},
    };
    for (const auto& [size, connections] : cases)
    {
        EXPECT_EQ(ConnectionsForSize(size), connections) << size;
    }
}

TEST(MTFileDownloadTables, SpeedTexts)
{
    const std::pair<int64_t, const char*> cases[] = {
        {-5, ""},
        {0, ""},
        {1, "1 B/s"},
        {1023, "1023 B/s"},
        {1024, "1.0 KB/s"},
        {1536, "1.5 KB/s"},
        {10 * kMiB, "10240.0 KB/s"},
    };
    for (const auto& [speed, text] : cases)
    {
        EXPECT_EQ(FormatSpeed(speed), text) << speed;
    }
}

TEST(MTFileDownloadTables, SettingsBoundTheRetries)
{
    CAppSettings settings;
    settings.m_maxAttempts1 = 3;
    settings.m_maxAttempts2 = 5;
    settings.m_interval2 = 0;
    settings.m_stallTimeout = 12;
    settings.m_maxConnectionsPerDownload = 6;
    settings.m_connectionType = 3;
    settings.m_proxyServer = "proxy.example";
    settings.m_proxyPort = 3128;
    const CMTFileDownloadOptions options = CMTFileDownloadOptions::FromSettings(settings);
    EXPECT_EQ(options.m_probeAttempts, 3);
    EXPECT_EQ(options.m_downloadAttempts, 2) << "half of MaxAttempts.2";
    EXPECT_EQ(options.m_connectionAttempts, 5);
    EXPECT_EQ(options.m_downloadPause, 5s) << "0 or less means 5 seconds";
    EXPECT_EQ(options.m_inactivityTimeout, 12);
    EXPECT_EQ(options.m_maxConnections, 6);
    EXPECT_EQ(options.m_proxyMode, 3);
    EXPECT_EQ(options.m_proxyServer, "proxy.example");
    EXPECT_EQ(options.m_proxyPort, 3128);
    settings.m_maxAttempts2 = 1;
    EXPECT_EQ(CMTFileDownloadOptions::FromSettings(settings).m_downloadAttempts, 1);
}

// New ranges are planned together: each halves the largest remainder left by the ones before
// it and by those still waiting for their connections, on a 4096-byte boundary from its range's
// start, never below 128 KiB.
TEST(MTFileDownloadTables, SplitsHalveTheLargestRemaindersTogether)
{
    struct Range
    {
        int64_t pos;
        int64_t length;
        int64_t done;
    };
    struct Case
    {
        const char* name;
        int64_t size;
        std::vector<Range> ranges;
        std::vector<int64_t> pending;
        int count;
        std::vector<int64_t> cuts;
    };
    const int64_t ten = 10000000;
    std::vector<int64_t> sixteenths;
    for (const int64_t sixteenth : {8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15})
    {
        sixteenths.push_back(sixteenth * kMiB);
    }
    const Case cases[] = {
        {"one cut", ten, {{0, -1, 0}}, {}, 1, {4997120}},
        {"the larger half is cut first", ten, {{0, -1, 0}}, {}, 3, {4997120, 7495680, 2498560}},
        {"waiting ranges count as cut", ten, {{0, -1, 0}}, {4997120}, 1, {7495680}},
        {"sixteen even ranges", 16 * kMiB, {{0, -1, 0}}, {}, 15, sixteenths},
        {"done bytes stay with the old range", 4 * kMiB, {{0, -1, kMiB}}, {}, 1, {5 * kMiB / 2}},
        {"a remainder under the floor", 3 * kMiB, {{0, -1, 3 * kMiB - 100000}}, {}, 4, {}},
        {"complete ranges are left alone",
         4 * kMiB,
         {{0, 3 * kMiB, 3 * kMiB}, {3 * kMiB, -1, 0}},
         {},
         1,
         {3 * kMiB + kMiB / 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDownloadSubstream substream;
        substream.m_sourceInfo.m_size = c.size;
        for (const Range& range : c.ranges)
        {
            auto segment = std::make_unique<CDownloadSegment>();
            segment->m_pos = range.pos;
            segment->m_length = range.length;
            segment->m_completedSize = range.done;
            CheckSegmentCompletion(*segment, c.size);
            substream.m_segments.push_back(std::move(segment));
        }
        EXPECT_EQ(PlanSplits(substream, c.pending, c.count), c.cuts);
    }
}

// Fresh downloads of many sizes land byte for byte, with as many connections as the size table
// and the caller's limit allow, and leave the substream finished and its segments gone.
TEST_F(MTFileDownloadTest, FreshDownloadsAreByteIdenticalWithTheTableConnectionCount)
{
    struct Case
    {
        int64_t size;
        int32_t limit;
        int64_t rate; // slows the connections so that the observer sees them all
        int connections;
        bool probed; // one connection that ran long enough to ask whether ranges work
    };
    const Case cases[] = {
        {1, 16, 0, 1, false},
        {100 * 1024, 16, 0, 1, false}, // below 128 KiB: no split
        {2 * kMiB, 16, kMiB / 2, 4, false},
        {2 * kMiB, 2, kMiB, 2, false}, // lowered to the caller's limit
        {2 * kMiB + 777, 1, 0, 1, false},
        {2 * kMiB + 777, 1, 2 * kMiB, 1, true},
        {20 * kMiB + 5, 16, 2 * kMiB, 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, limit " << c.limit);
        const std::string body = Pattern(c.size, static_cast<uint64_t>(c.size));
        m_server.Serve("/clip.mp4", {.body = body, .bytesPerSecond = c.rate});
        m_server.ClearLog();
        m_observer.m_mostUnfinished = 0;
        auto substream = NewSubstream("/clip.mp4");
        CMTFileDownloadOptions options = FastOptions();
        options.m_maxConnections = c.limit;

        ASSERT_EQ(Download(*substream, options), 0);
        EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
        EXPECT_EQ(substream->m_state.m_mainState, kMainStateFinished);
        EXPECT_EQ(substream->m_state.m_result, kResultCompleted);
        EXPECT_EQ(substream->m_state.m_error, 0);
        EXPECT_EQ(substream->m_state.m_subState, kTransferReceived);
        EXPECT_NE(substream->m_state.m_stateFlags & kTransferComplete, 0u);
        EXPECT_EQ(substream->m_sourceInfo.m_size, c.size);
        EXPECT_EQ(substream->m_completedSize, c.size);
        EXPECT_EQ(substream->m_sourceInfo.m_protocol, 1000);
        EXPECT_TRUE(substream->m_segments.empty());
        const std::vector<int64_t> starts = RangeStarts(m_server, "/clip.mp4");
        if (c.connections == 1)
        {
            // The whole file in one answer; a headers-only probe of range support only when
            // the answer took long enough for a resume to be worth it.
            EXPECT_EQ(starts.size(), c.probed ? 2u : 1u);
            EXPECT_EQ(substream->m_sourceInfo.m_resumable, c.probed ? 1 : 0);
        }
        else
        {
            EXPECT_EQ(m_observer.m_mostUnfinished.load(), c.connections);
            EXPECT_GE(starts.size(), static_cast<size_t>(c.connections));
            EXPECT_EQ(substream->m_sourceInfo.m_resumable, 1);
        }
    }
    EXPECT_GT(m_observer.m_finishedCalls.load(), 0);
}

// Ranged requests the server has seen, that is, connections other than the first.
size_t RangedRequests(const test::CTestHttpServer& server, std::string_view path)
{
    const std::vector<int64_t> starts = RangeStarts(server, path);
    return static_cast<size_t>(
        std::count_if(starts.begin(), starts.end(), [](int64_t start) { return start > 0; }));
}

// The server answers the new connections of a fresh download only once they have all asked: they
// are asked for together, instead of each after the one before has answered. Every range is
// fetched once.
TEST_F(MTFileDownloadTest, NewConnectionsStartTogether)
{
    struct Case
    {
        int64_t size;
        int32_t limit;
        int connections;
    };
    const Case cases[] = {{16 * kMiB + 5, 16, 8}, {6 * kMiB, 3, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, limit " << c.limit);
        const std::string body = Pattern(c.size, 59);
        m_server.Serve("/clip.mp4",
                       {.body = body, .holdUntilRequests = c.connections, .bytesPerSecond = kMiB});
        m_server.ClearLog();
        m_observer.m_mostUnfinished = 0;
        auto substream = NewSubstream("/clip.mp4");
        CMTFileDownloadOptions options = FastOptions();
        options.m_maxConnections = c.limit;
        std::atomic<int> result{-100};
        std::thread runner([&] { result = Download(*substream, options); });
        const auto ranges = [&]
        {
            const std::lock_guard lock(substream->m_segmentsLock);
            return substream->m_segments.size();
        };
        // The moment the first new connection has answered and taken its range.
        while (ranges() < 2 && result == -100)
        {
            std::this_thread::sleep_for(1ms);
        }
        const size_t askedBeforeFirstAnswer = RangedRequests(m_server, "/clip.mp4");
        runner.join();

        ASSERT_EQ(result.load(), 0);
        EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
        EXPECT_EQ(askedBeforeFirstAnswer, static_cast<size_t>(c.connections - 1));
        EXPECT_EQ(m_observer.m_mostUnfinished.load(), c.connections);
        std::vector<int64_t> starts = RangeStarts(m_server, "/clip.mp4");
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end())
            << testing::PrintToString(starts);
        EXPECT_LE(m_server.BodyBytesSent(), c.size + c.connections * kMinSplitBytes);
    }
}

// A pause while the new connections still wait for their first answers: the table holds only
// ranges whose connections began, so it still covers the file, and what it claims is in the
// file. The resume gets the exact file.
TEST_F(MTFileDownloadTest, APauseBeforeNewConnectionsAnswerLeavesASoundTable)
{
    const int64_t size = 16 * kMiB;
    const std::string body = Pattern(size, 61);
    // The new connections are never answered before the pause.
    m_server.Serve("/clip.mp4", {.body = body, .holdUntilRequests = 100, .bytesPerSecond = kMiB});
    auto substream = NewSubstream("/clip.mp4");
    std::atomic<int> result{-100};
    std::thread runner([&] { result = Download(*substream, FastOptions()); });
    while (RangedRequests(m_server, "/clip.mp4") < 7 && result == -100)
    {
        std::this_thread::sleep_for(1ms);
    }
    m_command = kCommandStop;
    runner.join();
    ASSERT_EQ(result.load(), 1);
    ASSERT_EQ(substream->m_segments.size(), 1u);
    EXPECT_EQ(substream->m_segments.front()->m_pos, 0);
    EXPECT_EQ(substream->m_segments.front()->m_length, -1)
        << "the first range still runs to the end";
    ExpectSegmentsMatch(*substream, body);

    m_command = kCommandRun;
    m_server.Serve("/clip.mp4", {.body = body, .bytesPerSecond = 8 * kMiB});
    ASSERT_EQ(Download(*substream, FastOptions()), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
}

// The new connections are never answered while the first one runs on past their split points:
// each is abandoned once the first comes within 128 KiB of it, its range is never taken from the
// first one, and the first one alone fetches the file, every byte once.
TEST_F(MTFileDownloadTest, NewConnectionsThatAnswerTooLateAreAbandoned)
{
    const int64_t size = 4 * kMiB;
    const std::string body = Pattern(size, 67);
    m_server.Serve("/clip.mp4",
                   {.body = body, .holdUntilRequests = 1000, .bytesPerSecond = 4 * kMiB});
    auto substream = NewSubstream("/clip.mp4");
    ASSERT_EQ(Download(*substream, FastOptions()), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
    EXPECT_EQ(m_observer.m_mostUnfinished.load(), 1) << "the first range was never cut";
    // Three new connections at first; each one abandoned gave way to another further on.
    EXPECT_GT(RangedRequests(m_server, "/clip.mp4"), 3u);
    EXPECT_EQ(m_server.BodyBytesSent(), size);
}

// Every answer comes late while the body itself is quick, as with small files far away: the
// first connection is done before a second one could begin, so none is started, and that says
// nothing against ranges.
TEST_F(MTFileDownloadTest, NoSplitIsStartedThatCouldNotBeginInTime)
{
    const std::string body = Pattern(4 * kMiB, 43);
    m_server.Serve("/clip.mp4", {.body = body, .firstByteDelay = 300ms});
    auto substream = NewSubstream("/clip.mp4");
    ASSERT_EQ(Download(*substream, FastOptions()), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
    EXPECT_EQ(m_server.RequestCount("/clip.mp4"), 1u);
    EXPECT_NE(substream->m_sourceInfo.m_resumable, -1);
}

// A download on one connection that is paused after a while has learned that ranges work, so
// its resume asks only for the missing bytes.
TEST_F(MTFileDownloadTest, OneConnectionPausedLateResumesWhereItStopped)
{
    const int64_t size = 4 * kMiB;
    const std::string body = Pattern(size, 53);
    m_server.Serve("/clip.mp4", {.body = body, .bytesPerSecond = 2 * kMiB});
    auto substream = NewSubstream("/clip.mp4");
    CMTFileDownloadOptions options = FastOptions();
    options.m_maxConnections = 1;
    std::atomic<int> result{-100};
    std::thread runner([&] { result = Download(*substream, options); });
    while (substream->m_completedSize < 2 * kMiB && result == -100)
    {
        std::this_thread::sleep_for(20ms);
    }
    m_command = kCommandStop;
    runner.join();
    ASSERT_EQ(result.load(), 1);
    EXPECT_EQ(substream->m_sourceInfo.m_resumable, 1);
    const int64_t done = substream->m_completedSize;

    m_server.ClearLog();
    m_command = kCommandRun;
    ASSERT_EQ(Download(*substream, options), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
    const std::vector<int64_t> starts = RangeStarts(m_server, "/clip.mp4");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), done) << "the resume went on from the last byte in";
}

TEST_F(MTFileDownloadTest, ABodyWithoutLengthIsOneConnectionThatEndsCleanly)
{
    const std::string body = Pattern(3 * kMiB + 11);
    m_server.Serve("/live", {.body = body, .chunked = true});
    auto substream = NewSubstream("/live");
    ASSERT_EQ(Download(*substream, FastOptions()), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
    EXPECT_EQ(substream->m_sourceInfo.m_size, static_cast<int64_t>(body.size()));
    EXPECT_EQ(m_server.RequestCount("/live"), 1u);
}

TEST_F(MTFileDownloadTest, AnEmptyFileOrANonHttpAddressFailsForGood)
{
    m_server.Serve("/empty", {.body = ""});
    auto empty = NewSubstream("/empty");
    EXPECT_EQ(Download(*empty, FastOptions()), -2);
    EXPECT_EQ(empty->m_state.m_result, kTransferFailed);
    EXPECT_EQ(empty->m_state.m_mainState, kMainStateFinished);

    auto ftp = NewSubstream("/x");
    ftp->m_sourceUrl = "ftp://127.0.0.1/file";
    EXPECT_EQ(Download(*ftp, FastOptions()), -2);
    EXPECT_EQ(ftp->m_state.m_error, kTransferPermanentError);
}

// The split point of a range with 4096 bytes done and 9995904 left: half of what is left plus
// what is done, on a 4096-byte boundary.
TEST_F(MTFileDownloadTest, SplittingHalvesTheRemainderOnABoundary)
{
    const int64_t size = 10000000;
    const std::string body = Pattern(size, 7);
    m_server.Serve("/clip.mp4", {.body = body, .bytesPerSecond = 4 * kMiB});
    auto substream = NewSubstream("/clip.mp4");
    {
        std::ofstream out(CacheFile(), std::ios::binary);
        out.write(body.data(), 4096);
    }
    std::filesystem::resize_file(CacheFile(), size);
    substream->m_state.m_stateFlags = kTransferPreallocated | kTransferRangesSettled;
    substream->m_sourceInfo.m_size = size;
    substream->m_sourceInfo.m_resumable = 1;
    auto segment = std::make_unique<CDownloadSegment>();
    segment->m_length = -1;
    segment->m_completedSize = 4096;
    substream->m_segments.push_back(std::move(segment));
    CMTFileDownloadOptions options = FastOptions();
    options.m_maxConnections = 2;

    ASSERT_EQ(Download(*substream, options), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
    // The first two requests; a slow start of one may let the other's tail be split later.
    std::vector<int64_t> starts = RangeStarts(m_server, "/clip.mp4");
    ASSERT_GE(starts.size(), 2u);
    starts.resize(2);
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<int64_t>{4096, 5001216}));
    // Ranges are open-ended: a connection ended at its range's end may have a little more on
    // the way, but nothing is fetched twice.
    EXPECT_LE(m_server.BodyBytesSent(), size - 4096 + 2 * kMinSplitBytes);
}

// A range under 128 KiB is never split, however many connections are allowed.
TEST_F(MTFileDownloadTest, ASmallRemainderIsNotSplit)
{
    const int64_t size = 3 * kMiB;
    const std::string body = Pattern(size, 9);
    m_server.Serve("/clip.mp4", {.body = body, .bytesPerSecond = kMiB});
    auto substream = NewSubstream("/clip.mp4");
    {
        std::ofstream out(CacheFile(), std::ios::binary);
        out.write(body.data(), size - 100000);
    }
    std::filesystem::resize_file(CacheFile(), size);
    substream->m_state.m_stateFlags = kTransferPreallocated;
    substream->m_sourceInfo.m_size = size;
    substream->m_sourceInfo.m_resumable = 1;
    auto segment = std::make_unique<CDownloadSegment>();
    segment->m_completedSize = size - 100000;
    substream->m_segments.push_back(std::move(segment));

    ASSERT_EQ(Download(*substream, FastOptions()), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
    EXPECT_EQ(RangeStarts(m_server, "/clip.mp4"), (std::vector<int64_t>{size - 100000}));
}

// A server that answers a ranged request with 200 and the whole file: the new connections,
// started together, are refused once, and the first one finishes the file alone. Late answers
// make every new connection wait while the first one runs on.
TEST_F(MTFileDownloadTest, AnIgnoredRangeFallsBackToOneConnection)
{
    const std::string body = Pattern(4 * kMiB + 3, 11);
    for (const auto delay : {0ms, 200ms})
    {
        SCOPED_TRACE(delay.count());
        m_server.Serve("/clip.mp4", {.body = body,
                                     .ignoreRange = true,
                                     .firstByteDelay = delay,
                                     .bytesPerSecond = 4 * kMiB});
        m_server.ClearLog();
        auto substream = NewSubstream("/clip.mp4");
        ASSERT_EQ(Download(*substream, FastOptions()), 0);
        EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
        EXPECT_EQ(substream->m_sourceInfo.m_resumable, -1);
        EXPECT_NE(substream->m_state.m_stateFlags & kTransferRangesSettled, 0u);
        // The first connection, and at most one refused range for each of the three others.
        const size_t requests = RangeStarts(m_server, "/clip.mp4").size();
        EXPECT_GE(requests, 2u);
        EXPECT_LE(requests, 4u);
    }
}

// A whole file sent without a length in answer to a ranged request cannot be caught by its
// length; it must still never be written at the range's offset.
TEST_F(MTFileDownloadTest, AnIgnoredRangeWithoutLengthNeverReachesTheFile)
{
    const int64_t size = 2 * kMiB;
    const std::string body = Pattern(size, 47);
    m_server.Serve("/clip.mp4", {.body = body, .ignoreRange = true, .chunked = true});
    auto substream = NewSubstream("/clip.mp4");
    test::WriteTextFile(CacheFile(), body.substr(0, kMiB) + std::string(kMiB, '\0'));
    auto segment = std::make_unique<CDownloadSegment>();
    segment->m_completedSize = kMiB;
    substream->m_segments.push_back(std::move(segment));
    substream->m_state.m_stateFlags = kTransferPreallocated | kTransferRangesSettled;
    substream->m_sourceInfo.m_size = size;
    substream->m_sourceInfo.m_resumable = 1;
    CMTFileDownloadOptions options = FastOptions();
    options.m_maxConnections = 1;

    EXPECT_EQ(Download(*substream, options), -2);
    EXPECT_EQ(substream->m_state.m_error, kTransferPermanentError);
    EXPECT_EQ(ReadRange(CacheFile(), kMiB, kMiB), std::string(kMiB, '\0'))
        << "nothing of the misplaced body was written";
    ExpectSegmentsMatch(*substream, body);
}

// Connections that break or stall mid-range pick up where their bytes stopped.
TEST_F(MTFileDownloadTest, BrokenAndStalledConnectionsResumeWhereTheyStopped)
{
    struct Case
    {
        const char* name;
        int64_t resetAfter;
        int64_t stallAfter;
    };
    const Case cases[] = {{"reset", 300000, -1}, {"stall", -1, 300000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int64_t size = 4 * kMiB;
        const std::string body = Pattern(size, 13);
        // The first two requests (the first connection and the first split) break.
        m_server.Serve("/clip.mp4", {.body = body,
                                     .stallAfter = c.stallAfter,
                                     .resetAfter = c.resetAfter,
                                     .faultRequests = 2,
                                     .bytesPerSecond = 2 * kMiB});
        m_server.ClearLog();
        auto substream = NewSubstream("/clip.mp4");
        ASSERT_EQ(Download(*substream, FastOptions()), 0);
        EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
        std::vector<int64_t> starts = RangeStarts(m_server, "/clip.mp4");
        // The broken connections came back with ranges that start past their first bytes.
        const auto resumed = std::count_if(starts.begin() + 2, starts.end(),
                                           [&](int64_t start) { return start % 4096 != 0; });
        EXPECT_GE(resumed, 1) << "a resumed range starts where the bytes stopped";
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end())
            << "no range was fetched again from its start: " << testing::PrintToString(starts);
        EXPECT_LE(m_server.BodyBytesSent(), size + 2 * 300000 + kMiB);
    }
}

TEST_F(MTFileDownloadTest, ServerErrorsAreRetriedAndForbiddenIsFinal)
{
    const std::string body = Pattern(2 * kMiB, 17);
    m_server.Serve("/busy", {.body = body, .failFirst = 2, .failStatus = 500});
    auto busy = NewSubstream("/busy");
    ASSERT_EQ(Download(*busy, FastOptions()), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));

    m_server.Serve("/denied", {.body = "no", .status = 403});
    auto denied = NewSubstream("/denied");
    EXPECT_EQ(Download(*denied, FastOptions()), -2);
    EXPECT_EQ(denied->m_state.m_result, kTransferFailed);
    EXPECT_EQ(denied->m_state.m_error, kTransferPermanentError);
    EXPECT_EQ(m_server.RequestCount("/denied"), 1u) << "a refusal is not asked again";
}

// The file on the server is replaced by a longer or shorter one after the first answer: the
// download must not join bytes of both versions; it starts over and gets the new file.
TEST_F(MTFileDownloadTest, AFileThatChangesSizeIsFetchedAgainWhole)
{
    for (const int64_t delta : {int64_t{8192}, int64_t{-300000}})
    {
        SCOPED_TRACE(delta);
        const std::string before = Pattern(4 * kMiB, 19);
        const std::string after = Pattern(4 * kMiB + delta, 23);
        m_server.Serve(
            "/clip.mp4",
            {.body = before, .changedBody = after, .changeAfter = 1, .bytesPerSecond = 4 * kMiB});
        auto substream = NewSubstream("/clip.mp4");
        ASSERT_EQ(Download(*substream, FastOptions()), 0);
        EXPECT_EQ(HashOfFile(CacheFile()), HashOf(after));
        EXPECT_EQ(substream->m_sourceInfo.m_size, static_cast<int64_t>(after.size()));
    }
}

// Stop and cancel end every connection within about a second; what the segments claim is in
// the file, so a later resume builds on sound bytes.
TEST_F(MTFileDownloadTest, StopAndCancelEndEveryConnectionPromptly)
{
    for (const int32_t command : {kCommandStop, kCommandCancel, kCommandInterrupt})
    {
        SCOPED_TRACE(command);
        const int64_t size = 24 * kMiB;
        const std::string body = Pattern(size, 29);
        m_server.Serve("/clip.mp4", {.body = body, .bytesPerSecond = 2 * kMiB});
        m_command = kCommandRun;
        m_server.ClearLog();
        auto substream = NewSubstream("/clip.mp4");
        std::atomic<int> result{-100};
        std::thread runner([&] { result = Download(*substream, FastOptions()); });
        const auto rampedUp = [&]
        {
            const std::lock_guard lock(substream->m_segmentsLock);
            return substream->m_segments.size() == 8;
        };
        while ((!rampedUp() || m_server.BodyBytesSent() < 4 * kMiB) && result == -100)
        {
            std::this_thread::sleep_for(20ms);
        }
        const Clock::time_point stopped = Clock::now();
        m_command = command;
        runner.join();
        const auto took = Clock::now() - stopped;
        EXPECT_LT(took, 2500ms) << "every connection noticed the stop";
        EXPECT_EQ(result.load(), 1);
        EXPECT_EQ(substream->m_state.m_result,
                  command == kCommandCancel ? kResultCanceled : kResultPaused);
        EXPECT_EQ(substream->m_state.m_mainState, kMainStateFinished);
        EXPECT_EQ(substream->m_segments.size(), 8u) << "the ranges stay for a resume";
        ExpectSegmentsMatch(*substream, body);
        EXPECT_GT(substream->m_completedSize, 0);
    }
}

// A file size limit stands in for a full disk: the download fails for good, at once.
TEST_F(MTFileDownloadTest, AFullDiskIsAClearFailure)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = static_cast<rlim_t>(kMiB);
    setrlimit(RLIMIT_FSIZE, &small);

    const std::string body = Pattern(4 * kMiB, 31);
    m_server.Serve("/sized", {.body = body});
    m_server.Serve("/unsized", {.body = body, .chunked = true});
    auto sized = NewSubstream("/sized");
    const int sizedResult = Download(*sized, FastOptions());
    auto unsized = NewSubstream("/unsized");
    const int unsizedResult = Download(*unsized, FastOptions());

    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(sizedResult, -2) << "the cache file could not take its full size";
    EXPECT_EQ(sized->m_state.m_error, kTransferPermanentError);
    EXPECT_EQ(unsizedResult, -2) << "a write failed";
    EXPECT_EQ(unsized->m_state.m_error, kTransferPermanentError);
    EXPECT_EQ(m_server.RequestCount("/unsized"), 1u) << "a full disk is not retried";
}

// Saved segments are checked against the cache file before they are trusted.
TEST_F(MTFileDownloadTest, ResumedSegmentsAreReconciledWithTheCacheFile)
{
    const int64_t size = 6 * kMiB;
    const std::string body = Pattern(size, 37);
    struct Range
    {
        int64_t pos;
        int64_t length;
        int64_t done;
    };
    const std::vector<Range> three = {
        {0, 2 * kMiB, kMiB}, {2 * kMiB, 2 * kMiB, 2 * kMiB}, {4 * kMiB, -1, 12288}};
    struct Case
    {
        const char* name;
        std::vector<Range> ranges;
        int64_t fileSize;
        std::vector<int64_t> starts; // the requests the resume makes, in order of position
    };
    const std::vector<Case> cases = {
        {"three ranges go on", three, size, {kMiB, 4 * kMiB + 12288}},
        {"a wrong file size starts over", three, size - 4096, {}},
        {"a gap between ranges starts over", {{0, kMiB, kMiB}, {2 * kMiB, -1, 4096}}, size, {}},
        {"overlapping ranges start over", {{0, 3 * kMiB, 4096}, {2 * kMiB, -1, 4096}}, size, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_server.Serve("/clip.mp4", {.body = body, .bytesPerSecond = 4 * kMiB});
        m_server.ClearLog();
        auto substream = NewSubstream("/clip.mp4");
        // The cache file holds the claimed bytes and garbage everywhere else.
        std::string cache(static_cast<size_t>(c.fileSize), '\x5A');
        for (const Range& range : c.ranges)
        {
            cache.replace(
                static_cast<size_t>(range.pos), static_cast<size_t>(range.done),
                body.substr(static_cast<size_t>(range.pos), static_cast<size_t>(range.done)));
            auto segment = std::make_unique<CDownloadSegment>();
            segment->m_pos = range.pos;
            segment->m_length = range.length;
            segment->m_completedSize = range.done;
            substream->m_segments.push_back(std::move(segment));
        }
        test::WriteTextFile(CacheFile(), cache);
        substream->m_state.m_stateFlags = kTransferPreallocated | kTransferRangesSettled;
        substream->m_sourceInfo.m_size = size;
        substream->m_sourceInfo.m_resumable = 1;
        CMTFileDownloadOptions options = FastOptions();
        options.m_maxConnections = 3;

        ASSERT_EQ(Download(*substream, options), 0);
        EXPECT_EQ(HashOfFile(CacheFile()), HashOf(body));
        std::vector<int64_t> starts = RangeStarts(m_server, "/clip.mp4");
        if (c.starts.empty())
        {
            ASSERT_FALSE(starts.empty());
            EXPECT_EQ(starts.front(), 0) << "a fresh download from the first byte";
        }
        else
        {
            std::sort(starts.begin(), starts.end());
            starts.resize(std::min(starts.size(), c.starts.size()));
            EXPECT_EQ(starts, c.starts);
        }
    }
}

// A server that fails every range before it begins: failed starts count against the restart
// limit, so the download gives up instead of trying until it is stopped.
TEST_F(MTFileDownloadTest, RangesThatNeverBeginEndTheAttempts)
{
    const int64_t size = 4 * kMiB;
    m_server.Serve("/clip.mp4", {.body = Pattern(size), .failFirst = 1000, .failStatus = 503});
    auto substream = NewSubstream("/clip.mp4");
    test::WriteTextFile(CacheFile(), std::string(static_cast<size_t>(size), '\0'));
    for (const int64_t pos : {int64_t{0}, 2 * kMiB})
    {
        auto segment = std::make_unique<CDownloadSegment>();
        segment->m_pos = pos;
        segment->m_length = pos == 0 ? 2 * kMiB : -1;
        segment->m_completedSize = 4096;
        substream->m_segments.push_back(std::move(segment));
    }
    substream->m_state.m_stateFlags = kTransferPreallocated | kTransferRangesSettled;
    substream->m_sourceInfo.m_size = size;
    substream->m_sourceInfo.m_resumable = 1;
    CMTFileDownloadOptions options = FastOptions();
    options.m_connectionAttempts = 2;
    options.m_maxConnections = 2;

    const Clock::time_point started = Clock::now();
    EXPECT_EQ(Download(*substream, options), -1);
    EXPECT_LT(Clock::now() - started, 20s);
    // 2 attempts x 2 segments x 2 starts x 2 connection attempts.
    EXPECT_LE(m_server.RequestCount("/clip.mp4"), 16u);
    EXPECT_EQ(substream->m_segments.size(), 2u) << "the ranges stay for a later try";
}

// Servers that never deliver a byte: the retries of every loop (connections, segments,
// attempts, probes) share one budget, so they come in rounds that wait longer each time and end
// after the last round, with the reason.
TEST_F(MTFileDownloadTest, ServersThatNeverDeliverGetSpacedAndBoundedRetries)
{
    struct Case
    {
        const char* name;
        CRouteBehaviour route;
        const char* cause;
    };
    const std::string body = Pattern(4 * kMiB);
    const Case cases[] = {
        {"busy at once", {.body = body, .failFirst = 100000, .failStatus = 503}, "HTTP 503"},
        {"dropped at once", {.body = body, .failFirst = 100000}, ""},
        {"headers, then silence",
         {.body = body, .stallAfter = 0},
         "the server stopped sending data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_server.Serve("/never", c.route);
        m_server.ClearLog();
        auto substream = NewSubstream("/never");
        CMTFileDownloadOptions options = FastOptions();
        options.m_connectionAttempts = 2; // four rounds: 100, 200, 400 and 800 ms
        options.m_maxConnections = 4;
        CMTFileDownload download(options, &m_command, &m_observer);
        EXPECT_EQ(download.Download(*substream), -1);
        EXPECT_NE(download.FailureCause().find(c.cause), std::string::npos)
            << download.FailureCause();

        const std::vector<test::CRequestRecord> requests = m_server.Requests();
        // Each round is at most one request per connection, and the first go comes before.
        EXPECT_LE(requests.size(), 5u * 4u);
        ASSERT_GE(requests.size(), 2u);
        // The pauses doubled from the first 100 ms; without back-off the requests would follow
        // each other 100 ms apart until the loops' own limits ran out.
        Clock::duration longest{};
        for (size_t i = 1; i < requests.size(); ++i)
        {
            longest = std::max(longest, requests[i].at - requests[i - 1].at);
        }
        EXPECT_GE(longest, 350ms);
    }
}

// A 16-connection download interrupted halfway is saved to the list file, read back into a new
// task and resumed: the file is byte-identical and little is fetched twice.
TEST_F(MTFileDownloadTest, AnInterruptedDownloadResumesThroughTheListFile)
{
    const int64_t size = 512 * kMiB;
    const std::filesystem::path served = m_folder / "served";
    std::filesystem::create_directories(served);
    CSha256 sourceHash;
    {
        std::ofstream out(served / "big.mp4", std::ios::binary);
        for (int64_t at = 0; at < size; at += 8 * kMiB)
        {
            const std::string chunk = Pattern(8 * kMiB, 41, at);
            sourceHash.Add(chunk);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    const std::string expected = sourceHash.Hex();
    m_server.ServeFolder(served);
    // Slow enough that even an instrumented build reads every byte as it comes, so what the
    // server sends is what the download fetched.
    m_server.SetDefaultBytesPerSecond(6 * kMiB);

    auto task = std::make_unique<CMediaDownloadTask>();
    task->SetStreamFromUrl(m_server.Url("/big.mp4"));
    CDownloadSubstream& first = *task->m_intermediates.m_streams[0]->m_substreams[0];
    first.m_cacheFile = CacheFile().string();
    std::atomic<int> result{-100};
    std::thread runner([&] { result = Download(first, FastOptions()); });
    while (first.m_completedSize < size / 2 && result == -100)
    {
        std::this_thread::sleep_for(20ms);
    }
    m_command = kCommandStop;
    runner.join();
    ASSERT_EQ(result.load(), 1);
    EXPECT_EQ(first.m_segments.size(), 16u);
    const int64_t firstRun = m_server.BodyBytesSent();
    RecomputeTotal(first);
    const int64_t completedAtStop = first.m_completedSize;

    const std::string listPath = (m_folder / "Default.download").string();
    ASSERT_EQ(WriteDownloadList(listPath, {task.get()}, false), 0);
    task.reset();
    std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
    ASSERT_EQ(ReadDownloadList(listPath, tasks), 0);
    ASSERT_EQ(tasks.size(), 1u);
    CDownloadSubstream& resumed = *tasks[0]->m_intermediates.m_streams[0]->m_substreams[0];
    ASSERT_EQ(resumed.m_segments.size(), 16u);

    m_command = kCommandRun;
    m_server.ClearLog();
    ASSERT_EQ(Download(resumed, FastOptions()), 0);
    EXPECT_EQ(HashOfFile(CacheFile()), expected);
    for (const int64_t start : RangeStarts(m_server, "/big.mp4"))
    {
        EXPECT_GT(start, 0) << "no range starts over";
    }
    const int64_t fetched = firstRun + m_server.BodyBytesSent();
    EXPECT_LE(fetched, size + size / 20)
        << "at most 5% more than the file holds; the first run fetched " << firstRun << " and left "
        << completedAtStop << " in its ranges";
}

} // namespace
} // namespace clipvane
