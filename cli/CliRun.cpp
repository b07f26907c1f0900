#include "cli/CliRun.h"

#include "app/AppFolders.h"
#include "app/ProductInfo.h"
#include "app/SettingsStore.h"
#include "base/AtomicFile.h"
#include "base/FileLock.h"
#include "base/TextUtils.h"
#include "cli/CliOptionTable.h"
#include "cli/DownloadArchive.h"
#include "cli/ProgressPrinter.h"
#include "engine/DownloadRequests.h"
#include "engine/MediaDownloadManager.h"
#include "engine/PolicyPrompts.h"
#include "model/DownloadListFile.h"
#include "net/CookieFile.h"
#include "sources/MediaSourceSearch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>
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

} // namespace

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

std::string CCliRun::ListFile()
{
    return (std::filesystem::path(CAppFolders().DataFolder()) / "Command line.download").string();
}

int CCliRun::Run()
{
    switch (m_options.m_action)
    {
    case CCliOptions::Action::Help:
        std::fputs(CliHelpText().c_str(), stdout);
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
        if (ClassifyPhrase(input) == kPhraseOther)
        {
            PrintError("\"" + WithoutControls(input) +
                       "\" is neither a video address nor a video ID");
            return kExitUsage;
        }
    }
    return Download(inputs);
}

int CCliRun::ShowList() const
{
    std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
    std::string keptAside;
    ReadDownloadList(ListFile(), tasks, &keptAside);
    if (!keptAside.empty())
    {
        PrintError("the list of kept downloads could not be read; it was kept as " + keptAside);
    }
    if (tasks.empty())
    {
        std::printf("No downloads are kept for resuming.\n");
    }
    for (const auto& task : tasks)
    {
        const CTaskStatus status = task->GetStatus();
        std::string line = status.m_text;
        if (!status.m_detail.empty())
        {
            line += " (" + status.m_detail + ")";
        }
        line += "  " + CProgressPrinter::DisplayName(*task);
        if (!task->m_destination.m_file.empty())
        {
            line += "  -> " + task->m_destination.m_file;
        }
        std::printf("%s\n", WithoutControls(line).c_str());
    }
    return kExitCompleted;
}

int CCliRun::ClearList() const
{
    CFileLock lock;
    if (!lock.Lock(ListFile() + ".lock", CFileLock::Mode::Exclusive, false))
    {
        PrintError(lock.ErrorNumber() == EWOULDBLOCK
                       ? "another clipvane-cli is using the list " + ListFile() +
                             "; wait until it ends"
                       : "cannot make the lock file " + ListFile() +
                             ".lock: " + std::strerror(lock.ErrorNumber()));
        return kExitFailed;
    }
    // Forgetting the downloads forgets their partial files and pieces too.
    std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
    ReadDownloadList(ListFile(), tasks);
    for (const auto& task : tasks)
    {
        if (!task->IsCompleted())
        {
            task->DeleteWorkFiles();
        }
    }
    std::error_code error;
    std::filesystem::remove(ListFile(), error);
    if (error)
    {
        PrintError("cannot remove " + ListFile() + ": " + error.message());
        return kExitFailed;
    }
    std::printf("Forgot the downloads kept for resuming.\n");
    return kExitCompleted;
}

bool CCliRun::GatherInputs(std::vector<std::string>& inputs)
{
    inputs = m_options.m_inputs;
    for (const std::string& file : m_options.m_urlListFiles)
    {
        std::string text;
        if (file == "-")
        {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        }
        else if (const FileReadResult read = ReadWholeFile(file, text); read != FileReadResult::Ok)
        {
            PrintError("cannot read the list " + file + ": " +
                       (read == FileReadResult::Missing ? std::strerror(ENOENT)
                                                        : "it is no readable file"));
            return false;
        }
        AddBatchLines(file == "-" ? std::string("standard input") : file, text, inputs);
    }
    if (m_options.m_readStandardInput)
    {
        const std::string text((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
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
        const int32_t kind = ClassifyPhrase(input);
        if (kind != kPhraseAddress && kind != kPhraseVideoId)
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

int CCliRun::Download(const std::vector<std::string>& inputs)
{
    CIniSettingsStore store(CAppFolders::ConfigFile());
    const CAppFolders folders = CAppFolders::FromStore(store);
    CAppSettings settings;
    settings.Load(store, folders);
    m_options.ApplyTo(settings);
    settings.m_saveCompleted = true;      // until the run is over, so that a resumed run skips them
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
    SetAppSettings(settings);

    CDownloadArchive archive;
    if (!m_options.m_archiveFile.empty() && !archive.Open(m_options.m_archiveFile))
    {
        PrintError("cannot read the archive " + m_options.m_archiveFile);
        return kExitUsage;
    }
    const bool useArchive = !m_options.m_archiveFile.empty();

    CLoopDispatcher dispatcher;
    CMediaSourceFinder finder;
    finder.Startup();
    CPolicyPrompts prompts(settings.m_overwrite - 10); // the answer without "for all"
    CDownloadManagerSetup setup;
    setup.m_dispatcher = &dispatcher;
    setup.m_prompts = &prompts;
    setup.m_finder = &finder;
    setup.m_folders = folders;
    setup.m_listFile = ListFile();
    CMediaDownloadManager manager(setup);
    CProgressPrinter printer(manager, stdout, ::isatty(STDOUT_FILENO) != 0, m_options.m_quiet);
    manager.SetClient(&printer);
    // The printer goes first; the manager must not report to it afterwards.
    const std::unique_ptr<CMediaDownloadManager, void (*)(CMediaDownloadManager*)> detach(
        &manager, [](CMediaDownloadManager* owner) { owner->SetClient(nullptr); });
    std::unordered_map<const CMediaDownloadTask*, std::string> keys;
    bool archiveFailed = false;
    printer.m_onFinished = [&](CMediaDownloadTask& task)
    {
        if (!useArchive || !task.IsCompleted())
        {
            return;
        }
        // The video's own key, and the input's when it differs (a share link that led there).
        std::vector<std::string> recorded = {CDownloadArchive::KeyOf(task.m_options.m_phrase)};
        if (const auto key = keys.find(&task); key != keys.end() && key->second != recorded[0])
        {
            recorded.push_back(key->second);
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
        PrintError(!manager.OpenProblem().empty() ? manager.OpenProblem()
                                                  : "another clipvane-cli is using the list " +
                                                        ListFile() + "; wait until it ends");
        return kExitFailed;
    }
    if (!manager.UnreadableListKeptAs().empty())
    {
        PrintError("the list of kept downloads could not be read; it was kept as " +
                   manager.UnreadableListKeptAs());
    }

    // Downloads an earlier run left paused go on; the inputs join them.
    std::set<const CMediaDownloadTask*> untouched;
    std::vector<CMediaDownloadTask*> toStart;
    for (size_t index = 0; index < manager.Count(); ++index)
    {
        CMediaDownloadTask& task = manager.Task(index);
        if (task.m_result == kResultPaused || IsRunning(task))
        {
            toStart.push_back(&task);
        }
        else
        {
            untouched.insert(&task);
        }
    }
    int skipped = 0;
    for (const std::string& input : inputs)
    {
        const std::string key = CDownloadArchive::KeyOf(input);
        if (useArchive && archive.Contains(key))
        {
            printer.PrintLine(input + ": in the archive, skipped");
            ++skipped;
            continue;
        }
        CMediaDownloadTask* existing = nullptr;
        for (size_t index = 0; index < manager.Count() && existing == nullptr; ++index)
        {
            if (manager.Task(index).m_options.m_phrase == input)
            {
                existing = &manager.Task(index);
            }
        }
        if (existing != nullptr && existing->IsCompleted())
        {
            printer.PrintLine(CProgressPrinter::DisplayName(*existing) + ": already downloaded");
            ++skipped;
            continue;
        }
        if (existing != nullptr)
        {
            untouched.erase(existing);
            if (std::find(toStart.begin(), toStart.end(), existing) == toStart.end())
            {
                toStart.push_back(existing);
            }
            keys[existing] = key;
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
        keys[&added] = key;
        toStart.push_back(&added);
    }
    if (toStart.empty() && inputs.empty() && skipped == 0)
    {
        PrintError("nothing to download: give addresses, video IDs, - or -a FILE");
        std::fprintf(stderr, "Try 'clipvane-cli --help'.\n");
        return kExitUsage;
    }
    for (CMediaDownloadTask* task : toStart)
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
        if (const std::string problem = manager.ListSaveProblem(); !problem.empty())
        {
            std::printf("Interrupted: %d download%s paused.\n", paused, paused == 1 ? "" : "s");
            PrintError(problem + "; the paused downloads cannot be resumed from it");
            return kExitFailed;
        }
        std::printf("Interrupted: %d download%s paused. Run the same command again to resume.\n",
                    paused, paused == 1 ? "" : "s");
        // 128 and the signal, as a shell reports a program that a signal ended.
        return g_interrupted == SIGTERM ? 128 + SIGTERM : kExitInterrupted;
    }
    int completed = 0;
    std::vector<std::string> failures;
    for (size_t index = 0; index < manager.Count(); ++index)
    {
        const CMediaDownloadTask& task = manager.Task(index);
        if (untouched.count(&task) != 0)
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
            failures.push_back(CProgressPrinter::DisplayName(task) + ": " + task.FailureText());
        }
    }
    // The run is over: what completed or failed is told now and not kept; only downloads that
    // were stopped stay for the same command to resume.
    manager.RemoveCompleted();
    manager.RemoveFailed();
    manager.Close();
    const std::string listProblem = manager.ListSaveProblem();
    if (!listProblem.empty())
    {
        PrintError(listProblem);
    }
    std::printf("%d completed, %zu failed, %d skipped.\n", completed, failures.size(), skipped);
    for (const std::string& failure : failures)
    {
        std::printf("  failed: %s\n", WithoutControls(failure).c_str());
    }
    return !failures.empty() || archiveFailed || !listProblem.empty() || m_badBatchLines > 0
               ? kExitFailed
               : kExitCompleted;
}

} // namespace clipvane
