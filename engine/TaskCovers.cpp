// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TaskCovers.h"

#include "app/AppSettings.h"
#include "base/FileQueries.h"
#include "base/UniqueName.h"
#include "engine/DownloadContext.h"
#include "engine/TaskThreads.h"
#include "media/MediaEncoder.h"
#include "media/MediaInfo.h"
#include "model/DestinationNaming.h"
#include "model/PartialFile.h"
#include "net/HttpRequest.h"
#include "net/UserAgents.h"

#include <filesystem>

namespace clipvane
{
namespace
{

// A new cover cache file in the cache folder (a temporary folder when that cannot be made).
std::string NewCoverPath(const CAppFolders& folders)
{
    // The cache folder comes from the temp-folder setting. create_directories reports through
    // error instead of throwing, and the is_directory check below decides whether to fall back.
    std::string folder = folders.CacheFolder(AppSettings()->m_tempFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The system temporary directory is used when the cache folder could not be made or is not a
    // directory.
    if (!std::filesystem::is_directory(folder, error))
    {
        folder = std::filesystem::temp_directory_path(error).string();
    }
    // The extension tells the encoder which image format to write.
    return (std::filesystem::path(folder) / (MakeGuidName() + ".jpg")).string();
}

// Covers are made under this name beside the cache file and renamed when whole, so that the
// list never draws a cover that is still being written.
std::string PartialCoverPath(const std::string& path)
{
    // replace_extension swaps only the last extension, so "cache/abc.jpg" becomes
    // "cache/abc.part.jpg". The partial file sits in the same folder as the cache file.
    return std::filesystem::path(path).replace_extension(".part.jpg").string();
}

// Moves a whole partial file onto the cache name; std::filesystem::rename replaces an existing
// file of that name. On failure the partial is removed, so no .part.jpg stays behind, and false
// stops the caller from recording the cover.
bool PublishCover(const std::string& partial, const std::string& path)
{
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error)
    {
        // The same error_code is reused, and a failure to remove is ignored.
        std::filesystem::remove(partial, error);
        return false;
    }
    return true;
}

// Gives the task a cache path only once, so a downloaded cover and a cover taken from the video
// use the same file name. The path, and with it the folder, is made before the record lock is
// taken, so the lock covers only the assignment.
void EnsureCoverCachePath(CMediaDownloadTask& task, const CAppFolders& folders)
{
    if (task.m_destination.m_thumbnailCacheFile.empty())
    {
        std::string path = NewCoverPath(folders);
        const std::lock_guard lock(task.m_recordLock);
        task.m_destination.m_thumbnailCacheFile = std::move(path);
    }
}

} // namespace

// Decodes into a local first, so `image` is untouched when the file is missing or cannot be
// decoded (-1).
int LoadCover(const std::string& path, CCoverImage& image)
{
    CCoverImage decoded;
    if (!FileExists(path) || !DecodeImageFile(path, decoded))
    {
        return -1;
    }
    // Either side over the box triggers fitting; smaller images are never enlarged.
    if (decoded.m_width > kCoverBoxWidth || decoded.m_height > kCoverBoxHeight)
    {
        decoded = FitIntoBox(decoded, kCoverBoxWidth, kCoverBoxHeight);
    }
    image = std::move(decoded);
    return 0;
}

// The order of checks fixes the answer. A cached or refused cover (1) wins over an audio task or
// missing address (-2), and those win over a busy cover thread (-1).
int StartCoverDownload(CMediaDownloadTask& task, const CDownloadContext& context)
{
    if (!task.m_threads)
    {
        task.m_threads.reset(new CTaskThreads());
    }
    CTaskThreads& threads = *task.m_threads;
    // Nothing to fetch, so no thread is made.
    if ((task.m_miscFlags & (kMiscCoverCached | kMiscNoCover)) != 0)
    {
        return 1;
    }
    if (task.m_source.m_mediaType == 2 || task.m_source.m_thumbnailUrl.empty())
    {
        return -2;
    }
    {
        // The busy check and JoinCover use separate lock scopes. JoinCover takes m_lock itself
        // through Take, and std::mutex is not recursive.
        const std::lock_guard lock(threads.m_lock);
        if (threads.m_cover && !threads.m_cover->IsDone())
        {
            return -1;
        }
    }
    // A cover thread that has ended is waited for outside the lock before its slot is reused.
    threads.JoinCover(); // one that has ended
    const std::lock_guard lock(threads.m_lock);
    // OnHelperEnded reads this observer when the new thread ends.
    threads.m_observer = context.m_observer;
    threads.m_cover = std::make_unique<CThumbnailDownloadThread>(&threads, task, context.m_folders);
    // A thread that fails to start is dropped, so the slot does not look busy to the next call.
    if (threads.m_cover->Start() != 0)
    {
        threads.m_cover.reset();
        return -1;
    }
    return 0;
}

void WaitForCoverWork(CMediaDownloadTask& task)
{
    if (task.m_threads)
    {
        task.m_threads->JoinCover();
    }
}

// The body is fetched to the partial name, then decoded, then published. Returns 1 when a cover is
// already cached or refused, 0 when the cover is stored, and -1 otherwise.
int DownloadCover(CMediaDownloadTask& task, const CAppFolders& folders, const CommandWord* stop)
{
    if ((task.m_miscFlags & (kMiscCoverCached | kMiscNoCover)) != 0)
    {
        return 1;
    }
    EnsureCoverCachePath(task, folders);
    // Proxy values come from one settings snapshot, and `stop` lets the request be cancelled.
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    CHttpRequest request;
    request.m_proxyMode = settings->m_connectionType;
    request.m_proxyServer = settings->m_proxyServer;
    request.m_proxyPort = settings->m_proxyPort;
    request.m_cancel = stop;
    request.m_url = task.m_source.m_thumbnailUrl;
    request.m_options.m_userAgent = task.m_source.m_userAgent.empty() ? std::string(PickUserAgent())
                                                                      : task.m_source.m_userAgent;
    request.m_options.m_extraHeaders = task.m_source.m_moreHeaders;
    // A reference into the record; EnsureCoverCachePath above has made sure it is set.
    const std::string& path = task.m_destination.m_thumbnailCacheFile;
    const std::string partial = PartialCoverPath(path);
    CCoverImage cover;
    // Short-circuit order: the file is decoded only after a successful fetch, and renamed only
    // once it decodes as an image. A body that is not an image never reaches the cache name.
    if (request.GetToFile(partial, 0, false) == 0 && LoadCover(partial, cover) == 0 &&
        PublishCover(partial, path))
    {
        {
            // Other threads read the destination record, so the cover is stored under its lock.
            // The flag set afterwards makes later calls return 1.
            const std::lock_guard lock(task.m_recordLock);
            task.m_destination.m_cover = std::move(cover);
        }
        task.m_miscFlags |= kMiscCoverCached;
        return 0;
    }
    // Any failed step ends here. If PublishCover already removed the partial, this remove only
    // sets error, which is ignored.
    std::error_code error;
    std::filesystem::remove(partial, error);
    return -1;
}

// Returns 2 when the destination is not a video (media type 1), 1 when a cover is cached or
// refused, 0 when a new cover is stored, and -1 on failure.
int ExtractCover(CMediaDownloadTask& task, const std::string& videoPath, const CAppFolders& folders,
                 const CommandWord* stop)
{
    if (task.m_destination.m_mediaType != 1)
    {
        return 2;
    }
    if ((task.m_miscFlags & (kMiscCoverCached | kMiscNoCover)) != 0)
    {
        return 1;
    }
    EnsureCoverCachePath(task, folders);
    const std::string& path = task.m_destination.m_thumbnailCacheFile;
    const std::string partial = PartialCoverPath(path);
    CCoverImage cover;
    // The frame is written to the partial file and fitted by LoadCover. It is then encoded over
    // the same partial file, so the cache holds the fitted image, and only then renamed.
    if (ExtractImage(videoPath, partial, kCoverFrameAtMs, 0, 0, "image2", stop) != 0 ||
        LoadCover(partial, cover) != 0 || !EncodeJpegFile(cover, partial) ||
        !PublishCover(partial, path))
    {
        std::error_code error;
        std::filesystem::remove(partial, error);
        return -1;
    }
    {
        const std::lock_guard lock(task.m_recordLock);
        task.m_destination.m_cover = std::move(cover);
    }
    // kMiscCoverFromVideo records where the cover came from, alongside the cached flag.
    task.m_miscFlags |= kMiscCoverFromVideo | kMiscCoverCached;
    return 0;
}

// Uses the same tests as the first two guards of ExtractCover.
bool WantsCoverFrame(const CMediaDownloadTask& task)
{
    return task.m_destination.m_mediaType == 1 &&
           (task.m_miscFlags & (kMiscCoverCached | kMiscNoCover)) == 0;
}

// Runs on the calling thread from the destination file. Its result is dropped, so a failure leaves
// the flags clear for a later try.
void FinishCover(CMediaDownloadTask& task, const CDownloadContext& context, const CommandWord& stop)
{
    if ((task.m_miscFlags & (kMiscCoverCached | kMiscNoCover)) == 0)
    {
        ExtractCover(task, task.m_destination.m_file, context.m_folders, &stop);
    }
}

// Returns 1 when already copied or when skip or cancel was chosen, -1 when no cached cover exists
// or copying fails, and 0 on success.
int CopyCoverBesideVideo(CMediaDownloadTask& task, int existingFileChoice)
{
    if ((task.m_miscFlags & kMiscCoverCopied) != 0)
    {
        return 1;
    }
    const std::string& cache = task.m_destination.m_thumbnailCacheFile;
    if ((task.m_miscFlags & kMiscCoverCached) == 0 || !FileExists(cache))
    {
        return -1;
    }
    const std::filesystem::path video(task.m_destination.m_file);
    // For "/v/Clip.mp4" the target is "/v/Clip.jpg" when FitTitle leaves the stem unchanged.
    std::filesystem::path target =
        video.parent_path() / (FitTitle(video.stem().string(), "", ".jpg") + ".jpg");
    std::error_code error;
    if (std::filesystem::exists(target, error))
    {
        switch (existingFileChoice)
        {
        case kFileExistsOverwrite:
        case kFileExistsOverwriteAll:
            break;
        case kFileExistsSkip:
        case kFileExistsSkipAll:
        case kFileExistsCancel:
        case kFileExistsCancelAll:
            return 1;
        // Every other choice value, including unlisted ones, takes a free name from MakeUniqueName
        // in the video's folder.
        default:
            target = video.parent_path() /
                     (MakeUniqueName(video.parent_path().string(), video.stem().string(), ".jpg") +
                      ".jpg");
            break;
        }
    }
    // Whole or not at all: copied under the partial name, then renamed.
    const std::string partial = PartialFileName(target.string());
    // overwrite_existing lets a partial file of the same name be replaced. The rename then puts
    // the copy on the target, replacing it when overwrite was chosen.
    std::filesystem::copy_file(cache, partial, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (!error)
    {
        std::filesystem::rename(partial, target, error);
    }
    if (error)
    {
        // A failed copy and a failed rename both end here, removing the partial.
        std::filesystem::remove(partial, error);
        return -1;
    }
    {
        // The recorded path and the flag make later calls return 1, so the cover is not copied
        // twice.
        const std::lock_guard lock(task.m_recordLock);
        task.m_destination.m_thumbnailFile = target.string();
    }
    task.m_miscFlags |= kMiscCoverCopied;
    return 0;
}

// Returns a mask of the steps that worked. Each step checks its own task flag, so repeated calls
// skip work already done.
int UpdateMediaInfo(CMediaDownloadTask& task, const std::string& path, int steps,
                    const CAppFolders& folders, const CommandWord* stop)
{
    int done = 0;
    // Used by both the duration step and the full step. It keeps the current video quality and
    // passes the selected stream's height, width and height to SetDestinationQuality.
    const auto applyDuration = [&](const CMediaInfo& info)
    {
        task.SetDestinationDuration(info.DurationMilliseconds());
        if (const CMediaStreamInfo* video = info.SelectedVideo())
        {
            task.SetDestinationQuality(task.m_destination.m_videoQuality, video->m_height,
                                       video->m_width, video->m_height);
        }
        task.m_miscFlags |= kMiscDurationKnown;
    };
    // A failed Open leaves kMiscDurationKnown clear, so a later call tries again.
    if ((steps & kMediaInfoDuration) != 0 && (task.m_miscFlags & kMiscDurationKnown) == 0 &&
        FileExists(path))
    {
        CMediaInfo info;
        if (info.Open(path, stop) == 0)
        {
            applyDuration(info);
            done |= kMediaInfoDuration;
        }
    }
    // When both steps are requested and the duration step just succeeded, the file is opened a
    // second time here.
    if ((steps & kMediaInfoFull) != 0 && FileExists(path) &&
        (task.m_miscFlags & kMiscMediaInfoKnown) == 0)
    {
        CMediaInfo info;
        if (info.Open(path, stop) == 0)
        {
            {
                const std::lock_guard lock(task.m_recordLock);
                // Any video stream gives 1, else any audio stream gives 2, else 0. ExtractCover
                // tests for 1.
                task.m_destination.m_mediaType = !info.m_videoStreams.empty()   ? 1
                                                 : !info.m_audioStreams.empty() ? 2
                                                                                : 0;
            }
            task.SetDestinationSize(info.m_size);
            applyDuration(info);
            task.m_miscFlags |= kMiscMediaInfoKnown | kMiscDurationKnown;
            done |= kMediaInfoFull;
        }
        else if (task.IsCompleted() || task.m_error == kErrorFileExists)
        {
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            if (!error)
            {
                task.SetDestinationSize(static_cast<int64_t>(size));
            }
        }
    }
    // ExtractCover returns nonzero for non-video or already covered tasks, so this bit is set only
    // when a new cover was made.
    if ((steps & kMediaInfoCover) != 0 && ExtractCover(task, path, folders, stop) == 0)
    {
        done |= kMediaInfoCover;
    }
    return done;
}

// Works like StartCoverDownload: the holder is made lazily, a busy thread gives -1, and an ended
// thread is joined outside the lock before it is replaced.
int StartMediaInfoUpdate(CMediaDownloadTask& task, const CAppFolders& folders, int steps,
                         const std::string& path, CMediaDownloadObserver* observer)
{
    if (!task.m_threads)
    {
        task.m_threads.reset(new CTaskThreads());
    }
    CTaskThreads& threads = *task.m_threads;
    {
        const std::lock_guard lock(threads.m_lock);
        if (threads.m_mediaInfo && !threads.m_mediaInfo->IsDone())
        {
            return -1;
        }
    }
    threads.JoinMediaInfo(); // one that has ended
    const std::lock_guard lock(threads.m_lock);
    // A null observer keeps the one stored earlier.
    if (observer != nullptr)
    {
        threads.m_observer = observer;
    }
    threads.m_mediaInfo = std::make_unique<CMediaInfoUpdateThread>(
        &threads, task, steps, path.empty() ? task.m_destination.m_file : path, folders);
    if (threads.m_mediaInfo->Start() != 0)
    {
        threads.m_mediaInfo.reset();
        return -1;
    }
    return 0;
}

void WaitMediaInfoUpdate(CMediaDownloadTask& task)
{
    if (task.m_threads)
    {
        task.m_threads->JoinMediaInfo();
    }
}

} // namespace clipvane
