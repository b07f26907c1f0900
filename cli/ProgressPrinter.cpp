#include "cli/ProgressPrinter.h"

#include "net/UrlUtils.h"

#include "base/TextUtils.h"
#include "engine/MediaDownloadManager.h"
#include "sources/MediaFormats.h"

#include <filesystem>

namespace clipvane
{
namespace
{

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr size_t kNameWidth = 40;

std::string Shortened(std::string text, size_t characters)
{
    if (CountCharacters(text) <= characters)
    {
        return text;
    }
    size_t position = 0;
    for (size_t taken = 0; taken + 1 < characters && position < text.size(); ++taken)
    {
        NextCodePoint(text, position);
    }
    return text.substr(0, position) + "…";
}

std::string StatusText(const CTaskStatus& status)
{
    return status.m_detail.empty() ? status.m_text : status.m_text + " (" + status.m_detail + ")";
}

bool IsEnd(const CMediaDownloadTask& task)
{
    return task.IsFinished() && !task.IsThreadRunning();
}

} // namespace

CProgressPrinter::CProgressPrinter(const CMediaDownloadManager& manager, std::FILE* out,
                                   bool terminal, bool quiet)
    : m_manager(manager), m_out(out), m_terminal(terminal), m_quiet(quiet)
{
}

std::string CProgressPrinter::DisplayName(const CMediaDownloadTask& task)
{
    std::string name = task.Texts().m_fileName;
    if (name.empty())
    {
        const std::string& phrase = task.m_options.m_phrase;
        name = phrase.find_first_of("<>") != std::string::npos ? "[page source]"
                                                               : AddressForDisplay(phrase);
    }
    return Shortened(WithoutControls(name), kNameWidth);
}

std::string CProgressPrinter::ByteText(int64_t bytes)
{
    if (bytes < 1024)
    {
        return std::to_string(bytes) + " B";
    }
    if (bytes < 1024 * 1024)
    {
        return FormatNumber("%.1f", static_cast<double>(bytes) / 1024.0) + " KB";
    }
    if (bytes < int64_t{1024} * 1024 * 1024)
    {
        return FormatNumber("%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0)) + " MB";
    }
    return FormatNumber("%.2f", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0)) + " GB";
}

std::string CProgressPrinter::ProgressLine(const CMediaDownloadTask& task)
{
    const CTaskStatus status = task.GetStatus();
    std::string line = status.m_text;
    const int64_t done = task.m_completedSize;
    const int64_t total = task.m_source.m_size;
    const int32_t speed = task.m_speed;
    if (total > 0 && task.m_progressType == kProgressBytes)
    {
        line += " " + std::to_string(std::min<int64_t>(100, done * 100 / total)) + "%";
    }
    if (done > 0)
    {
        line += " " + ByteText(done);
        if (total > 0)
        {
            line += " of " + ByteText(total);
        }
    }
    if (speed > 0 && task.m_subState / 10 * 10 == kSubStateDownloading)
    {
        line += "  " + ByteText(speed) + "/s";
        if (total > done)
        {
            const int64_t seconds = (total - done) / speed;
            line += "  " + DurationText(seconds * 1000) + " left";
        }
    }
    return line;
}

void CProgressPrinter::OnTaskChanged(CMediaDownloadTask& task, int)
{
    if (!IsEnd(task))
    {
        std::string text = StatusText(task.GetStatus());
        std::string& last = m_lastStatus[&task];
        if (text != last && !task.IsFinished())
        {
            last = text;
            if (!m_terminal && !m_quiet)
            {
                PrintLine(DisplayName(task) + ": " + text);
            }
        }
        return;
    }
    TellEnd(task);
}

void CProgressPrinter::TellUntoldEnds()
{
    const std::unordered_set<CMediaDownloadTask*> expected = m_expected;
    for (CMediaDownloadTask* task : expected)
    {
        if (IsEnd(*task))
        {
            TellEnd(*task);
        }
    }
}

void CProgressPrinter::TellEnd(CMediaDownloadTask& task)
{
    // The end may be the first state seen of a fast download: what counts is that it was
    // expected and not yet told.
    if (m_expected.erase(&task) == 0)
    {
        return;
    }
    m_lastStatus.erase(&task);
    const CTaskStatus status = task.GetStatus();
    const std::string name = DisplayName(task);
    if (status.m_code == kStatusFailed)
    {
        PrintLine(name + ": Failed: " + task.FailureText());
    }
    else if (!m_quiet)
    {
        std::string line = name + ": " + StatusText(status);
        if (task.IsCompleted())
        {
            line += ", " + ByteText(task.m_destination.m_size) + " in " + task.m_destination.m_file;
        }
        PrintLine(line);
    }
    if (m_onFinished)
    {
        m_onFinished(task);
    }
}

void CProgressPrinter::PrintLine(const std::string& line)
{
    ClearBlock();
    // Lines carry names, folders and addresses from outside, which must not command the terminal.
    std::fprintf(m_out, "%s\n", WithoutControls(line).c_str());
    std::fflush(m_out);
}

void CProgressPrinter::ClearBlock()
{
    if (m_terminal && m_blockLines > 0)
    {
        std::fprintf(m_out, "\x1b[%dA\r\x1b[J", m_blockLines);
        m_blockLines = 0;
    }
}

void CProgressPrinter::Tick()
{
    if (!m_terminal || m_quiet)
    {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < kRedrawInterval)
    {
        return;
    }
    m_lastDraw = now;
    DrawBlock();
}

void CProgressPrinter::DrawBlock()
{
    ClearBlock();
    int running = 0;
    for (size_t index = 0; index < m_manager.Count(); ++index)
    {
        const CMediaDownloadTask& task = m_manager.Task(index);
        if (task.IsActive() || task.IsThreadRunning())
        {
            std::fprintf(m_out, "  %-42s %s\n", DisplayName(task).c_str(),
                         ProgressLine(task).c_str());
            ++running;
        }
    }
    const CDownloadCounts counts = m_manager.GetCounts();
    std::string summary = std::to_string(counts.m_completed) + " completed, " +
                          std::to_string(running) + " running, " +
                          std::to_string(m_manager.CountQueued()) + " queued";
    if (counts.m_failed > 0)
    {
        summary += ", " + std::to_string(counts.m_failed) + " failed";
    }
    if (counts.m_scheduled > 0)
    {
        summary += ", " + std::to_string(counts.m_scheduled) + " scheduled";
    }
    if (m_totalSpeed > 0)
    {
        summary += "  " + ByteText(m_totalSpeed) + "/s";
    }
    std::fprintf(m_out, "%s\n", summary.c_str());
    std::fflush(m_out);
    m_blockLines = running + 1;
}

void CProgressPrinter::Finish()
{
    ClearBlock();
    std::fflush(m_out);
}

} // namespace clipvane
