// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/EngineMedia.h"

#include "base/UniqueName.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <functional>

namespace clipvane::test
{

// Does nothing when the target already exists, so each file is made once per cache folder and
// later runs reuse it. ffmpeg writes to a fresh GUID name beside the target that keeps the
// target's extension, from which ffmpeg picks the output format when no -f is given. The finished
// file is then renamed onto the target.
void MakeMedia(const std::filesystem::path& target, std::vector<std::string> arguments)
{
    if (std::filesystem::exists(target))
    {
        return;
    }
    // Test processes run side by side: each makes its own copy and the first rename wins.
    const std::filesystem::path partial =
        target.parent_path() / (MakeGuidName() + target.extension().string());
    // -nostdin keeps ffmpeg from reading the terminal, -loglevel error keeps passing runs quiet,
    // and -y lets it write without asking; the caller's arguments follow and the output path
    // always comes last.
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(partial.string());
    // ASSERT_EQ in a void function returns on failure, so a failed run is never renamed onto the
    // target.
    ASSERT_EQ(RunProgram(command), 0) << "ffmpeg could not make " << target;
    std::error_code error;
    // Errors go into `error` instead of throwing; the remove then deletes the partial file
    // whenever the rename did not move it.
    std::filesystem::rename(partial, target, error);
    std::filesystem::remove(partial, error);
}

// A folder of media files made by one ffmpeg run into a fresh folder, which then takes the
// target's name; `arguments` gets that fresh folder. Skipped when the target holds `main`.
void MakeMediaFolder(
    const std::filesystem::path& target, const std::string& main,
    const std::function<std::vector<std::string>(const std::filesystem::path&)>& arguments)
{
    // The folder counts as made only when its main playlist or manifest is there, so `main` must
    // match the name the arguments give ffmpeg, or every run makes the folder again.
    if (std::filesystem::exists(target / main))
    {
        return;
    }
    // A fresh folder beside the target, so a half-written set of pieces never appears under the
    // target's name.
    const std::filesystem::path partial = target.parent_path() / MakeGuidName();
    std::filesystem::create_directories(partial);
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    // The arguments are built only now because they must name files inside the fresh folder.
    const std::vector<std::string> rest = arguments(partial);
    command.insert(command.end(), rest.begin(), rest.end());
    EXPECT_EQ(RunProgram(command), 0) << "ffmpeg could not make " << target;
    std::error_code error;
    std::filesystem::rename(partial, target, error); // fails when another process won
    // Deletes the fresh folder and everything in it whenever the rename left it behind.
    std::filesystem::remove_all(partial, error);
}

// The function-local static makes all media once per process, on the first call; C++ makes
// concurrent first calls wait for that single initialisation, and every later call returns the
// same object.
const CEngineMedia& EngineMedia()
{
    static const CEngineMedia media = []
    {
        CEngineMedia made;
        // Needed before any MakeMedia call, because partial names are made in the target's parent,
        // which is this folder.
        std::filesystem::create_directories(made.folder);
        // Shared H.264 encoder flags, appended to every video recipe below.
        const std::vector<std::string> h264 = {"-c:v",      "libx264",  "-preset",
                                               "ultrafast", "-pix_fmt", "yuv420p"};
        std::vector<std::string> clip = {
            "-f",   "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=4",
            "-f",   "lavfi", "-i", "sine=frequency=440:duration=4",
            "-b:v", "2M"};
        clip.insert(clip.end(), h264.begin(), h264.end());
        // -shortest ends the output with the shorter input; both inputs last 4 s here.
        clip.insert(clip.end(), {"-c:a", "aac", "-shortest"});
        MakeMedia(made.clip, clip);
        std::vector<std::string> video = {"-f", "lavfi", "-i",
                                          "testsrc2=size=320x240:rate=25:duration=3"};
        video.insert(video.end(), h264.begin(), h264.end());
        MakeMedia(made.videoOnly, video);
        MakeMedia(made.audioOnly,
                  {"-f", "lavfi", "-i", "sine=frequency=220:duration=3", "-c:a", "aac"});
        // 30 s at 30 fps with a keyframe every 3 frames gives a keyframe each 0.1 s. With
        // -hls_time 0.1, each segment holds 3 frames, so 30 / 0.1 = 300 segments, and
        // -hls_list_size 0 keeps every one of them in index.m3u8. -sc_threshold 0 stops extra
        // keyframes at scene cuts, which would change the segment lengths.
        MakeMediaFolder(
            made.hls, "index.m3u8",
            [&](const std::filesystem::path& partial)
            {
                std::vector<std::string> arguments = {"-f", "lavfi", "-i",
                                                      "testsrc2=size=160x120:rate=30:duration=30"};
                arguments.insert(arguments.end(), h264.begin(), h264.end());
                arguments.insert(arguments.end(),
                                 {"-g", "3", "-keyint_min", "3", "-sc_threshold", "0", "-f", "hls",
                                  "-hls_time", "0.1", "-hls_list_size", "0",
                                  "-hls_segment_filename", (partial / "seg%03d.ts").string(),
                                  (partial / "index.m3u8").string()});
                return arguments;
            });
        // Separate video and audio, keyframes every second so that pieces last one second.
        std::vector<std::string> separate = {
            "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
            "-f", "lavfi", "-i", "sine=frequency=440:duration=4"};
        separate.insert(separate.end(), h264.begin(), h264.end());
        separate.insert(separate.end(), {"-g", "25", "-c:a", "aac"});
        MakeMediaFolder(made.dash, "manifest.mpd",
                        [&](const std::filesystem::path& partial)
                        {
                            // Copies the shared inputs, so the DASH arguments do not change what
                            // the HLS recipes below start from.
                            std::vector<std::string> arguments = separate;
                            // Video is mapped twice, and -s:v:1 scales the second copy to 160x120,
                            // giving two video representations in adaptation set 0 and the audio
                            // in set 1. The dash muxer fills in $RepresentationID$ and
                            // $Number%05d$ for each stream and piece.
                            arguments.insert(arguments.end(),
                                             {"-map", "0:v", "-map", "0:v", "-map", "1:a", "-s:v:1",
                                              "160x120", "-seg_duration", "1", "-adaptation_sets",
                                              "id=0,streams=v id=1,streams=a", "-init_seg_name",
                                              "init-$RepresentationID$.m4s", "-media_seg_name",
                                              "chunk-$RepresentationID$-$Number%05d$.m4s", "-f",
                                              "dash", (partial / "manifest.mpd").string()});
                            return arguments;
                        });
        // HLS whose video variant takes its sound from an audio rendition group.
        const auto hlsWithAudio = [&](const std::filesystem::path& partial, bool fmp4)
        {
            // These master names must equal the `main` names passed to MakeMediaFolder below, so
            // that an existing folder is recognised and skipped.
            const std::string master = fmp4 ? "master.m3u8" : "ts-master.m3u8";
            const std::string pieces = fmp4 ? "stream_%v_%03d.m4s" : "stream_%v_%03d.ts";
            std::vector<std::string> arguments = separate;
            arguments.insert(arguments.end(),
                             {"-map", "0:v", "-map", "1:a", "-f", "hls", "-hls_time", "1",
                              "-hls_list_size", "0", "-hls_playlist_type", "vod"});
            // Without fmp4, the hls muxer writes MPEG-TS pieces, so only the fMP4 case names an
            // init file for each stream.
            if (fmp4)
            {
                arguments.insert(arguments.end(), {"-hls_segment_type", "fmp4",
                                                   "-hls_fmp4_init_filename", "init_%v.mp4"});
            }
            // The video and the audio stream both join rendition group aud, so the master playlist
            // points the video variant at that group for its sound; %v becomes the stream's index
            // in the map.
            arguments.insert(arguments.end(),
                             {"-var_stream_map", "v:0,agroup:aud a:0,agroup:aud", "-master_pl_name",
                              master, "-hls_segment_filename", (partial / pieces).string(),
                              (partial / "stream_%v.m3u8").string()});
            return arguments;
        };
        MakeMediaFolder(made.hlsWithAudio, "master.m3u8",
                        [&](const std::filesystem::path& partial)
                        { return hlsWithAudio(partial, true); });
        MakeMediaFolder(made.hlsTsWithAudio, "ts-master.m3u8",
                        [&](const std::filesystem::path& partial)
                        { return hlsWithAudio(partial, false); });
        return made;
    }();
    return media;
}

} // namespace clipvane::test
