// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps an idle download manager with a large list open and reports what its threads cost:
//   clipvane-bench-manager LIST_FILE [SECONDS]
// Loads LIST_FILE (nothing is started), lets the manager's loop and its watch thread run for
// SECONDS (60) and prints each thread's CPU time as a share of one core.
#include "engine/MediaDownloadManager.h"
#include "engine/PolicyPrompts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace clipvane;

namespace
{

// One thread's name, read from its comm file, and its user plus system CPU time in seconds since
// it started.
struct CThreadTime
{
    std::string name;
    double seconds = 0;
};

// The user and system time of every thread of this process, by thread id.
std::map<long, CThreadTime> ThreadTimes()
{
    std::map<long, CThreadTime> times;
    // The stat file gives CPU times in clock ticks; dividing by the ticks per second turns them
    // into seconds, so 250 ticks at 100 per second is 2.5 s.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
    {
        return times;
    }
    while (const dirent* entry = readdir(tasks))
    {
        // Skips the "." and ".." entries, which are not threads.
        if (entry->d_name[0] == '.')
        {
            continue;
        }
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream stat(folder + "/stat");
        std::string line;
        std::getline(stat, line);
        // The thread's name sits in parentheses and may itself hold spaces or ')', so the last ')'
        // marks where the space-separated fields begin; close + 2 skips ") ". A thread that ended
        // after readdir leaves an empty line here and is skipped.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
        {
            continue;
        }
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double user = 0;
        double system = 0;
        // The first field after the name is field 3 of the stat line, so index follows its
        // numbering: 14 is user time and 15 is system time, after which nothing more is needed.
        for (int index = 3; fields >> field; ++index)
        {
            if (index == 14)
            {
                user = std::atof(field.c_str());
            }
            else if (index == 15)
            {
                system = std::atof(field.c_str());
                break;
            }
        }
        // Keyed by the thread id, parsed from the directory name.
        CThreadTime& time = times[std::atol(entry->d_name)];
        std::ifstream comm(folder + "/comm");
        std::getline(comm, time.name);
        time.seconds = (user + system) / ticks;
    }
    closedir(tasks);
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s LIST_FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    SetAppSettings(CAppSettings());
    // The dispatcher runs only when RunFor is called on this thread, so the manager's loop work is
    // timed in the two RunFor calls below.
    CLoopDispatcher dispatcher;
    CMediaSourceFinder finder;
    finder.Startup();
    CPolicyPrompts prompts;
    CDownloadManagerSetup setup;
    setup.m_dispatcher = &dispatcher;
    setup.m_prompts = &prompts;
    setup.m_finder = &finder;
    setup.m_listFile = argv[1];
    int result = 0;
    {
        // The inner block destroys the manager, which was handed the finder, before
        // finder.Shutdown runs.
        CMediaDownloadManager manager(setup);
        const auto opening = std::chrono::steady_clock::now();
        manager.Open();
        const double openSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count();
        // Drains the work Open posted, so the CPU it costs falls before the first sample and not
        // in the idle window.
        dispatcher.RunFor(std::chrono::milliseconds(500)); // what loading posted
        const auto before = ThreadTimes();
        dispatcher.RunFor(std::chrono::seconds(seconds));
        const auto after = ThreadTimes();
        std::printf("idle manager with %zu tasks, opened in %.2f s, over %d s:\n", manager.Count(),
                    openSeconds, seconds);
        for (const auto& [id, time] : after)
        {
            // A thread that started during the window has no earlier sample and counts from zero;
            // one that ended during it is absent from `after` and is not printed.
            const auto earlier = before.find(id);
            const double used =
                time.seconds - (earlier != before.end() ? earlier->second.seconds : 0);
            // The share of one core is CPU seconds over wall seconds: 0.3 s over 60 s prints
            // 0.50%.
            std::printf("  thread %-16s %6.3f s CPU, %5.2f%% of one core\n", time.name.c_str(),
                        used, 100.0 * used / seconds);
        }
        // Exits with 1 when the list loaded no tasks, so an empty or unreadable list does not pass
        // for an idle run.
        result = manager.Count() > 0 ? 0 : 1;
        manager.Close();
    }
    finder.Shutdown();
    return result;
}
