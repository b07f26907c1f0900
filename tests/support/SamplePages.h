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
