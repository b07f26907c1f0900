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

// Shows the downloads of a command-line run. On a terminal a block of live lines (one per
// running download and a summary) is redrawn a few times a second; elsewhere, for logs and
// pipes, one line is printed per change of a download's status. Finished downloads always get
// a line of their own; failures carry the download's full message.
class CProgressPrinter : public CDownloadListClient
{
public:
    CProgressPrinter(const CMediaDownloadManager& manager, std::FILE* out, bool terminal,
                     bool quiet);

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

    const CMediaDownloadManager& m_manager;
    std::FILE* m_out;
    bool m_terminal;
    bool m_quiet;
    int64_t m_totalSpeed = 0;
    int m_blockLines = 0;
    std::chrono::steady_clock::time_point m_lastDraw{};
    std::unordered_map<const CMediaDownloadTask*, std::string> m_lastStatus;
    std::unordered_set<CMediaDownloadTask*> m_expected; // their ends are still to tell
};

} // namespace clipvane
