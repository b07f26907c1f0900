// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/CommandLineBuilder.h"
#include "media/MediaEncoderOptions.h"
#include "media/MediaProcess.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// Where an encoder job stands. Observers copy it; nobody keeps a reference.
struct CMediaEncoderProgress
{
    int64_t m_totalTime = 0;     // microseconds of media in the job, 0 when unknown
    int64_t m_processedTime = 0; // microseconds of output written so far
    int64_t m_outputSize = 0;    // bytes written so far
    int64_t m_frameCount = 0;    // video frames written so far
};

// Codes of the encoder's progress messages.
enum : int32_t
{
    kEncoderMessageProgress = 21,
    kEncoderMessagePoll = 22,
    kEncoderMessageFinal = 24,
};

// Receives an encoder job's progress on the job's own thread. The three progress calls answer 0
// to go on or 1 to ask the encoder to stop.
class CMediaEncoderObserver
{
public:
    virtual ~CMediaEncoderObserver() = default;
    virtual void OnProgressStart() = 0;
    virtual void OnProgressEnd() = 0;
    virtual int32_t OnProgress(const CMediaEncoderProgress& progress) = 0;
    virtual int32_t OnProgressPoll(const CMediaEncoderProgress& progress) = 0;
    virtual int32_t OnProgressFinal(const CMediaEncoderProgress& progress) = 0;
};

// Runs one encoder job (ffmpeg): builds its arguments from a CMediaEncoderOptions record, runs
// the program, feeds the observer from ffmpeg's "-progress" output. Results: 0 done, 1 stopped,
// -1 failed.
class CMediaEncoder : public CMediaProcess
{
public:
    CMediaEncoder() = default;

    void SetObserver(CMediaEncoderObserver* observer) { m_observer = observer; }
    // The media time the job covers, when the caller knows it, for the progress block.
    void SetTotalTime(int64_t microseconds) { m_totalTime = microseconds; }
    const CMediaEncoderProgress& LastProgress() const { return m_lastProgress; }

    // Runs one job, telling the observer OnProgressStart before and OnProgressFinal with the
    // last progress block and OnProgressEnd after.
    virtual int Execute(const CMediaEncoderOptions& options, const CommandWord* command);
    // The job's arguments in their fixed order; replaces `out`. Always 0.
    virtual int BuildArguments(CCommandLineBuilder& out, const CMediaEncoderOptions& options) const;
    // Copies the block into the last progress block, then hands it to the observer call the
    // code names. The observer's answer, or -1 without an observer or for an unknown code.
    virtual int OnEncoderMessage(int32_t code, const CMediaEncoderProgress& progress);

    // The jobs. Merges and concatenations run a second time with a fix-up when the first run
    // fails and no stop was asked for.
    int MergeWithCodecs(const std::string& videoPath, int32_t videoIndex,
                        const std::string& audioPath, int32_t audioIndex,
                        const std::string& outputPath, const std::string& outputFormat,
                        const std::string& videoCodec, const std::string& audioCodec,
                        const CommandWord* command);
    int MergeByCopy(const std::string& videoPath, int32_t videoIndex, const std::string& audioPath,
                    int32_t audioIndex, const std::string& outputPath,
                    const std::string& outputFormat, const CommandWord* command);
    int ConcatByProtocol(const std::vector<std::string>& paths, const std::string& outputPath,
                         const std::string& outputFormat, const CommandWord* command);
    int ConcatByListFile(const std::string& listFile, const std::string& outputPath,
                         const std::string& outputFormat, const CommandWord* command);
    int ExtractFrame(const std::string& inputPath, const std::string& outputPath, int64_t position,
                     int32_t width, int32_t height, const std::string& outputFormat,
                     const CommandWord* command);
    int ExtractFrames(const std::string& inputPath, int64_t start, int64_t end,
                      const std::string& outputPath, const std::string& outputFormat, int32_t width,
                      int32_t height, const CommandWord* command);
    int EncodeVideoOnly(const std::string& inputPath, int32_t frameRateNumerator,
                        int32_t frameRateDenominator, const std::string& outputPath,
                        const std::string& outputFormat, const std::string& videoCodec,
                        int32_t width, int32_t height, bool lossless, int32_t videoQuality,
                        const CommandWord* command);
    int CopyWithoutVideoAudio(const std::string& inputPath, const std::string& outputPath,
                              const std::string& outputFormat, const CommandWord* command);

    // The options each job runs with first.
    static CMediaEncoderOptions
    MergeOptions(const std::string& videoPath, int32_t videoIndex, const std::string& audioPath,
                 int32_t audioIndex, const std::string& outputPath, const std::string& outputFormat,
                 const std::string& videoCodec, const std::string& audioCodec);
    static CMediaEncoderOptions ConcatProtocolOptions(const std::vector<std::string>& paths,
                                                      const std::string& outputPath,
                                                      const std::string& outputFormat);
    static CMediaEncoderOptions ConcatListOptions(const std::string& listFile,
                                                  const std::string& outputPath,
                                                  const std::string& outputFormat = {});
    static CMediaEncoderOptions ExtractFrameOptions(const std::string& inputPath,
                                                    const std::string& outputPath, int64_t position,
                                                    int32_t width, int32_t height,
                                                    const std::string& outputFormat);

protected:
    // Runs the program once, without the observer's start and end calls.
    int ExecuteOnce(const CMediaEncoderOptions& options, const CommandWord* command);
    void OnProcessOutput(std::string_view bytes) override;
    int OnProcessPoll() override;

private:
    int RetryUnlessStopped(int first, const CommandWord* command) const;
    void OnProgressLine(std::string_view line);

    // Encoder-wide settings; no job sets them.
    int32_t m_threadCount = 0;
    int32_t m_bufferSize = 0;
    std::string m_hardwareAcceleration;

    CMediaEncoderObserver* m_observer = nullptr;
    int64_t m_totalTime = 0;
    CMediaEncoderProgress m_lastProgress;
    CMediaEncoderProgress m_reading; // the block ffmpeg is writing now
    std::string m_pendingLine;
    bool m_stopRequested = false; // the observer answered 1 to a progress message
};

// The container ffmpeg writes for a file extension or container name, without the dot ("ts" is
// "mpegts"); empty when ffmpeg is left to guess.
std::string MuxerForExtension(std::string_view extension);

// "%d:%02d:%02d.%03d" of a millisecond count: hours always present and not padded.
std::string FormatEncoderTime(int64_t milliseconds);

// The text of a concat list file: one "file '<path>'" line per segment, CR LF ended, with
// quotes in paths escaped as ffmpeg's concat format reads them.
std::string FormatConcatList(const std::vector<std::string>& segmentPaths);

// Joins separate video and audio into one file; an empty codec copies that stream.
int MergeVideoAudio(const std::string& videoPath, const std::string& audioPath,
                    const std::string& outputPath, const std::string& outputFormat,
                    const std::string& videoCodec, const std::string& audioCodec,
                    CMediaEncoderObserver* observer, const CommandWord* command,
                    int64_t totalTime = 0);
// Joins the segments a concat list file names, without re-encoding; an empty format lets the
// output's name choose the container.
int ConcatFiles(const std::string& listFile, const std::string& outputPath,
                CMediaEncoderObserver* observer, const CommandWord* command, int64_t totalTime = 0,
                const std::string& outputFormat = {});
// Writes the frame at `position` ms as an image; -1 unless the image exists afterwards.
int ExtractImage(const std::string& inputPath, const std::string& outputPath, int64_t position,
                 int32_t width, int32_t height, const std::string& outputFormat,
                 const CommandWord* command);

} // namespace clipvane
