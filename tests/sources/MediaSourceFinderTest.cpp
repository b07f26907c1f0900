// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/MediaSourceFinder.h"

#include "base/StreamKinds.h"
#include "net/UrlUtils.h"

#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <map>

namespace clipvane
{
namespace
{

using test::CRouteBehaviour;
using test::CSampleVideo;

// The sample service on loopback: embed pages for three videos, a profile page, HTML5 pages and
// playlists, with the finder pointed at it.
class MediaSourceFinderTest : public ::testing::Test
{
protected:
    // Runs the source finder end to end against a local HTTP test server that answers with
    // service-style embed and profile pages, plain web pages, playlists and files. The members are
    // built in declaration order: temporary home, then server, then finder. The constructor can
    // therefore put the server's address into the home's environment and register routes before it
    // starts the finder. Tests add routes of their own, then search through Find. Assertions check
    // which method answered, the sources and streams it built, and what the server was asked for.
    MediaSourceFinderTest()
    {
        // The service base is set before the finder starts, so service requests in these tests go
        // to the loopback server.
        m_home.Set("CLIPVANE_SERVICE_BASE", m_server.BaseUrl());
        // Each of the three videos gets an embed page whose only media URL is on this server.
        for (const char* id : {"1001", "1002", "1003"})
        {
            CSampleVideo video;
            video.id = id;
            video.title = std::string("Video ") + id;
            video.urls = {m_server.Url(std::string("/media/") + id + ".mp4")};
            m_server.Serve(std::string("/embed/v2/") + id, {.body = test::EmbedPage(video)});
        }
        // The profile links 1002 and 1003, which a search of the profile address is expected to
        // return as a playlist.
        m_server.Serve("/@sample",
                       {.body = test::ProfilePage(m_server.BaseUrl(), {"1002", "1003"})});
        m_server.Serve("/html5.html", {.body = test::Html5VideoPage("/media/clip.mp4", "/p.jpg")});
        // The video element on this page plays a media playlist rather than a file.
        m_server.Serve("/hls-page.html", {.body = test::Html5VideoPage("/hls/media.m3u8", "")});
        m_server.Serve("/hls/master.m3u8", {.body = test::MasterPlaylist()});
        m_server.Serve("/hls/media.m3u8", {.body = test::MediaPlaylist(4, true)});
        m_server.Serve("/hls/locked.m3u8", {.body = test::EncryptedPlaylist()});
        // A manifest with no content, used to check the failure reason for an empty manifest.
        m_server.Serve("/dash/manifest.mpd", {.body = "<MPD/>"});
        m_finder.Startup();
    }

    // Each search gets a fresh request holding only the phrase, so the type, service and flags
    // start from their defaults. The cancel word, when given, is passed through unchanged.
    int Find(const std::string& phrase, CSearchResult& result, const CommandWord* cancel = nullptr)
    {
        CSearchRequest request;
        request.m_phrase = phrase;
        return m_finder.FindSource(request, result, cancel);
    }

    test::CTempHome m_home;
    test::CTestHttpServer m_server;
    CMediaSourceFinder m_finder;
};

TEST_F(MediaSourceFinderTest, SearchesEndWithTheRightSourcesAndLabel)
{
    struct Case
    {
        std::string phrase;
        int result;
        std::string method;
        std::vector<std::string> titles;
    };
    const std::string base = m_server.BaseUrl();
    // A bare ID, an address on the video path and pasted page source all go through
    // ExtractByPhrase. For pasted source, only the first linked video, 1003, is expected. The
    // encrypted playlist, the empty manifest and the unknown ID fail but still record their
    // method. Only the blank phrase fails before any method is chosen, which is why it skips the
    // method check below.
    const Case cases[] = {
        {"1001", 0, "ExtractByPhrase", {"Video 1001"}},
        {base + "/@sample/video/1002?lang=en", 0, "ExtractByPhrase", {"Video 1002"}},
        {test::ProfilePage(base, {"1003", "1001"}), 0, "ExtractByPhrase", {"Video 1003"}},
        {base + "/@sample", 0, "FindInPage", {"Video 1002", "Video 1003"}},
        {base + "/html5.html", 0, "HTML5", {"Tom & Jerry \"live\""}},
        {base + "/hls/master.m3u8", 0, "M3U8", {"master"}},
        {base + "/hls/locked.m3u8", -1, "M3U8", {}},
        {base + "/dash/manifest.mpd", -1, "MPD", {}},
        {"9999", -1, "ExtractByPhrase", {}},
        {"   ", -1, "", {}},
    };
    for (const Case& c : cases)
    {
        CSearchResult result;
        // The stale value shows that a search overwrites the method once it chooses one.
        result.m_method = "stale";
        EXPECT_EQ(Find(c.phrase, result), c.result) << c.phrase.substr(0, 60);
        if (c.result == -1 && c.method.empty())
        {
            continue;
        }
        EXPECT_EQ(result.m_method, c.method) << c.phrase.substr(0, 60);
        std::vector<std::string> titles;
        for (const CMediaSource& source : result.m_entries)
        {
            titles.push_back(source.m_title);
        }
        EXPECT_EQ(titles, c.titles) << c.phrase.substr(0, 60);
    }
}

TEST_F(MediaSourceFinderTest, SourcesCarryTheirStreamsAndAddresses)
{
    CSearchResult result;
    const std::string address = m_server.BaseUrl() + "/@sample/video/1001";
    ASSERT_EQ(Find(address, result), 0);
    const CMediaSource& video = result.m_entries.at(0);
    EXPECT_EQ(video.m_videoId, "1001");
    EXPECT_EQ(video.m_serviceName, "TikTok");
    EXPECT_EQ(video.m_playUrl, address) << "the page address of an address search";
    ASSERT_EQ(video.StreamCount(), 1u);
    EXPECT_EQ(video.Stream(0).m_url, m_server.Url("/media/1001.mp4"));
    EXPECT_EQ(video.Stream(0).m_videoQuality, 0) << "1024 lines map to no quality code";
    EXPECT_EQ(video.Stream(0).m_videoDefinition, 1024);

    // The master playlist: one stream per variant and per audio rendition, to be expanded
    // before download; a variant of an audio group is merged with that group's audio.
    CSearchResult master;
    ASSERT_EQ(Find(m_server.Url("/hls/master.m3u8"), master), 0);
    const CMediaSource& variants = master.m_entries.at(0);
    // Two variants and one audio rendition; the sample's trailing stream tag adds no stream.
    ASSERT_EQ(variants.StreamCount(), 3u);
    EXPECT_EQ(variants.Stream(0).m_url, "https://cdn.example/360p.m3u8") << "sorted, fragment cut";
    EXPECT_EQ(variants.Stream(0).m_videoQuality, 11);
    EXPECT_EQ(variants.Stream(0).m_companion, nullptr) << "no audio group: sound inside";
    EXPECT_EQ(variants.Stream(1).m_url, m_server.Url("/hls/720p.m3u8"));
    EXPECT_EQ(variants.Stream(1).m_state, kStreamStateResolve);
    EXPECT_EQ(variants.Stream(1).m_bitRate, 1280000);
    // The companion is the address of the audio stream within the same source, so this compares
    // identity, not equal content.
    EXPECT_EQ(variants.Stream(1).m_companion, &variants.Stream(2));
    EXPECT_EQ(variants.Stream(2).m_kind, kStreamKindAudio);
    EXPECT_EQ(variants.Stream(2).m_url, m_server.Url("/hls/audio/en.m3u8"));
    EXPECT_EQ(variants.Stream(2).m_state, kStreamStateResolve);

    // A media playlist: one stream whose parts are the init segment and the segments.
    CSearchResult media;
    ASSERT_EQ(Find(m_server.Url("/hls/media.m3u8"), media), 0);
    const CMediaStream& segmented = media.m_entries.at(0).Stream(0);
    // The init segment comes first, then the four segments. Part URLs keep their relative form,
    // with m_baseUrl kept beside them.
    ASSERT_EQ(segmented.m_parts.size(), 5u);
    EXPECT_EQ(segmented.m_parts[0].m_url, "init.mp4");
    EXPECT_EQ(segmented.m_joinKind, 1);
    EXPECT_EQ(segmented.m_format, "mp4");
    EXPECT_EQ(segmented.m_baseUrl, m_server.Url("/hls/media.m3u8")) << "parts stay as written";
    // The source duration is the sum of its segments: 4 × 9970 = 39880 ms.
    EXPECT_EQ(media.m_entries.at(0).m_durationInMs, 4 * 9970);
    EXPECT_EQ(media.m_entries.at(0).m_title, "media") << "named after itself, not after a piece";

    // A page whose video element plays a playlist: the stream is expanded, not saved as text.
    CSearchResult page;
    ASSERT_EQ(Find(m_server.Url("/hls-page.html"), page), 0);
    EXPECT_EQ(page.m_method, "HTML5");
    EXPECT_EQ(page.m_entries.at(0).Stream(0).m_state, kStreamStateResolve);
}

// An address of a media file, by its extension or by what it answers, is one stream of itself on
// any host, named by Content-Disposition or the address; a page stays a page.
TEST_F(MediaSourceFinderTest, DirectMediaLinksAreOneStreamOfThemselves)
{
    // 300000 bytes at 100000 bytes per second take three seconds to send. A search that ends with
    // fewer body bytes sent shows that the finder judged the file from its answer's headers alone.
    const std::string video(300000, 'v');
    // Slow bodies: a finder that read one would be seen.
    m_server.Serve("/files/clip%20one.mp4",
                   {.body = video, .contentType = "video/mp4", .bytesPerSecond = 100000});
    // Of the two filename parameters, the encoded filename* is expected to win, and its path part
    // is dropped. ..%2FMy%20Clip.webm decodes to ../My Clip.webm, which gives the title My Clip
    // and the format webm.
    m_server.Serve("/files/named.mp4",
                   {.body = video,
                    .contentType = "video/mp4",
                    .headers = {{"Content-Disposition", "attachment; filename=\"x.mp4\"; "
                                                        "filename*=UTF-8''..%2FMy%20Clip.webm"}},
                    .bytesPerSecond = 100000});
    // There is no content type, so the mkv extension alone makes this video.
    m_server.Serve("/files/octet.mkv", {.body = video, .bytesPerSecond = 100000});
    // This path has no extension and counts as media by its content type. The title comes from the
    // filename with ../up/ and the extension stripped.
    m_server.Serve("/download", {.body = video,
                                 .contentType = "video/mp4",
                                 .headers = {{"Content-Disposition",
                                              "attachment; filename=\"../up/Holiday.mp4\""}},
                                 .bytesPerSecond = 100000});
    // audio/mpeg gives an audio stream in mp3 format, titled from the last path segment.
    m_server.Serve("/listen",
                   {.body = video, .contentType = "audio/mpeg", .bytesPerSecond = 100000});
    // The answer decides over the extension: a .mp4 name that returns HTML is read as a page, and
    // a playlist content type sends it to the playlist method.
    m_server.Serve("/page.mp4", {.body = test::Html5VideoPage("/media/real.mp4", ""),
                                 .contentType = "text/html"});
    m_server.Serve("/list.mp4", {.body = test::MediaPlaylist(4, true),
                                 .contentType = "application/vnd.apple.mpegurl"});
    // A 404 on a media-looking address still yields a Direct source named from the address, with
    // size 0.
    m_server.Serve("/gone.mp4", {.body = "gone", .status = 404});

    struct Case
    {
        std::string path;
        std::string method;
        std::string title;
        std::string format;
        int kind;
        int64_t size;
    };
    // Titles come from the decoded last path segment without extension or query, so
    // clip%20one.mp4?sig=1 gives clip one.
    const Case cases[] = {
        {"/files/clip%20one.mp4?sig=1", "Direct", "clip one", "mp4", kStreamKindVideo, 300000},
        {"/files/named.mp4", "Direct", "My Clip", "webm", kStreamKindVideo, 300000},
        {"/files/octet.mkv", "Direct", "octet", "mkv", kStreamKindVideo, 300000},
        {"/download?id=7", "Direct", "Holiday", "mp4", kStreamKindVideo, 300000},
        {"/listen", "Direct", "listen", "mp3", kStreamKindAudio, 300000},
        {"/page.mp4", "HTML5", "Tom & Jerry \"live\"", "mp4", kStreamKindVideo, 0},
        {"/list.mp4", "M3U8", "list", "mp4", kStreamKindVideo, 0},
        {"/gone.mp4", "Direct", "gone", "mp4", kStreamKindVideo, 0},
    };
    for (const Case& c : cases)
    {
        // Clearing the log before each case makes BodyBytesSent count only this search.
        m_server.ClearLog();
        CSearchResult result;
        ASSERT_EQ(Find(m_server.Url(c.path), result), 0) << c.path;
        EXPECT_EQ(result.m_method, c.method) << c.path;
        ASSERT_EQ(result.m_entries.size(), 1u) << c.path;
        const CMediaSource& source = result.m_entries[0];
        EXPECT_EQ(source.m_title, c.title) << c.path;
        ASSERT_EQ(source.StreamCount(), 1u) << c.path;
        EXPECT_EQ(source.Stream(0).m_format, c.format) << c.path;
        EXPECT_EQ(source.Stream(0).m_kind, c.kind) << c.path;
        if (c.method == "Direct")
        {
            EXPECT_EQ(source.Stream(0).m_url, m_server.Url(c.path)) << c.path;
            EXPECT_EQ(source.Stream(0).m_size, c.size) << c.path;
            EXPECT_LT(m_server.BodyBytesSent(), 300000) << c.path << ": the media is not read";
        }
    }
}

// Media, posters and covers a page names are read against the page's final address, after its
// redirects; what names no http or https address is no stream.
TEST_F(MediaSourceFinderTest, PageAddressesResolveAgainstThePagesFinalAddress)
{
    // A scheme-relative address, made of // plus host and port, takes its scheme from the page.
    const std::string other = "//127.0.0.1:" + std::to_string(m_server.Port());
    m_server.Serve("/page", {.body = test::Html5VideoPage("/media/x.mp4", "poster.jpg")});
    // The page is reached through a redirect, so ../x.mp4 resolves from /new/dir/ to /new/x.mp4,
    // not from /old/. The &amp; in the attribute is decoded to &.
    m_server.Serve("/old/page", {.redirectTo = m_server.Url("/new/dir/page")});
    m_server.Serve("/new/dir/page",
                   {.body = test::Html5VideoPage("../x.mp4?a=1&amp;b=2", other + "/p.jpg")});
    // The spaces around the og:image cover are trimmed, and clip.mp4 resolves against /cover/page
    // to /cover/clip.mp4.
    m_server.Serve("/cover/page",
                   {.body = "<html><head><meta property=\"og:image\" content=\" /covers/c.jpg \">"
                            "</head><body><video src=\"clip.mp4\"></video></body></html>"});
    // With its only video refused, each of these pages yields no source, and the search returns
    // -1.
    m_server.Serve("/script", {.body = test::Html5VideoPage("javascript:alert(1)", "")});
    m_server.Serve("/file", {.body = test::Html5VideoPage("file:///etc/passwd", "")});
    struct Case
    {
        std::string path;
        int result;
        std::string media;
        std::string cover;
    };
    const Case cases[] = {
        {"/page", 0, m_server.Url("/media/x.mp4"), m_server.Url("/poster.jpg")},
        {"/old/page", 0, m_server.Url("/new/x.mp4?a=1&b=2"), m_server.Url("/p.jpg")},
        {"/cover/page", 0, m_server.Url("/cover/clip.mp4"), m_server.Url("/covers/c.jpg")},
        {"/script", -1, "", ""},
        {"/file", -1, "", ""},
    };
    for (const Case& c : cases)
    {
        CSearchResult result;
        EXPECT_EQ(Find(m_server.Url(c.path), result), c.result) << c.path;
        if (c.result != 0)
        {
            continue;
        }
        EXPECT_EQ(result.m_method, "HTML5") << c.path;
        const CMediaSource& source = result.m_entries.at(0);
        ASSERT_EQ(source.StreamCount(), 1u) << c.path;
        EXPECT_EQ(source.Stream(0).m_url, c.media) << c.path;
        EXPECT_EQ(source.m_thumbnailUrl, c.cover) << c.path;
    }
}

// The variants of a master playlist are read against the playlist's final address; one that
// names nothing this program may fetch is kept, hidden, so that it is never chosen.
TEST_F(MediaSourceFinderTest, VariantAddressesResolveAgainstThePlaylistsFinalAddress)
{
    // The master is reached through /moved.m3u8, so relative variants resolve against /live/x/.
    // /hls/720p.m3u8 is host-absolute, the // address takes http, and ../180p.m3u8#t=1 becomes
    // /live/180p.m3u8 with the fragment cut.
    const std::string host = "127.0.0.1:" + std::to_string(m_server.Port());
    m_server.Serve("/live/x/master.m3u8",
                   {.body = "#EXTM3U\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1920x1080\n"
                            "file:///etc/passwd\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720\n"
                            "/hls/720p.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=640000,RESOLUTION=640x360\n"
                            "//" +
                            host +
                            "/cdn/360p.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=320000,RESOLUTION=320x180\n"
                            "../180p.m3u8#t=1\n"});
    m_server.Serve("/moved.m3u8", {.redirectTo = m_server.Url("/live/x/master.m3u8")});
    CSearchResult result;
    ASSERT_EQ(Find(m_server.Url("/moved.m3u8"), result), 0);
    // The streams are keyed by URL so the check does not depend on the order the finder sorts them
    // in.
    std::map<std::string, bool> hiddenByUrl;
    for (size_t i = 0; i < result.m_entries.at(0).StreamCount(); ++i)
    {
        const CMediaStream& stream = result.m_entries.at(0).Stream(i);
        hiddenByUrl[stream.m_url] = stream.IsHidden();
    }
    const std::map<std::string, bool> expected = {
        {"file:///etc/passwd", true},
        {m_server.Url("/hls/720p.m3u8"), false},
        {"http://" + host + "/cdn/360p.m3u8", false},
        {m_server.Url("/live/180p.m3u8"), false},
    };
    EXPECT_EQ(hiddenByUrl, expected);
}

// An audio group's default rendition goes with its variants, whatever its place in the group;
// a rendition's playlist listed once more as a variant is offered once, as audio.
TEST_F(MediaSourceFinderTest, VariantsGoWithTheirGroupsDefaultAudio)
{
    // Group hi lists fr before en, but en is the default, so 720.m3u8 is expected to pair with
    // en.m3u8. Group lo has one rendition without DEFAULT, and 360.m3u8 still takes it.
    m_server.Serve("/groups/master.m3u8",
                   {.body = "#EXTM3U\n"
                            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"lo\",NAME=\"lo\",URI=\"lo.m3u8\"\n"
                            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"hi\",NAME=\"fr\",URI=\"fr.m3u8\"\n"
                            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"hi\",NAME=\"en\",DEFAULT=YES,"
                            "URI=\"en.m3u8\"\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,AUDIO=\"lo\"\n"
                            "360.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720,AUDIO=\"hi\"\n"
                            "720.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=90000,CODECS=\"mp4a.40.2\",AUDIO=\"hi\"\n"
                            "en.m3u8\n"});
    CSearchResult result;
    ASSERT_EQ(Find(m_server.Url("/groups/master.m3u8"), result), 0);
    std::map<std::string, std::string> audioOf;
    for (size_t i = 0; i < result.m_entries.at(0).StreamCount(); ++i)
    {
        const CMediaStream& stream = result.m_entries.at(0).Stream(i);
        // A stream with a companion maps to the companion's file name. Without one, an audio
        // stream is told apart from video that carries its own sound.
        audioOf[GetUrlFileName(stream.m_url)] = stream.m_companion != nullptr
                                                    ? GetUrlFileName(stream.m_companion->m_url)
                                                : stream.m_kind == kStreamKindAudio ? "(audio)"
                                                                                    : "(none)";
    }
    const std::map<std::string, std::string> expected = {{"360.m3u8", "lo.m3u8"},
                                                         {"720.m3u8", "en.m3u8"},
                                                         {"lo.m3u8", "(audio)"},
                                                         {"fr.m3u8", "(audio)"},
                                                         {"en.m3u8", "(audio)"}};
    EXPECT_EQ(audioOf, expected);
}

// A manifest becomes one stream per representation, each video merged with the audio; one that
// cannot be downloaded fails the search with its reason.
TEST_F(MediaSourceFinderTest, DashManifestsBecomeStreamsOrSayWhyNot)
{
    // Timescale 1 and duration 2 give 2-second pieces. Over the 5-second presentation that makes
    // three pieces, 2 + 2 + 1 s, with the last cut to 1000 ms. Numbering starts at 1, so
    // representation 1 gets v1.mp4 and then v1-1.m4s to v1-3.m4s.
    const std::string representations =
        R"(<AdaptationSet mimeType="video/mp4" codecs="avc1.64001f">
             <SegmentTemplate timescale="1" duration="2" media="v$RepresentationID$-$Number$.m4s"
                              initialization="v$RepresentationID$.mp4"/>
             <Representation id="1" bandwidth="900000" width="640" height="360"/>
             <Representation id="2" bandwidth="3000000" width="1280" height="720"/>
           </AdaptationSet>
           <AdaptationSet mimeType="audio/mp4"><Representation id="a" bandwidth="128000"
             audioSamplingRate="48000"><BaseURL>a.m4a</BaseURL></Representation></AdaptationSet>)";
    m_server.Serve("/dash/show.mpd",
                   {.body = "<MPD type=\"static\" mediaPresentationDuration=\"PT5S\"><Period>" +
                            representations + "</Period></MPD>"});
    // The same representations in a dynamic manifest must fail, with the reason kept in
    // m_failureCause.
    m_server.Serve("/dash/live.mpd", {.body = "<MPD type=\"dynamic\"><Period>" + representations +
                                              "</Period></MPD>"});
    CSearchResult result;
    ASSERT_EQ(Find(m_server.Url("/dash/show.mpd"), result), 0);
    EXPECT_EQ(result.m_method, "MPD");
    const CMediaSource& source = result.m_entries.at(0);
    EXPECT_EQ(source.m_title, "show");
    EXPECT_EQ(source.m_durationInMs, 5000);
    // Two video representations ordered from low to high, then the audio, which both videos take
    // as their companion.
    ASSERT_EQ(source.StreamCount(), 3u);
    const CMediaStream& low = source.Stream(0);
    EXPECT_EQ(low.m_videoHeight, 360);
    EXPECT_EQ(low.m_videoQuality, 11);
    // The avc1 codec is reported as h264. A height of 360 maps to quality code 11, and 720 to 20.
    EXPECT_EQ(low.m_videoCodec, "h264");
    EXPECT_EQ(low.m_format, "mp4");
    ASSERT_EQ(low.m_parts.size(), 4u) << "initialisation first, then three pieces";
    EXPECT_EQ(low.m_parts[0].m_url, m_server.Url("/dash/v1.mp4"));
    EXPECT_EQ(low.m_parts[3].m_url, m_server.Url("/dash/v1-3.m4s"));
    EXPECT_EQ(low.m_parts[3].m_durationInMs, 1000);
    EXPECT_EQ(low.m_joinKind, 1);
    const CMediaStream& audio = source.Stream(2);
    EXPECT_EQ(audio.m_kind, kStreamKindAudio);
    EXPECT_EQ(audio.m_format, "m4a");
    EXPECT_EQ(audio.m_url, m_server.Url("/dash/a.m4a"));
    EXPECT_TRUE(audio.m_parts.empty()) << "a single file";
    EXPECT_EQ(low.m_companion, &audio);
    EXPECT_EQ(source.Stream(1).m_companion, &audio);
    EXPECT_EQ(source.Stream(1).m_videoQuality, 20);

    CSearchResult live;
    EXPECT_EQ(Find(m_server.Url("/dash/live.mpd"), live), -1);
    EXPECT_EQ(live.m_failureCause, "the manifest describes a live stream");
    CSearchResult nothing;
    // The bare manifest served by the fixture fails with its own reason.
    EXPECT_EQ(Find(m_server.Url("/dash/manifest.mpd"), nothing), -1);
    EXPECT_EQ(nothing.m_failureCause, "the manifest lists no video or audio");
}

TEST_F(MediaSourceFinderTest, EachVideoIsFetchedOncePerSearch)
{
    const std::string base = m_server.BaseUrl();
    CSearchResult result;
    // Request counts are read per path from the server's log. Both the linked embed page and the
    // profile page itself must be requested only once during the search.
    ASSERT_EQ(Find(base + "/@sample", result), 0);
    EXPECT_EQ(result.m_kind, kSearchResultPlaylist) << "an author's page of videos";
    EXPECT_EQ(result.m_title, "@sample");
    EXPECT_EQ(m_server.RequestCount("/embed/v2/1002"), 1u) << "linked twice, fetched once";
    EXPECT_EQ(m_server.RequestCount("/@sample"), 1u) << "the page is fetched once per search";

    // Pasted page source never runs the page strategies.
    m_server.ClearLog();
    CSearchResult pasted;
    EXPECT_EQ(Find("<html><body>nothing to see</body></html>", pasted), -1);
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(MediaSourceFinderTest, AStoppedSearchEndsWithOne)
{
    // The stop word is set before the search begins. The search returns 1, which differs from -1
    // for a failure, and it leaves no entries.
    CommandWord cancel{kCommandStop};
    CSearchResult result;
    EXPECT_EQ(Find(m_server.BaseUrl() + "/@sample", result, &cancel), 1);
    EXPECT_TRUE(result.m_entries.empty());
}

} // namespace
} // namespace clipvane
