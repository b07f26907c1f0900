// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliRun.h"

#include "app/AppFolders.h"
#include "app/ProductInfo.h"
#include "app/SettingsStore.h"
#include "base/AtomicFile.h"
#include "base/FileLock.h"
#include "base/FileQueries.h"
#include "base/TextUtils.h"
#include "base/TraceLog.h"
#include "cli/CliOptionTable.h"
#include "cli/CliPrompts.h"
#include "cli/DownloadArchive.h"
#include "cli/JsonReport.h"
#include "cli/ProgressPrinter.h"
#include "engine/DownloadRequests.h"
#include "engine/MediaDownloadManager.h"
#include "engine/PolicyPrompts.h"
#include "model/DownloadListFile.h"
#include "net/CookieFile.h"
#include "net/UrlUtils.h"
#include "sources/MediaSourceSearch.h"
#include "sources/ServiceAddresses.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>
#include <unordered_map>

namespace clipvane
{
namespace
{

// The signal that ended the run (SIGINT or SIGTERM), 0 while none came.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterruptSignal(int signal)
{
    g_interrupted = signal;
}

void PrintError(const std::string& message)
{
    std::fprintf(stderr, "clipvane-cli: %s\n", message.c_str());
}

bool IsRunning(const CMediaDownloadTask& task)
{
    const int32_t state = task.m_mainState;
    return task.IsThreadRunning() || state == kMainStateQueued || state == kMainStateActive ||
           (task.m_options.m_flags & kOptionScheduled) != 0;
}

// Whether a finished task did what was asked: completed, or skipped because its file existed
// and the policy said so.
bool Succeeded(const CMediaDownloadTask& task)
{
    return task.IsCompleted() || (task.m_result == kResultCanceled && task.m_skipped);
}

constexpr std::string_view kListPrefix = "Command line";
constexpr std::string_view kListSuffix = ".download";

std::string ListFolder()
{
    return CAppFolders().DataFolder();
}

// The list an earlier version kept for every run.
std::string EarlierVersionListFile()
{
    return (std::filesystem::path(ListFolder()) / "Command line.download").string();
}

// 64-bit FNV-1a: short, stable across builds and machines, enough to tell commands apart.
uint64_t CommandHash(std::string_view text)
{
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : text)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Whether another process holds the list now: a run keeps its list's lock while it runs.
bool ListInUse(const std::string& list)
{
    CFileLock probe;
    return !probe.Lock(list + ".lock", CFileLock::Mode::Exclusive, false) &&
           probe.ErrorNumber() == EWOULDBLOCK;
}

std::string InputForDisplay(const std::string& input)
{
    return input.find_first_of("<>") != std::string::npos
               ? "[page source]"
               : WithoutControls(AddressForDisplay(input));
}

// The width --help is wrapped to: the terminal's, at most 100 columns; 80 elsewhere.
size_t HelpWidth()
{
    winsize size{};
    if (::isatty(STDOUT_FILENO) != 0 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0)
    {
        return std::min<size_t>(size.ws_col, 100);
    }
    return 80;
}

} // namespace

bool IsDownloadInput(std::string_view text)
{
    const int32_t kind = ClassifyPhrase(text);
    if (kind == kPhraseAddress || kind == kPhrasePageSource)
    {
        return true;
    }
    return kind == kPhraseVideoId &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sends trace lines to a sink for as long as it lives.
class CTraceSinkScope
{
public:
    explicit CTraceSinkScope(std::function<void(const std::string&)> sink)
    {
        if (sink)
        {
            SetTraceSink(std::move(sink));
        }
    }
    ~CTraceSinkScope() { SetTraceSink(nullptr); }
    CTraceSinkScope(const CTraceSinkScope&) = delete;
    CTraceSinkScope& operator=(const CTraceSinkScope&) = delete;
};

struct CCliRun::CRunTasks
{
    CMediaDownloadManager& m_manager;
    CProgressPrinter& m_printer;
    CCliPrompts& m_prompts;
    const CDownloadArchive* m_archive; // null without --archive
    // What each task of this run was given as (an ID, an address, a share link).
    std::unordered_map<const CMediaDownloadTask*, std::string> m_inputs;
    // Tasks of earlier runs of the command that this run leaves alone.
    std::set<const CMediaDownloadTask*> m_untouched;
    std::vector<CMediaDownloadTask*> m_toStart;
    int m_skipped = 0;
};

void InstallInterruptHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted()
{
    return g_interrupted != 0;
}

std::string CCliRun::ListFileFor(const std::string& commandKey)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%s %016llx%s", std::string(kListPrefix).c_str(),
                  static_cast<unsigned long long>(CommandHash(commandKey)),
                  std::string(kListSuffix).c_str());
    return (std::filesystem::path(ListFolder()) / name).string();
}

std::vector<std::string> CCliRun::AllListFiles()
{
    std::vector<std::string> lists;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ListFolder(), error))
    {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kListPrefix) && name.ends_with(kListSuffix) && entry.is_regular_file())
        {
            lists.push_back(entry.path().string());
        }
    }
    std::sort(lists.begin(), lists.end());
    return lists;
}

int CCliRun::Run()
{
    switch (m_options.m_action)
    {
    case CCliOptions::Action::Help:
        std::fputs(CliHelpText(HelpWidth()).c_str(), stdout);
        return kExitCompleted;
    case CCliOptions::Action::Version:
        std::printf("clipvane-cli %s\n", kProductVersion);
        return kExitCompleted;
    case CCliOptions::Action::ShowList:
        return ShowList();
    case CCliOptions::Action::ClearList:
        return ClearList();
    case CCliOptions::Action::Download:
        break;
    }
    std::vector<std::string> inputs;
    if (!GatherInputs(inputs))
    {
        return kExitUsage;
    }
    // Nothing that is neither an address, a video ID nor page source reaches the network.
    for (const std::string& input : inputs)
    {
        if (!IsDownloadInput(input))
        {
            PrintError("\"" + WithoutControls(input) +
                       "\" is neither a video address nor a video ID");
            return kExitUsage;
        }
    }
    if (inputs.empty() && m_options.m_urlListFiles.empty() && !m_options.m_readStandardInput)
    {
        return ResumeKept();
    }
    return Download(ListFileFor(m_commandKey), inputs);
}

int CCliRun::ResumeKept()
{
    int status = kExitCompleted;
    bool resumed = false;
    for (const std::string& list : AllListFiles())
    {
        std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
        std::string text;
        if (ListInUse(list) || ReadWholeFile(list, text) != FileReadResult::Ok)
        {
            continue;
        }
        ParseDownloadList(text, tasks);
        if (std::all_of(tasks.begin(), tasks.end(),
                        [](const auto& task) { return task->IsCompleted(); }))
        {
            continue;
        }
        resumed = true;
        status = std::max(status, Download(list, {}));
        if (Interrupted())
        {
            break;
        }
    }
    if (!resumed)
    {
        PrintError("nothing to download: give addresses, video IDs, - or -a FILE");
        std::fprintf(stderr, "Try 'clipvane-cli --help'.\n");
        return kExitUsage;
    }
    return status;
}

int CCliRun::ShowList() const
{
    int shown = 0;
    for (const std::string& list : AllListFiles())
    {
        std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
        std::string keptAside;
        // A list in use is only read: its run rewrites it, and keeps what cannot be read.
        const bool inUse = ListInUse(list);
        if (std::string text; inUse && ReadWholeFile(list, text) == FileReadResult::Ok)
        {
            ParseDownloadList(text, tasks);
        }
        else if (!inUse)
        {
            ReadDownloadList(list, tasks, &keptAside);
        }
        if (!keptAside.empty())
        {
            PrintError("a list of kept downloads could not be read; it was kept as " + keptAside);
        }
        for (const auto& task : tasks)
        {
            const CTaskStatus status = task->GetStatus();
            std::string line = status.m_text;
            if (inUse && !task->IsCompleted() && !Succeeded(*task))
            {
                // The run that holds the list is fetching it, whatever the list said last.
                line = "Running (in another clipvane-cli)";
            }
            else if (!status.m_detail.empty())
            {
                line += " (" + status.m_detail + ")";
            }
            line += "  " + CProgressPrinter::DisplayName(*task);
            if (!task->m_destination.m_file.empty())
            {
                line += "  -> " + task->m_destination.m_file;
            }
            std::printf("%s\n", WithoutControls(line).c_str());
            ++shown;
        }
    }
    if (shown == 0)
    {
        std::printf("No downloads are kept for resuming.\n");
    }
    return kExitCompleted;
}

int CCliRun::ClearList() const
{
    int busy = 0;
    int failed = 0;
    for (const std::string& list : AllListFiles())
    {
        CFileLock lock;
        if (!lock.Lock(list + ".lock", CFileLock::Mode::Exclusive, false))
        {
            PrintError(lock.ErrorNumber() == EWOULDBLOCK
                           ? "another clipvane-cli is using the list " + list + "; it is left alone"
                           : "cannot make the lock file " + list +
                                 ".lock: " + std::strerror(lock.ErrorNumber()));
            (lock.ErrorNumber() == EWOULDBLOCK ? busy : failed) += 1;
            continue;
        }
        // Forgetting the downloads forgets their partial files and pieces too.
        std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
        ReadDownloadList(list, tasks);
        for (const auto& task : tasks)
        {
            if (!task->IsCompleted())
            {
                task->DeleteWorkFiles();
            }
        }
        std::error_code error;
        std::filesystem::remove(list, error);
        if (error)
        {
            PrintError("cannot remove " + list + ": " + error.message());
            ++failed;
        }
    }
    if (busy > 0 || failed > 0)
    {
        return kExitFailed;
    }
    std::printf("Forgot the downloads kept for resuming.\n");
    return kExitCompleted;
}

bool CCliRun::GatherInputs(std::vector<std::string>& inputs)
{
    inputs = m_options.m_inputs;
    // Two commands are the same when they download the same inputs into the same folder; a
    // batch file counts by its name (lines may be added to it), standard input by its text.
    m_commandKey = "folder " + m_options.m_folder + "\n";
    for (const std::string& input : inputs)
    {
        m_commandKey += "input " + input + "\n";
    }
    for (const std::string& file : m_options.m_urlListFiles)
    {
        std::string text;
        if (file == "-")
        {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
            m_commandKey += "batch text " + text + "\n";
        }
        else if (const FileReadResult read = ReadWholeFile(file, text); read != FileReadResult::Ok)
        {
            PrintError("cannot read the list " + file + ": " +
                       (read == FileReadResult::Missing ? std::strerror(ENOENT)
                                                        : "it is no readable file"));
            return false;
        }
        if (file != "-")
        {
            m_commandKey += "batch file " + AbsolutePath(file) + "\n";
        }
        AddBatchLines(file == "-" ? std::string("standard input") : file, text, inputs);
    }
    if (m_options.m_readStandardInput)
    {
        const std::string text((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
        m_commandKey += "standard input " + text + "\n";
        for (std::string& input : SplitDownloadText(text))
        {
            inputs.push_back(std::move(input));
        }
    }
    return true;
}

void CCliRun::AddBatchLines(const std::string& name, std::string_view text,
                            std::vector<std::string>& inputs)
{
    if (text.starts_with("\xEF\xBB\xBF"))
    {
        text.remove_prefix(3);
    }
    int number = 0;
    for (const std::string_view line : SplitText(text, '\n'))
    {
        ++number;
        const std::string_view input = TrimWhiteSpace(line);
        if (input.empty() || input.starts_with('#') || input.starts_with(';'))
        {
            continue;
        }
        if (!IsDownloadInput(input) || ClassifyPhrase(input) == kPhrasePageSource)
        {
            // One bad line costs only itself; the run ends with status 1.
            PrintError(name + ", line " + std::to_string(number) + ": \"" + WithoutControls(input) +
                       "\" is neither a video address nor a video ID; skipped");
            ++m_badBatchLines;
            continue;
        }
        inputs.emplace_back(input);
    }
}

bool CCliRun::CheckOutputFolder(const std::string& folder) const
{
    // The folder is made when the first download needs it: what must hold now is that it, or
    // the nearest folder above it that exists, takes new files.
    std::filesystem::path existing(folder);
    std::error_code error;
    while (!std::filesystem::exists(existing, error) && existing.has_parent_path() &&
           existing.parent_path() != existing)
    {
        existing = existing.parent_path();
    }
    if (!std::filesystem::is_directory(existing, error))
    {
        PrintError("cannot download into " + WithoutControls(folder) + ": " +
                   WithoutControls(existing.string()) + " is no folder");
        return false;
    }
    if (::access(existing.c_str(), W_OK | X_OK) != 0)
    {
        PrintError("cannot download into " + WithoutControls(folder) + ": " +
                   WithoutControls(existing.string()) + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

void CCliRun::AdoptEarlierVersionList(CMediaDownloadManager& manager) const
{
    const std::string earlier = EarlierVersionListFile();
    std::error_code error;
    if (!std::filesystem::exists(earlier, error))
    {
        return;
    }
    CFileLock lock;
    if (!lock.Lock(earlier + ".lock", CFileLock::Mode::Exclusive, false))
    {
        return; // an earlier version is running on it
    }
    std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
    std::string keptAside;
    ReadDownloadList(earlier, tasks, &keptAside);
    if (!keptAside.empty())
    {
        PrintError("the list of kept downloads could not be read; it was kept as " + keptAside);
    }
    for (auto& task : tasks)
    {
        if (!task->IsCompleted())
        {
            manager.AddTask(std::move(task));
        }
    }
    // The earlier list goes only once its downloads are in this run's list.
    if (manager.SaveListNow() == 0)
    {
        std::filesystem::remove(earlier, error);
    }
}

void CCliRun::AddInputs(const std::vector<std::string>& inputs, const CAppSettings& settings,
                        CRunTasks& run) const
{
    CMediaDownloadManager& manager = run.m_manager;
    // The list's tasks by their phrase and by the video it names, the first of each, so that
    // a long batch file is matched against a long list in one pass.
    std::unordered_map<std::string, CMediaDownloadTask*> known;
    const auto remember = [&known](CMediaDownloadTask& task)
    {
        known.emplace(task.m_options.m_phrase, &task);
        if (std::string key = CDownloadArchive::KeyOf(task.m_options.m_phrase); !key.empty())
        {
            known.emplace(std::move(key), &task);
        }
    };
    // Downloads an earlier run of this command left paused go on; the inputs join them.
    for (size_t index = 0; index < manager.Count(); ++index)
    {
        CMediaDownloadTask& task = manager.Task(index);
        remember(task);
        if (task.m_result == kResultPaused || IsRunning(task))
        {
            run.m_toStart.push_back(&task);
        }
        else
        {
            run.m_untouched.insert(&task);
        }
        if (task.IsCompleted() && FileExists(task.m_destination.m_file))
        {
            run.m_prompts.Take(CDownloadArchive::KeyOf(task), CCliPrompts::Taken::DownloadedBefore);
        }
    }
    for (const std::string& input : inputs)
    {
        const std::string key = CDownloadArchive::KeyOf(input);
        if (run.m_archive != nullptr && run.m_archive->Contains(key))
        {
            run.m_printer.PrintLine(InputForDisplay(input) + ": in the archive, skipped");
            ++run.m_skipped;
            continue;
        }
        run.m_prompts.Take(key, CCliPrompts::Taken::ThisRun);
        auto found = known.find(input);
        if (found == known.end() && !key.empty())
        {
            found = known.find(key);
        }
        CMediaDownloadTask* existing = found != known.end() ? found->second : nullptr;
        if (existing != nullptr && existing->IsCompleted() &&
            CDownloadArchive::KeyOf(*existing) != key)
        {
            // The input is a page and the task one of its videos: the page is read again, for
            // videos it did not list before.
            existing = nullptr;
        }
        if (existing != nullptr && existing->IsCompleted())
        {
            // Running a finished command again makes no second copy, unless -e asks for one.
            if (!m_options.m_fileExists && FileExists(existing->m_destination.m_file))
            {
                run.m_printer.PrintLine(CProgressPrinter::DisplayName(*existing) +
                                        ": already downloaded, skipped");
                ++run.m_skipped;
                continue;
            }
            run.m_untouched.erase(existing);
            std::erase_if(known,
                          [existing](const auto& entry) { return entry.second == existing; });
            manager.RemoveTask(*existing);
            existing = nullptr;
        }
        if (existing != nullptr)
        {
            run.m_untouched.erase(existing);
            if (std::find(run.m_toStart.begin(), run.m_toStart.end(), existing) ==
                run.m_toStart.end())
            {
                run.m_toStart.push_back(existing);
            }
            run.m_inputs[existing] = input;
            continue;
        }
        CDownloadRequest request;
        request.m_phrase = input;
        request.m_folder = m_options.m_folder;
        request.m_videoQuality = m_options.m_videoQuality;
        if (m_options.m_copyCover)
        {
            request.m_flags |= kOptionCopyCover;
        }
        if (m_options.m_scheduleTime)
        {
            request.m_flags |= kOptionScheduled;
            request.m_scheduleTime = static_cast<int32_t>(*m_options.m_scheduleTime);
        }
        auto task = MakeDownloadTask(request, settings);
        if (!task)
        {
            continue;
        }
        CMediaDownloadTask& added = manager.Task(manager.AddTask(std::move(task)));
        remember(added);
        run.m_inputs[&added] = input;
        run.m_toStart.push_back(&added);
    }
}

int CCliRun::Download(const std::string& listFile, const std::vector<std::string>& inputs)
{
    CIniSettingsStore store(CAppFolders::ConfigFile());
    const CAppFolders folders = CAppFolders::FromStore(store);
    CAppSettings settings;
    settings.Load(store, folders);
    m_options.ApplyTo(settings);
    settings.m_saveCompleted = true;      // so that the same command knows what it completed
    settings.m_resumeInterrupted = false; // resumed below, together with the inputs
    if (!settings.m_cookiesFile.empty())
    {
        // A cookies file that cannot be used stops the run before anything starts: every
        // download would fail, or reach the service without the session it needs.
        if (const CCookieFileCheck cookies = CheckCookieFile(settings.m_cookiesFile);
            !cookies.m_error.empty())
        {
            PrintError(WithoutControls(cookies.m_error));
            return kExitUsage;
        }
    }
    if (!CheckOutputFolder(m_options.m_folder.empty() ? DefaultDownloadFolder(settings)
                                                      : m_options.m_folder))
    {
        return kExitUsage;
    }
    SetAppSettings(settings);

    CDownloadArchive archive;
    if (!m_options.m_archiveFile.empty() && !archive.Open(m_options.m_archiveFile))
    {
        PrintError("cannot read the archive " + m_options.m_archiveFile);
        return kExitUsage;
    }
    const bool useArchive = !m_options.m_archiveFile.empty();

    std::FILE* const messages = Messages();
    CLoopDispatcher dispatcher;
    // Lines from download threads reach the printer on this thread, once there is one.
    CProgressPrinter* lines = nullptr;
    const auto tell = [&dispatcher, &lines](const std::string& line)
    {
        dispatcher.Post(
            [&lines, line]
            {
                if (lines != nullptr)
                {
                    lines->PrintLine(line);
                }
            });
    };
    CCliPrompts prompts(settings.m_overwrite - 10, tell); // the answer without "for all"
    for (const std::string& key : archive.Keys())
    {
        prompts.Take(key, CCliPrompts::Taken::Archived);
    }
    CMediaSourceFinder finder;
    finder.Startup();
    CDownloadManagerSetup setup;
    setup.m_dispatcher = &dispatcher;
    setup.m_prompts = &prompts;
    setup.m_folders = folders;
    setup.m_finder = &finder;
    setup.m_listFile = listFile;
    CMediaDownloadManager manager(setup);
    CProgressPrinter printer(
        manager, messages,
        CProgressPrinter::StyleFor(messages, m_options.m_quiet, m_options.m_verbose));
    lines = &printer;
    manager.SetClient(&printer);
    // The printer goes first; the manager must not report to it afterwards.
    const std::unique_ptr<CMediaDownloadManager, void (*)(CMediaDownloadManager*)> detach(
        &manager, [](CMediaDownloadManager* owner) { owner->SetClient(nullptr); });
    const CTraceSinkScope tracing(m_options.m_verbose ? tell
                                                      : std::function<void(const std::string&)>());

    CRunTasks run{manager, printer, prompts, useArchive ? &archive : nullptr, {}, {}, {}, 0};
    const CServiceAddresses service = CServiceAddresses::FromEnvironment();
    bool archiveFailed = false;
    printer.m_onFinished = [&](CMediaDownloadTask& task)
    {
        const auto given = run.m_inputs.find(&task);
        if (m_options.m_json)
        {
            const std::string line = FinishedTaskJson(
                task, given != run.m_inputs.end() ? given->second : task.m_options.m_phrase);
            std::fprintf(stdout, "%s\n", line.c_str());
            std::fflush(stdout);
        }
        if (!useArchive || !task.IsCompleted())
        {
            return;
        }
        // The video's own key; a share link's too, as it names that one video. A page that
        // lists videos is not recorded: its videos are, each by itself.
        std::vector<std::string> recorded = {CDownloadArchive::KeyOf(task)};
        if (given != run.m_inputs.end() && service.IsShareLink(given->second))
        {
            recorded.push_back(CDownloadArchive::KeyOf(given->second));
        }
        for (const std::string& one : recorded)
        {
            if (!one.empty() && !archive.Record(one) && !archiveFailed)
            {
                archiveFailed = true;
                PrintError("cannot write the archive " + m_options.m_archiveFile);
            }
        }
    };
    if (manager.Open() != 0)
    {
        PrintError(!manager.OpenProblem().empty()
                       ? manager.OpenProblem()
                       : "the same command is running in another clipvane-cli (its list is " +
                             setup.m_listFile + "); wait until it ends");
        return kExitFailed;
    }
    if (!manager.UnreadableListKeptAs().empty())
    {
        PrintError("the list of kept downloads could not be read; it was kept as " +
                   manager.UnreadableListKeptAs());
    }
    AdoptEarlierVersionList(manager);
    AddInputs(inputs, settings, run);
    if (run.m_toStart.empty() && inputs.empty() && run.m_skipped == 0)
    {
        PrintError("nothing to download: give addresses, video IDs, - or -a FILE");
        std::fprintf(stderr, "Try 'clipvane-cli --help'.\n");
        return kExitUsage;
    }
    for (CMediaDownloadTask* task : run.m_toStart)
    {
        printer.Expect(*task);
        if ((task->m_options.m_flags & kOptionScheduled) == 0)
        {
            manager.StartTask(*task);
        }
        else if (!m_options.m_quiet)
        {
            const time_t start = task->m_options.m_scheduleTime;
            char when[64] = "";
            std::tm local{};
            std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", localtime_r(&start, &local));
            printer.PrintLine(CProgressPrinter::DisplayName(*task) + ": starts at " + when);
        }
    }

    const auto anythingRunning = [&]
    {
        for (size_t index = 0; index < manager.Count(); ++index)
        {
            if (IsRunning(manager.Task(index)))
            {
                return true;
            }
        }
        return false;
    };
    dispatcher.RunUntil(
        [&]
        {
            printer.Tick();
            return Interrupted() || !anythingRunning();
        },
        std::chrono::hours(24 * 365 * 10));
    if (!Interrupted())
    {
        dispatcher.RunQueued(); // the last downloads' ends, posted as their threads finished
        printer.TellUntoldEnds();
    }
    printer.Finish();

    if (Interrupted())
    {
        int paused = 0;
        for (size_t index = 0; index < manager.Count(); ++index)
        {
            paused += IsRunning(manager.Task(index)) ? 1 : 0;
        }
        manager.Close();
        dispatcher.RunQueued(); // the last lines of the downloads' threads
        if (const std::string problem = manager.ListSaveProblem(); !problem.empty())
        {
            std::fprintf(messages, "Interrupted: %d download%s paused.\n", paused,
                         paused == 1 ? "" : "s");
            PrintError(problem + "; the paused downloads cannot be resumed from it");
            return kExitFailed;
        }
        std::fprintf(messages,
                     "Interrupted: %d download%s paused. Run the same command again to resume.\n",
                     paused, paused == 1 ? "" : "s");
        // 128 and the signal, as a shell reports a program that a signal ended.
        return g_interrupted == SIGTERM ? 128 + SIGTERM : kExitInterrupted;
    }
    int completed = 0;
    int skipped = run.m_skipped;
    std::vector<std::string> failures;
    for (size_t index = 0; index < manager.Count(); ++index)
    {
        const CMediaDownloadTask& task = manager.Task(index);
        if (run.m_untouched.count(&task) != 0)
        {
            continue;
        }
        if (task.IsCompleted())
        {
            ++completed;
        }
        else if (Succeeded(task))
        {
            ++skipped;
        }
        else
        {
            // The whole input, so that it can be copied into the next command.
            const auto given = run.m_inputs.find(&task);
            failures.push_back(InputForDisplay(given != run.m_inputs.end()
                                                   ? given->second
                                                   : task.m_options.m_phrase) +
                               ": " + task.FailureText());
        }
    }
    // The run is over: what failed or was skipped is told now and not kept; what completed
    // stays, so that the same command knows it, and downloads that were stopped stay to resume.
    manager.RemoveFailed();
    std::vector<CMediaDownloadTask*> skippedTasks;
    for (size_t index = 0; index < manager.Count(); ++index)
    {
        CMediaDownloadTask& task = manager.Task(index);
        if (run.m_untouched.count(&task) == 0 && task.IsFinished() &&
            task.m_result == kResultCanceled && task.m_skipped)
        {
            skippedTasks.push_back(&task);
        }
    }
    for (CMediaDownloadTask* task : skippedTasks)
    {
        manager.RemoveTask(*task);
    }
    manager.Close();
    dispatcher.RunQueued(); // the last lines of the downloads' threads
    const std::string listProblem = manager.ListSaveProblem();
    if (!listProblem.empty())
    {
        PrintError(listProblem);
    }
    std::fprintf(messages, "%d completed, %zu failed, %d skipped.\n", completed, failures.size(),
                 skipped);
    for (const std::string& failure : failures)
    {
        std::fprintf(messages, "  failed: %s\n", WithoutControls(failure).c_str());
    }
    return !failures.empty() || archiveFailed || !listProblem.empty() || m_badBatchLines > 0
               ? kExitFailed
               : kExitCompleted;
}

} // namespace clipvane
