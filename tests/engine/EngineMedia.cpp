#include "engine/EngineMedia.h"

#include "base/UniqueName.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

namespace clipvane::test
{

void MakeMedia(const std::filesystem::path& target, std::vector<std::string> arguments)
{
    if (std::filesystem::exists(target))
    {
        return;
    }
    // Test processes run side by side: each makes its own copy and the first rename wins.
    const std::filesystem::path partial =
        target.parent_path() / (MakeGuidName() + target.extension().string());
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(partial.string());
    ASSERT_EQ(RunProgram(command), 0) << "ffmpeg could not make " << target;
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    std::filesystem::remove(partial, error);
}

const CEngineMedia& EngineMedia()
{
    static const CEngineMedia media = []
    {
        CEngineMedia made;
        std::filesystem::create_directories(made.folder);
        const std::vector<std::string> h264 = {"-c:v",      "libx264",  "-preset",
                                               "ultrafast", "-pix_fmt", "yuv420p"};
        std::vector<std::string> clip = {
            "-f",   "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=4",
            "-f",   "lavfi", "-i", "sine=frequency=440:duration=4",
            "-b:v", "2M"};
        clip.insert(clip.end(), h264.begin(), h264.end());
        clip.insert(clip.end(), {"-c:a", "aac", "-shortest"});
        MakeMedia(made.clip, clip);
        std::vector<std::string> video = {"-f", "lavfi", "-i",
                                          "testsrc2=size=320x240:rate=25:duration=3"};
        video.insert(video.end(), h264.begin(), h264.end());
        MakeMedia(made.videoOnly, video);
        MakeMedia(made.audioOnly,
                  {"-f", "lavfi", "-i", "sine=frequency=220:duration=3", "-c:a", "aac"});
        if (!std::filesystem::exists(made.hls / "index.m3u8"))
        {
            const std::filesystem::path partial = made.folder / MakeGuidName();
            std::filesystem::create_directories(partial);
            EXPECT_EQ(RunProgram({"ffmpeg",
                                  "-nostdin",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc2=size=160x120:rate=30:duration=30",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "ultrafast",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-g",
                                  "3",
                                  "-keyint_min",
                                  "3",
                                  "-sc_threshold",
                                  "0",
                                  "-f",
                                  "hls",
                                  "-hls_time",
                                  "0.1",
                                  "-hls_list_size",
                                  "0",
                                  "-hls_segment_filename",
                                  (partial / "seg%03d.ts").string(),
                                  (partial / "index.m3u8").string()}),
                      0);
            std::error_code error;
            std::filesystem::rename(partial, made.hls, error); // fails when another process won
            std::filesystem::remove_all(partial, error);
        }
        return made;
    }();
    return media;
}

} // namespace clipvane::test
