// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BenchmarkList.h"

#include <string>

namespace clipvane::test
{
namespace
{

// The three kinds of task the benchmark list mixes.
enum class TaskShape
{
    Completed,
    PausedRanges,
    PausedSegmented,
};

// Out of every 20 indices, slots 0–11 are completed, 12–18 are paused with ranges and 19 is
// segmented, which is 12, 7 and 1 in twenty. For example, index 39 falls on slot 19 and is
// segmented.
TaskShape ShapeOf(int index)
{
    const int slot = index % 20;
    return slot < 12   ? TaskShape::Completed
           : slot < 19 ? TaskShape::PausedRanges
                       : TaskShape::PausedSegmented;
}

} // namespace

std::unique_ptr<CMediaDownloadTask> BenchmarkListTask(int index)
{
    auto task = std::make_unique<CMediaDownloadTask>();
    // Adding the index to a fixed base gives each task a distinct numeric id. The id is reused in
    // the page URL, the thumbnail URL and the cache paths.
    const std::string id = std::to_string(7234567890123456789LL + index);
    task->m_options.m_phrase =
        "https://www.tiktok.com/@creator" + std::to_string(index % 97) + "/video/" + id;
    task->m_options.m_service = "TikTok";
    task->m_options.m_folder = "/home/someone/Videos/TikTok";
    task->m_options.m_mediaType = 1;
    task->m_options.m_videoQuality = 21;
    task->m_source.m_title =
        "A title of about the usual length for clip number " + std::to_string(index);
    task->m_source.m_playUrl = task->m_options.m_phrase;
    task->m_source.m_thumbnailUrl =
        "https://p16-sign.tiktokcdn.com/obj/tos-maliva-p-0068/" + id + "~tplv-resize.jpeg";
    task->m_source.m_format = "mp4";
    // Size and duration vary with the index (the duration by index % 1000 ms), so the tasks are
    // not identical.
    task->m_source.m_size = 12'000'000 + index;
    task->m_source.m_durationInMs = 30000 + index % 1000;
    task->m_source.m_videoWidth = 1080;
    task->m_source.m_videoHeight = 1920;
    task->m_source.m_userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
    task->m_source.m_referer = "https://www.tiktok.com/";
    task->m_destination.m_file =
        "/home/someone/Videos/TikTok/Clip " + std::to_string(index) + ".mp4";
    task->m_destination.m_thumbnailCacheFile =
        "/home/someone/.local/share/Quorrel/Clipvane/Temp/" + id + ".jpg";

    const TaskShape shape = ShapeOf(index);
    if (shape == TaskShape::Completed)
    {
        task->m_mainState = kMainStateFinished;
        task->m_result = kResultCompleted;
        // A completed task has its whole size done and carries no intermediate streams.
        task->m_completedSize = task->m_source.m_size.Get();
        return task;
    }
    task->m_mainState = kMainStateActive; // saved as paused by the program
    task->m_subState = kSubStateDownloading;
    task->m_progressType = kProgressBytes;
    // 6,000,000 bytes of about 12,000,000 is about half done. This matches the ranged segments
    // below: 16 × 375,000 = 6,000,000.
    task->m_progressPos = 6'000'000;
    task->m_progressLength = task->m_source.m_size.Get();
    auto stream = std::make_unique<CDownloadStream>();
    stream->m_sourceFormat = shape == TaskShape::PausedSegmented ? "ts" : "mp4";
    stream->m_cacheFolder = "/home/someone/.local/share/Quorrel/Clipvane/Temp/" + id;
    stream->m_state.m_mainState = kMainStateActive;
    // A segmented task gets 300 substreams of 40,000 bytes each, and the first 150 of them are
    // finished. A ranged task gets one substream, and since 1 / 2 is 0, that substream is new
    // rather than finished.
    const int substreams = shape == TaskShape::PausedSegmented ? 300 : 1;
    for (int s = 0; s < substreams; ++s)
    {
        auto substream = std::make_unique<CDownloadSubstream>();
        substream->m_state.m_mainState = s < substreams / 2 ? kMainStateFinished : kMainStateNew;
        substream->m_sourceInfo.m_size = shape == TaskShape::PausedSegmented ? 40000 : 12'000'000;
        substream->m_sourceInfo.m_resumable = 1;
        substream->m_sourceUrl =
            shape == TaskShape::PausedSegmented
                ? "https://v16-webapp.tiktok.com/hls/" + id + "/segment" + std::to_string(s) + ".ts"
                : "https://v16-webapp.tiktok.com/video/tos/" + id +
                      "/main.mp4?expire=1765000000&sig=abcdef";
        substream->m_cacheFile = stream->m_cacheFolder + "/" + std::to_string(s);
        // A ranged substream is split into 16 active segments of 750,000 bytes, which cover the
        // 12,000,000 bytes and are each half done. Segmented substreams get no segments.
        const int segments = shape == TaskShape::PausedSegmented ? 0 : 16;
        for (int g = 0; g < segments; ++g)
        {
            auto segment = std::make_unique<CDownloadSegment>();
            segment->m_pos = g * 750'000;
            segment->m_length = 750'000;
            segment->m_completedSize = 375'000;
            segment->m_state.m_mainState = kMainStateActive;
            substream->m_segments.push_back(std::move(segment));
        }
        stream->m_substreams.push_back(std::move(substream));
    }
    task->m_intermediates.m_streams.push_back(std::move(stream));
    return task;
}

} // namespace clipvane::test
