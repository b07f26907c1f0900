// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"
#include "media/CoverImage.h"

#include <cstdint>
#include <string>

namespace clipvane
{

class CAppFolders;
class CMediaDownloadTask;
class CMediaDownloadObserver;
struct CDownloadContext;

// Steps of UpdateMediaInfo.
enum : int
{
    kMediaInfoFull = 0x1,
    kMediaInfoDuration = 0x2,
    kMediaInfoCover = 0x10,
};

// Decodes a cover file into `image`, shrunk into the 144 by 256 box when it is larger.
int LoadCover(const std::string& path, CCoverImage& image);

// Fetches the task's cover on its cover thread (a CThumbnailDownloadThread): -1 when one runs
// already, 1 when the cover is loaded or not wanted, -2 for an audio task or one without a cover
// address, else 0. The context's observer hears OnCoverReady when it has ended.
int StartCoverDownload(CMediaDownloadTask& task, const CDownloadContext& context);
void WaitForCoverWork(CMediaDownloadTask& task);
// The work of the cover thread: the cover address into a cache file, then loaded.
int DownloadCover(CMediaDownloadTask& task, const CAppFolders& folders, const CommandWord* stop);
// Where in a video its frame is taken as the cover.
inline constexpr int64_t kCoverFrameAtMs = 1000;
// The frame at one second of the finished video as the cover.
int ExtractCover(CMediaDownloadTask& task, const std::string& videoPath, const CAppFolders& folders,
                 const CommandWord* stop);
// After a download: a task that got no cover from its address takes one from its video.
void FinishCover(CMediaDownloadTask& task, const CDownloadContext& context,
                 const CommandWord& stop);
// Whether the task still wants its cover from its video's frame.
bool WantsCoverFrame(const CMediaDownloadTask& task);
// The cover as "<folder>/<title>.jpg" beside the video. A file of that name is the person's:
// it is replaced only when `existingFileChoice` says overwrite, left alone (1) for skip or
// cancel, and otherwise the cover takes the next free name "<title> (n).jpg".
int CopyCoverBesideVideo(CMediaDownloadTask& task, int existingFileChoice);
// Refreshes the destination's media information from a file; answers the steps that worked.
int UpdateMediaInfo(CMediaDownloadTask& task, const std::string& path, int steps,
                    const CAppFolders& folders, const CommandWord* stop);
// Runs UpdateMediaInfo on the task's helper thread (an empty path means the destination file);
// -1 when the helper thread is busy.
int StartMediaInfoUpdate(CMediaDownloadTask& task, const CAppFolders& folders, int steps,
                         const std::string& path, CMediaDownloadObserver* observer = nullptr);
void WaitMediaInfoUpdate(CMediaDownloadTask& task);

} // namespace clipvane
