// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/MediaEncoder.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace clipvane::test
{

// Small media made once per build by the real ffmpeg and kept in the build folder: 3 s of testsrc2
// video and sine audio in several forms.
struct CSampleMedia
{
    std::filesystem::path m_video;                 // H.264 only, MP4, 320x240, 25 fps
    std::filesystem::path m_audio;                 // AAC only, M4A, 44.1 kHz mono
    std::filesystem::path m_matroska;              // H.264 + AAC in Matroska (DURATION tags)
    std::filesystem::path m_image;                 // PNG 64x48
    std::filesystem::path m_gif;                   // 10 frames, 64x48, 10 fps
    std::filesystem::path m_apng;                  // the same as an animated PNG
    std::vector<std::filesystem::path> m_segments; // 10 MPEG-TS pieces of 0.4 s with sound
    std::filesystem::path m_transportStream;       // MPEG-TS, H.264 with B-frames + AAC
    std::filesystem::path m_wrappingStream;        // the same, its 33-bit clock wrapping at 1.7 s
};
const CSampleMedia& SampleMedia();

// The real program on PATH, whatever CLIPVANE_FFMPEG / CLIPVANE_FFPROBE say.
std::filesystem::path RealProgram(const std::string& name);

// A folder name that trips anything that hands paths to a shell or splits them at spaces.
inline constexpr const char* kAwkwardName = "a b 'c' \"d\" $HOME `x` & Ünïcödé 視頻";

// Writes an executable /bin/sh script.
std::filesystem::path WriteScript(const std::filesystem::path& path, const std::string& body);

// A script body line that appends its arguments to `log`, one per line after a "--run--" line.
std::string LogArgumentsLine(const std::filesystem::path& log);
// The runs a log holds, each with its arguments.
std::vector<std::vector<std::string>> ReadArgumentLog(const std::filesystem::path& log);

// Splits an argument text of the examples (no spaces inside tokens) into words without quotes.
std::vector<std::string> WordsOf(const std::string& text);

// Records the observer calls of an encoder job.
class CRecordingObserver : public CMediaEncoderObserver
{
public:
    void OnProgressStart() override;
    void OnProgressEnd() override;
    int32_t OnProgress(const CMediaEncoderProgress& progress) override;
    int32_t OnProgressPoll(const CMediaEncoderProgress& progress) override;
    int32_t OnProgressFinal(const CMediaEncoderProgress& progress) override;

    std::vector<std::string> m_calls; // "start", "progress", "final", "end"; polls not listed
    std::vector<CMediaEncoderProgress> m_progress;
    std::vector<CMediaEncoderProgress> m_finals;
    int m_polls = 0;
    int32_t m_pollAnswer = 0; // given once a progress message has arrived
};

} // namespace clipvane::test
