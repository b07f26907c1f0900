// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace clipvane
{

class CMediaDownloadTask;
struct CDownloadStream;

// Columns of the list a change asks to have redrawn (bits of a mask).
inline constexpr int kColumnMaskCover = 0x2;
inline constexpr int kColumnMaskFileName = 0x8;
inline constexpr int kColumnMaskResolution = 0x10;
inline constexpr int kColumnMaskUrl = 0x20; // the phrase changed
inline constexpr int kColumnMaskDuration = 0x40;
inline constexpr int kColumnMaskSize = 0x80;
inline constexpr int kColumnMaskStatus = 0x100;
inline constexpr int kColumnMaskProgress = 0x2000; // the progress bar and its texts
inline constexpr int kColumnMaskAll = 0xFFFF;

// How running downloads report to their host (the download manager). Called on worker
// threads: implementations copy what they need and hand it over; they never block.
class CMediaDownloadObserver
{
public:
    virtual ~CMediaDownloadObserver() = default;

    // After every change of the task's main state or step.
    virtual void OnStateChanged(CMediaDownloadTask&) {}
    // While a merge, conversion or copy step makes progress.
    virtual void OnStepProgress(CMediaDownloadTask&) {}
    virtual void OnStreamStateChanged(CMediaDownloadTask&, CDownloadStream&) {}
    // While the segments of a stream are joined.
    virtual void OnStreamProgress(CMediaDownloadTask&, CDownloadStream&) {}
    // A further task made while choosing entries; the host adds and starts it. False when it
    // refuses the task, which is then dropped.
    virtual bool OnNewTask(std::unique_ptr<CMediaDownloadTask>) { return false; }
    virtual void OnColumnsChanged(CMediaDownloadTask&, int) {}
    // About four times a second while bytes arrive.
    virtual void OnProgressTick(CMediaDownloadTask&) {}
    // The task's download thread has ended; the host joins it (on its own thread).
    virtual void OnThreadEnded(CMediaDownloadTask&) {}
    // The task's cover thread has ended (with or without a cover), and its media-information
    // thread has ended; the host redraws the row.
    virtual void OnCoverReady(CMediaDownloadTask&) {}
    virtual void OnMediaInfoUpdated(CMediaDownloadTask&) {}
};

} // namespace clipvane
