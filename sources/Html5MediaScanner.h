// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/MediaSourceSearch.h"

#include <string>
#include <string_view>

namespace clipvane
{

// Finds media in a page's HTML5 <video> and <audio> elements.
class CHtml5MediaScanner
{
public:
    // 0 when a media source was added to the search's result, else -1.
    int Scan(CMediaSourceSearch& search, std::string_view page) const;

    // A media, poster or cover address as found in a page, read against the page's final
    // address (the phrase's, before the page was fetched). Pasted page source has no address:
    // only absolute addresses count there, a protocol-relative one read as https. Empty when
    // the address names nothing this program may fetch (not http or https).
    static std::string CompleteMediaUrl(const CMediaSourceSearch& search,
                                        std::string_view candidate);

private:
    bool ScanElement(const CMediaSourceSearch& search, std::string_view page, bool video,
                     CMediaSource& source) const;
};

} // namespace clipvane
