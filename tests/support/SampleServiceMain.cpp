// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the video service on loopback, for the demo and the benchmarks:
//   clipvane-sample-service [--videos N] [--media FILE] [--size BYTES] [--delay MS]
//                           [--rate BYTES_PER_SECOND]
// Serves the embed pages of N videos (IDs 7300000000000000001 and up, titled "Sample video N"),
// their video pages as the service serves them today (/@sample/video/ID), a share link to each
// (/t/ZMsampleN/), their covers and their media: FILE, or BYTES of filler, or a five-second clip
// made by ffmpeg.
// Prints its base address, then the IDs one per line, and runs until interrupted. Point
// CLIPVANE_SERVICE_BASE at the address and give Clipvane the IDs.
#include "support/ChildProcess.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

using namespace clipvane;

// Renders a five-second 720x1280 test clip with a tone into the given folder by running ffmpeg and
// returns the file's bytes. Any nonzero exit status gives an empty string, which main reports as
// having no media to serve.
std::string MakeClip(const std::filesystem::path& folder)
{
    const std::filesystem::path clip = folder / "sample.mp4";
    const int status = test::RunProgram({"ffmpeg",
                                         "-nostdin",
                                         "-loglevel",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=720x1280:rate=30:duration=5",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=660:duration=5",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-c:a",
                                         "aac",
                                         "-shortest",
                                         "-movflags",
                                         "+faststart",
                                         clip.string()});
    return status == 0 ? test::ReadTextFile(clip) : std::string();
}

} // namespace

// Parses the options, builds the media, registers the routes of every video on a loopback test
// server, prints the address and the IDs, then blocks until SIGINT or SIGTERM arrives.
int main(int argc, char** argv)
{
    long videos = 3;
    std::string mediaFile;
    long long size = 0;
    long delay = 0;
    long long rate = 0;
    // Each option takes the next argument as its value. An option given last without a value, or
    // any unknown word, falls to the usage branch and exits with status 2. Values go through atol
    // and atoll, so text that is not a number becomes 0.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--videos" && hasValue)
        {
            videos = std::atol(argv[++i]);
        }
        else if (argument == "--media" && hasValue)
        {
            mediaFile = argv[++i];
        }
        else if (argument == "--size" && hasValue)
        {
            size = std::atoll(argv[++i]);
        }
        else if (argument == "--delay" && hasValue)
        {
            delay = std::atol(argv[++i]);
        }
        else if (argument == "--rate" && hasValue)
        {
            rate = std::atoll(argv[++i]);
        }
        else
        {
            std::fprintf(stderr,
                         "usage: %s [--videos N] [--media FILE] [--size BYTES] [--delay MS] "
                         "[--rate BYTES_PER_SECOND]\n",
                         argv[0]);
            return 2;
        }
    }
    // Each video adds three routes (embed page, video page, share link), so this bound also caps
    // the route table at 300000 entries plus the shared media and cover.
    if (videos < 1 || videos > 100000)
    {
        std::fprintf(stderr, "--videos must be from 1 to 100000\n");
        return 2;
    }

    // The folder lives until main returns, so the generated clip stays on disk while it is served;
    // its destructor removes it.
    test::CTempFolder work;
    std::string media;
    // The media source is chosen in order: the --media file, then --size bytes of filler, then the
    // ffmpeg clip. A file that cannot be read yields empty content and the program exits with
    // status 1 below.
    if (!mediaFile.empty())
    {
        media = test::ReadTextFile(mediaFile);
    }
    else if (size > 0)
    {
        media.assign(static_cast<size_t>(size), '\0');
        for (size_t index = 0; index < media.size(); ++index)
        {
            // Each byte is derived from its index times a fixed constant, shifted right by 13, so
            // the filler varies from byte to byte instead of repeating a single value.
            media[index] = static_cast<char>((index * 2654435761u) >> 13);
        }
    }
    else
    {
        media = MakeClip(work.Path());
    }
    if (media.empty())
    {
        std::fprintf(stderr, "no media to serve (is ffmpeg installed?)\n");
        return 1;
    }

    // Blocking SIGINT and SIGTERM before the server starts its threads means no thread handles
    // them asynchronously. The sigwait at the end receives them instead, so Stop runs in main on
    // an ordinary path.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the server's threads inherit the mask

    test::CTestHttpServer server;
    // Routes registered with a zero delay or zero rate pick up these defaults in ResolveRoute, so
    // --delay and --rate apply to every page, cover and media request; 0 leaves responses unpaced.
    server.SetDefaultFirstByteDelay(std::chrono::milliseconds(delay));
    server.SetDefaultBytesPerSecond(rate);
    // All videos share this one media body and one cover; only the pages differ per video.
    server.Serve("/media/sample.mp4", {.body = media});
    server.Serve("/covers/sample.jpg", {.body = test::GreyJpeg(360, 640)});
    std::string ids;
    for (long number = 1; number <= videos; ++number)
    {
        test::CSampleVideo video;
        // Number 1 gives ID 7300000000000000001, number 2 gives 7300000000000000002, and so on.
        video.id = std::to_string(7300000000000000000LL + number);
        video.title = "Sample video " + std::to_string(number);
        video.urls = {server.Url("/media/sample.mp4")};
        video.covers = {server.Url("/covers/sample.jpg")};
        video.width = 720;
        video.height = 1280;
        video.durationSeconds = 5;
        server.Serve("/embed/v2/" + video.id, {.body = test::EmbedPage(video)});
        test::CSampleItem item;
        item.id = video.id;
        item.desc = video.title;
        item.author = "sample";
        item.cover = video.covers.front();
        item.width = video.width;
        item.height = video.height;
        item.durationSeconds = video.durationSeconds;
        // One encoding with URL, width and height; codec, bitrate, size and gear keep the
        // CSampleEncoding defaults.
        item.encodings = {{video.urls.front(), video.width, video.height}};
        const std::string page = "/@sample/video/" + video.id;
        server.Serve(page, {.body = test::VideoDetailPage(item, test::PageShape::Rehydration),
                            .contentType = "text/html; charset=utf-8"});
        // The share link answers only with a redirect to the video page plus "?_r=1". The server
        // strips the query before matching, so the redirect target resolves to the page route.
        server.Serve("/t/ZMsample" + std::to_string(number) + "/",
                     {.redirectTo = server.Url(page + "?_r=1")});
        ids += video.id + "\n";
    }
    // The base address goes on the first line, then one ID per line. The flush lets a process
    // reading the pipe see it while this program keeps running.
    std::printf("%s\n%s", server.BaseUrl().c_str(), ids.c_str());
    std::fflush(stdout);

    int received = 0;
    // Blocks until one of the masked signals arrives; then Stop joins the server's threads and the
    // program exits with status 0.
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}
