// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/DownloadListFile.h"
#include "base/Base64.h"
#include "model/DownloadListWriter.h"

#include "model/ReferenceListWriter.h"
#include "support/BenchmarkList.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace clipvane
{
namespace
{

// A task with every stored field set to something other than its default.
std::unique_ptr<CMediaDownloadTask> FullTask()
{
    auto task = std::make_unique<CMediaDownloadTask>(kTaskKindPage);
    task->m_stateFlags = 0x19;
    task->m_miscFlags = 0x210;
    task->m_mainState = kMainStateFinished;
    task->m_subState = kSubStateDownloading;
    task->m_result = kResultFailed;
    task->m_error = kErrorDownload;
    task->m_completedSize = 5'000'000'000;
    task->m_completedDurationInMs = 61000;
    task->m_progressType = kProgressBytes;
    task->m_progressPos = 4'000'000'000;
    task->m_progressLength = 6'000'000'000;

    CTaskOptions& options = task->m_options;
    options.m_flags = kOptionScheduled | kOptionUseCacheFolder | kOptionCopyCover;
    options.m_service = "TikTok";
    options.m_phrase = "<html>\r\nline two\nthree";
    options.m_phraseType = 3;
    options.m_sourceType = 4;
    options.m_mediaType = 1;
    options.m_videoQuality = 21;
    options.m_videoFrameRate = 29.97f;
    options.m_audioQuality = 12;
    options.m_folder = "/home/u/Vid\xC3\xA9os & <clips>";
    options.m_fileName = "Name \"quoted\"";
    options.m_autoGenerateFileName = 2;
    options.m_scheduleTime = -2000000000;
    options.m_mediaSourceIndex = 3;
    options.m_streamSourceIndex = 1;

    CTaskSource& source = task->m_source;
    source.m_flags = 7;
    source.m_title = "\xE6\x97\xA5\xE6\x9C\xAC Title";
    source.m_playUrl = "https://www.tiktok.com/@a/video/1";
    source.m_videoId = "7234567890123456789";
    source.m_thumbnailUrl = "https://cdn/cover.jpg?x=1&y=2";
    source.m_mediaType = 1;
    source.m_format = "mp4";
    source.m_size = 123456789;
    source.m_durationInMs = 15000;
    source.m_videoCodec = "h264";
    source.m_videoQuality = 21;
    source.m_videoDefinition = 1080;
    source.m_videoWidth = 1080;
    source.m_videoHeight = 1920;
    source.m_audioCodec = "aac";
    source.m_audioQuality = 11;
    source.m_audioDefinition = 128;
    source.m_maxConnections = 4;
    source.m_userAgent = "Agent/1";
    source.m_referer = "https://www.tiktok.com/";
    source.m_cookie = "a=1; b=2";
    source.m_moreHeaders = "X-One: 1\r\nX-Two: 2";

    task->m_intermediates.m_flags = kFlagCacheIsParent;
    task->m_intermediates.m_cacheFile = "/cache/joined.mp4";
    task->m_intermediates.m_streamsType = 1;
    for (int s = 0; s < 2; ++s)
    {
        auto stream = std::make_unique<CDownloadStream>();
        stream->m_flags = 0x10000u * static_cast<uint32_t>(s);
        stream->m_sourceFlags = 0x10;
        stream->m_sourceType = 2 + s;
        stream->m_sourceFormat = s == 0 ? "mp4" : "m4a";
        stream->m_sourceSize = 1000 + s;
        stream->m_sourceDurationInMs = 15000;
        stream->m_sourceBaseUrl = "https://cdn/hls/";
        stream->m_audioCodec = "aac";
        stream->m_state.m_stateFlags = 0x10;
        stream->m_state.m_mainState = kMainStateFinished;
        stream->m_state.m_subState = 201;
        stream->m_state.m_result = kResultPaused;
        stream->m_state.m_error = 5;
        stream->m_cacheFile = "/cache/stream" + std::to_string(s);
        stream->m_cacheFolder = "/cache/folder" + std::to_string(s);
        stream->m_substreamsType = 2;
        stream->m_appendedSubstreams = s;
        stream->m_appendedSize = 5'000'000'000 * s;
        for (int u = 0; u < 3; ++u)
        {
            auto substream = std::make_unique<CDownloadSubstream>();
            substream->m_flags = 1;
            substream->m_state.m_stateFlags = 2;
            substream->m_state.m_mainState = kMainStateFinished;
            substream->m_state.m_subState = 200;
            substream->m_state.m_result = kResultCompleted;
            substream->m_state.m_error = 0;
            substream->m_completedSize = 777;
            substream->m_completedDurationInMs = 888;
            substream->m_sourceInfo.m_flags = 3;
            substream->m_sourceInfo.m_protocol = 1;
            substream->m_sourceInfo.m_size = 9'000'000'000;
            substream->m_sourceInfo.m_durationInMs = 2000;
            substream->m_sourceInfo.m_resumable = 1;
            substream->m_sourceInfo.m_maxConnections = 16;
            substream->m_sourceUrl = "https://cdn/seg" + std::to_string(u) + ".ts";
            substream->m_cacheFile = "/cache/seg" + std::to_string(u);
            substream->m_validator = "\"etag-" + std::to_string(u) + "&<\"";
            for (int g = 0; g < 16; ++g)
            {
                auto segment = std::make_unique<CDownloadSegment>();
                segment->m_pos = g * 1'000'000;
                segment->m_length = 1'000'000;
                segment->m_state.m_mainState = 3;
                segment->m_state.m_subState = 200;
                segment->m_state.m_result = 0;
                segment->m_state.m_error = -1;
                segment->m_completedSize = g * 1000;
                segment->m_completedDurationInMs = 5;
                substream->m_segments.push_back(std::move(segment));
            }
            stream->m_substreams.push_back(std::move(substream));
        }
        task->m_intermediates.m_streams.push_back(std::move(stream));
    }

    CTaskDestination& destination = task->m_destination;
    destination.m_flags = 9;
    destination.m_file = "/srv/clips/Title.mp4";
    destination.m_mediaType = 1;
    destination.m_size = 3'000'000'000;
    destination.m_durationInMs = 15001;
    destination.m_videoQuality = 21;
    destination.m_videoDefinition = 1080;
    destination.m_videoWidth = 1080;
    destination.m_videoHeight = 1920;
    destination.m_audioQuality = 11;
    destination.m_audioDefinition = 128;
    destination.m_thumbnailFile = "/srv/clips/Title.jpg";
    destination.m_thumbnailCacheFile = "/cache/cover.jpg";
    return task;
}

std::string TextOf(const std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    std::vector<const CMediaDownloadTask*> pointers;
    for (const auto& task : tasks)
    {
        pointers.push_back(task.get());
    }
    return DownloadListText(pointers, false);
}

std::vector<const CMediaDownloadTask*>
PointersTo(const std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    std::vector<const CMediaDownloadTask*> pointers;
    for (const auto& task : tasks)
    {
        pointers.push_back(task.get());
    }
    return pointers;
}

// Every byte value but NUL, then a NUL and more: the document writer ended a text at its NUL.
std::string EveryByte()
{
    std::string text;
    for (int c = 1; c < 256; ++c)
    {
        text += static_cast<char>(c);
    }
    return text + std::string(1, '\0') + "after the NUL";
}

// A cover task whose every text holds every byte value.
std::unique_ptr<CMediaDownloadTask> TaskOfEveryByte()
{
    auto task = std::make_unique<CMediaDownloadTask>(kTaskKindPresetCover);
    const std::string text = EveryByte();
    for (std::string* field :
         {&task->m_options.m_service, &task->m_options.m_phrase, &task->m_options.m_folder,
          &task->m_options.m_fileName, &task->m_source.m_title, &task->m_source.m_playUrl,
          &task->m_source.m_videoId, &task->m_source.m_format, &task->m_source.m_videoCodec,
          &task->m_source.m_audioCodec, &task->m_source.m_userAgent, &task->m_source.m_referer,
          &task->m_source.m_cookie, &task->m_source.m_moreHeaders,
          &task->m_source.m_thumbnailCacheFile, &task->m_intermediates.m_cacheFile,
          &task->m_destination.m_file, &task->m_destination.m_thumbnailFile,
          &task->m_destination.m_thumbnailCacheFile})
    {
        *field = text;
    }
    task->m_options.m_videoFrameRate = -1.0e-7f;
    task->m_source.m_cover.m_width = 2;
    task->m_source.m_cover.m_height = 2;
    task->m_source.m_cover.m_channels = 3;
    task->m_source.m_cover.m_pixels.assign(12, 90);
    auto stream = std::make_unique<CDownloadStream>();
    stream->m_sourceFormat = text;
    stream->m_sourceBaseUrl = text;
    auto substream = std::make_unique<CDownloadSubstream>();
    substream->m_sourceUrl = text;
    stream->m_substreams.push_back(std::move(substream));
    task->m_intermediates.m_streams.push_back(std::move(stream));
    return task;
}

// The file is written between tasks, never while a task's locks are held: a download thread
// that updates its task must not wait for the disk.
TEST(DownloadListFileTest, TheWriterNeverWritesUnderATasksLock)
{
    std::vector<std::unique_ptr<CMediaDownloadTask>> bench;
    for (int index = 0; index < 300; ++index)
    {
        bench.push_back(test::BenchmarkListTask(index));
    }
    const std::vector<const CMediaDownloadTask*> tasks = PointersTo(bench);
    size_t writes = 0;
    size_t underLock = 0;
    CXmlStreamWriter xml(
        [&](std::string_view)
        {
            ++writes;
            // Another thread tries the locks, since this one may be their owner.
            const bool free =
                std::async(std::launch::async,
                           [&tasks]
                           {
                               for (const CMediaDownloadTask* task : tasks)
                               {
                                   std::unique_lock record(task->m_recordLock, std::try_to_lock);
                                   std::unique_lock streams(task->m_streamsLock, std::try_to_lock);
                                   if (!record.owns_lock() || !streams.owns_lock())
                                   {
                                       return false;
                                   }
                               }
                               return true;
                           })
                    .get();
            underLock += free ? 0 : 1;
            return true;
        });
    CDownloadListWriter writer(xml, false);
    ASSERT_TRUE(writer.WriteList(tasks));
    EXPECT_GT(writes, 2u) << "the list went out in several pieces";
    EXPECT_EQ(underLock, 0u);
}

TEST(DownloadListFileTest, StreamingWriterWritesTheDocumentWritersBytes)
{
    // The benchmark's list, every shape of it, saved as the program saves it and read back.
    test::CTempFolder folder;
    const std::string path = (folder / "Default.download").string();
    std::vector<std::unique_ptr<CMediaDownloadTask>> bench;
    for (int index = 0; index < 2000; ++index)
    {
        bench.push_back(test::BenchmarkListTask(index));
    }
    ASSERT_EQ(WriteDownloadList(path, PointersTo(bench), false), 0);
    const std::string file = test::ReadTextFile(path);
    ASSERT_GT(file.size(), 4u << 20) << "large enough to be read in several pieces";
    EXPECT_TRUE(file == test::ReferenceDownloadListText(PointersTo(bench), false));
    std::vector<std::unique_ptr<CMediaDownloadTask>> read;
    ASSERT_EQ(ReadDownloadList(path, read), 0);
    EXPECT_TRUE(TextOf(read) == file);

    // Odd values: escapes of every byte, covers embedded or referenced, every task shape.
    auto running = FullTask();
    running->m_mainState = kMainStateActive;
    running->m_intermediates.m_streams[0]->m_substreams[1]->m_state.m_mainState = kMainStateActive;
    auto completed = FullTask();
    completed->m_result = kResultCompleted;
    const auto odd = TaskOfEveryByte();
    const std::vector<const CMediaDownloadTask*> tasks = {FullTask().release(), running.get(),
                                                          completed.get(), odd.get()};
    const std::unique_ptr<const CMediaDownloadTask> full(tasks[0]);
    for (const bool embedImages : {false, true})
    {
        EXPECT_EQ(DownloadListText(tasks, embedImages),
                  test::ReferenceDownloadListText(tasks, embedImages))
            << embedImages;
        EXPECT_EQ(DownloadListText({}, embedImages), test::ReferenceDownloadListText({}, false));
    }

    // A list cut off part-way is not half read: it is kept aside whole.
    test::WriteTextFile(path, file.substr(0, file.size() / 2));
    read.clear();
    std::string keptAside;
    EXPECT_EQ(ReadDownloadList(path, read, &keptAside), -1);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(std::filesystem::file_size(keptAside), file.size() / 2);
}

std::string Utf16LittleEndian(std::string_view ascii)
{
    std::string text = "\xFF\xFE";
    for (const char c : ascii)
    {
        text += c;
        text += '\0';
    }
    return text;
}

TEST(DownloadListFileTest, ListsInAnyValidLayoutAreRead)
{
    const struct
    {
        std::string text;
        int result;
        size_t tasks;
        std::string firstTitle;
    } cases[] = {
        // Read one task at a time.
        {"<Downloads/>", 0, 0, ""},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Downloads Version='x>'>"
         "<Download><Source><Title><![CDATA[</Download> & <x>]]></Title></Source></Download>"
         "<Other><Download/></Other><Download Task=\"0\"/>\r\n</Downloads >\n",
         0, 2, "</Download> & <x>"},
        // Read whole: comments, another encoding, UTF-16.
        {"<!-- saved by hand --><Downloads><Download><Source><Title>a</Title></Source></Download>"
         "<!-- x --><Download/></Downloads>",
         0, 2, "a"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Downloads><Download><Source>"
         "<Title>caf\xE9</Title></Source></Download></Downloads>",
         0, 1, "caf\xC3\xA9"},
        {Utf16LittleEndian("<Downloads><Download/></Downloads>"), 0, 1, ""},
        // Not valid, wherever the fault is.
        {"<Downloads><Download><State></Stat></Download></Downloads>", -1, 0, ""},
        {"<Downloads><Download><Source><Title>a</Title></Source></Download>", -1, 0, ""},
        {"<Downloads><Download/></Downloads><", -1, 0, ""},
        {"<Downloads x='1></Downloads>", -1, 0, ""},
    };
    for (const auto& testCase : cases)
    {
        std::vector<std::unique_ptr<CMediaDownloadTask>> read;
        EXPECT_EQ(ParseDownloadList(testCase.text, read), testCase.result) << testCase.text;
        ASSERT_EQ(read.size(), testCase.tasks) << testCase.text;
        if (!read.empty())
        {
            EXPECT_EQ(read[0]->m_source.m_title, testCase.firstTitle) << testCase.text;
        }
        std::vector<std::unique_ptr<CMediaDownloadTask>> whole;
        EXPECT_EQ(ParseDownloadListWhole(testCase.text, whole), testCase.result) << testCase.text;
        EXPECT_EQ(TextOf(whole), TextOf(read)) << testCase.text;
    }
}

TEST(DownloadListFileTest, EveryFieldSurvivesWriteAndRead)
{
    test::CTempFolder folder;
    const std::string path = (folder / "Default.download").string();
    std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
    tasks.push_back(FullTask());
    tasks.push_back(std::make_unique<CMediaDownloadTask>());
    ASSERT_EQ(WriteDownloadList(path, {tasks[0].get(), tasks[1].get()}, false), 0);

    std::vector<std::unique_ptr<CMediaDownloadTask>> read;
    ASSERT_EQ(ReadDownloadList(path, read), 0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(TextOf(read), TextOf(tasks)) << "writing what was read gives the same file";

    const CMediaDownloadTask& task = *read[0];
    EXPECT_EQ(task.m_options.m_phrase, "<html>\r\nline two\nthree");
    EXPECT_EQ(task.m_options.m_scheduleTime, -2000000000);
    EXPECT_EQ(task.m_options.m_videoFrameRate, 29.97f);
    EXPECT_EQ(task.m_source.m_moreHeaders, "X-One: 1\r\nX-Two: 2");
    EXPECT_EQ(task.m_completedSize, 5'000'000'000);
    EXPECT_EQ(task.m_intermediates.m_streams[1]->m_substreams[2]->m_segments.size(), 16u);
    EXPECT_EQ(task.m_intermediates.m_streams[1]->m_substreams[2]->m_segments[15]->m_pos,
              15'000'000);
    EXPECT_EQ(task.m_intermediates.m_streams[0]->m_substreams[0]->m_sourceInfo.m_size,
              9'000'000'000);
    EXPECT_EQ(task.m_intermediates.m_streams[1]->m_substreams[2]->m_validator, "\"etag-2&<\"")
        << "the version the partial bytes came from";
    EXPECT_EQ(task.m_destination.m_thumbnailCacheFile, "/cache/cover.jpg");
    EXPECT_EQ(task.m_intermediates.m_streams[1]->m_appendedSize, 5'000'000'000);
    EXPECT_EQ(read[1]->m_destination.m_durationInMs, -1);
    EXPECT_EQ(read[1]->m_options.m_mediaSourceIndex, -1);
}

TEST(DownloadListFileTest, LayoutOfASmallList)
{
    CMediaDownloadTask task;
    task.m_mainState = kMainStateActive;
    task.m_subState = kSubStateDownloading;
    task.m_options.m_phrase = "7234567890123456789";
    task.m_options.m_videoFrameRate = 29.97f;
    task.m_source.m_title = "A & B";
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Downloads Version=\"1.18.1\" Generator=\"Quorrel Clipvane\">\n"
        "\t<Download Task=\"0\">\n"
        "\t\t<State StateFlags=\"0\" MiscFlags=\"0\" MainState=\"10\" SubState=\"200\" "
        "Result=\"1\" "
        "Error=\"100\" CompletedSize=\"0\" CompletedDurationInMs=\"0\" ProgressType=\"0\" "
        "ProgressPos=\"0\" ProgressLength=\"0\" />\n"
        "\t\t<Options Flags=\"0\" PhraseType=\"0\" SourceType=\"0\" MediaType=\"0\" "
        "VideoQuality=\"0\" "
        "VideoFrameRate=\"29.9699993\" AudioQuality=\"0\" Service=\"\" AutoGenerateFileName=\"1\" "
        "MediaSourceIndex=\"-1\" StreamSourceIndex=\"-1\">\n"
        "\t\t\t<Phrase>7234567890123456789</Phrase>\n"
        "\t\t\t<Folder />\n"
        "\t\t</Options>\n"
        "\t\t<Source Flags=\"0\" MediaType=\"0\" Format=\"\" VideoCodec=\"\" VideoQuality=\"0\" "
        "VideoDefinition=\"0\" VideoWidth=\"0\" VideoHeight=\"0\" AudioCodec=\"\" "
        "AudioQuality=\"0\" "
        "AudioDefinition=\"0\" MaxConnections=\"0\" Size=\"0\" DurationInMs=\"0\">\n"
        "\t\t\t<Title>A &amp; B</Title>\n"
        "\t\t</Source>\n"
        "\t\t<Intermediates Flags=\"0\" />\n"
        "\t\t<Destination Flags=\"0\" MediaType=\"0\" Size=\"0\" DurationInMs=\"-1\" "
        "VideoQuality=\"0\" "
        "VideoDefinition=\"0\" VideoWidth=\"0\" VideoHeight=\"0\" AudioQuality=\"0\" "
        "AudioDefinition=\"0\" />\n"
        "\t</Download>\n"
        "</Downloads>\n";
    EXPECT_EQ(DownloadListText({&task}, false), expected);
}

TEST(DownloadListFileTest, ValueRules)
{
    // A completed task is written without progress and without intermediates.
    CMediaDownloadTask completed;
    completed.m_mainState = kMainStateFinished;
    completed.m_result = kResultCompleted;
    completed.m_intermediates.m_cacheFile = "/cache/x";
    const std::string text = DownloadListText({&completed}, false);
    EXPECT_EQ(text.find("ProgressType"), std::string::npos);
    EXPECT_EQ(text.find("Intermediates"), std::string::npos);

    // A running stream and substream are stored as paused; segments as they are.
    auto running = FullTask();
    running->m_intermediates.m_streams[0]->m_state.m_mainState = kMainStateActive;
    running->m_intermediates.m_streams[0]->m_substreams[0]->m_state.m_mainState = kMainStateActive;
    std::vector<std::unique_ptr<CMediaDownloadTask>> read;
    ASSERT_EQ(ParseDownloadList(DownloadListText({running.get()}, false), read), 0);
    const CDownloadStream& stream = *read[0]->m_intermediates.m_streams[0];
    EXPECT_EQ(stream.m_state.m_mainState, kMainStateFinished);
    EXPECT_EQ(stream.m_state.m_result, kResultPaused);
    EXPECT_EQ(stream.m_state.m_error, kErrorInterrupted);
    EXPECT_EQ(stream.m_substreams[0]->m_state.m_result, kResultPaused);
    EXPECT_EQ(stream.m_substreams[0]->m_segments[0]->m_state.m_mainState, kMainStateActive);

    // Hand-written input: escapes, the schedule only with its flag, low 32 bits of the time,
    // and numbers that are not numbers.
    read.clear();
    ASSERT_EQ(ParseDownloadList("<Downloads><Download Task='0'>"
                                "<Options Flags='4096' ScheduleTime='4294967297' MediaType='abc'>"
                                "<Phrase>a\\nb\\rc\\\\nd</Phrase></Options></Download>"
                                "<Download><Options ScheduleTime='55'/></Download>"
                                "<Download Task='0'/></Downloads>",
                                read),
              0);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0]->m_options.m_scheduleTime, 1);
    EXPECT_EQ(read[0]->m_options.m_mediaType, 0);
    EXPECT_EQ(read[0]->m_options.m_phrase, "a\nb\rc\\\nd");
    EXPECT_EQ(read[1]->m_options.m_scheduleTime, 0) << "no schedule flag";
    EXPECT_EQ(read[2]->m_options.m_autoGenerateFileName, 1);
    EXPECT_EQ(read[2]->m_destination.m_durationInMs, -1);
}

TEST(DownloadListFileTest, CoversAreEmbeddedOrReferenced)
{
    CCoverImage cover;
    cover.m_width = 4;
    cover.m_height = 2;
    cover.m_channels = 3;
    cover.m_pixels.assign(24, 200);
    CMediaDownloadTask task(kTaskKindPresetCover);
    task.m_source.m_cover = cover;
    task.m_source.m_thumbnailUrl = "https://cdn/never-written.jpg";
    task.m_destination.m_cover = cover;
    task.m_destination.m_thumbnailCacheFile = "/cache/cover.jpg";

    const std::string embedded = DownloadListText({&task}, true);
    EXPECT_EQ(embedded.find("ThumbnailCacheFile"), std::string::npos);
    EXPECT_EQ(embedded.find("never-written"), std::string::npos);
    std::vector<std::unique_ptr<CMediaDownloadTask>> read;
    ASSERT_EQ(ParseDownloadList(embedded, read), 0);
    EXPECT_EQ(read[0]->m_source.m_cover.m_width, 4);
    EXPECT_EQ(read[0]->m_destination.m_cover.m_height, 2);
    EXPECT_EQ(read[0]->m_destination.m_thumbnailCacheFile, "") << "the image wins";

    const std::string referenced = DownloadListText({&task}, false);
    EXPECT_EQ(referenced.find("ThumbnailImage"), std::string::npos);
    EXPECT_NE(referenced.find("<ThumbnailCacheFile>/cache/cover.jpg</ThumbnailCacheFile>"),
              std::string::npos);
}

TEST(DownloadListFileTest, UnreadableFilesAreKeptAside)
{
    test::CTempFolder folder;
    const std::string path = (folder / "Default.download").string();
    std::vector<std::unique_ptr<CMediaDownloadTask>> tasks;
    EXPECT_EQ(ReadDownloadList(path, tasks), -1) << "missing";

    test::WriteTextFile(path, "");
    EXPECT_EQ(ReadDownloadList(path, tasks), -1) << "empty";
    EXPECT_TRUE(std::filesystem::exists(path)) << "an empty file is simply no list";

    for (const char* broken : {"<Downloads><Download>", "<Other/>", "\x01\x02 not xml"})
    {
        test::WriteTextFile(path, broken);
        EXPECT_EQ(ReadDownloadList(path, tasks), -1) << broken;
        EXPECT_FALSE(std::filesystem::exists(path)) << broken;
    }
    EXPECT_TRUE(tasks.empty());
    size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    {
        kept +=
            entry.path().filename().string().starts_with("Default.download.unreadable-") ? 1u : 0u;
    }
    EXPECT_EQ(kept, 3u);
}

} // namespace
} // namespace clipvane
