// SPDX-License-Identifier: GPL-3.0-or-later
// Saves and loads a large download list and reports the time and memory each takes.
//   clipvane-bench-list-file write FILE [TASKS]   build TASKS tasks (10000) and save them
//   clipvane-bench-list-file read FILE            load the file and check it against a rebuild
// Each mode runs in its own process so that the peak memory belongs to that mode alone.
#include "app/AppSettings.h"
#include "model/DownloadListFile.h"
#include "support/BenchmarkList.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

using namespace clipvane;

namespace
{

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
            tasks.push_back(test::BenchmarkListTask(i));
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
            expected.push_back(test::BenchmarkListTask(i));
        }
        const bool equal = result == 0 && TextOf(tasks) == TextOf(expected);
        std::printf("round trip: %s\n", equal ? "equal" : "DIFFERENT");
        return equal ? 0 : 1;
    }
    return 2;
}
