// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/DownloadListClient.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace clipvane
{

class CMediaDownloadManager;

// How a run shows its progress.
struct CProgressStyle
{
    // A terminal that obeys cursor movement: the live block is redrawn in place. Elsewhere (a
    // pipe, a log, TERM=dumb) nothing moves the cursor.
    bool m_terminal = false;
    size_t m_columns = 80;  // the terminal's width; every live line fits in it
    bool m_quiet = false;   // only failures
    bool m_verbose = false; // every change of every download, also on a terminal
};

// Shows the downloads of a command-line run. On a terminal a block of live lines (one per
// running download and a summary) is redrawn a few times a second; elsewhere, for logs and
// pipes, one line is printed per change of a download's status, and every few seconds a line
// of each download's progress. Finished downloads always get a line of their own; failures
// carry the download's full message.
class CProgressPrinter : public CDownloadListClient
{
public:
    CProgressPrinter(const CMediaDownloadManager& manager, std::FILE* out, CProgressStyle style);

    // The style for `out`: a terminal unless it is none or TERM says it cannot move the cursor,
    // and its width.
    static CProgressStyle StyleFor(std::FILE* out, bool quiet, bool verbose);

    // Called once per finished download (completed, failed, canceled or paused).
    std::function<void(CMediaDownloadTask&)> m_onFinished;

    // A download this run starts: its end is told once. Ends of the others (kept in the list
    // by earlier runs) are not news.
    void Expect(CMediaDownloadTask& task) { m_expected.insert(&task); }
    // Tells the ends of expected downloads that ended without a change reaching the printer
    // (their last notification may come after the run's loop is over).
    void TellUntoldEnds();

    void OnTaskChanged(CMediaDownloadTask& task, int columns) override;
    void OnSpeedChanged(int64_t bytesPerSecond) override { m_totalSpeed = bytesPerSecond; }
    // Redraws the live block when it is due; call it often.
    void Tick();
    // Clears the live block, for the last words of the run.
    void Finish();
    // A line of its own, above the live block. Controls become blanks and bidirectional
    // formatting characters go, as in file names: the line may carry outside text.
    void PrintLine(const std::string& line);

    // The task's file name, or its phrase, made safe to print and shortened.
    static std::string DisplayName(const CMediaDownloadTask& task);
    static std::string ByteText(int64_t bytes);
    // "Downloading 45% 1.2 MB of 3.4 MB 512.0 KB/s 0:05 left", as far as it is known.
    static std::string ProgressLine(const CMediaDownloadTask& task);

private:
    void ClearBlock();
    void TellEnd(CMediaDownloadTask& task);
    void DrawBlock();
    // Writes one line of the live block, cut to the terminal's width.
    void DrawLine(const std::string& line);
    // For logs: a line of each running download's progress that changed since the last.
    void LogProgress();

    const CMediaDownloadManager& m_manager;
    std::FILE* m_out;
    CProgressStyle m_style;
    int64_t m_totalSpeed = 0;
    int m_blockRows = 0;     // screen rows the live block takes now
    int m_toldCompleted = 0; // of this run's downloads
    int m_toldFailed = 0;
    std::chrono::steady_clock::time_point m_lastDraw{};
    std::unordered_map<const CMediaDownloadTask*, std::string> m_lastStatus;
    std::unordered_map<const CMediaDownloadTask*, int64_t> m_loggedBytes;
    std::unordered_set<CMediaDownloadTask*> m_expected; // their ends are still to tell
};

} // namespace clipvane
