#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace clipvane::test
{

// Media made once per build by ffmpeg: a progressive MP4 with sound, a video-only MP4, an
// audio-only M4A and an HLS playlist of 300 segments.
struct CEngineMedia
{
    std::filesystem::path folder = CLIPVANE_TEST_MEDIA_CACHE;
    std::filesystem::path clip = folder / "engine-clip.mp4";
    std::filesystem::path videoOnly = folder / "engine-video.mp4";
    std::filesystem::path audioOnly = folder / "engine-audio.m4a";
    std::filesystem::path hls = folder / "engine-hls";
};

const CEngineMedia& EngineMedia();

// Runs ffmpeg with the arguments and the target last, unless the target exists.
void MakeMedia(const std::filesystem::path& target, std::vector<std::string> arguments);

} // namespace clipvane::test
