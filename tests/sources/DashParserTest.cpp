// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/DashParser.h"

#include "base/StreamKinds.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

constexpr std::string_view kManifestUrl = "https://cdn.example/show/dash/manifest.mpd";

constexpr std::string_view kStatic = R"(type="static" mediaPresentationDuration="PT10.5S")";

// A manifest with one period around `adaptationSets`.
std::string Manifest(const std::string& adaptationSets, std::string_view mpdAttributes = kStatic,
                     std::string_view periodAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " +
           std::string(mpdAttributes) + ">\n<Period " + std::string(periodAttributes) + ">\n" +
           adaptationSets + "</Period>\n</MPD>\n";
}

std::vector<std::string> Urls(const CDashRepresentation& representation)
{
    std::vector<std::string> urls;
    for (const CDashSegment& segment : representation.m_segments)
    {
        urls.push_back(segment.m_url);
    }
    return urls;
}

std::vector<int64_t> Durations(const CDashRepresentation& representation)
{
    std::vector<int64_t> durations;
    for (const CDashSegment& segment : representation.m_segments)
    {
        durations.push_back(segment.m_durationInMs);
    }
    return durations;
}

// What ffmpeg writes for separate video and audio: templates with $Number%05d$ and timelines
// with repeats, BaseURLs at several levels, attributes shared by the adaptation set.
TEST(DashParserTest, TemplatesWithTimelinesBecomeRepresentationsWithTheirPieces)
{
    const std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT3.0S">
  <ProgramInformation><Title> Harbour at dawn </Title></ProgramInformation>
  <BaseURL>media/</BaseURL>
  <Period id="0" start="PT0.0S">
    <AdaptationSet contentType="video" frameRate="30000/1001" mimeType="video/mp4">
      <Representation id="v1" codecs="avc1.64001f" bandwidth="741416" width="1280" height="720">
        <SegmentTemplate timescale="12800" initialization="init-$RepresentationID$.m4s"
                         media="chunk-$RepresentationID$-$Number%05d$.m4s" startNumber="1">
          <SegmentTimeline><S t="0" d="12800" r="2" /></SegmentTimeline>
        </SegmentTemplate>
      </Representation>
    </AdaptationSet>
    <AdaptationSet contentType="audio" lang="en">
      <BaseURL>https://audio.example/a/</BaseURL>
      <Representation id="a1" mimeType="audio/mp4" codecs="mp4a.40.2" bandwidth="69000"
                      audioSamplingRate="44100">
        <AudioChannelConfiguration value="2" />
        <SegmentTemplate timescale="44100" initialization="init.m4s"
                         media="$Time$-$Bandwidth$.m4s">
          <SegmentTimeline><S t="0" d="44032" /><S d="45056" /><S d="43212" /></SegmentTimeline>
        </SegmentTemplate>
      </Representation>
    </AdaptationSet>
    <AdaptationSet contentType="text" mimeType="application/mp4">
      <Representation id="t1" bandwidth="100"><BaseURL>subs.mp4</BaseURL></Representation>
    </AdaptationSet>
  </Period>
</MPD>)";
    CDashParser parser;
    CDashManifest manifest;
    ASSERT_EQ(parser.Parse(text, kManifestUrl, manifest), 0) << parser.Error();
    EXPECT_EQ(manifest.m_title, "Harbour at dawn");
    EXPECT_EQ(manifest.m_durationInMs, 3000);
    ASSERT_EQ(manifest.m_representations.size(), 2u) << "the subtitles are no stream";

    const CDashRepresentation& video = manifest.m_representations[0];
    EXPECT_EQ(video.m_kind, kStreamKindVideo);
    EXPECT_EQ(video.m_id, "v1");
    EXPECT_EQ(video.m_mimeType, "video/mp4");
    EXPECT_EQ(video.m_codecs, "avc1.64001f");
    EXPECT_EQ(video.m_bandwidth, 741416);
    EXPECT_EQ(video.m_width, 1280);
    EXPECT_EQ(video.m_height, 720);
    EXPECT_NEAR(video.m_frameRate, 29.97, 0.01);
    EXPECT_TRUE(video.m_fileUrl.empty());
    EXPECT_EQ(video.m_initializationUrl, "https://cdn.example/show/dash/media/init-v1.m4s");
    EXPECT_EQ(Urls(video),
              (std::vector<std::string>{"https://cdn.example/show/dash/media/chunk-v1-00001.m4s",
                                        "https://cdn.example/show/dash/media/chunk-v1-00002.m4s",
                                        "https://cdn.example/show/dash/media/chunk-v1-00003.m4s"}));
    EXPECT_EQ(Durations(video), (std::vector<int64_t>{1000, 1000, 1000}));

    const CDashRepresentation& audio = manifest.m_representations[1];
    EXPECT_EQ(audio.m_kind, kStreamKindAudio);
    EXPECT_EQ(audio.m_language, "en");
    EXPECT_EQ(audio.m_sampleRate, 44100);
    EXPECT_EQ(audio.m_channels, 2);
    EXPECT_EQ(audio.m_initializationUrl, "https://audio.example/a/init.m4s");
    EXPECT_EQ(Urls(audio), (std::vector<std::string>{"https://audio.example/a/0-69000.m4s",
                                                     "https://audio.example/a/44032-69000.m4s",
                                                     "https://audio.example/a/89088-69000.m4s"}));
    EXPECT_EQ(Durations(audio), (std::vector<int64_t>{998, 1021, 979}));
}

// The ways a representation names its pieces, each as a small manifest.
TEST(DashParserTest, EveryAddressingGivesTheRightPieces)
{
    struct Case
    {
        const char* what;
        std::string adaptationSets;
        std::string initialization;
        std::vector<std::string> urls;
        std::vector<int64_t> durations;
        std::string file;
    };
    const std::string base = "https://cdn.example/show/dash/";
    const Case cases[] = {
        {"fixed durations fill the period, the last piece ends with it",
         R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5">
            <SegmentTemplate timescale="1000" duration="4000" startNumber="7"
                             media="$RepresentationID$/$Number%03d$.m4s" initialization="$$i.mp4"/>
            </Representation></AdaptationSet>)",
         base + "$i.mp4",
         {base + "v/007.m4s", base + "v/008.m4s", base + "v/009.m4s"},
         {4000, 4000, 2500},
         ""},
        {"the template of the adaptation set, the timescale of the representation's",
         R"(<AdaptationSet mimeType="audio/mp4">
            <SegmentTemplate media="s$Time%x$.m4s"><SegmentTimeline>
              <S t="10" d="4" r="1"/><S d="2" r="-1"/></SegmentTimeline></SegmentTemplate>
            <Representation id="a" bandwidth="5"><SegmentTemplate timescale="2"/></Representation>
            </AdaptationSet>)",
         "",
         {base + "sa.m4s", base + "se.m4s", base + "s12.m4s", base + "s14.m4s"},
         {2000, 2000, 1000, 1000},
         ""},
        {"a segment list with its own initialisation and fixed durations",
         R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5">
            <BaseURL>https://other.example/list/</BaseURL>
            <SegmentList timescale="10" duration="60"><Initialization sourceURL="init.mp4"/>
              <SegmentURL media="one.m4s"/><SegmentURL media="/abs/two.m4s"/></SegmentList>
            </Representation></AdaptationSet>)",
         "https://other.example/list/init.mp4",
         {"https://other.example/list/one.m4s", "https://other.example/abs/two.m4s"},
         {6000, 4500},
         ""},
        {"a single file with a segment base",
         R"(<AdaptationSet mimeType="audio/webm"><Representation id="a" bandwidth="5">
            <BaseURL>audio.webm</BaseURL><SegmentBase indexRange="100-200"/>
            </Representation></AdaptationSet>)",
         "",
         {},
         {},
         base + "audio.webm"},
    };
    for (const Case& c : cases)
    {
        CDashParser parser;
        CDashManifest manifest;
        ASSERT_EQ(parser.Parse(Manifest(c.adaptationSets), kManifestUrl, manifest), 0)
            << c.what << ": " << parser.Error();
        ASSERT_EQ(manifest.m_representations.size(), 1u) << c.what;
        const CDashRepresentation& representation = manifest.m_representations[0];
        EXPECT_EQ(representation.m_initializationUrl, c.initialization) << c.what;
        EXPECT_EQ(Urls(representation), c.urls) << c.what;
        EXPECT_EQ(Durations(representation), c.durations) << c.what;
        EXPECT_EQ(representation.m_fileUrl, c.file) << c.what;
    }
}

// Two periods that continue the same representations give one list of pieces; periods that
// name different representations cannot be joined.
TEST(DashParserTest, PeriodsContinueTheirRepresentations)
{
    const std::string set = R"(<AdaptationSet mimeType="video/mp4">
        <Representation id="v" bandwidth="5"><SegmentTemplate timescale="1" duration="2"
         media="$Number$.m4s" initialization="init.mp4" startNumber="%d"/></Representation>
        </AdaptationSet>)";
    const auto period = [&](const char* start, const char* number, const char* id)
    {
        std::string text = set;
        text.replace(text.find("%d"), 2, number);
        text.replace(text.find("id=\"v\""), 6, std::string("id=\"") + id + "\"");
        return std::string("<Period start=\"") + start + "\">" + text + "</Period>";
    };
    const auto manifest = [](const std::string& periods)
    { return "<MPD type=\"static\" mediaPresentationDuration=\"PT7S\">" + periods + "</MPD>"; };
    CDashParser parser;
    CDashManifest parsed;
    ASSERT_EQ(parser.Parse(manifest(period("PT0S", "1", "v") + period("PT4S", "3", "v")),
                           kManifestUrl, parsed),
              0)
        << parser.Error();
    ASSERT_EQ(parsed.m_representations.size(), 1u);
    EXPECT_EQ(parsed.m_durationInMs, 7000);
    const std::string base = "https://cdn.example/show/dash/";
    EXPECT_EQ(
        Urls(parsed.m_representations[0]),
        (std::vector<std::string>{base + "1.m4s", base + "2.m4s", base + "3.m4s", base + "4.m4s"}));
    EXPECT_EQ(Durations(parsed.m_representations[0]),
              (std::vector<int64_t>{2000, 2000, 2000, 1000}));

    EXPECT_EQ(parser.Parse(manifest(period("PT0S", "1", "v") + period("PT4S", "3", "w")),
                           kManifestUrl, parsed),
              -1);
    EXPECT_EQ(parser.Error(), "the manifest's periods do not continue one another");
}

// Manifests that cannot be downloaded are refused at once, with the reason a person can act
// on; a manifest that would list endless pieces is refused rather than expanded.
TEST(DashParserTest, UnusableManifestsAreRefusedWithTheirReason)
{
    const std::string video = R"(<AdaptationSet mimeType="video/mp4">
        <Representation id="v" bandwidth="5"><SegmentTemplate timescale="1" duration="2"
         media="$Number$.m4s"/></Representation></AdaptationSet>)";
    const std::string live = "the manifest describes a live stream";
    const std::string drm = "the stream is protected (DRM)";
    const std::string addressing =
        "the manifest addresses its segments in a way this program does not read";
    struct Case
    {
        const char* what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"a live manifest", Manifest(video, R"(type="dynamic")"), live},
        {"protected content", Manifest(R"(<AdaptationSet mimeType="video/mp4"><ContentProtection
             schemeIdUri="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed"/>
             <Representation id="v" bandwidth="5"><BaseURL>v.mp4</BaseURL></Representation>
             </AdaptationSet>)"),
         drm},
        {"a protected representation",
         Manifest(R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5">
             <ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011"/>
             <BaseURL>v.mp4</BaseURL></Representation></AdaptationSet>)"),
         drm},
        {"a template without durations",
         Manifest(R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5">
             <SegmentTemplate media="$Number$.m4s"/></Representation></AdaptationSet>)"),
         addressing},
        {"an unknown template identifier",
         Manifest(R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5">
             <SegmentTemplate duration="1" media="$Index$.m4s"/></Representation>
             </AdaptationSet>)"),
         addressing},
        {"$Time$ without a timeline",
         Manifest(R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5">
             <SegmentTemplate duration="1" media="$Time$.m4s"/></Representation>
             </AdaptationSet>)"),
         addressing},
        {"segments as byte ranges",
         Manifest(R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5">
             <BaseURL>v.mp4</BaseURL><SegmentList duration="1">
             <SegmentURL mediaRange="0-99"/></SegmentList></Representation></AdaptationSet>)"),
         addressing},
        {"no address at all",
         Manifest(R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5"/>
             </AdaptationSet>)"),
         addressing},
        {"an endless repeat",
         Manifest(R"(<AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="5">
             <SegmentTemplate media="$Number$.m4s"><SegmentTimeline><S d="1" r="4000000000"/>
             </SegmentTimeline></SegmentTemplate></Representation></AdaptationSet>)"),
         addressing},
        {"a repeat to the end of an endless period",
         "<MPD type=\"static\"><Period>" + video.substr(0, video.find("duration")) +
             R"(media="$Number$.m4s"><SegmentTimeline><S d="1" r="-1"/></SegmentTimeline>
             </SegmentTemplate></Representation></AdaptationSet></Period></MPD>)",
         addressing},
        {"a tiny duration over a long period",
         Manifest(video, R"(type="static")", R"(duration="P3650D")"), addressing},
        {"no video or audio", Manifest(R"(<AdaptationSet contentType="text"><Representation id="t">
             <BaseURL>t.vtt</BaseURL></Representation></AdaptationSet>)"),
         "the manifest lists no video or audio"},
        {"not XML", "#EXTM3U\n#EXTINF:1,\na.ts\n", "the manifest cannot be read"},
        {"another XML document", "<html><body>MPD</body></html>", "the manifest cannot be read"},
    };
    for (const Case& c : cases)
    {
        CDashParser parser;
        CDashManifest manifest;
        EXPECT_EQ(parser.Parse(c.text, kManifestUrl, manifest), -1) << c.what;
        EXPECT_EQ(parser.Error(), c.error) << c.what;
        EXPECT_TRUE(manifest.m_representations.empty()) << c.what;
    }

    // Many representations that together would list too many pieces: the first ones are kept
    // and the rest refused, without making the long list.
    std::string many;
    for (int i = 0; i < 300; ++i)
    {
        many += "<AdaptationSet mimeType=\"video/mp4\"><Representation id=\"" + std::to_string(i) +
                "\" bandwidth=\"5\"><SegmentTemplate duration=\"1\" media=\"$Number$.m4s\"/>"
                "</Representation></AdaptationSet>";
    }
    {
        CDashParser parser;
        CDashManifest manifest;
        ASSERT_EQ(parser.Parse(Manifest(many, R"(type="static" mediaPresentationDuration="PT1H")"),
                               kManifestUrl, manifest),
                  0);
        EXPECT_EQ(manifest.m_representations.size(), CDashParser::kMaxSegments / 3600);
    }

    // Protected adaptation sets beside clear ones: the clear ones are offered.
    CDashParser parser;
    CDashManifest manifest;
    ASSERT_EQ(parser.Parse(Manifest(R"(<AdaptationSet mimeType="audio/mp4"><ContentProtection/>
                           <Representation id="a" bandwidth="5"><BaseURL>a.mp4</BaseURL>
                           </Representation></AdaptationSet>)" +
                                    video),
                           kManifestUrl, manifest),
              0);
    ASSERT_EQ(manifest.m_representations.size(), 1u);
    EXPECT_EQ(manifest.m_representations[0].m_id, "v");
}

} // namespace
} // namespace clipvane
