// SPDX-License-Identifier: GPL-3.0-or-later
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
    // The strategy that succeeded: "Direct" (the address is the media file), "M3U8", "MPD",
    // "ExtractByPhrase", "HTML5", "ExtractFromPage" or "FindInPage".
    std::string m_method;
    // Set by an extractor that recognised the source but could not use it.
    int32_t m_failureMark1 = 0;
    int32_t m_failureMark2 = 0;
    // Why a source that was recognised cannot be downloaded, in words for a person ("the
    // manifest describes a live stream"); empty when nothing was recognised.
    std::string m_failureCause;
    // The service itself said why the video cannot be had (private, removed, a verification);
    // m_failureCause holds its words.
    bool m_refusedByService = false;
    // Why no connection was made (the proxy or the host), when a page failed there.
    std::string m_connectionProblem;
    // The address the phrase led to, when that is where the video lives (a share link's video
    // page); empty when the phrase is that address.
    std::string m_resolvedAddress;
};

} // namespace clipvane
