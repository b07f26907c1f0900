#pragma once

#include "cli/CliOptions.h"

#include <string>
#include <vector>

namespace clipvane
{

// Exit statuses of the command-line front end.
enum : int
{
    kExitCompleted = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitInterrupted = 130,
};

// One run of the command-line front end: the settings file's values with the options on top,
// its own list file for resuming, the inputs as downloads, progress until every download has
// ended or an interrupt pauses them all.
class CCliRun
{
public:
    explicit CCliRun(CCliOptions options) : m_options(std::move(options)) {}
    // Answers the exit status.
    int Run();

    // The list file that keeps this front end's downloads between runs.
    static std::string ListFile();

private:
    int ShowList() const;
    int ClearList() const;
    // The inputs of the command line, its batch files (-a) and standard input; false, after
    // saying why, when a batch file cannot be read. Bad lines of batch files are told, skipped
    // and counted in m_badBatchLines.
    bool GatherInputs(std::vector<std::string>& inputs);
    // The inputs of one batch file's text: one per line; blank lines and lines starting with "#"
    // or ";" are comments.
    void AddBatchLines(const std::string& name, std::string_view text,
                       std::vector<std::string>& inputs);
    int Download(const std::vector<std::string>& inputs);

    CCliOptions m_options;
    int m_badBatchLines = 0;
};

// Set by SIGINT and SIGTERM; the run pauses everything and ends.
void InstallInterruptHandlers();
bool Interrupted();

} // namespace clipvane
