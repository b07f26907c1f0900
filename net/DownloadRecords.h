// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/SharedValue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clipvane
{

// MainState of a state block.
enum : int32_t
{
    kMainStateNew = 0,
    kMainStateScheduled = 1,
    kMainStateQueued = 2,
    kMainStateActive = 3,
    kMainStateFinished = 10,
};

// Result of a finished state block.
enum : int32_t
{
    kResultFailed = -1,
    kResultPaused = 1,
    kResultCanceled = 2,
    kResultCompleted = 10,
};

// Where a step stands. Written by workers while other threads read it.
struct CStateBlock
{
    CSharedValue<uint32_t> m_stateFlags{0};
    CSharedValue<int32_t> m_mainState{0};
    CSharedValue<int32_t> m_subState{0};
    CSharedValue<int32_t> m_result{0};
    CSharedValue<int32_t> m_error{0};

    friend bool operator==(const CStateBlock& a, const CStateBlock& b)
    {
        return a.m_stateFlags == b.m_stateFlags && a.m_mainState == b.m_mainState &&
               a.m_subState == b.m_subState && a.m_result == b.m_result && a.m_error == b.m_error;
    }
};

// One byte range of a substream file.
struct CDownloadSegment
{
    CSharedValue<int64_t> m_pos{0};
    CSharedValue<int64_t> m_length{-1}; // -1: to the end
    CStateBlock m_state;                // its StateFlags are not stored
    CSharedValue<int64_t> m_completedSize{0};
    CSharedValue<int64_t> m_completedDurationInMs{0};
};

// What is known of a substream's source.
struct CSourceInfo
{
    uint32_t m_flags = 0;
    CSharedValue<int32_t> m_protocol{0}; // set by the download once it begins
    CSharedValue<int64_t> m_size{-1};
    CSharedValue<int64_t> m_durationInMs{-1};
    CSharedValue<int32_t> m_resumable{0};
    int32_t m_maxConnections = 0;
};

// One piece of a stream: a whole file, or one media segment of a playlist.
struct CDownloadSubstream
{
    uint32_t m_flags = 0; // kFlagCacheIsParent: its cache file is the stream's
    CStateBlock m_state;
    CSharedValue<int64_t> m_completedSize{0};
    CSharedValue<int64_t> m_completedDurationInMs{0};
    CSourceInfo m_sourceInfo;
    std::string m_sourceUrl;
    std::string m_cacheFile;
    std::atomic<int32_t> m_workerCount{0}; // not stored
    CSharedValue<int64_t> m_speed{0};      // bytes per second while downloading; not stored

    // The segment list changes while a download splits ranges; readers hold the lock.
    mutable std::mutex m_segmentsLock;
    std::vector<std::unique_ptr<CDownloadSegment>> m_segments;
    // The version of the file the segments' bytes came from (its strong ETag or Last-Modified,
    // see RangeValidator); empty when the server named none. Under the segments lock.
    std::string m_validator;
};

// One stream to download (a progressive file, the video or the audio of a pair, a playlist).
struct CDownloadStream
{
    uint32_t m_flags = 0; // kFlagCacheIsParent: its cache file is the task's
    uint32_t m_sourceFlags = 0;
    int32_t m_sourceType = 0;
    std::string m_sourceFormat;
    CSharedValue<int64_t> m_sourceSize{0};
    CSharedValue<int64_t> m_sourceDurationInMs{0};
    std::string m_sourceBaseUrl;
    std::string m_audioCodec;
    CStateBlock m_state;
    std::string m_cacheFile;
    std::string m_cacheFolder;
    int32_t m_substreamsType = 0; // 0 undecided, 1 concatenation, 2 the encoder's concat list
    // Pieces that follow one another byte by byte are appended to the cache file in order as
    // they arrive: how many of the first pieces it holds, and their bytes. Bytes past that are
    // the rest of an append that was cut short.
    CSharedValue<int64_t> m_appendedSubstreams{0};
    CSharedValue<int64_t> m_appendedSize{0};
    std::vector<std::unique_ptr<CDownloadSubstream>> m_substreams;
};

} // namespace clipvane
