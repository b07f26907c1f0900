// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/DownloadRecords.h" // the main states and results of a state block

#include <cstdint>
#include <string>

namespace clipvane
{

// Task kinds.
enum : int32_t
{
    kTaskKindPage = 0,       // every task the program makes
    kTaskKindDirectFile = 1, // one direct file URL
    kTaskKindPresetCover = 2,
};

// Steps while active: X0 the step runs, X1 it has finished.
enum : int32_t
{
    kSubStateFindingSource = 100,
    kSubStateSourceFound = 101,
    kSubStateFindingSource2 = 110,
    kSubStateSourceFound2 = 111,
    kSubStateUpdatingSource = 120,
    kSubStateSourceUpdated = 121,
    kSubStatePreparing = 130,
    kSubStatePrepared = 131,
    kSubStateDownloading = 200,
    kSubStateDownloaded = 201,
    kSubStateMergingSegments = 210,
    kSubStateSegmentsMerged = 211,
    kSubStateMergingVideoAudio = 220,
    kSubStateVideoAudioMerged = 221,
    kSubStateConverting = 300,
    kSubStateConverted = 301,
    kSubStateCopying = 400,
    kSubStateCopied = 401,
    kSubStateRenaming = 410,
    kSubStateRenamed = 411,
};

enum : int32_t
{
    kErrorNone = 0,
    kErrorInterrupted = 100, // paused by the program, to be resumed
    kErrorFileExists = 200,
    kErrorExpired = 210,
    kErrorCreateFolder = -101,
    kErrorNoInternet = -102,
    kErrorEncoderMissing = -103,
    kErrorNoSource = -200,
    kErrorNoSource2 = -201,
    kErrorNoSource3 = -210,
    kErrorUpdateSource = -211,
    kErrorNotDownloadable = -220,
    kErrorNotDownloadable2 = -221,
    kErrorNotDownloadable3 = -222,
    kErrorUnavailable = -230, // the service says why the video cannot be had
    kErrorDownload = -300,
    kErrorMergeSegments = -310,
    kErrorMergeVideoAudio = -311,
    kErrorConvert = -400,
    kErrorCopy = -410,
    kErrorCopy2 = -411,
};

// Option flag bits.
enum : uint32_t
{
    kOptionSearchFlag = 0x1,
    kOptionCopyCover = 0x2,       // copy the cover beside the video after completion
    kOptionUseCacheFolder = 0x10, // download into the cache folder first
    kOptionScheduled = 0x1000,    // ScheduleTime is valid
};

// Bits of MiscFlags.
enum : uint32_t
{
    kMiscCoverFromVideo = 0x2,
    kMiscDurationKnown = 0x4, // duration and picture size
    kMiscCoverCached = 0x10,
    kMiscCoverCopied = 0x20,
    kMiscMediaInfoKnown = 0x100,
    kMiscNoCover = 0x200,
};

// Intermediates, stream and substream flag: the cache file is the parent's (or the destination).
inline constexpr uint32_t kFlagCacheIsParent = 0x10000;

// Stream StateFlags bits.
enum : uint32_t
{
    kStreamStateDownloaded = 0x10,
    kStreamStateMerged = 0x20,
};

enum : int32_t
{
    kProgressNone = 0,
    kProgressCount = 1,
    kProgressBytes = 10,
    kProgressDuration = 11,
    kProgressSubstreams = 12,
};

// Status codes handed to the list view.
enum : int32_t
{
    kStatusNew = 0,
    kStatusScheduled = 100,
    kStatusQueued = 110,
    kStatusActive = 120,
    kStatusExpired = 200,
    kStatusPaused = 210,
    kStatusCanceled = 220,
    kStatusCanceledExists = 221,
    kStatusFailed = 240,
    kStatusIncomplete = 250,
    kStatusCompleted = 300,
};

// The StateFlags bit a finishing SubState sets, or 0.
uint32_t StateFlagOfSubState(int32_t subState);

// The short text shown in the list for an error, or empty.
std::string ShortErrorText(int32_t error);

} // namespace clipvane
