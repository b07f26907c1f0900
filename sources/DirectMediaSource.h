// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/HttpPageRequest.h"
#include "sources/MediaSource.h"
#include "sources/MediaSourceSearch.h"

#include <string>

namespace clipvane
{

// A media source for an address that answers with the media file itself: one stream of the
// address, named after the answer's Content-Disposition, else after the address's file name;
// its size from Content-Length; its format from the name's extension, else from the content
// type. The stream downloads like any single file: over several connections, and resumable.
CMediaSource MakeDirectMediaSource(const std::string& address, const CPageAnswer& answer);

// The direct strategy for an address whose path names a media file: asks for the answer's
// headers and adds its media source. 0 added, 1 stopped. An answer that is a web page gives -1
// (the page strategies read it); an HLS or DASH answer gives -1 with the request's source type
// set to the playlist's. An address that does not answer at all still becomes its media source,
// so that the download says what the server answered.
int BuildDirectSource(CMediaSourceSearch& search);

} // namespace clipvane
