// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads with Clipvane's multi-connection downloader, for bench/download.sh:
//   clipvane-bench-download [--connections N] URL OUTPUT
//   clipvane-bench-download [--connections N] --interrupt-at FRACTION URL OUTPUT
//       stops once FRACTION of the file is in, saves the task to a list file, reads it back
//       into a new task and resumes it
//   clipvane-bench-download [--connections N] --parallel P --list FILE --dir FOLDER
//       downloads every address of FILE into FOLDER, P at a time
// Exits 0 when every download completed.
#include "model/DownloadListFile.h"
#include "model/MediaDownloadTask.h"
#include "net/MTFileDownload.h"
#include "net/UrlUtils.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace clipvane;

CMTFileDownloadOptions BenchOptions(int connections)
{
    // Every download of this program uses the same options; only the connection count comes from
    // the command line (16 when not given).
    CMTFileDownloadOptions options;
    options.m_proxyMode = 1; // loopback: never through a proxy of the environment
    options.m_maxConnections = connections;
    options.m_downloadPause = std::chrono::seconds(1);
    return options;
}

// Runs one substream's download to its end on the calling thread. The caller may change `stop`
// from another thread to end it early; the result is compared with 0 for success and with 1 for a
// stopped download.
int DownloadOne(CDownloadSubstream& substream, int connections, const CommandWord* stop)
{
    CMTFileDownload download(BenchOptions(connections), stop, nullptr);
    return download.Download(substream);
}

int Single(const std::string& url, const std::string& output, int connections)
{
    // A bare substream with only a source and a file, without a task around it.
    CDownloadSubstream substream;
    substream.m_sourceUrl = url;
    substream.m_cacheFile = output;
    CommandWord stop{kCommandRun};
    const int result = DownloadOne(substream, connections, &stop);
    std::printf("result %d, %lld bytes\n", result,
                static_cast<long long>(substream.m_sourceInfo.m_size.Get()));
    // The exit status is 0 only when the download's result is 0.
    return result == 0 ? 0 : 1;
}

int Interrupted(const std::string& url, const std::string& output, int connections, double fraction)
{
    // A whole task is built, not a bare substream, because only a task can be written to a list
    // file and read back.
    auto task = std::make_unique<CMediaDownloadTask>();
    task->SetStreamFromUrl(url);
    CDownloadSubstream& first = *task->m_intermediates.m_streams[0]->m_substreams[0];
    first.m_cacheFile = output;
    CommandWord stop{kCommandRun};
    // -100 means the download has not returned yet; the loop ends either when it returns on its
    // own or when enough has arrived.
    std::atomic<int> result{-100};
    std::thread runner([&] { result = DownloadOne(first, connections, &stop); });
    while (result == -100)
    {
        // Until the source size is known it is 0 or less, and no stop is sent.
        const int64_t size = first.m_sourceInfo.m_size;
        // With fraction 0.5 and a size of 1000 bytes, the stop is sent once 500 or more bytes are
        // complete.
        if (size > 0 && static_cast<double>(first.m_completedSize.Get()) >=
                            fraction * static_cast<double>(size))
        {
            stop = kCommandStop;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    runner.join();
    // Any result but 1 means the download finished or failed before the stop took effect.
    if (result != 1)
    {
        std::fprintf(stderr, "the download was not interrupted (result %d)\n", result.load());
        return 1;
    }
    // Measured after the join, so it shows the share actually reached, which can lie above the
    // requested fraction.
    const double at = static_cast<double>(first.m_completedSize.Get()) /
                      static_cast<double>(first.m_sourceInfo.m_size.Get());
    const std::string list = output + ".download";
    if (WriteDownloadList(list, {task.get()}, false) != 0)
    {
        return 1;
    }
    // The first task is dropped, so the resumed download relies only on what the list file held.
    task.reset();
    std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
    // The file must give back exactly the one task that was written.
    if (ReadDownloadList(list, tasks) != 0 || tasks.size() != 1)
    {
        return 1;
    }
    std::filesystem::remove(list);
    CDownloadSubstream& resumed = *tasks[0]->m_intermediates.m_streams[0]->m_substreams[0];
    // How many ranges were read back for the substream, printed as the ranges the download resumes
    // with.
    const size_t segments = resumed.m_segments.size();
    // The same command word is reused, so it is set back to run before the second download.
    stop = kCommandRun;
    const int second = DownloadOne(resumed, connections, &stop);
    std::printf("interrupted at %.1f%% with %zu ranges; resumed: result %d\n", at * 100.0, segments,
                second);
    return second == 0 ? 0 : 1;
}

// Reads every non-empty line of the list as an address. P threads share one counter and each takes
// the next index until the counter passes the end, so with 3 threads and 5 addresses each address
// is downloaded once.
int Parallel(const std::string& listFile, const std::string& folder, int parallel, int connections)
{
    std::vector<std::string> urls;
    std::ifstream in(listFile);
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty())
        {
            urls.push_back(line);
        }
    }
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < parallel; ++i)
    {
        threads.emplace_back(
            [&]
            {
                // Each thread has its own command word, which nothing changes, so no download here
                // is stopped early.
                CommandWord stop{kCommandRun};
                for (size_t at = next++; at < urls.size(); at = next++)
                {
                    CDownloadSubstream substream;
                    substream.m_sourceUrl = urls[at];
                    // The file name comes from the address alone, so two addresses with the same
                    // name write the same file in the folder.
                    substream.m_cacheFile = folder + "/" + GetUrlFileName(urls[at]);
                    const int result = DownloadOne(substream, connections, &stop);
                    if (result != 0)
                    {
                        std::fprintf(stderr, "%s: result %d\n", urls[at].c_str(), result);
                        // Failures are counted across all threads; the exit status is 0 only when
                        // there were none.
                        ++failed;
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    std::printf("%zu files, %d failed\n", urls.size(), failed.load());
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int connections = 16;
    int parallel = 0;
    double interruptAt = 0;
    std::string list;
    std::string folder;
    std::vector<std::string> positional;
    // An option that expects a value is recognised only when a word follows it; otherwise the
    // option itself becomes a positional word and fails the count check below.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--connections" && hasValue)
        {
            // atoi gives 0 for text that is not a number.
            connections = std::atoi(argv[++i]);
        }
        else if (argument == "--parallel" && hasValue)
        {
            parallel = std::atoi(argv[++i]);
        }
        else if (argument == "--interrupt-at" && hasValue)
        {
            interruptAt = std::atof(argv[++i]);
        }
        else if (argument == "--list" && hasValue)
        {
            list = argv[++i];
        }
        else if (argument == "--dir" && hasValue)
        {
            folder = argv[++i];
        }
        else
        {
            positional.push_back(argument);
        }
    }
    // The parallel mode needs all three of --parallel, --list and --dir, and then ignores
    // positional words and --interrupt-at.
    if (parallel > 0 && !list.empty() && !folder.empty())
    {
        return Parallel(list, folder, parallel, connections);
    }
    if (positional.size() != 2)
    {
        std::fprintf(stderr,
                     "usage: %s [--connections N] [--interrupt-at FRACTION] URL OUTPUT\n"
                     "       %s [--connections N] --parallel P --list FILE --dir FOLDER\n",
                     argv[0], argv[0]);
        return 2;
    }
    // Any fraction above zero chooses the interrupted run; zero or a non-number gives a single
    // plain download.
    if (interruptAt > 0)
    {
        return Interrupted(positional[0], positional[1], connections, interruptAt);
    }
    return Single(positional[0], positional[1], connections);
}
