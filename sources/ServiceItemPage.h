// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/MediaSource.h"

#include <string>
#include <string_view>

namespace clipvane
{

// What one of the service's video pages says about its video.
struct CItemPageReading
{
    enum class Verdict
    {
        NoData,  // the page carries no item (another kind of page, a wall, a changed layout)
        Item,    // the source was filled
        Refused, // the service says the video cannot be had; m_reason says why
    };
    Verdict m_verdict = Verdict::NoData;
    std::string m_reason;
};

// Reads a video page as the service serves it today: the item in the
// "__UNIVERSAL_DATA_FOR_REHYDRATION__" script ("webapp.video-detail"), else in an older page's
// "SIGI_STATE" ("ItemModule", the item of `videoId` when it is there). An item fills `source`:
// ID, caption as title, duration, cover, and one stream per encoding the page offers (its
// "bitrateInfo"; "playAddr" when it is none of them; the watermarked "downloadAddr" only when
// there is nothing else).
CItemPageReading ReadItemPage(std::string_view page, std::string_view videoId,
                              CMediaSource& source);

// Why a video page that gave no item gives none, in words for a person: a verification
// (captcha) page, a login wall, a share link that led to no video, or a page without data.
// `pageUrl` is where the page was found.
std::string ReasonForPageWithoutItem(std::string_view page, std::string_view pageUrl);

} // namespace clipvane
