// Saves and loads a large download list and reports the time and memory each takes.
//   clipvane-bench-list-file write FILE [TASKS]   build TASKS tasks (10000) and save them
//   clipvane-bench-list-file read FILE            load the file and check it against a rebuild
// Each mode runs in its own process so that the peak memory belongs to that mode alone.
#include "app/AppSettings.h"
#include "model/DownloadListFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

using namespace clipvane;

namespace
{

// The mix of a heavily used list: mostly completed downloads, many paused ones with sixteen
// ranges in flight, and some segmented (HLS) downloads of 300 pieces each.
enum class TaskShape
{
    Completed,
    PausedRanges,
    PausedSegmented,
};

TaskShape ShapeOf(int index)
{
    const int slot = index % 20;
    return slot < 12   ? TaskShape::Completed
           : slot < 19 ? TaskShape::PausedRanges
                       : TaskShape::PausedSegmented;
}

std::unique_ptr<CMediaDownloadTask> MakeTask(int index)
{
    auto task = std::make_unique<CMediaDownloadTask>();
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
        task->m_completedSize = task->m_source.m_size.Get();
        return task;
    }
    task->m_mainState = kMainStateActive; // saved as paused by the program
    task->m_subState = kSubStateDownloading;
    task->m_progressType = kProgressBytes;
    task->m_progressPos = 6'000'000;
    task->m_progressLength = task->m_source.m_size.Get();
    auto stream = std::make_unique<CDownloadStream>();
    stream->m_sourceFormat = shape == TaskShape::PausedSegmented ? "ts" : "mp4";
    stream->m_cacheFolder = "/home/someone/.local/share/Quorrel/Clipvane/Temp/" + id;
    stream->m_state.m_mainState = kMainStateActive;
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

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Heap memory in use now (freed memory the allocator keeps does not count).
long HeapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) >> 20);
}

long PeakMemoryMiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

std::string TextOf(const std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    std::vector<const CMediaDownloadTask*> pointers;
    for (const auto& task : tasks)
    {
        pointers.push_back(task.get());
    }
    return DownloadListText(pointers, false);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s write FILE [TASKS] | read FILE [TASKS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    const int count = argc > 3 ? std::atoi(argv[3]) : 10000;
    SetAppSettings(CAppSettings());

    if (mode == "write")
    {
        std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
        std::vector<const CMediaDownloadTask*> pointers;
        for (int i = 0; i < count; ++i)
        {
            tasks.push_back(MakeTask(i));
            pointers.push_back(tasks.back().get());
        }
        const auto started = std::chrono::steady_clock::now();
        const int result = WriteDownloadList(path, pointers, false);
        const double elapsed = Seconds(std::chrono::steady_clock::now() - started);
        std::printf(
            "save: %d tasks in %.3f s, peak memory %ld MiB (tasks built in memory included)\n",
            count, elapsed, PeakMemoryMiB());
        return result == 0 ? 0 : 1;
    }
    if (mode == "read")
    {
        const long before = PeakMemoryMiB();
        const long heapBefore = HeapInUseMiB();
        std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
        const auto started = std::chrono::steady_clock::now();
        const int result = ReadDownloadList(path, tasks);
        const double elapsed = Seconds(std::chrono::steady_clock::now() - started);
        const long peak = PeakMemoryMiB();
        std::printf("load: %zu tasks in %.3f s, the loaded list holds %ld MiB, peak memory %ld MiB "
                    "(%ld MiB before loading)\n",
                    tasks.size(), elapsed, HeapInUseMiB() - heapBefore, peak, before);
        // The loaded list must equal what was saved: rebuild and compare the texts.
        std::vector<std::unique_ptr<CMediaDownloadTask>> expected;
        for (int i = 0; i < count; ++i)
        {
            expected.push_back(MakeTask(i));
        }
        const bool equal = result == 0 && TextOf(tasks) == TextOf(expected);
        std::printf("round trip: %s\n", equal ? "equal" : "DIFFERENT");
        return equal ? 0 : 1;
    }
    return 2;
}
