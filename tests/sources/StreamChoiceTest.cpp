// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/StreamChoice.h"
#include "sources/MediaFormats.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// A stream described in one line for the tables below.
struct StreamSpec
{
    // Kind defaults to video, so a row that names only .quality describes a video stream.
    int kind = kStreamKindVideo;
    int quality = 0;
    int width = 0;
    int height = 0;
    float frameRate = 0;
    bool prepared = false;
    uint32_t flags = 0;
    int hidden = 0;
    int audioQuality = 0;
    int audioDefinition = 0;
};

// Adds one stream per spec in the order given, so a spec's position in the list is the stream
// index the tests compare against. The video definition is not part of the spec; it is derived
// from the quality through VideoDefinitionOfQuality.
CMediaSource MakeSource(const std::vector<StreamSpec>& specs)
{
    CMediaSource source("TikTok");
    for (const StreamSpec& spec : specs)
    {
        CMediaStream& stream = source.AddStream(spec.kind);
        stream.m_videoQuality = spec.quality;
        stream.m_videoDefinition = VideoDefinitionOfQuality(spec.quality);
        stream.m_videoWidth = spec.width;
        stream.m_videoHeight = spec.height;
        stream.m_frameRate = spec.frameRate;
        stream.m_flags = spec.flags;
        // The hidden field sets m_unavailable3. The list test expects such a stream to be left out
        // of the rows.
        stream.m_unavailable3 = spec.hidden;
        stream.m_audioQuality = spec.audioQuality;
        stream.m_audioDefinition = spec.audioDefinition;
        // The format follows the kind: audio streams get m4a, and every other kind gets mp4.
        stream.m_format = spec.kind == kStreamKindAudio ? "m4a" : "mp4";
        // A prepared stream gets one part. The tests treat a stream with parts as one that needs
        // preparation: it sorts after direct streams and is shown grey among them.
        if (spec.prepared)
        {
            stream.m_parts.push_back({"https://cdn/seg0.ts", 1000, 2000});
        }
    }
    return source;
}

// Maps a chosen stream back to its index so expectations can be written as numbers, with -1
// meaning no stream was chosen.
int IndexOf(const CMediaSource& source, const CMediaStream* stream)
{
    return stream == nullptr ? -1 : source.IndexOf(stream);
}

// Answers the quality question with a fixed row and remembers what it was shown.
class CFakePrompts : public CDownloadPrompts
{
public:
    // Counts each call and keeps a copy of the list it was shown, so a test can check whether the
    // user was asked and with which prompt. The answer is a fixed row; the tests use -1 as a
    // refusal.
    int ChooseStream(const CSelectQualityList& list, const CommandWord*) override
    {
        ++m_asked;
        m_lastList = list;
        return m_answer;
    }
    // The file-exists, save-as and entry questions always get cancel, false or an empty choice.
    int AskFileExists(CFileExistsQuestion&, const CommandWord*) override
    {
        return kFileExistsCancel;
    }
    bool AskSaveAs(std::string&, const CommandWord*) override { return false; }
    std::vector<size_t> ChooseEntries(const std::vector<CEntryOffer>&, const CommandWord*) override
    {
        return {};
    }
    std::vector<size_t> ChoosePlaylistEntries(const std::vector<CEntryOffer>&, CPlaylistNaming&,
                                              const CommandWord*) override
    {
        return {};
    }

    // The row that ChooseStream answers. The default of -1 is a refusal.
    int m_answer = -1;
    int m_asked = 0;
    CSelectQualityList m_lastList;
};

// Even an audio stream marked 3D and hidden is what every picker returns when it is the only
// stream. ChooseStream then takes it without asking, so m_asked stays 0, and it returns 0.
TEST(StreamChoiceTest, ASingleStreamIsAlwaysTheChoice)
{
    CMediaSource source =
        MakeSource({{.kind = kStreamKindAudio, .flags = kStreamFlag3d, .hidden = 1}});
    CMediaStream* only = &source.Stream(0);
    EXPECT_EQ(FirstVideo(source), only);
    EXPECT_EQ(StandardVideo(source), only);
    EXPECT_EQ(FirstAudio(source), only);
    EXPECT_EQ(StandardAudio(source), only);
    CMediaStream* chosen = nullptr;
    CFakePrompts prompts;
    EXPECT_EQ(ChooseStream({.m_videoQuality = 21}, source, &prompts, chosen), 0);
    EXPECT_EQ(chosen, only);
    EXPECT_EQ(prompts.m_asked, 0);
}

TEST(StreamChoiceTest, VideoChoicesPreferDirectStreamsUnlessAPreparedOneIsBetter)
{
    // 720 direct, 1080 prepared, 2160 direct.
    CMediaSource source =
        MakeSource({{.quality = 20, .width = 720, .height = 1280},
                    {.quality = 21, .width = 1080, .height = 1920, .prepared = true},
                    {.quality = 30, .width = 2160, .height = 3840}});
    // Quality 21 exists only as the prepared stream, so both the closest and the exact pick land
    // on index 1, even though direct streams exist beside it.
    EXPECT_EQ(IndexOf(source, ClosestVideo(source, 21, 0)), 1);
    EXPECT_EQ(IndexOf(source, ExactVideo(source, 21, 0)), 1);
    EXPECT_EQ(IndexOf(source, BestVideo(source)), 2);
    EXPECT_EQ(IndexOf(source, FirstVideo(source)), 0);
    EXPECT_EQ(IndexOf(source, ClosestVideo(source, 20, 0)), 0);
    // 12 is below every offered quality (20, 21, 30), so there is no closest stream and the result
    // is null, which gives -1.
    EXPECT_EQ(IndexOf(source, ClosestVideo(source, 12, 0)), -1);

    // Only 1440 and 2160: nothing is close enough, and the user is asked.
    CMediaSource high = MakeSource({{.quality = 22}, {.quality = 30}});
    // With only 22 and 30 offered, nothing is at or below 21, so both pickers come back empty.
    EXPECT_EQ(ClosestVideo(high, 21, 0), nullptr);
    EXPECT_EQ(ExactVideo(high, 21, 0), nullptr);
    CFakePrompts prompts;
    prompts.m_answer = 1;
    CMediaStream* chosen = nullptr;
    // With no automatic match, ChooseStream falls back to the prompts. The fake answers 1, the
    // test expects stream 1 to be chosen, and the result 0 marks success.
    EXPECT_EQ(ChooseStream({.m_mediaType = 1, .m_videoQuality = 21}, high, &prompts, chosen), 0);
    EXPECT_EQ(IndexOf(high, chosen), 1);
    EXPECT_EQ(prompts.m_asked, 1);
    EXPECT_EQ(prompts.m_lastList.m_prompt,
              "The quality you choose is not available. Please select another one to download.");
    prompts.m_answer = -1;
    // A refusal leaves chosen null and makes ChooseStream return 1.
    EXPECT_EQ(ChooseStream({.m_mediaType = 1, .m_videoQuality = 21}, high, &prompts, chosen), 1);
    EXPECT_EQ(chosen, nullptr);
}

TEST(StreamChoiceTest, ChooseStreamRules)
{
    CMediaSource source =
        MakeSource({{.quality = 20},
                    {.quality = 21, .flags = kStreamFlagStandard},
                    {.quality = 30, .flags = kStreamFlag3d},
                    {.kind = kStreamKindAudio, .audioQuality = 11, .audioDefinition = 128},
                    {.kind = kStreamKindAudio, .audioQuality = 12, .audioDefinition = 192}});
    // The expected value is the index of the chosen stream, or -1 when none is chosen. The result
    // is then 0 for a choice and 1 for none.
    struct Case
    {
        CStreamRequest request;
        int expected;
    };
    // For audio requests (media type 2): 99 takes the best audio, which is quality 12 at index 4;
    // 11 matches index 3 exactly; 13 has no exact match and falls to the closest below, 12 at
    // index 4.
    const Case cases[] = {
        {{.m_videoQuality = 1}, 1},                                 // the service's standard stream
        {{.m_videoQuality = 99}, 1},                                // best usable: 3D is not usable
        {{.m_videoQuality = 22}, 1},                                // closest below
        {{.m_videoQuality = 20}, 0},                                // exact
        {{.m_videoQuality = 22, .m_autoChooseClosest = false}, -1}, // no exact, no closest: ask
        {{.m_videoQuality = 20, .m_streamSourceIndex = 4}, 4},      // the task's own choice
        {{.m_mediaType = 2, .m_audioQuality = 99}, 4},
        {{.m_mediaType = 2, .m_audioQuality = 11}, 3},
        {{.m_mediaType = 2, .m_audioQuality = 13}, 4}, // closest audio
    };
    for (const Case& c : cases)
    {
        CMediaStream* chosen = nullptr;
        // Null prompts mean that any case that would ask the user ends with no stream and a result
        // of 1.
        const int result = ChooseStream(c.request, source, nullptr, chosen);
        EXPECT_EQ(IndexOf(source, chosen), c.expected) << c.request.m_videoQuality;
        EXPECT_EQ(result, c.expected < 0 ? 1 : 0);
    }
}

// Stream 0 is 29.97 fps. A request for 29.5 still matches it, which bears out the truncated
// comparison. A request for 30 matches neither stream (29.97 is not 30, and 60 is not 30), so the
// frame rate is dropped. The first stream of quality 21 then wins in both ExactVideo and
// ClosestVideo.
TEST(StreamChoiceTest, FrameRatesMatchWhenTruncatedAndAreDroppedWhenNothingMatches)
{
    CMediaSource source =
        MakeSource({{.quality = 21, .frameRate = 29.97f}, {.quality = 21, .frameRate = 60}});
    EXPECT_EQ(IndexOf(source, ExactVideo(source, 21, 60)), 1);
    EXPECT_EQ(IndexOf(source, ExactVideo(source, 21, 29.5f)), 0);
    EXPECT_EQ(IndexOf(source, ExactVideo(source, 21, 30)), 0) << "29.97 is not 30; no match at all";
    EXPECT_EQ(IndexOf(source, ClosestVideo(source, 21, 30)), 0) << "the first exact match";
}

TEST(StreamChoiceTest, PictureSizeOrdering)
{
    CMediaStream narrowTall(kStreamKindVideo);
    narrowTall.m_videoWidth = 720;
    narrowTall.m_videoHeight = 1920;
    CMediaStream wideShort(kStreamKindVideo);
    wideShort.m_videoWidth = 1080;
    wideShort.m_videoHeight = 1280;
    // Portrait pictures compare by width first.
    EXPECT_LT(CompareVideo(narrowTall, wideShort), 0);
    // Landscape pictures compare by height first.
    std::swap(narrowTall.m_videoWidth, narrowTall.m_videoHeight);
    std::swap(wideShort.m_videoWidth, wideShort.m_videoHeight);
    // After the swap the pictures are 1920x720 and 1280x1080. They are landscape, so height
    // decides: 720 < 1080.
    EXPECT_LT(CompareVideo(narrowTall, wideShort), 0);
    narrowTall.m_videoHeight = 1080;
    // The heights are now both 1080, so width decides: 1920 > 1280 gives 1.
    EXPECT_EQ(CompareVideo(narrowTall, wideShort), 1) << "1920x1080 over 1280x1080";

    CMediaStream a(kStreamKindAudio);
    CMediaStream b(kStreamKindAudio);
    a.m_audioBitRate = 128000;
    b.m_audioBitRate = 0;
    b.m_sampleRate = 48000;
    // a knows only its bit rate and b knows only its sample rate. The expectation is that a ranks
    // above b.
    EXPECT_EQ(CompareAudio(a, b), 1) << "known values first, then all of them";
    EXPECT_EQ(CompareAudio(a, a), 0);
}

// After sorting, the direct videos come first (20 at 720x1280, then 30 at 2160x3840), then the
// prepared 21, then the audio stream, even though the audio was added first.
TEST(StreamChoiceTest, SortStreamsForTheList)
{
    CMediaSource source = MakeSource({{.kind = kStreamKindAudio, .audioQuality = 12},
                                      {.quality = 21, .prepared = true},
                                      {.quality = 30, .width = 2160, .height = 3840},
                                      {.quality = 20, .width = 720, .height = 1280}});
    source.Stream(0).m_audioBitRate = 192000;
    source.SortStreams();
    EXPECT_EQ(source.Stream(0).m_videoQuality, 20);
    EXPECT_EQ(source.Stream(1).m_videoQuality, 30);
    EXPECT_EQ(source.Stream(2).m_videoQuality, 21) << "streams with parts after those without";
    EXPECT_EQ(source.Stream(3).m_kind, kStreamKindAudio);
}

TEST(StreamChoiceTest, SizeRuleAndCompanions)
{
    CMediaSource source = MakeSource({{.quality = 21}, {.kind = kStreamKindAudio}});
    CMediaStream& video = source.Stream(0);
    video.m_parts = {{"a", 100, 0}, {"b", 200, 0}};
    source.Stream(1).m_size = 50;
    source.LinkCompanion(0, 1);
    // The size is the sum of the parts plus the companion's size: 100 + 200 + 50 = 350. The second
    // call must give the same answer.
    EXPECT_EQ(GetSize(video), 350);
    EXPECT_EQ(GetSize(video), 350) << "stored";

    CMediaStream unknownPart(kStreamKindVideo);
    unknownPart.m_parts = {{"a", 100, 0}, {"b", -1, 0}, {"c", 100, 0}};
    // One part of unknown size (-1) makes the whole size unknown, even though the other parts add
    // up to 200.
    EXPECT_EQ(GetSize(unknownPart), -1);

    // A copy of the source keeps the companion inside the copy.
    const CMediaSource copy = source;
    // The copy's companion must point at the copy's own second stream, not at the original
    // source's.
    EXPECT_EQ(copy.Stream(0).m_companion, &copy.Stream(1));
    EXPECT_TRUE(copy.Stream(0).IsUsableVideo());
}

TEST(StreamChoiceTest, SelectQualityListContent)
{
    CMediaSource source =
        MakeSource({{.quality = 21, .width = 1080, .height = 1920, .frameRate = 30},
                    {.quality = 20, .width = 720, .height = 1280, .prepared = true},
                    {.quality = 12, .hidden = 1},
                    {.kind = kStreamKindAudio, .audioQuality = 11, .audioDefinition = 128},
                    {.kind = 7}});
    // 5 << 20 is 5,242,880 bytes, shown through SizeInKB.
    source.Stream(0).m_size = 5 << 20;
    source.Stream(3).m_channels = 2;
    source.Stream(3).m_sampleRate = 44100;
    // 61000 ms is 61 seconds, which is shown as "1:01".
    source.m_durationInMs = 61000;
    const CSelectQualityList list =
        BuildSelectQualityList({.m_mediaType = 1, .m_preferredQuality = 21}, source);

    // The hidden stream is not counted, so the list has two videos. The stream of kind 7 is
    // grouped as Unknown.
    EXPECT_EQ(list.m_groups, (std::vector<std::string>{"Video (2)", "Audio (1)", "Unknown (1)"}));
    ASSERT_EQ(list.m_rows.size(), 4u) << "the hidden stream is not listed";
    EXPECT_EQ(list.m_rows[0].m_quality, "HD 1080");
    EXPECT_EQ(list.m_rows[0].m_videoInfo, "1080x1920, 30 fps");
    EXPECT_EQ(list.m_rows[0].m_size, SizeInKB(5 << 20));
    // The row matching the preferred quality 21 is bold, and it is also the preselected row.
    EXPECT_TRUE(list.m_rows[0].m_bold);
    EXPECT_FALSE(list.m_rows[0].m_grey);
    EXPECT_TRUE(list.m_rows[1].m_grey) << "needs preparation among direct streams";
    EXPECT_EQ(list.m_rows[2].m_quality, "128K");
    // The audio info comes from definition 128, 2 channels (shown as Stereo) and a sample rate of
    // 44100 (shown as 44.1 kHz).
    EXPECT_EQ(list.m_rows[2].m_audioInfo, "128 kbps, Stereo, 44.1 kHz");
    EXPECT_EQ(list.m_rows[2].m_group, 1);
    // The unknown kind gets no icon (-1), and its group index is 2, the third group.
    EXPECT_EQ(list.m_rows[3].m_icon, -1);
    EXPECT_EQ(list.m_rows[3].m_group, 2);
    EXPECT_EQ(list.m_preselectedRow, 0);
    EXPECT_FALSE(list.m_allSegmented);
    EXPECT_EQ(list.m_prompt, "Please choose a stream to download.");
    EXPECT_EQ(list.m_duration, "1:01");

    EXPECT_LT(
        CompareSelectQualityRows(list.m_rows[1], list.m_rows[0], SelectQualityColumn::Quality), 0);
    EXPECT_GT(CompareSelectQualityRows(list.m_rows[0], list.m_rows[1], SelectQualityColumn::Size),
              0);
}

TEST(StreamChoiceTest, SourceTitlesAndUsability)
{
    CMediaSource source("TikTok");
    source.m_videoId = "7234";
    // With a service name and no title, the title is the id prefixed by the bracketed service.
    // Without the service it is the bare id, and a set title replaces both.
    EXPECT_EQ(source.DisplayTitle(), "[TikTok]7234");
    source.m_serviceName.clear();
    EXPECT_EQ(source.DisplayTitle(), "7234");
    source.m_title = "Dance";
    EXPECT_EQ(source.DisplayTitle(), "Dance");

    // Usability rules checked below: a source with no streams is unusable; one unmarked stream is
    // enough; and a source where every stream carries mark 1, or every stream carries mark 3, is
    // unusable.
    EXPECT_FALSE(source.IsUsable()) << "no streams";
    CMediaStream& first = source.AddStream(kStreamKindVideo);
    first.m_unavailable1 = 1;
    EXPECT_FALSE(source.IsUsable());
    CMediaStream& second = source.AddStream(kStreamKindVideo);
    EXPECT_TRUE(source.IsUsable());
    second.m_unavailable1 = 1;
    EXPECT_FALSE(source.IsUsable()) << "every stream carries mark 1";
    second.m_unavailable1 = 0;
    first.m_unavailable1 = 0;
    first.m_unavailable3 = second.m_unavailable3 = 1;
    EXPECT_FALSE(source.IsUsable()) << "every stream carries mark 3";
    source.m_kind = kSourceKindRedirect;
    // A redirect source counts as usable even though all its streams carry mark 3.
    EXPECT_TRUE(source.IsUsable());
}

} // namespace
} // namespace clipvane
