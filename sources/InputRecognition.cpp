// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/TextUtils.h"
#include "net/UrlUtils.h"
#include "sources/MediaSourceSearch.h"

namespace clipvane
{
namespace
{

// Text at least this long, counted by CountCharacters, is treated as pasted page source even when
// it has no HTML tags.
constexpr size_t kPageSourceLength = 4096;
constexpr size_t kMaxVideoIdLength = 64;

// The address's path in lower case, without query or fragment.
std::string AddressPath(std::string_view address)
{
    // The path is cut at the first '?' or '#' and lowercased, so "/a/V.MP4?x=1" becomes "/a/v.mp4"
    // and extension checks ignore case.
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    return AsciiLower(path);
}

// The extensions of media files a link may name directly.
constexpr std::string_view kMediaExtensions[] = {
    ".mp4", ".m4v",  ".m4a",  ".mov", ".webm", ".mkv", ".mka",  ".flv",
    ".ts",  ".m2ts", ".avi",  ".wmv", ".3gp",  ".mpg", ".mpeg", ".ogv",
    ".ogg", ".oga",  ".opus", ".mp3", ".aac",  ".wav", ".flac", ".wma",
};

} // namespace

bool HasMediaExtension(std::string_view address)
{
    if (!IsHttpUrl(address))
    {
        return false;
    }
    // The path only: the part after the host, so that a host name never counts.
    const size_t scheme = address.find("://");
    const size_t pathStart = scheme == std::string_view::npos
                                 ? std::string_view::npos
                                 : address.find_first_of("/?#", scheme + 3);
    if (pathStart == std::string_view::npos || address[pathStart] != '/')
    {
        return false;
    }
    const std::string path = AddressPath(address.substr(pathStart));
    for (const std::string_view extension : kMediaExtensions)
    {
        // The extension needs a file name before it: "/v.mp4" matches, but "/dir/.mp4" does not.
        if (path.ends_with(extension) && path.size() > extension.size() &&
            path[path.size() - extension.size() - 1] != '/')
        {
            return true;
        }
    }
    return false;
}

bool IsPageSource(std::string_view text)
{
    if (CountCharacters(text) >= kPageSourceLength)
    {
        return true;
    }
    // Any of these fragments marks the text as markup, whatever its length.
    for (const std::string_view tag : {"<html", "html>", "<script", "script>"})
    {
        if (text.find(tag) != std::string_view::npos)
        {
            return true;
        }
    }
    return false;
}

bool IsVideoIdText(std::string_view text)
{
    size_t count = 0;
    // Counts code points, not bytes. It rejects on the 65th code point or on anything other than
    // letters, digits, '-' or '_'. Empty text gives false.
    for (size_t pos = 0; pos < text.size(); ++count)
    {
        const char32_t c = NextCodePoint(text, pos);
        if (count >= kMaxVideoIdLength || !(IsAlphanumeric(c) || c == '-' || c == '_'))
        {
            return false;
        }
    }
    return count > 0;
}

int32_t ClassifyPhrase(std::string_view phrase)
{
    // The tests run in this order, so a URL counts as an address before any page-source test, and
    // page source is decided before the ID test.
    if (phrase.empty())
    {
        return kPhraseEmpty;
    }
    if (IsHttpUrl(phrase))
    {
        return kPhraseAddress;
    }
    if (IsPageSource(phrase))
    {
        return kPhrasePageSource;
    }
    if (IsVideoIdText(phrase))
    {
        return kPhraseVideoId;
    }
    return kPhraseOther;
}

int PrepareSearch(CSearchRequest& request, const std::string& defaultService)
{
    // The phrase is trimmed in place before any classification, so the caller keeps the trimmed
    // text. A phrase of only whitespace gives -1.
    request.m_phrase = std::string(TrimWhiteSpace(request.m_phrase));
    if (request.m_phrase.empty())
    {
        return -1;
    }
    // A phrase the caller labelled page source that is really a URL is handled as an address.
    if (request.m_phraseType == kPhrasePageSource && IsHttpUrl(request.m_phrase))
    {
        request.m_phraseType = kPhraseAddress;
    }
    // A type the caller already set stands. Only an unclassified phrase is classified here.
    if (request.m_phraseType == kPhraseUnclassified)
    {
        request.m_phraseType = ClassifyPhrase(request.m_phrase);
    }
    if (request.m_phraseType == kPhraseVideoId && request.m_service.empty())
    {
        request.m_service = defaultService;
    }
    // A playlist address goes to the playlist strategies, not to a page scan that would save
    // the playlist text as if it were the video.
    if (request.m_phraseType == kPhraseAddress && request.m_sourceType == 0)
    {
        // The source type is only chosen when the caller left it at 0. The extension is read from
        // the path without the query, so "/live/index.M3U8?t=1" becomes HLS.
        const std::string path = AddressPath(request.m_phrase);
        if (path.ends_with(".m3u8"))
        {
            request.m_sourceType = kSourceTypeHls;
        }
        else if (path.ends_with(".mpd"))
        {
            request.m_sourceType = kSourceTypeDash;
        }
        else if (HasMediaExtension(request.m_phrase))
        {
            request.m_sourceType = kSourceTypeDirect;
        }
    }
    // Zero means no strategy was chosen, and is replaced by all strategies.
    if (request.m_strategyFlags == 0)
    {
        request.m_strategyFlags = kStrategyAll;
    }
    return 0;
}

} // namespace clipvane
