// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaTestSupport.h"

#include "base/UniqueName.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace clipvane::test
{
namespace
{

std::string Quote(const std::filesystem::path& path)
{
    // Wraps the path in single quotes for sh and turns each ' into '\'' (close, escaped quote,
    // reopen), so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : path.string())
    {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Makes `target` with ffmpeg unless an earlier run made it; written under a temporary name and
// renamed so that parallel test processes never see half a file.
void Make(const std::filesystem::path& target, std::vector<std::string> arguments)
{
    if (std::filesystem::exists(target))
    {
        return;
    }
    // A unique name with the target's extension, in the target's own folder, so the rename moves
    // the file within one folder.
    const std::filesystem::path partial =
        target.parent_path() / (MakeGuidName() + target.extension().string());
    CProcessCommand command;
    command.m_program = RealProgram("ffmpeg");
    // -nostdin keeps ffmpeg from reading the terminal, and -y lets it overwrite.
    command.m_arguments = {"-nostdin", "-loglevel", "error", "-y"};
    command.m_arguments.insert(command.m_arguments.end(), arguments.begin(), arguments.end());
    command.m_arguments.push_back(partial.string());
    CMediaProcess process;
    // A failed ASSERT returns from Make before the rename, so the target is not created.
    ASSERT_EQ(process.Run(command, nullptr), 0) << "ffmpeg could not make " << target;
    std::filesystem::rename(partial, target);
}

CSampleMedia MakeSamples()
{
    // The cache folder outlives test runs, and Make skips files already present, so samples are
    // built only once.
    const std::filesystem::path folder = CLIPVANE_TEST_MEDIA_CACHE;
    std::filesystem::create_directories(folder);
    CSampleMedia samples;
    // 3 s at 25 frames per second, 320x240: the 75 frames and the size the probe tests expect.
    const std::vector<std::string> video = {"-f", "lavfi", "-i",
                                            "testsrc2=size=320x240:rate=25:duration=3"};
    const std::vector<std::string> audio = {"-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=44100:duration=3"};
    const std::vector<std::string> h264 = {"-c:v",      "libx264",  "-preset",
                                           "ultrafast", "-pix_fmt", "yuv420p"};
    auto join = [](std::initializer_list<std::vector<std::string>> parts)
    {
        std::vector<std::string> all;
        for (const auto& part : parts)
        {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };

    samples.m_video = folder / "video.mp4";
    Make(samples.m_video, join({video, h264}));
    samples.m_audio = folder / "audio.m4a";
    Make(samples.m_audio, join({audio, {"-c:a", "aac"}}));
    samples.m_matroska = folder / "both.mkv";
    // Both inputs give a file with one video and one audio stream.
    Make(samples.m_matroska, join({video, audio, h264, {"-c:a", "aac"}}));
    samples.m_image = folder / "image.png";
    Make(samples.m_image, {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1"});
    samples.m_gif = folder / "anim.gif";
    Make(samples.m_gif, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1"});
    samples.m_apng = folder / "anim.apng";
    Make(samples.m_apng, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-plays",
                          "0", "-f", "apng"});
    // Ten segments of 0.4 s each, 4 s in all, for the concat test.
    for (int i = 0; i < 10; ++i)
    {
        const std::filesystem::path segment = folder / ("segment" + std::to_string(i) + ".ts");
        Make(segment, join({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.4",
                             "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=0.4"},
                            h264,
                            {"-c:a", "aac"}}));
        samples.m_segments.push_back(segment);
    }
    const std::vector<std::string> transportStream =
        join({video,
              audio,
              {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f",
               "mpegts"}});
    samples.m_transportStream = folder / "stream.ts";
    Make(samples.m_transportStream, transportStream);
    // 2^33 ticks of 90 kHz are 95443.7 s.
    samples.m_wrappingStream = folder / "wrapping.ts";
    // The offset of 95442 s plus the 3 s of content reaches 95445 s, past the 95443.7 s wrap
    // point, so timestamps wrap inside the file.
    Make(samples.m_wrappingStream, join({transportStream, {"-output_ts_offset", "95442"}}));
    return samples;
}

} // namespace

// Searches PATH in order, or /usr/bin:/bin when PATH is unset, and skips empty entries. It ignores
// CLIPVANE_FFMPEG, so it still finds an installed program while a test redirects the encoder. It
// returns an empty path when no entry holds a runnable program.
std::filesystem::path RealProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
    {
        if (!folder.empty() && IsRunnableProgram(std::filesystem::path(folder) / name))
        {
            return std::filesystem::path(folder) / name;
        }
    }
    return {};
}

const CSampleMedia& SampleMedia()
{
    static std::once_flag once;
    static CSampleMedia samples;
    // call_once builds the samples exactly once even when the first calls come from several
    // threads. The static lives for the rest of the process.
    std::call_once(once, [] { samples = MakeSamples(); });
    return samples;
}

std::filesystem::path WriteScript(const std::filesystem::path& path, const std::string& body)
{
    WriteTextFile(path, "#!/bin/sh\n" + body);
    // Replaces the permissions with owner rwx and group r-x, and none for others.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return path;
}

std::string LogArgumentsLine(const std::filesystem::path& log)
{
    // Appends a "--run--" marker and then each argument on its own line. The log is appended to,
    // so several runs pile up in one file.
    return "{ echo --run--; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " + Quote(log) +
           "\n";
}

std::vector<std::vector<std::string>> ReadArgumentLog(const std::filesystem::path& log)
{
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
    {
        // Each marker starts a new run, and lines before the first marker are dropped. A missing
        // log gives an empty result.
        if (line == "--run--")
        {
            runs.emplace_back();
        }
        else if (!runs.empty())
        {
            runs.back().push_back(line);
        }
    }
    return runs;
}

std::vector<std::string> WordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::stringstream stream(text);
    std::string word;
    while (stream >> word)
    {
        // Only words of at least two characters are unquoted, so a lone " stays as it is and ""
        // becomes an empty word.
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
        {
            word = word.substr(1, word.size() - 2);
        }
        words.push_back(word);
    }
    return words;
}

void CRecordingObserver::OnProgressStart()
{
    m_calls.push_back("start");
}

void CRecordingObserver::OnProgressEnd()
{
    m_calls.push_back("end");
}

int32_t CRecordingObserver::OnProgress(const CMediaEncoderProgress& progress)
{
    // Progress and final calls are recorded in order, together with their values, for the
    // call-sequence checks.
    m_calls.push_back("progress");
    m_progress.push_back(progress);
    return 0;
}

int32_t CRecordingObserver::OnProgressPoll(const CMediaEncoderProgress& /*progress*/)
{
    ++m_polls;
    // Answers 0 until at least one progress report has been recorded, so a stop cannot come before
    // the encoder has reported.
    return m_progress.empty() ? 0 : m_pollAnswer;
}

int32_t CRecordingObserver::OnProgressFinal(const CMediaEncoderProgress& progress)
{
    m_calls.push_back("final");
    m_finals.push_back(progress);
    return 0;
}

} // namespace clipvane::test
