// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// The encoder and probe programs: the file CLIPVANE_FFMPEG / CLIPVANE_FFPROBE names when set,
// else the first "ffmpeg" / "ffprobe" on PATH; empty when there is none.
std::filesystem::path EncoderProgramPath();
std::filesystem::path ProbeProgramPath();
// True for an existing regular file that may be executed.
bool IsRunnableProgram(const std::filesystem::path& program);

// How to start one external program.
struct CProcessCommand
{
    std::filesystem::path m_program;
    std::vector<std::string> m_arguments;  // after the program name
    std::filesystem::path m_workingFolder; // empty: the caller's
    std::filesystem::path m_outputFile;    // when set, standard output goes into this new file
    bool m_readOutput = false;             // standard output goes to OnProcessOutput
};

// Runs an external program without a shell and waits for it, looking at the command word every
// 100 ms. Standard input and standard error are /dev/null.
class CMediaProcess
{
public:
    // How long a program gets to end by itself after the terminate signal.
    static constexpr std::chrono::seconds kTerminateGrace{10};

    CMediaProcess() = default;
    virtual ~CMediaProcess() = default;
    CMediaProcess(const CMediaProcess&) = delete;
    CMediaProcess& operator=(const CMediaProcess&) = delete;

    // -1 when the program cannot be started or exits with anything but 0; 0 when it exits with
    // 0; 1 when the command word is non-zero as the wait ends, or OnProcessPoll asked to stop.
    // Command word 2 (cancel) sends SIGTERM to the program's process group and SIGKILL after
    // kTerminateGrace; other non-zero values let the program run to its end.
    virtual int Run(const CProcessCommand& command, const CommandWord* commandWord);

protected:
    // Bytes the program wrote to standard output, when m_readOutput is set.
    virtual void OnProcessOutput(std::string_view bytes);
    // Called every 100 ms while the program runs; 1 asks it to stop as command word 2 does.
    virtual int OnProcessPoll();
};

} // namespace clipvane
