// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"
#include "engine/DownloadContext.h"
#include "media/MediaEncoder.h"
#include "model/MediaDownloadTask.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace clipvane
{

// The steps after the transfer that build one file from several: a stream's pieces joined in
// order (appended, mostly while they arrived, or by the encoder for pieces that need it) and a
// video stream merged with its audio stream. Each output is checked before its inputs may go: a
// short or failed output is deleted, the inputs stay for another try (appended pieces are fetched
// again), and a full disk is named as the cause. Runs on the task's download thread; encoder
// progress goes into the task.
class CJoinStep : public CMediaEncoderObserver
{
public:
    CJoinStep(CMediaDownloadTask& task, const CDownloadContext& context,
              const CommandWord& command);

    // 0 joined and checked, 1 stopped, -1 failed.
    int MergeSegments(CDownloadStream& stream);
    int MergeVideoAudio(CDownloadStream& video, CDownloadStream& audio, const std::string& output,
                        const std::string& container);

    void OnProgressStart() override {}
    void OnProgressEnd() override {}
    int32_t OnProgress(const CMediaEncoderProgress& progress) override;
    int32_t OnProgressPoll(const CMediaEncoderProgress& progress) override;
    int32_t OnProgressFinal(const CMediaEncoderProgress& progress) override;

private:
    bool IsStopped() const { return m_command.load() != kCommandRun; }
    // Probes the last piece: pieces the prober reads are joined by concatenation.
    void DecideJoinKind(CDownloadStream& stream);
    // Appends the pieces not yet appended while they arrived, then checks the whole.
    int JoinByAppending(CDownloadStream& stream);
    int JoinByEncoder(CDownloadStream& stream);
    // After the stream's file was found short or a piece gone: the next try fetches again.
    void FetchAgain(CDownloadStream& stream);
    // Whether a join or merge wrote its output whole: at least `minimumBytes`, and when an
    // expected duration is given (the sum of a playlist's pieces), at least 97% of it. A short
    // output is deleted, its inputs stay for another try, and the cause names a full disk when
    // the folder lacks the space.
    int CheckJoinedOutput(const std::string& output, int64_t minimumBytes, int64_t inputBytes,
                          int64_t expectedMs);
    // After a failed join or merge: deletes the output and names a full disk as the cause when
    // its folder lacks room for the rest of the inputs.
    void NoteOutputFailure(const std::string& output, int64_t inputBytes);

    CMediaDownloadTask& m_task;
    const CDownloadContext& m_context;
    const CommandWord& m_command;
};

} // namespace clipvane
