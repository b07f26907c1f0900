// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/Html5MediaScanner.h"

#include "base/TextUtils.h"
#include "net/UrlUtils.h"

#include <charconv>

namespace clipvane
{
namespace
{

// The status ExtractBetween returns is dropped, so callers see only the value: a missing pair and
// an empty one both come back as an empty string.
std::string Between(std::string_view text, std::string_view opener, std::string_view closer)
{
    std::string value;
    ExtractBetween(text, value, opener, closer, 0);
    return value;
}

// Tries the openers in list order and returns the first one ExtractBetween finds, read up to the
// next double quote. The list order therefore sets priority: og:title beats twitter:title when a
// page has both. Only the search status is checked, so a found but empty content still wins over
// later openers.
std::string FirstMeta(std::string_view page, std::initializer_list<std::string_view> openers)
{
    for (const std::string_view opener : openers)
    {
        std::string value;
        if (ExtractBetween(page, value, opener, "\"", 0) >= 0)
        {
            return value;
        }
    }
    return {};
}

// Matches the MIME type by substring, so "video/webm; codecs=vp9" gives "webm". Anything not
// recognised, including an empty type, falls back to mp4 for video and mp3 for audio.
std::string FormatOfType(std::string_view type, bool video)
{
    if (video)
    {
        return type.find("video/webm") != std::string_view::npos  ? "webm"
               : type.find("video/ogg") != std::string_view::npos ? "ogg"
                                                                  : "mp4";
    }
    return type.find("audio/ogg") != std::string_view::npos   ? "ogg"
           : type.find("audio/wav") != std::string_view::npos ? "wav"
                                                              : "mp3";
}

} // namespace

std::string CHtml5MediaScanner::CompleteMediaUrl(const CMediaSourceSearch& search,
                                                 std::string_view candidate)
{
    // A fetched page resolves candidates against its final address, or against the phrase itself
    // when no page address was recorded.
    if (search.m_request.m_phraseType == kPhraseAddress)
    {
        return ResolveUrl(search.m_pageUrl.empty() ? search.m_request.m_phrase : search.m_pageUrl,
                          candidate);
    }
    const std::string_view trimmed = TrimWhiteSpace(candidate);
    return ResolveUrl({}, trimmed.starts_with("//") ? "https:" + std::string(trimmed)
                                                    : std::string(trimmed));
}

bool CHtml5MediaScanner::ScanElement(const CMediaSourceSearch& search, std::string_view page,
                                     bool video, CMediaSource& source) const
{
    // Only the first element of the requested kind is examined, so later video or audio elements
    // on the page are never read.
    const std::string element =
        Between(page, video ? "<video" : "<audio", video ? "</video>" : "</audio>");
    if (element.empty())
    {
        return false;
    }
    const int kind = video ? kStreamKindVideo : kStreamKindAudio;
    // Page markup escapes ampersands in attributes, so "&amp;" is turned back into "&" before
    // resolving. Every address taken from the element or the meta tags goes through this.
    const auto completed = [&](const std::string& value)
    { return CompleteMediaUrl(search, ReplaceAll(value, "&amp;", "&")); };
    size_t added = 0;
    // An element without <source> children is read from its own src attribute, with the format
    // taken from the URL's extension, defaulting to mp4 or mp3.
    if (element.find("<source") == std::string::npos)
    {
        std::string src;
        if (ExtractBetween(element, src, "src=\"", "\"", 0) < 0)
        {
            return false;
        }
        std::string url = completed(src);
        if (url.empty())
        {
            return false;
        }
        CMediaStream& stream = source.AddStream(kind);
        stream.m_url = std::move(url);
        stream.m_format = GetUrlExtension(stream.m_url, video ? "mp4" : "mp3");
        std::string poster;
        if (ExtractBetween(element, poster, "poster=\"", "\"", 0) >= 0)
        {
            source.m_thumbnailUrl = completed(poster);
        }
        added = 1;
    }
    else
    {
        std::string sourceElement;
        // Each "<source" ... "/>" chunk is taken in turn, and the position ExtractBetween returns
        // is passed back as the start of the next search. A source without src, or whose URL fails
        // to complete, is skipped instead of failing the whole element.
        for (std::ptrdiff_t at = ExtractBetween(element, sourceElement, "<source", "/>", 0);
             at >= 0; at = ExtractBetween(element, sourceElement, "<source", "/>", at))
        {
            std::string src;
            if (ExtractBetween(sourceElement, src, "src=\"", "\"", 0) < 0)
            {
                continue;
            }
            std::string url = completed(src);
            if (url.empty())
            {
                continue;
            }
            CMediaStream& stream = source.AddStream(kind);
            // type and res are read only with single quotes, so a double-quoted type falls back to
            // mp4 or mp3, and a double-quoted res gives a definition of 0.
            stream.m_format = FormatOfType(Between(sourceElement, "type='", "'"), video);
            if (video)
            {
                const std::string resolution = Between(sourceElement, "res='", "'");
                int lines = 0;
                // from_chars reads a leading number, so "720p" gives 720. A missing or non-numeric
                // res leaves 0, and a negative value is clamped to 0.
                std::from_chars(resolution.data(), resolution.data() + resolution.size(), lines);
                stream.m_videoDefinition = std::max(lines, 0);
            }
            stream.m_url = std::move(url);
            std::string poster;
            // A poster found on a later source overwrites one taken from an earlier source.
            if (ExtractBetween(sourceElement, poster, "poster=\"", "\"", 0) >= 0)
            {
                source.m_thumbnailUrl = completed(poster);
            }
            ++added;
        }
    }
    // Every source was skipped. No stream was added and source is untouched, so Scan can still try
    // audio with the same object.
    if (added == 0)
    {
        return false;
    }
    // Title priority is og:title, then twitter:title, then (for video only) a plain title meta,
    // and finally the page's <title>.
    std::string title = video ? FirstMeta(page, {"<meta property=\"og:title\" content=\"",
                                                 "<meta name=\"twitter:title\" content=\"",
                                                 "<meta name=\"title\" content=\""})
                              : FirstMeta(page, {"<meta property=\"og:title\" content=\"",
                                                 "<meta name=\"twitter:title\" content=\""});
    if (title.empty())
    {
        title = Between(page, "<title>", "</title>");
    }
    if (!title.empty())
    {
        source.m_title = std::string(TrimWhiteSpace(DecodeHtmlEntities(title)));
    }
    // A poster from the element wins. Otherwise og:image is tried before twitter:image.
    if (source.m_thumbnailUrl.empty())
    {
        source.m_thumbnailUrl =
            completed(FirstMeta(page, {"<meta property=\"og:image\" content=\"",
                                       "<meta name=\"twitter:image\" content=\""}));
    }
    return true;
}

// Video is tried first and audio only when video yields no stream. A failed attempt adds nothing
// to source, and a success appends exactly one entry.
int CHtml5MediaScanner::Scan(CMediaSourceSearch& search, std::string_view page) const
{
    CMediaSource source;
    if (ScanElement(search, page, true, source) || ScanElement(search, page, false, source))
    {
        search.m_result.m_entries.push_back(std::move(source));
        return 0;
    }
    return -1;
}

} // namespace clipvane
