// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace clipvane::test
{

// What an embed page of the sample service says about one video.
struct CSampleVideo
{
    std::string id = "7234567890123456789";
    std::string title = "Sample dance";
    std::vector<std::string> urls{};
    std::vector<std::string> covers = {"https://p16-sign.tiktokcdn.com/cover.jpeg"};
    bool withMeta = true;
    int width = 576;
    int height = 1024;
    int durationSeconds = 15;
    bool withMetaCover = true; // the og:image tag
};

// A video's embed page as the service serves it, with the JSON in its "__NEXT_DATA__" script
// and the usual meta tags.
std::string EmbedPage(const CSampleVideo& video);
// A page with the script marker but JSON cut off in the middle.
std::string BrokenEmbedPage();
// One encoding of a video, as a video page lists it in "bitrateInfo".
struct CSampleEncoding
{
    std::string url;
    int width = 576;
    int height = 1024;
    std::string codec = "h264"; // the service's "CodecType", e.g. "h265_hvc1"
    int bitrate = 800000;
    int64_t size = 0; // "DataSize"; 0: not given
    std::string gear = "normal_540_0";
};

// What a video page of today's service says about one video ("itemStruct").
struct CSampleItem
{
    std::string id = "7234567890123456789";
    std::string desc = "Sample dance #fyp #dance";
    std::string author = "sampler";
    std::vector<CSampleEncoding> encodings{};
    std::string playAddr{};     // empty: none
    std::string downloadAddr{}; // the watermarked copy; empty: none
    std::string cover = "https://p16-sign.tiktokcdn.com/cover.jpeg";
    int durationSeconds = 15;
    int width = 576;
    int height = 1024;
    bool photoPost = false; // an "imagePost" with two pictures instead of encodings
};

// How a video page carries its data.
enum class PageShape
{
    Rehydration,        // "__UNIVERSAL_DATA_FOR_REHYDRATION__", slashes as they are
    RehydrationEscaped, // the same with every slash written "\u002F"
    SigiState,          // an older page: "SIGI_STATE" with "ItemModule"
};

// A video page with the item and the service's status code (0: the video can be shown; then
// the item is left out for any other code, as the service does).
std::string VideoDetailPage(const CSampleItem& item, PageShape shape, int statusCode = 0);
// The page the service shows instead of a video when it wants a verification (a captcha).
std::string VerificationPage();

// A profile page linking to the given videos (each link twice).
std::string ProfilePage(const std::string& base, const std::vector<std::string>& ids);
// Pages with HTML5 media: one <video src>, and one with a list of <source> elements.
std::string Html5VideoPage(const std::string& src, const std::string& poster);
std::string
Html5SourcesPage(const std::vector<std::pair<std::string, std::string>>& sourcesAndTypes);
// A plain grey JPEG picture of the given size.
std::string GreyJpeg(int width, int height);

// HLS playlists.
std::string MasterPlaylist();
std::string MediaPlaylist(int segments, bool withMap = false);
std::string EncryptedPlaylist();
std::string FairPlayPlaylist();

} // namespace clipvane::test
