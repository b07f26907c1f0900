// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProgressPrinter.h"

#include "net/UrlUtils.h"

#include "base/TextUtils.h"
#include "engine/MediaDownloadManager.h"
#include "sources/MediaFormats.h"

#include <cstdlib>
#include <filesystem>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace clipvane
{
namespace
{

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr auto kLogInterval = std::chrono::seconds(3);
constexpr size_t kNameWidth = 40;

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
                                   CProgressStyle style)
    : m_manager(manager), m_out(out), m_style(style)
{
}

CProgressStyle CProgressPrinter::StyleFor(std::FILE* out, bool quiet, bool verbose)
{
    CProgressStyle style;
    style.m_quiet = quiet;
    style.m_verbose = verbose;
    const char* term = std::getenv("TERM");
    const int descriptor = ::fileno(out);
    style.m_terminal = ::isatty(descriptor) != 0 && term != nullptr && *term != '\0' &&
                       std::string_view(term) != "dumb";
    winsize size{};
    if (style.m_terminal && ::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    {
        style.m_columns = size.ws_col;
    }
    return style;
}

std::string CProgressPrinter::DisplayName(const CMediaDownloadTask& task)
{
    std::string name = task.Texts().m_fileName;
    if (name.empty() && !task.m_destination.m_file.empty())
    {
        name = std::filesystem::path(task.m_destination.m_file).filename().string();
    }
    if (name.empty())
    {
        const std::string& phrase = task.m_options.m_phrase;
        name = phrase.find_first_of("<>") != std::string::npos ? "[page source]"
                                                               : AddressForDisplay(phrase);
    }
    return FitColumns(WithoutControls(name), kNameWidth);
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
        // A new speed is no new step: logs get the speed with the progress lines.
        CTaskStatus status = task.GetStatus();
        if (status.m_detail == task.Texts().m_speed)
        {
            status.m_detail.clear();
        }
        std::string text = StatusText(status);
        std::string& last = m_lastStatus[&task];
        if (text != last && !task.IsFinished())
        {
            last = text;
            if ((!m_style.m_terminal || m_style.m_verbose) && !m_style.m_quiet)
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
    m_loggedBytes.erase(&task);
    const CTaskStatus status = task.GetStatus();
    const std::string name = DisplayName(task);
    m_toldCompleted += task.IsCompleted() ? 1 : 0;
    m_toldFailed += status.m_code == kStatusFailed ? 1 : 0;
    if (status.m_code == kStatusFailed)
    {
        PrintLine(name + ": Failed: " + task.FailureText());
    }
    else if (!m_style.m_quiet)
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
    if (m_style.m_terminal && m_blockRows > 0)
    {
        std::fprintf(m_out, "\x1b[%dA\r\x1b[J", m_blockRows);
        m_blockRows = 0;
    }
}

void CProgressPrinter::Tick()
{
    if (m_style.m_quiet)
    {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < (m_style.m_terminal ? kRedrawInterval : kLogInterval))
    {
        return;
    }
    m_lastDraw = now;
    if (m_style.m_terminal)
    {
        DrawBlock();
    }
    else
    {
        LogProgress();
    }
}

void CProgressPrinter::LogProgress()
{
    for (size_t index = 0; index < m_manager.Count(); ++index)
    {
        const CMediaDownloadTask& task = m_manager.Task(index);
        const int64_t done = task.m_completedSize;
        if (!task.IsActive() || done <= 0)
        {
            continue;
        }
        int64_t& logged = m_loggedBytes[&task];
        if (done != logged)
        {
            logged = done;
            PrintLine(DisplayName(task) + ": " + ProgressLine(task));
        }
    }
}

void CProgressPrinter::DrawLine(const std::string& line)
{
    // One column stays free: a line that fills the last one would wrap on some terminals, and
    // the block would take more rows than it counted.
    const std::string fitted = FitColumns(line, std::max<size_t>(m_style.m_columns, 2) - 1);
    std::fprintf(m_out, "%s\n", fitted.c_str());
    m_blockRows += 1;
}

void CProgressPrinter::DrawBlock()
{
    ClearBlock();
    std::vector<std::pair<std::string, std::string>> rows; // name, progress
    size_t widestProgress = 0;
    for (size_t index = 0; index < m_manager.Count(); ++index)
    {
        const CMediaDownloadTask& task = m_manager.Task(index);
        if (task.IsActive() || task.IsThreadRunning())
        {
            rows.emplace_back(DisplayName(task), ProgressLine(task));
            widestProgress = std::max(widestProgress, ColumnsOfText(rows.back().second));
        }
    }
    // The progress is what a line is for: the names give way to it on a narrow terminal,
    // down to a few characters.
    const size_t room =
        m_style.m_columns > widestProgress + 6 ? m_style.m_columns - widestProgress - 6 : 0;
    const size_t nameColumns = std::clamp<size_t>(room, 12, kNameWidth);
    for (const auto& [fullName, progress] : rows)
    {
        const std::string name = FitColumns(fullName, nameColumns);
        DrawLine("  " + name + std::string(nameColumns - ColumnsOfText(name), ' ') + "  " +
                 progress);
    }
    const CDownloadCounts counts = m_manager.GetCounts();
    std::string summary = std::to_string(m_toldCompleted) + " completed, " +
                          std::to_string(rows.size()) + " running, " +
                          std::to_string(m_manager.CountQueued()) + " queued";
    if (m_toldFailed > 0)
    {
        summary += ", " + std::to_string(m_toldFailed) + " failed";
    }
    if (counts.m_scheduled > 0)
    {
        summary += ", " + std::to_string(counts.m_scheduled) + " scheduled";
    }
    if (m_totalSpeed > 0)
    {
        summary += "  " + ByteText(m_totalSpeed) + "/s";
    }
    DrawLine(summary);
    std::fflush(m_out);
}

void CProgressPrinter::Finish()
{
    ClearBlock();
    std::fflush(m_out);
}

} // namespace clipvane
