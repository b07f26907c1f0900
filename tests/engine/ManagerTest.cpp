// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppFolders.h"
#include "app/SettingsStore.h"
#include "engine/MediaDownloadManager.h"
#include "engine/PolicyPrompts.h"
#include "model/DownloadListFile.h"

#include "engine/EngineMedia.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <dirent.h>
#include <thread>

namespace clipvane
{
namespace
{

using namespace std::chrono_literals;
using test::CSampleVideo;

// Stands in for the completion actions: each call only counts, and the folder action records the
// phrase of its task, so a test can tell which task set it off.
class CRecordingActions : public CCompletionActions
{
public:
    void PowerOff() override { ++m_powerOffs; }
    void Quit() override { ++m_quits; }
    void PlayAllDestinationFiles() override { ++m_playAlls; }
    void OpenDestinationFolder(const CMediaDownloadTask& task) override
    {
        m_openedFor.push_back(task.m_options.m_phrase);
    }
    // The sum of every action call, used by tests to wait for any completion action or to rule one
    // out.
    int Total() const
    {
        return m_powerOffs + m_quits + m_playAlls + static_cast<int>(m_openedFor.size());
    }

    int m_powerOffs = 0;
    int m_quits = 0;
    int m_playAlls = 0;
    std::vector<std::string> m_openedFor;
};

// Records what the list would show: the order in which tasks began and the most that ran.
class CRecordingClient : public CDownloadListClient
{
public:
    // Adds a phrase only the first time its task is seen active, so m_started keeps the order in
    // which tasks began. Once m_manager is set, the running count is sampled on every change,
    // which gives the highest number of tasks that ran at once.
    void OnTaskChanged(CMediaDownloadTask& task, int) override
    {
        if (task.IsActive() && std::find(m_started.begin(), m_started.end(),
                                         task.m_options.m_phrase) == m_started.end())
        {
            m_started.push_back(task.m_options.m_phrase);
        }
        if (m_manager != nullptr)
        {
            m_mostRunning = std::max(m_mostRunning, m_manager->CountRunning());
        }
    }
    // Keeps the largest total speed ever reported.
    void OnSpeedChanged(int64_t bytesPerSecond) override
    {
        m_fastest = std::max(m_fastest, bytesPerSecond);
    }

    CMediaDownloadManager* m_manager = nullptr;
    std::vector<std::string> m_started;
    int m_mostRunning = 0;
    int64_t m_fastest = 0;
};

// Counts this process's threads as the entries of /proc/self/task, skipping the dot entries;
// returns 0 when the folder cannot be opened.
size_t ThreadCount()
{
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task"))
    {
        while (const dirent* entry = ::readdir(tasks))
        {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

// Children of this process that are still there (exited ones not yet reaped included).
size_t ChildProcessCount()
{
    // Reads each thread's children list and takes its number of spaces as the number of child ids
    // it holds.
    size_t count = 0;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task"))
    {
        const std::string children = test::ReadTextFile(thread.path() / "children");
        count += static_cast<size_t>(std::count(children.begin(), children.end(), ' '));
    }
    return count;
}

// The sample service with fast and slow videos, and a manager driven by a loop on this thread.
class ManagerTest : public ::testing::Test
{
protected:
    // Points the service at the local server and empties http_proxy so requests reach that server
    // directly. The same clip is served at two paths, one paced at 100000 bytes per second, so a
    // test chooses fast or slow by URL alone.
    ManagerTest()
    {
        m_home.Set("CLIPVANE_SERVICE_BASE", m_server.BaseUrl());
        m_home.Set("http_proxy", "");
        Configure([](CAppSettings&) {});
        m_clip = test::ReadTextFile(test::EngineMedia().clip);
        m_server.Serve("/media/clip.mp4", {.body = m_clip});
        m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 100000});
        m_server.Serve("/covers/c.jpg", {.body = test::GreyJpeg(72, 128)});
        m_finder.Startup();
    }

    // The manager goes first because it holds a pointer to the finder; resetting the settings
    // keeps one test's changes out of the next.
    ~ManagerTest() override
    {
        m_manager.reset();
        m_finder.Shutdown();
        SetAppSettings(CAppSettings());
    }

    // Every test starts from the same baseline: a direct connection, few attempts and one-second
    // intervals. `change` runs after the baseline, so it can override any of it.
    void Configure(const std::function<void(CAppSettings&)>& change)
    {
        CAppSettings settings;
        settings.m_connectionType = kConnectionDirect;
        settings.m_maxAttempts1 = 1;
        settings.m_maxAttempts2 = 2;
        settings.m_interval1 = 1;
        settings.m_interval2 = 1;
        settings.m_maxConnectionsPerDownload = 2; // so that the service's rate limit holds
        change(settings);
        SetAppSettings(settings);
    }

    // A video of the sample service; "slow" ones arrive at 200 kB/s (about five seconds).
    std::string AddVideo(const std::string& id, bool slow)
    {
        // Serves an embed page for the id that lists one media URL and one cover; the returned id
        // serves as the phrase of the task that fetches it.
        CSampleVideo video;
        video.id = id;
        video.title = "Video " + id;
        video.urls = {m_server.Url(slow ? "/media/slow.mp4" : "/media/clip.mp4")};
        video.covers = {m_server.Url("/covers/c.jpg")};
        video.withMetaCover = false;
        m_server.Serve("/embed/v2/" + id, {.body = test::EmbedPage(video)});
        return id;
    }

    // Assigning m_manager destroys any earlier manager first. The new one shares the fixture's
    // loop, prompts, finder and recording actions and keeps its list in Default.download under the
    // temporary home. The client gets the manager so it can read the running count.
    CMediaDownloadManager& NewManager()
    {
        CDownloadManagerSetup setup;
        setup.m_dispatcher = &m_dispatcher;
        setup.m_prompts = &m_prompts;
        setup.m_finder = &m_finder;
        setup.m_actions = &m_actions;
        setup.m_listFile = ListFile().string();
        m_manager = std::make_unique<CMediaDownloadManager>(setup);
        m_manager->SetClient(&m_client);
        m_client.m_manager = m_manager.get();
        return *m_manager;
    }

    std::filesystem::path ListFile() const { return m_home.Home() / "Default.download"; }

    // Adds a task for `phrase` that saves into the temporary downloads folder. It returns the task
    // as the manager holds it, found by the index AddTask returns.
    CMediaDownloadTask& AddTask(const std::string& phrase)
    {
        auto task = std::make_unique<CMediaDownloadTask>();
        task->m_options.m_phrase = phrase;
        task->m_options.m_folder = m_downloads.Path().string();
        task->m_options.m_mediaType = 1;
        return m_manager->Task(m_manager->AddTask(std::move(task)));
    }

    // The due time is seconds since the epoch, stored as int32_t; a negative offset makes the task
    // already past due.
    CMediaDownloadTask& AddScheduled(const std::string& phrase, int64_t secondsFromNow)
    {
        CMediaDownloadTask& task = AddTask(phrase);
        task.m_options.m_flags |= kOptionScheduled;
        task.m_options.m_scheduleTime = static_cast<int32_t>(std::time(nullptr) + secondsFromNow);
        return task;
    }

    // Runs the loop on this thread until `done` is true or the limit passes; false means the limit
    // was reached.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s)
    {
        return m_dispatcher.RunUntil(done, limit);
    }

    // True only when every task is finished and its thread has ended, so a test does not go on
    // while a thread may still write; an empty manager counts as all finished.
    bool AllFinished() const
    {
        for (size_t index = 0; index < m_manager->Count(); ++index)
        {
            const CMediaDownloadTask& task = m_manager->Task(index);
            if (!task.IsFinished() || task.IsThreadRunning())
            {
                return false;
            }
        }
        return true;
    }

    std::string Status(const CMediaDownloadTask& task) const { return task.GetStatus().m_text; }

    test::CTempHome m_home;
    test::CTempFolder m_downloads;
    test::CTestHttpServer m_server;
    std::string m_clip;
    CLoopDispatcher m_dispatcher;
    CPolicyPrompts m_prompts;
    CMediaSourceFinder m_finder;
    CRecordingActions m_actions;
    CRecordingClient m_client;
    std::unique_ptr<CMediaDownloadManager> m_manager;
};

// One download at a time. The first video is slow, so the other two wait long enough to be seen
// queued, and their start order shows whether the queue keeps list order.
TEST_F(ManagerTest, TheLimitQueuesTasksThatStartInListOrder)
{
    Configure(
        [](CAppSettings& settings)
        {
            settings.m_maxSimultaneousDownloads = 1;
            settings.m_autoPlayAll = true;
            settings.m_autoOpenFolder = true;
        });
    CMediaDownloadManager& manager = NewManager();
    const std::string ids[] = {AddVideo("2001", true), AddVideo("2002", false),
                               AddVideo("2003", false)};
    for (const std::string& id : ids)
    {
        AddTask(id);
    }
    manager.StartScheduler();
    for (size_t index = 0; index < 3; ++index)
    {
        manager.StartTask(manager.Task(index));
    }
    // The limit takes effect inside StartTask itself: before the loop has run at all, one task
    // runs and two wait.
    EXPECT_EQ(manager.CountRunning(), 1);
    EXPECT_EQ(manager.CountQueued(), 2);
    EXPECT_EQ(Status(manager.Task(1)), "Queuing");
    EXPECT_EQ(Status(manager.Task(2)), "Queuing");
    // The last end is handled on the loop after its thread is gone: wait for the actions too.
    ASSERT_TRUE(RunUntil([&] { return AllFinished() && m_actions.Total() > 0; }));

    // Each task began in the order it was added, and no more than one ran at any change.
    EXPECT_EQ(m_client.m_started, std::vector<std::string>(std::begin(ids), std::end(ids)));
    EXPECT_EQ(m_client.m_mostRunning, 1);
    for (size_t index = 0; index < manager.Count(); ++index)
    {
        EXPECT_EQ(Status(manager.Task(index)), "Completed")
            << manager.Task(index).LongErrorMessage();
    }
    const CDownloadCounts counts = manager.GetCounts();
    EXPECT_EQ(counts.m_all, 3);
    EXPECT_EQ(counts.m_completed, 3);
    EXPECT_GT(m_client.m_fastest, 0) << "the total speed was shown while the first downloaded";
    // Everything done: the actions of the settings ran once, for the task that ended last.
    EXPECT_EQ(m_actions.m_playAlls, 1);
    EXPECT_EQ(m_actions.m_openedFor, std::vector<std::string>{"2003"});
    EXPECT_EQ(m_actions.m_powerOffs + m_actions.m_quits, 0);
    for (const std::string& id : ids)
    {
        // Each file, named after its video's title, holds exactly the served bytes.
        EXPECT_TRUE(test::ReadTextFile(m_downloads.Path() / ("Video " + id + ".mp4")) == m_clip);
    }
}

TEST_F(ManagerTest, ScheduledTasksStartWhenDueAndExpireWhenLongPast)
{
    CMediaDownloadManager& manager = NewManager();
    // Two tasks already past due, by 30 and by 120 seconds, and one due in an hour: only the first
    // starts, and the second is marked expired.
    CMediaDownloadTask& due = AddScheduled(AddVideo("2101", false), -30);
    CMediaDownloadTask& expired = AddScheduled(AddVideo("2102", false), -120);
    CMediaDownloadTask& later = AddScheduled(AddVideo("2103", false), 3600);
    EXPECT_EQ(manager.GetCounts().m_scheduled, 3);
    manager.StartScheduler();
    ASSERT_TRUE(RunUntil([&] { return due.IsCompleted() && !due.IsThreadRunning(); }));

    // Starting the due task clears its scheduled flag, and the scheduled count falls from 3 to 2.
    EXPECT_EQ(due.m_options.m_flags & kOptionScheduled, 0u);
    const CTaskStatus status = expired.GetStatus();
    EXPECT_EQ(status.m_text, "Expired");
    EXPECT_FALSE(status.m_detail.empty()) << "the expired time is shown";
    EXPECT_EQ(expired.m_error, kErrorExpired);
    EXPECT_EQ(Status(later), "Scheduling");
    EXPECT_EQ(later.m_mainState, kMainStateScheduled);
    EXPECT_EQ(manager.GetCounts().m_scheduled, 2);
    m_manager.reset();
}

TEST_F(ManagerTest, StopAllRunsNoCompletionActionsAndLeavesNoThreadBehind)
{
    // Taken before anything starts, as the level the thread count must return to.
    const size_t threadsBefore = ThreadCount();
    Configure(
        [](CAppSettings& settings)
        {
            // Auto-quit, play-all and the power-off switch are all on, so any completion action
            // after CancelAll would show in the total.
            settings.m_autoQuitApp = true;
            settings.m_autoPlayAll = true;
        });
    CMediaDownloadManager& manager = NewManager();
    manager.SetPowerOffWhenDone(true);
    manager.Open();
    CMediaDownloadTask& first = AddTask(AddVideo("2201", true));
    CMediaDownloadTask& second = AddTask(AddVideo("2202", true));
    manager.StartTask(first);
    manager.StartTask(second);
    // Both tasks must have received bytes, so CancelAll stops downloads that are really running.
    ASSERT_TRUE(RunUntil([&] { return first.m_completedSize > 0 && second.m_completedSize > 0; }));
    manager.CancelAll();
    // Gives the loop time to handle the ends of the canceled threads before the checks.
    m_dispatcher.RunFor(1500ms);
    EXPECT_EQ(Status(first), "Canceled");
    EXPECT_EQ(Status(second), "Canceled");
    EXPECT_EQ(manager.CountRunning(), 0);
    EXPECT_EQ(m_actions.Total(), 0) << "stopping everything is not completing it";

    m_manager.reset();
    m_dispatcher.RunFor(100ms);
    size_t threadsAfter = ThreadCount();
    // Waits up to 40 × 50 ms = 2 s for leftover threads to leave before comparing.
    for (int wait = 0; wait < 40 && threadsAfter > threadsBefore; ++wait)
    {
        std::this_thread::sleep_for(50ms); // a resolver thread of libcurl may still be leaving
        threadsAfter = ThreadCount();
    }
    EXPECT_LE(threadsAfter, threadsBefore);
    EXPECT_EQ(ChildProcessCount(), 0u) << "no encoder or probe is left running";
}

TEST_F(ManagerTest, AutoRemoveTakesACompletedTaskOutWhileOthersRun)
{
    Configure([](CAppSettings& settings) { settings.m_autoRemoveCompleted = true; });
    CMediaDownloadManager& manager = NewManager();
    // The slow task is still running when the fast one completes, so the removal is seen while
    // another download is active.
    CMediaDownloadTask& slow = AddTask(AddVideo("2301", true));
    CMediaDownloadTask& fast = AddTask(AddVideo("2302", false));
    manager.StartTask(slow);
    manager.StartTask(fast);
    // The test waits for the fast task to leave the list rather than for a status.
    ASSERT_TRUE(RunUntil([&] { return !manager.IsListed(fast); }));
    EXPECT_TRUE(slow.IsThreadRunning()) << "the other task was still running";
    EXPECT_EQ(manager.Count(), 1u);
    EXPECT_TRUE(test::ReadTextFile(m_downloads.Path() / "Video 2302.mp4") == m_clip);
    // Pausing is not completing, so auto-remove leaves the task listed.
    manager.PauseTask(slow);
    EXPECT_EQ(Status(slow), "Paused");
    EXPECT_EQ(manager.Count(), 1u) << "a paused task stays";
}

// When the last download ends, the shut-down switch powers off (after a save) and "AutoQuitApp"
// saves and quits; neither runs the other actions. An empty list at close takes the cache folder.
TEST_F(ManagerTest, AllDoneActionsAndAnEmptyListAtClose)
{
    // Each case sets the power-off switch and auto-quit and gives the expected count of each
    // action.
    struct Case
    {
        bool powerOff;
        bool autoQuit;
        int powerOffs;
        int quits;
    };
    // With both set, only power-off runs; with auto-quit alone, only quit runs.
    const Case cases[] = {{true, true, 1, 0}, {false, true, 0, 1}};
    int number = 0;
    for (const Case& current : cases)
    {
        // Fresh counts for each case, since both managers share the fixture's recorder.
        m_actions = CRecordingActions();
        Configure(
            [&](CAppSettings& settings)
            {
                settings.m_autoQuitApp = current.autoQuit;
                settings.m_autoPlayAll = true;
                settings.m_saveCompleted = true;
            });
        CMediaDownloadManager& manager = NewManager();
        manager.Open();
        manager.SetPowerOffWhenDone(current.powerOff);
        // Deleting the list after Open means any list read below can only come from the save made
        // when the task ended.
        std::filesystem::remove(ListFile());
        // A distinct id for each case, 2500 and then 2501, so the second case gets its own page
        // and file name.
        CMediaDownloadTask& task = AddTask(AddVideo(std::to_string(2500 + number++), false));
        manager.StartTask(task);
        ASSERT_TRUE(RunUntil([&] { return m_actions.Total() > 0; }));
        EXPECT_EQ(m_actions.m_powerOffs, current.powerOffs);
        EXPECT_EQ(m_actions.m_quits, current.quits);
        EXPECT_EQ(m_actions.m_playAlls, 0);
        std::vector<std::unique_ptr<CMediaDownloadTask>> saved;
        ASSERT_EQ(ReadDownloadList(ListFile().string(), saved), 0) << "saved before";
        EXPECT_TRUE(saved.at(0)->IsCompleted());
        m_manager.reset();
    }

    // A manager that never loaded the list must not replace it when it goes.
    test::WriteTextFile(ListFile(), "kept as it is");
    // This manager is never opened: adding a task and then destroying the manager must leave the
    // file written above untouched.
    NewManager().AddTask(std::make_unique<CMediaDownloadTask>());
    m_manager.reset();
    EXPECT_EQ(test::ReadTextFile(ListFile()), "kept as it is");
    std::filesystem::remove(ListFile());

    // The leftover file goes into this cache folder; closing with an empty list must remove the
    // whole folder.
    const std::filesystem::path cache = m_home.CacheHome() / "Quorrel/Clipvane/Temp";
    test::WriteTextFile(cache / "leftover", "x");
    Configure([](CAppSettings&) {});
    CMediaDownloadManager& manager = NewManager();
    manager.Open();
    manager.RemoveAll();
    manager.Close();
    EXPECT_FALSE(std::filesystem::exists(cache)) << "an empty list leaves no cache behind";
}

// While a task downloads, the list is written about every ten seconds; at close the running
// tasks are written as interrupted, and the next start resumes them to complete files.
TEST_F(ManagerTest, PeriodicSavesAndResumingAfterClose)
{
    // Slower than the fixture's pace, so both downloads are still running after a periodic save
    // has been made.
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 25000});
    Configure([](CAppSettings& settings) { settings.m_resumeInterrupted = true; });
    CMediaDownloadManager& manager = NewManager();
    manager.Open();
    CMediaDownloadTask& first = AddTask(AddVideo("2401", true));
    CMediaDownloadTask& second = AddTask(AddVideo("2402", true));
    manager.StartTask(first);
    manager.StartTask(second);
    // Before the first byte of media is asked for, the list on disk holds the task with its
    // destination and partial file: a crash from then on loses nothing.
    std::vector<std::unique_ptr<CMediaDownloadTask>> saved;
    // Waits for the first media request; the list read next must already have been saved by then.
    ASSERT_TRUE(RunUntil([&] { return m_server.RequestCount("/media/slow.mp4") > 0; }));
    ASSERT_EQ(ReadDownloadList(ListFile().string(), saved), 0);
    ASSERT_EQ(saved.size(), 2u);
    // At least one saved task records its partial file as the destination file plus ".part".
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(),
                            [](const auto& task) {
                                return task->m_intermediates.m_cacheFile ==
                                       task->m_destination.m_file + ".part";
                            }));

    // While they download, the list is written again with their progress.
    ASSERT_TRUE(RunUntil(
        [&]
        {
            saved.clear();
            return ReadDownloadList(ListFile().string(), saved) == 0 && saved.size() == 2 &&
                   saved[0]->m_completedSize > 0;
        },
        15s))
        << "progress is in the periodic save";
    // Close has to meet running downloads, or the interrupted state below would not be exercised.
    ASSERT_TRUE(first.IsThreadRunning() && second.IsThreadRunning()) << "still downloading";

    manager.Close();
    m_manager.reset();
    saved.clear();
    ASSERT_EQ(ReadDownloadList(ListFile().string(), saved), 0);
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& task : saved)
    {
        // Each interrupted task is saved as finished, with a paused result and the interrupted
        // error.
        EXPECT_EQ(task->m_mainState, kMainStateFinished);
        EXPECT_EQ(task->m_result, kResultPaused);
        EXPECT_EQ(task->m_error, kErrorInterrupted);
    }

    // Faster now, though still paced, so that a probe that is cut short sends little.
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 500000});
    // The log is cleared so that the request and byte counts below cover only the resumed run.
    m_server.ClearLog();
    CMediaDownloadManager& next = NewManager();
    next.Open();
    ASSERT_EQ(next.Count(), 2u);
    ASSERT_TRUE(RunUntil([&] { return next.CountCompleted() == 2 && AllFinished(); }));
    EXPECT_EQ(m_server.RequestCount("/embed/v2/2401"), 0u) << "resumed, not searched again";
    // Less than two whole clips for both tasks together means the parts already on disk were kept.
    EXPECT_LT(m_server.BodyBytesSent(), 2 * m_clip.size()) << "only the missing bytes came";

    for (const char* id : {"2401", "2402"})
    {
        EXPECT_TRUE(test::ReadTextFile(m_downloads.Path() /
                                       ("Video " + std::string(id) + ".mp4")) == m_clip);
    }
}

// An earlier version kept its cache in the data folder's "Temp", and its settings name that
// folder. Loaded now, they lead new files to the cache home, while a listed task whose bytes are
// in the former folder resumes from there: its recorded path is read as it is.
TEST_F(ManagerTest, ATaskWithItsBytesInTheFormerCacheFolderResumesFromThere)
{
    // The former default cache folder, set as the temp folder so that the partial file lands
    // there.
    const std::string former = CAppFolders().FormerDefaultCacheFolder();
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 100000});
    Configure([&](CAppSettings& settings) { settings.m_tempFolder = former; });
    CMediaDownloadManager& manager = NewManager();
    manager.Open();
    CMediaDownloadTask& task = AddTask(AddVideo("2601", true));
    // With this flag, the task's partial file is expected under the cache folder, as checked
    // against `former` below.
    task.m_options.m_flags |= kOptionUseCacheFolder;
    manager.StartTask(task);
    // A third of the file, so that fetching it all again would show.
    ASSERT_TRUE(RunUntil(
        [&] { return m_server.BodyBytesSent() > static_cast<int64_t>(m_clip.size() / 3); }, 30s));
    manager.Close();
    m_manager.reset();
    std::vector<std::unique_ptr<CMediaDownloadTask>> saved;
    ASSERT_EQ(ReadDownloadList(ListFile().string(), saved), 0);
    ASSERT_EQ(saved.size(), 1u);
    const std::string partial = saved[0]->m_intermediates.m_cacheFile;
    // The saved partial path starts with the former folder, and the file already holds bytes.
    ASSERT_EQ(partial.rfind(former + "/", 0), 0u) << partial;
    ASSERT_GT(std::filesystem::file_size(partial), 0u);

    // Settings that name the former folder load back as the cache home path, so new files go
    // there.
    test::WriteTextFile(CAppFolders::ConfigFile(), "[Settings]\nTempFolder = " + former + "\n");
    CAppSettings loaded;
    loaded.Load(CIniSettingsStore(CAppFolders::ConfigFile()), CAppFolders());
    EXPECT_EQ(loaded.m_tempFolder, (m_home.CacheHome() / "Quorrel/Clipvane/Temp").string());
    Configure(
        [&](CAppSettings& settings)
        {
            // The new settings point at the cache home, yet the task is expected to resume from
            // the path recorded in the list.
            settings.m_tempFolder = loaded.m_tempFolder;
            settings.m_resumeInterrupted = true;
        });
    m_server.Serve("/media/slow.mp4", {.body = m_clip, .bytesPerSecond = 500000});
    m_server.ClearLog();
    CMediaDownloadManager& next = NewManager();
    next.Open();
    ASSERT_EQ(next.Count(), 1u);
    ASSERT_TRUE(RunUntil([&] { return next.CountCompleted() == 1 && AllFinished(); }));
    // Fewer bytes than one clip shows the download went on from the partial file in the former
    // folder.
    EXPECT_LT(m_server.BodyBytesSent(), m_clip.size()) << "only the missing bytes came";
    EXPECT_TRUE(test::ReadTextFile(m_downloads.Path() / "Video 2601.mp4") == m_clip);
}

// Many small downloads added at once all complete, and the list file holds each exactly once.
TEST_F(ManagerTest, FiveHundredTasksAllCompleteAndAreSavedOnce)
{
    // 500 tasks of 48 KiB each (49152 bytes), with at most five downloads at a time.
    constexpr int kTasks = 500;
    const std::string small = m_clip.substr(0, 48 * 1024); // bytes are bytes to the download
    m_server.Serve("/media/small.bin", {.body = small});
    Configure(
        [](CAppSettings& settings)
        {
            settings.m_maxSimultaneousDownloads = 5;
            settings.m_saveCompleted = true;
        });
    CMediaDownloadManager& manager = NewManager();
    manager.Open();
    for (int number = 0; number < kTasks; ++number)
    {
        const std::string id = std::to_string(30000 + number);
        CSampleVideo video;
        video.id = id;
        video.title = "Small " + id;
        video.urls = {m_server.Url("/media/small.bin")};
        video.covers = {m_server.Url("/covers/c.jpg")};
        video.withMetaCover = false;
        m_server.Serve("/embed/v2/" + id, {.body = test::EmbedPage(video)});
        AddTask(id);
    }
    manager.StartAll();
    // The 600 s limit leaves room for 500 tasks run five at a time.
    ASSERT_TRUE(RunUntil([&] { return AllFinished(); }, 600s))
        << manager.CountCompleted() << " of " << kTasks << " completed";
    EXPECT_EQ(manager.CountCompleted(), kTasks);
    for (size_t index = 0; index < manager.Count(); ++index)
    {
        // Reports only the first task that did not complete, which keeps the output short.
        if (!manager.Task(index).IsCompleted())
        {
            ADD_FAILURE() << manager.Task(index).LongErrorMessage();
            break;
        }
    }
    EXPECT_LE(m_client.m_mostRunning, 5);
    manager.Close();

    std::vector<std::unique_ptr<CMediaDownloadTask>> saved;
    ASSERT_EQ(ReadDownloadList(ListFile().string(), saved), 0);
    std::set<std::string> phrases;
    for (const auto& task : saved)
    {
        // insert returns false for a phrase already seen, so every duplicate in the saved list
        // fails here.
        EXPECT_TRUE(phrases.insert(task->m_options.m_phrase).second) << task->m_options.m_phrase;
        EXPECT_TRUE(task->IsCompleted());
    }
    EXPECT_EQ(phrases.size(), static_cast<size_t>(kTasks));
    // The last saved task's destination holds exactly the 48 KiB body.
    EXPECT_TRUE(test::ReadTextFile(saved.back()->m_destination.m_file) == small)
        << saved.back()->m_destination.m_file;
}

} // namespace
} // namespace clipvane
