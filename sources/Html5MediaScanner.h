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

    // A media address as found in a page made absolute: protocol-relative addresses get
    // "https:", paths get the host of the phrase when the phrase is an address.
    static std::string CompleteMediaUrl(const CMediaSourceSearch& search,
                                        std::string_view candidate);

private:
    bool ScanElement(const CMediaSourceSearch& search, std::string_view page, bool video,
                     CMediaSource& source) const;
};

} // namespace clipvane
