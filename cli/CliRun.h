// SPDX-License-Identifier: GPL-3.0-or-later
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

// Whether a text is something to download: an address, page source, or a video ID (digits).
// A bare word is none of them, however much it looks like an ID of some other site.
bool IsDownloadInput(std::string_view text);

class CMediaDownloadManager;
class CProgressPrinter;

// One run of the command-line front end: the settings file's values with the options on top,
// a list file of its own for resuming, the inputs as downloads, progress until every download
// has ended or an interrupt pauses them all.
//
// Each command keeps its downloads in its own list ("Command line KEY.download", the key made
// from its inputs and folder), so several runs go on side by side, and the same command run
// again finds what it left: paused downloads resume, and videos it completed whose files are
// still there are not fetched again.
class CCliRun
{
public:
    explicit CCliRun(CCliOptions options) : m_options(std::move(options)) {}
    // Answers the exit status.
    int Run();

    // The list of the command with this key.
    static std::string ListFileFor(const std::string& commandKey);
    // The lists of every command-line run, an earlier version's single list among them.
    static std::vector<std::string> AllListFiles();

private:
    // What one download run keeps track of while it adds its inputs.
    struct CRunTasks;

    int ShowList() const;
    int ClearList() const;
    // The inputs of the command line, its batch files (-a) and standard input; false, after
    // saying why, when a batch file cannot be read. Bad lines of batch files are told, skipped
    // and counted in m_badBatchLines. Fills m_commandKey.
    bool GatherInputs(std::vector<std::string>& inputs);
    // The inputs of one batch file's text: one per line; blank lines and lines starting with "#"
    // or ";" are comments.
    void AddBatchLines(const std::string& name, std::string_view text,
                       std::vector<std::string>& inputs);
    // False, after saying why, when the download folder cannot be made or written.
    bool CheckOutputFolder(const std::string& folder) const;
    // Moves the downloads of an earlier version's single list, when no run holds it, into this
    // run's list, so that they resume.
    void AdoptEarlierVersionList(CMediaDownloadManager& manager) const;
    // Makes or finds the task of each input.
    void AddInputs(const std::vector<std::string>& inputs, const CAppSettings& settings,
                   CRunTasks& run) const;
    // Runs the inputs, and what the list kept, to their ends.
    int Download(const std::string& listFile, const std::vector<std::string>& inputs);
    // Without inputs: the downloads kept in every list that no run holds go on, list by list.
    int ResumeKept();
    // Where messages for a person go: standard output, or standard error under --json.
    std::FILE* Messages() const { return m_options.m_json ? stderr : stdout; }

    CCliOptions m_options;
    std::string m_commandKey; // the same for the same inputs and folder
    int m_badBatchLines = 0;
};

// Set by SIGINT and SIGTERM; the run pauses everything and ends.
void InstallInterruptHandlers();
bool Interrupted();

} // namespace clipvane
