#pragma once

#include "sources/MediaSource.h"

#include <string>
#include <vector>

namespace clipvane
{

// A search result that is a playlist rather than a page with several videos.
inline constexpr int kSearchResultPlaylist = 210;

// What a search found: one or more media entries.
struct CSearchResult
{
    int m_kind = 0;
    std::string m_title;
    std::vector<CMediaSource> m_entries;
};

} // namespace clipvane
