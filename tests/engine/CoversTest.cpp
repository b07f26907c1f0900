// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppSettings.h"
#include "engine/CoverRowLoader.h"
#include "engine/MediaDownloadPipeline.h"
#include "engine/TaskCovers.h"
#include "model/MediaDownloadTask.h"

#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace clipvane
{
namespace
{

TEST(CoversTest, LoadCoverShrinksOnlyWhatIsTooLarge)
{
    test::CTempFolder folder;
    // Each case is source width, source height, then the expected size; the box is 144 by 256. A
    // 720x1280 source scales by 0.2 to 144x256, while a 1280x720 source scales to 144x81 and is
    // padded up to the full box.
    const std::tuple<int, int, int, int> cases[] = {
        {720, 1280, 144, 256}, // fills the box
        {1280, 720, 144, 256}, // 144 x 81 between black bands
        {100, 100, 100, 100},  // stays as it is
    };
    for (const auto& [width, height, expectedWidth, expectedHeight] : cases)
    {
        const std::string path = (folder / "cover.jpg").string();
        test::WriteTextFile(path, test::GreyJpeg(width, height));
        CCoverImage image;
        // LoadCover returns 0 on success and -1 both for a missing file and for bytes that are not
        // a picture.
        ASSERT_EQ(LoadCover(path, image), 0);
        EXPECT_EQ(image.m_width, expectedWidth) << width << "x" << height;
        EXPECT_EQ(image.m_height, expectedHeight) << width << "x" << height;
    }
    CCoverImage image;
    EXPECT_EQ(LoadCover((folder / "missing.jpg").string(), image), -1);
    test::WriteTextFile(folder / "junk.jpg", "not a picture");
    EXPECT_EQ(LoadCover((folder / "junk.jpg").string(), image), -1);
}

// The cover beside the video never replaces a file the person has, unless told to.
TEST(CoversTest, CoverCopiesAndStartRules)
{
    const std::string cover = test::GreyJpeg(10, 10);
    // A "Clip.jpg" that is there already is the person's: the existing-file choice decides.
    struct Case
    {
        int choice;
        int result;
        const char* oldFileHolds;
        const char* newFile; // where the cover goes, if anywhere
    };
    // Overwrite-all replaces the existing file; skip-all and cancel leave it and report 1;
    // new-name-all and the ask choice both write "Clip (1).jpg" and leave the old file as it was.
    const Case cases[] = {
        {kFileExistsOverwriteAll, 0, "cover", "Clip.jpg"},
        {kFileExistsSkipAll, 1, "old", nullptr},
        {kFileExistsCancel, 1, "old", nullptr},
        {kFileExistsNewNameAll, 0, "old", "Clip (1).jpg"},
        {kOverwriteAsk, 0, "old", "Clip (1).jpg"},
    };
    for (const Case& c : cases)
    {
        test::CTempFolder folder;
        CMediaDownloadTask task;
        task.m_destination.m_file = (folder / "Clip.mp4").string();
        // Without a cache file and the cached flag there is nothing to copy, so the call gives -1
        // before any existing-file rule applies.
        EXPECT_EQ(CopyCoverBesideVideo(task, c.choice), -1) << "no cover cached";
        task.m_destination.m_thumbnailCacheFile = (folder / "cache.jpg").string();
        test::WriteTextFile(task.m_destination.m_thumbnailCacheFile, cover);
        task.m_miscFlags = kMiscCoverCached;
        test::WriteTextFile(folder / "Clip.jpg", "old");
        EXPECT_EQ(CopyCoverBesideVideo(task, c.choice), c.result) << c.choice;
        const std::string old = test::ReadTextFile(folder / "Clip.jpg");
        EXPECT_EQ(old, c.oldFileHolds == std::string("old") ? "old" : cover) << c.choice;
        if (c.newFile != nullptr)
        {
            EXPECT_EQ(test::ReadTextFile(folder / c.newFile), cover) << c.choice;
            // A second call reports 1 and does not write "Clip (2).jpg" or overwrite again, so
            // repeating the copy does not pile up files.
            EXPECT_EQ(CopyCoverBesideVideo(task, c.choice), 1) << "copied already";
        }
    }
    CMediaDownloadTask task;
    task.m_miscFlags = kMiscCoverCached;
    CDownloadContext context;
    EXPECT_EQ(StartCoverDownload(task, context), 1) << "a cover is loaded already";
    CMediaDownloadTask audio;
    // A task of media type 2 gets -2 from StartCoverDownload even though it has a cover address.
    audio.m_source.m_mediaType = 2;
    audio.m_source.m_thumbnailUrl = "http://127.0.0.1:1/x.jpg";
    EXPECT_EQ(StartCoverDownload(audio, context), -2);
}

// Hears when a task's cover thread has ended.
class CCoverObserver : public CMediaDownloadObserver
{
public:
    void OnCoverReady(CMediaDownloadTask&) override { ++m_ready; }
    // Atomic because the cover thread raises it while the test thread reads it.
    std::atomic<int> m_ready{0};
};

TEST(CoversTest, TheCoverThreadTellsTheHostWhenItHasEnded)
{
    test::CTempHome home;
    CAppSettings settings;
    // The settings are global; a direct connection keeps the loopback server reachable, and the
    // closing SetAppSettings resets them for the tests that follow.
    settings.m_connectionType = kConnectionDirect;
    SetAppSettings(settings);
    test::CTestHttpServer server;
    server.Serve("/cover.jpg", {.body = test::GreyJpeg(720, 1280)});
    CCoverObserver observer;
    CDownloadContext context;
    context.m_observer = &observer;
    CMediaDownloadTask task;
    task.m_source.m_thumbnailUrl = server.Url("/cover.jpg");
    ASSERT_EQ(StartCoverDownload(task, context), 0);
    // The checks below read fields that the cover thread writes, so they must wait until that work
    // has ended.
    WaitForCoverWork(task);
    EXPECT_EQ(observer.m_ready.load(), 1);
    EXPECT_NE(task.m_miscFlags & kMiscCoverCached, 0u);
    // 144 is the width of a 720x1280 cover after it is shrunk into the box.
    EXPECT_EQ(task.m_destination.m_cover.m_width, 144);
    EXPECT_EQ(StartCoverDownload(task, context), 1) << "loaded already: nothing starts";

    // The combined start runs the named helper work without a download.
    CMediaDownloadTask another;
    another.m_source.m_thumbnailUrl = server.Url("/cover.jpg");
    // kStartCover starts only the cover work, so once it ends no task thread may still be running.
    EXPECT_EQ(another.StartWith(context, kStartCover), 0);
    WaitForCoverWork(another);
    EXPECT_EQ(observer.m_ready.load(), 2);
    EXPECT_FALSE(another.IsThreadRunning());
    SetAppSettings(CAppSettings());
}

// While a cover arrives, its cache file is either absent or whole: the list may draw it at any
// moment.
TEST(CoversTest, ACoverCacheFileIsWholeWheneverItExists)
{
    test::CTempHome home;
    CAppSettings settings;
    settings.m_connectionType = kConnectionDirect;
    SetAppSettings(settings);
    test::CTestHttpServer server;
    const std::string jpeg = test::GreyJpeg(720, 1280);
    // The server sends the whole picture over about one second, which gives the polling loop time
    // to see the cache file while it is still arriving.
    server.Serve("/cover.jpg", {.body = jpeg, .bytesPerSecond = static_cast<int64_t>(jpeg.size())});
    CDownloadContext context;
    CMediaDownloadTask task;
    task.m_source.m_thumbnailUrl = server.Url("/cover.jpg");
    ASSERT_EQ(StartCoverDownload(task, context), 0);
    std::string path;
    int partialSightings = 0;
    // The deadline keeps the loop from running forever if the cover never arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((task.m_miscFlags & kMiscCoverCached) == 0 &&
           std::chrono::steady_clock::now() < deadline)
    {
        {
            // The cover thread sets the cache path, so it is read under the task's record lock.
            const std::lock_guard lock(task.m_recordLock);
            path = task.m_destination.m_thumbnailCacheFile;
        }
        // Any sighting of the file with content other than the finished picture counts as a
        // partial write.
        if (!path.empty() && std::filesystem::exists(path) && test::ReadTextFile(path) != jpeg)
        {
            ++partialSightings;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    WaitForCoverWork(task);
    EXPECT_EQ(partialSightings, 0);
    ASSERT_NE(task.m_miscFlags & kMiscCoverCached, 0u);
    EXPECT_EQ(test::ReadTextFile(task.m_destination.m_thumbnailCacheFile), jpeg);
    size_t files = 0;
    // Exactly one file may remain in the cache folder, so any temporary file used while writing
    // must be gone.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(task.m_destination.m_thumbnailCacheFile).parent_path()))
    {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no partial file is left";
    SetAppSettings(CAppSettings());
}

TEST(CoversTest, SelectionListCoversLoadOnTwoThreads)
{
    test::CTempHome home;
    CAppSettings settings;
    settings.m_connectionType = kConnectionDirect;
    SetAppSettings(settings);
    test::CTestHttpServer server;
    server.Serve("/c0.jpg", {.body = test::GreyJpeg(30, 40)});
    server.Serve("/c2.jpg", {.body = test::GreyJpeg(50, 60)});
    server.Serve("/c4.jpg", {.body = "not a picture"});
    std::mutex lock;
    std::map<size_t, std::pair<CCoverImage, std::thread::id>> loaded;
    // Row 1 has no address, row 3 gets a 404 and row 4 is not a picture, so only rows 0 and 2
    // should call back.
    CCoverRowLoader loader({server.Url("/c0.jpg"), "", server.Url("/c2.jpg"),
                            server.Url("/missing.jpg"), server.Url("/c4.jpg")},
                           [&](size_t row, CCoverImage cover)
                           {
                               // The callback runs on the loader's threads, so the map is guarded
                               // by this mutex.
                               const std::lock_guard guard(lock);
                               loaded[row] = {std::move(cover), std::this_thread::get_id()};
                           });
    ASSERT_EQ(loader.Start(), 0);
    loader.Wait();
    ASSERT_EQ(loaded.size(), 2u) << "rows without a usable cover stay empty";
    EXPECT_EQ(loaded[0].first.m_width, 30);
    EXPECT_EQ(loaded[2].first.m_height, 60);
    EXPECT_EQ(loaded[0].second, loaded[2].second) << "rows 0 and 2 belong to the first thread";
    SetAppSettings(CAppSettings());
}

} // namespace
} // namespace clipvane
