// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads one address the way the product does, for bench/hls.sh: a task run by the headless
// host through discovery, the download of every piece and the join.
//   clipvane-bench-hls [--workers N] [--connections N] URL FOLDER
// --workers and --connections set "MaxSubstreamsPerDownload" and "MaxConnectionsPerDownload";
// without them the defaults apply. Prints the finished file and how long each step took, and
// exits 0 when the task completed.
#include "app/AppSettings.h"
#include "engine/HeadlessHost.h"
#include "engine/Substreams.h"
#include "model/MediaDownloadTask.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using namespace clipvane;
using Clock = std::chrono::steady_clock;

// When the last piece of a segmented download arrived, seen by looking every few milliseconds;
// the step itself may end later, when the pipeline next looks.
class CPieceWatch
{
public:
    explicit CPieceWatch(CMediaDownloadTask& task) : m_task(task), m_thread([this] { Loop(); }) {}
    ~CPieceWatch() { Stop(); }
    CPieceWatch(const CPieceWatch&) = delete;
    CPieceWatch& operator=(const CPieceWatch&) = delete;

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
        {
            m_thread.join();
        }
    }
    // When every piece was first seen finished, once stopped; none when there were no pieces.
    Clock::time_point LastArrival() const { return m_last; }
    size_t Pieces() const { return m_pieces; }

private:
    void Loop()
    {
        while (!m_stop)
        {
            size_t pieces = 0;
            size_t finished = 0;
            {
                const std::lock_guard lock(m_task.m_streamsLock);
                for (const auto& stream : m_task.m_intermediates.m_streams)
                {
                    pieces += stream->m_substreams.size() > 1 ? stream->m_substreams.size() : 0;
                    for (const auto& piece : stream->m_substreams)
                    {
                        finished +=
                            stream->m_substreams.size() > 1 && IsFinished(piece->m_state) ? 1u : 0u;
                    }
                }
            }
            const Clock::time_point now = Clock::now();
            if (pieces > 0 && finished == pieces && m_last == Clock::time_point())
            {
                m_last = now;
                m_pieces = pieces;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    CMediaDownloadTask& m_task;
    std::atomic<bool> m_stop{false};
    Clock::time_point m_last;
    size_t m_pieces = 0;
    std::thread m_thread;
};

// Notes when the task's status text changes, to show where the time goes.
class CTimingHost : public CHeadlessHost
{
public:
    void OnStateChanged(CMediaDownloadTask& task) override
    {
        std::string text = task.GetStatus().m_text;
        const std::lock_guard lock(m_lock);
        if (m_steps.empty() || m_steps.back().second != text)
        {
            m_steps.emplace_back(Clock::now(), std::move(text));
        }
    }

    std::vector<std::pair<Clock::time_point, std::string>> Steps()
    {
        const std::lock_guard lock(m_lock);
        return m_steps;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<Clock::time_point, std::string>> m_steps;
};

} // namespace

int main(int argc, char** argv)
{
    int workers = 0;
    int connections = 0;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--workers" && hasValue)
        {
            workers = std::atoi(argv[++i]);
        }
        else if (argument == "--connections" && hasValue)
        {
            connections = std::atoi(argv[++i]);
        }
        else
        {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2)
    {
        std::fprintf(stderr, "usage: %s [--workers N] [--connections N] URL FOLDER\n", argv[0]);
        return 2;
    }

    CAppSettings settings;
    settings.m_connectionType = kConnectionDirect; // loopback: never through a proxy
    settings.m_overwrite = kOverwriteReplace;
    if (workers > 0)
    {
        settings.m_maxSubstreamsPerDownload = workers;
    }
    if (connections > 0)
    {
        settings.m_maxConnectionsPerDownload = connections;
    }
    SetAppSettings(settings);

    CTimingHost host;
    CMediaDownloadTask task;
    task.m_options.m_phrase = positional[0];
    task.m_options.m_folder = positional[1];
    task.m_options.m_mediaType = 1;
    const Clock::time_point start = Clock::now();
    bool ended = false;
    Clock::time_point lastArrival;
    size_t pieces = 0;
    {
        CPieceWatch watch(task);
        ended = host.Run(task, std::chrono::minutes(10));
        watch.Stop();
        lastArrival = watch.LastArrival();
        pieces = watch.Pieces();
    }
    const Clock::time_point end = Clock::now();
    const auto seconds = [](Clock::duration duration)
    { return std::chrono::duration<double>(duration).count(); };

    // One line: each step and its seconds, and when the last piece arrived after the download
    // step began.
    const std::vector<std::pair<Clock::time_point, std::string>> steps = host.Steps();
    std::string line = "steps:";
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const Clock::time_point next = i + 1 < steps.size() ? steps[i + 1].first : end;
        if (steps[i].second == "Completed" || steps[i].second.empty())
        {
            continue;
        }
        char text[160];
        std::snprintf(text, sizeof(text), "%s %s %.2f s", line.size() > 6 ? "," : "",
                      steps[i].second.c_str(), seconds(next - steps[i].first));
        line += text;
        if (steps[i].second == "Downloading" && pieces > 0)
        {
            std::snprintf(text, sizeof(text), " (all %zu pieces in after %.2f s)", pieces,
                          seconds(lastArrival - steps[i].first));
            line += text;
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    const CTaskStatus status = task.GetStatus();
    std::fprintf(stderr, "%s in %.3f s\n", status.m_text.c_str(), seconds(end - start));
    if (!ended || status.m_text != "Completed")
    {
        std::fprintf(stderr, "%s\n", task.LongErrorMessage().c_str());
        return 1;
    }
    std::printf("%s\n", task.m_destination.m_file.c_str());
    return 0;
}
