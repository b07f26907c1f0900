// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/CommandLineBuilder.h"
#include "media/MediaInfo.h"
#include "media/MediaProcess.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace clipvane
{

struct CMediaProbeOptions
{
    std::string m_inputPath;
    std::string m_printFormat = "json";
    bool m_showFormat = true;
    bool m_showStreams = true;
    bool m_countFrames = false; // slow: decodes every frame
    int32_t m_analyseDuration = 0;
    int32_t m_probeSize = 0;
    std::string m_extraArguments; // raw
};

// Asks ffprobe about a media file and reads its JSON answer into a CMediaInfo. Results: 0 done,
// 1 stopped, -1 failed.
class CMediaProbe : public CMediaProcess
{
public:
    CMediaProbe() = default;

    CMediaProbeOptions& Options() { return m_options; }

    // Runs the probe; with an output file its standard output goes there.
    virtual int RunProbe(const CMediaProbeOptions& options, const std::filesystem::path* outputFile,
                         const CommandWord* command);
    // Replaces `out` with the probe's arguments. Always 0.
    virtual int BuildProbeArguments(CCommandLineBuilder& out,
                                    const CMediaProbeOptions& options) const;
    // Probes into a temporary file that is removed on every path, parses it, takes the size from
    // the disk when the probe gave none, and classifies the streams.
    virtual int Probe(const std::string& inputPath, CMediaInfo& info, const CommandWord* command);
    // 0, or -1 when the file cannot be read or is not usable probe output.
    virtual int ParseProbeOutput(const std::filesystem::path& outputFile, CMediaInfo& info,
                                 const CommandWord* command);

private:
    CMediaProbeOptions m_options;
    std::filesystem::path m_workingFolder;
};

// Reads ffprobe's JSON ("-show_format -show_streams") into `info`: 0, or -1 for text that is not
// JSON, has no "format" or has no streams. Fields read before a failure stay filled. Never
// throws; any bytes are safe.
int ParseProbeJson(std::string_view json, CMediaInfo& info);

// Probes with default options (and frame counting when asked).
int ProbeMedia(CMediaInfo& info, const std::string& inputPath, const CommandWord* command);
int ProbeMedia(CMediaInfo& info, const std::string& inputPath, bool countFrames,
               const CommandWord* command);

} // namespace clipvane
