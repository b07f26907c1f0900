// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/MediaDownloadTask.h"
#include "app/AppSettings.h"
#include "sources/MediaFormats.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

TEST(MediaDownloadTaskTest, StatusTexts)
{
    // Setting TZ to UTC and calling tzset fixes the time zone for the formatted schedule time, so
    // the expected detail is the same on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    // Each case sets a fresh task's four state fields and its option flags, then gives the status
    // code, text, detail and progress style that GetStatus must return. A style of -2 appears in
    // every row except those with main state 3.
    struct Case
    {
        int32_t mainState, subState, result, error;
        uint32_t flags;
        int32_t code;
        std::string text, detail;
        int32_t style;
    };
    // Only rows that set kOptionScheduled expect a time in the detail. Rows with main state 3
    // differ only by sub state. Rows with main state 10 are told apart by result and error, and
    // the error selects the detail message.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, "", "", -2},
        {1, 0, 0, 0, kOptionScheduled, 100, "Scheduling", "00:01, January 02", -2},
        {1, 0, 0, 0, 0, 100, "Scheduling", "", -2},
        {2, 0, 0, 0, 0, 110, "Queuing", "", -2},
        {3, 110, 0, 0, 0, 120, "Finding source", "", 10},
        {3, 201, 0, 0, 0, 120, "Downloading", "", 11},
        {3, 220, 0, 0, 0, 120, "Merging video and audio", "", 10},
        {3, 300, 0, 0, 0, 120, "Converting", "", 12},
        {10, 0, -1, -311, 0, 240, "Failed", "Cannot merge video and audio", -2},
        {10, 0, 1, 100, 0, 210, "Paused", "", -2},
        {10, 0, 2, 200, 0, 221, "Canceled", "File already exists", -2},
        {10, 0, 2, 210, kOptionScheduled, 200, "Expired", "00:01, January 02", -2},
        {10, 0, 2, 0, 0, 220, "Canceled", "", -2},
        {10, 0, 10, 0, 0, 300, "Completed", "", -2},
        {10, 0, 10, -410, 0, 250, "Incomplete", "Cannot copy file", -2},
    };
    for (const Case& c : cases)
    {
        // A new task for each case keeps state from an earlier case from leaking into the next
        // status.
        CMediaDownloadTask task;
        task.m_mainState = c.mainState;
        task.m_subState = c.subState;
        task.m_result = c.result;
        task.m_error = c.error;
        task.m_options.m_flags = c.flags;
        // 86400 + 60 is one day and one minute after the epoch. In UTC that is "00:01, January
        // 02", the detail the scheduled rows expect.
        task.m_options.m_scheduleTime = 86400 + 60;
        const CTaskStatus status = task.GetStatus();
        // Streaming c.text into each failure names the case that broke.
        EXPECT_EQ(status.m_code, c.code) << c.text;
        EXPECT_EQ(status.m_text, c.text) << c.text;
        EXPECT_EQ(status.m_detail, c.detail) << c.text;
        EXPECT_EQ(status.m_progressStyle, c.style) << c.text;
    }
}

TEST(MediaDownloadTaskTest, ProgressPercentageAndSpeedTexts)
{
    // The settings are global and installed through SetAppSettings. The test turns m_showLeft off
    // first and restores the defaults after the loop.
    CAppSettings settings;
    settings.m_showLeft = false;
    SetAppSettings(settings);
    struct Case
    {
        int64_t pos, length;
        int32_t type;
        bool showLeft;
        std::string progress, percentage;
    };
    // Type 10 shows sizes (1024 of 4096 gives "1 KB / 4 KB"), type 11 shows milliseconds as m:ss
    // (61000 gives "1:01"), and type 12 shows substream counts. The percentage is truncated: 3 of
    // 7 is 42.86, giving "42%". With showLeft set, the remainder is shown: 4096 - 1024 = 3 KB, or
    // 7 - 3 = 4. A zero length gives no percentage, and type 2 gives no text at all.
    const Case cases[] = {
        {0, 0, 10, false, "", ""},
        {2048, 0, 10, false, "2 KB", ""},
        {1024, 4096, 10, false, "1 KB / 4 KB", "25%"},
        {1024, 4096, 10, true, "Left: 3 KB", "25%"},
        {61000, 122000, 11, false, "1:01 / 2:02", "50%"},
        {61000, 122000, 11, true, "Left: 1:01", "50%"},
        {3, 7, 12, false, "3 / 7 substreams", "42%"},
        {3, 7, 12, true, "Left: 4 / 7 substreams", "42%"},
        {5, 10, 1, true, "Left: 5 / 10", "50%"},
        {5, 10, 2, false, "", ""},
    };
    for (const Case& c : cases)
    {
        // Changing the local copy alone has no effect, so each case installs it again.
        settings.m_showLeft = c.showLeft;
        SetAppSettings(settings);
        CMediaDownloadTask task;
        task.SetProgress(c.pos, c.length, c.type);
        EXPECT_EQ(task.Texts().m_progress, c.progress) << c.type << " " << c.pos;
        EXPECT_EQ(task.Texts().m_percentage, c.percentage) << c.type << " " << c.pos;
    }
    // Restoring the defaults keeps showLeft from reaching later tests.
    SetAppSettings(CAppSettings());

    CMediaDownloadTask task;
    // Below 1024 the speed is shown in B/s. From 1024 it is shown in KB/s with one decimal:
    // 1536000 / 1024 = 1500.0. A speed of 0 gives an empty text.
    const std::pair<int32_t, std::string> speeds[] = {
        {0, ""}, {1, "1 B/s"}, {1023, "1023 B/s"}, {1024, "1.0 KB/s"}, {1536000, "1500.0 KB/s"}};
    for (const auto& [speed, text] : speeds)
    {
        task.SetSpeed(speed);
        EXPECT_EQ(task.Texts().m_speed, text);
    }
}

TEST(MediaDownloadTaskTest, ErrorsAndSteps)
{
    CMediaDownloadTask task;
    task.m_options.m_mediaType = 1;
    task.m_options.m_videoQuality = 21;
    task.m_options.m_videoFrameRate = 29.97f;
    const std::string options = "type=1, vquality=21, fps=29.97, aquality=0.";
    // The option summary is appended to each message. Positive codes and the unlisted -999 all
    // fall back to "Unknown error".
    const std::pair<int32_t, std::string> messages[] = {
        {-103,
         "Video/audio encoding module is missing, type=1, vquality=21, fps=29.97, aquality=0"},
        {-102, "Cannot connect to the internet, " + options},
        {-101, "Cannot create destination folder, " + options},
        {-221, "Cannot be downloaded, " + options},
        {200, "Unknown error, " + options},
        {100, "Unknown error, " + options},
        {-999, "Unknown error, " + options},
    };
    for (const auto& [error, message] : messages)
    {
        task.m_error = error;
        EXPECT_EQ(task.LongErrorMessage(), message);
    }
    // Once a folder is set, the -101 message quotes that folder before the option summary.
    task.m_options.m_folder = "/srv/clips";
    task.m_error = -101;
    EXPECT_EQ(task.LongErrorMessage(),
              "Cannot create destination folder: \"/srv/clips\", " + options);

    // Clearing m_error makes -300 the first error, so the plain second SetError leaves it in place
    // and only the forced call replaces it.
    task.m_error = 0;
    task.SetError(-300);
    task.SetError(-310);
    EXPECT_EQ(task.m_error, -300) << "the first error of a run stays";
    task.SetError(-310, true);
    EXPECT_EQ(task.m_error, -310);

    // Entering the downloading sub state sets no flag. Each of the six steps in the loop sets one
    // bit, giving the six-bit mask checked below.
    task.SetSubState(kSubStateDownloading);
    EXPECT_EQ(task.m_stateFlags, 0u);
    for (const int32_t step : {101, 131, 201, 211, 221, 411})
    {
        task.SetSubState(step);
    }
    EXPECT_EQ(task.m_stateFlags, 0x1u | 0x8u | 0x10u | 0x20u | 0x40u | 0x2000u);
}

TEST(MediaDownloadTaskTest, ApplyingAnEntryAndAStream)
{
    // The entry carries one video stream. ApplyEntry takes the title, entry index and duration,
    // and ApplyStream takes the quality, size and dimensions.
    CMediaSource entry("TikTok");
    entry.m_title = "Dance";
    entry.m_durationInMs = 15000;
    entry.m_entryIndex = 2;
    entry.m_referer = "https://www.tiktok.com/";
    CMediaStream& video = entry.AddStream(kStreamKindVideo);
    video.SetQuality(21, 21);
    video.m_videoWidth = 1080;
    video.m_videoHeight = 1920;
    video.m_format = "mp4";
    // 3 << 20 is 3145728 bytes. The expected text comes from SizeInKB, so the test does not
    // hard-code that format.
    video.m_size = 3 << 20;

    CMediaDownloadTask task;
    task.ApplyEntry(entry);
    task.ApplyStream(video);
    task.SetDestinationFile("/srv/clips/Dance.mp4");
    EXPECT_EQ(task.m_source.m_title, "Dance");
    EXPECT_EQ(task.m_options.m_mediaSourceIndex, 2);
    // The test expects a definition of 1080 for this 1080 x 1920 stream.
    EXPECT_EQ(task.m_source.m_videoDefinition, 1080);
    EXPECT_EQ(task.m_source.m_mediaType, kMediaTypeVideo);
    const CTaskTexts texts = task.Texts();
    // 15000 ms is formatted as "0:15".
    EXPECT_EQ(texts.m_sourceDuration, "0:15");
    EXPECT_EQ(texts.m_sourceQuality, "HD 1080");
    EXPECT_EQ(texts.m_sourceResolution, "1080 x 1920");
    EXPECT_EQ(texts.m_sourceSize, SizeInKB(3 << 20));
    EXPECT_EQ(texts.m_fileName, "Dance.mp4");

    // SetPhrase classifies this video URL, setting the phrase type to 10 and the source type to
    // 100.
    task.SetPhrase("https://www.tiktok.com/@a/video/1");
    EXPECT_EQ(task.m_options.m_phraseType, 10);
    EXPECT_EQ(task.m_options.m_sourceType, 100);
}

} // namespace
} // namespace clipvane
