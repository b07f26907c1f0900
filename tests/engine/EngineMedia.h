// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace clipvane::test
{

// Media made once per build by ffmpeg: a progressive MP4 with sound, a video-only MP4, an
// audio-only M4A, an HLS playlist of 300 segments, and 4 s with separate video and audio as
// DASH (two video representations) and as HLS with an audio rendition group, in fMP4 pieces and
// in MPEG-TS pieces.
struct CEngineMedia
{
    std::filesystem::path folder = CLIPVANE_TEST_MEDIA_CACHE;
    std::filesystem::path clip = folder / "engine-clip.mp4";
    std::filesystem::path videoOnly = folder / "engine-video.mp4";
    std::filesystem::path audioOnly = folder / "engine-audio.m4a";
    std::filesystem::path hls = folder / "engine-hls";
    std::filesystem::path dash = folder / "engine-dash";                   // manifest.mpd
    std::filesystem::path hlsWithAudio = folder / "engine-hls-audio";      // master.m3u8
    std::filesystem::path hlsTsWithAudio = folder / "engine-hls-ts-audio"; // ts-master.m3u8
};

const CEngineMedia& EngineMedia();

// Runs ffmpeg with the arguments and the target last, unless the target exists.
void MakeMedia(const std::filesystem::path& target, std::vector<std::string> arguments);

} // namespace clipvane::test
