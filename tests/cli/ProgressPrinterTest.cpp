// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProgressPrinter.h"
#include "base/TextUtils.h"
#include "engine/MediaDownloadManager.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace clipvane
{
namespace
{

// Outside text (names, folders, addresses) reaches the terminal without the controls a
// terminal obeys or the characters that turn text around; what is around them stays readable.
TEST(ProgressPrinterTest, OutsideTextReachesTheTerminalWithoutControls)
{
    // As a list saved by an earlier version, or a command line, may hold them.
    const std::string setTitle = "\x1B]0;owned\x07";                // OSC: sets the window's title
    const std::string clearScreen = std::string("\xC2\x9B") + "2J"; // CSI as U+009B
    const std::string rightToLeft = "\xE2\x80\xAE";                 // U+202E
    struct Case
    {
        std::string phrase, folder, file;
        int32_t result;
        std::string line;
    };
    const Case cases[] = {
        {"1001", "/srv/" + setTitle, "/srv/clips/Evil" + clearScreen + rightToLeft + "4pm.exe.mp4",
         kResultFailed,
         "Evil 2J4pm.exe.mp4: Failed: Cannot create destination folder: \"/srv/ ]0;owned \": "
         "Permission denied"},
        {"1002", "/srv", "/srv/" + setTitle + "/Clip" + rightToLeft + ".mp4", kResultCompleted,
         "Clip.mp4: Completed, 0 B in /srv/ ]0;owned /Clip.mp4"},
        {"https://x.example/" + clearScreen + rightToLeft, "/srv", "", kResultCanceled,
         "https://x.example/ 2J: Canceled"},
    };
    for (const Case& c : cases)
    {
        test::CTempFolder folder;
        const std::filesystem::path output = folder / "output.txt";
        std::FILE* out = std::fopen(output.c_str(), "w");
        ASSERT_NE(out, nullptr);
        {
            CMediaDownloadManager manager{CDownloadManagerSetup()};
            CProgressPrinter printer(manager, out, CProgressStyle{});
            CMediaDownloadTask task;
            task.m_options.m_phrase = c.phrase;
            task.m_options.m_folder = c.folder;
            if (!c.file.empty())
            {
                task.SetDestinationFile(c.file);
            }
            printer.Expect(task);
            task.SetError(c.result == kResultFailed ? kErrorCreateFolder : kErrorNone, true);
            task.SetFailureCause("\"" + c.folder + "\": Permission denied");
            task.SetResult(c.result);
            task.SetMainState(kMainStateFinished);
            printer.OnTaskChanged(task, 0);
        }
        std::fclose(out);
        const std::string printed = test::ReadTextFile(output);
        EXPECT_NE(printed.find(c.line + "\n"), std::string::npos) << printed;
        for (const std::string& unsafe :
             {std::string("\x1B"), std::string("\x07"), std::string("\xC2\x9B"), rightToLeft})
        {
            EXPECT_EQ(printed.find(unsafe), std::string::npos) << printed;
        }
    }
}

// The live block fits an 80-column terminal whatever the names (CJK and emoji take two
// columns each), and its redraw moves up exactly the rows it drew.
TEST(ProgressPrinterTest, TheLiveBlockFitsTheTerminalAndRedrawsItsOwnRows)
{
    test::CTempFolder folder;
    const std::filesystem::path output = folder / "output.txt";
    std::FILE* out = std::fopen(output.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        CMediaDownloadManager manager{CDownloadManagerSetup()};
        std::string cjk;
        std::string emoji;
        for (int i = 0; i < 60; ++i)
        {
            cjk += "\xE6\xBC\xA2";       // 漢
            emoji += "\xF0\x9F\x98\x80"; // 😀
        }
        for (const std::string& name : {cjk, emoji, std::string(200, 'a'), std::string("short")})
        {
            auto task = std::make_unique<CMediaDownloadTask>();
            task->m_options.m_phrase = "1234";
            task->SetDestinationFile("/srv/" + name + ".mp4");
            task->SetMainState(kMainStateActive);
            task->SetSubState(kSubStateDownloading);
            task->m_source.m_size = int64_t{900} * 1024 * 1024;
            task->m_completedSize = int64_t{456} * 1024 * 1024;
            task->m_progressType = kProgressBytes;
            manager.AddTask(std::move(task));
        }
        CProgressPrinter printer(manager, out, CProgressStyle{.m_terminal = true, .m_columns = 80});
        printer.Tick();
        printer.PrintLine("a line above the block");
    }
    std::fclose(out);
    const std::string printed = test::ReadTextFile(output);
    const size_t clear = printed.find("\x1b[");
    ASSERT_NE(clear, std::string::npos) << printed;
    const std::string block = printed.substr(0, clear);
    size_t rows = 0;
    for (const std::string_view line : SplitText(block, '\n'))
    {
        if (!line.empty())
        {
            ++rows;
            EXPECT_LT(ColumnsOfText(line), 80u) << line;
        }
    }
    EXPECT_EQ(rows, 5u) << "four downloads and the summary";
    EXPECT_EQ(printed.substr(clear, 8), "\x1b[5A\r\x1b[J") << "up as many rows as were drawn";
    EXPECT_NE(block.find("\xE2\x80\xA6"), std::string::npos) << "long names end in an ellipsis";
    EXPECT_NE(block.find("50% 456.0 MB of 900.0 MB"), std::string::npos) << block;
}

} // namespace
} // namespace clipvane
