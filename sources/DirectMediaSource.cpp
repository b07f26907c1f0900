// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/DirectMediaSource.h"

#include "base/TextUtils.h"
#include "net/ContentHeaders.h"
#include "net/UrlUtils.h"

#include <string_view>

namespace clipvane
{
namespace
{

// Extensions that mark a stream as audio, consulted only when the content type is neither audio
// nor video.
constexpr std::string_view kAudioExtensions[] = {"mp3",  "m4a", "aac",  "ogg", "oga",
                                                 "opus", "wav", "flac", "wma", "mka"};

bool IsAudioExtension(std::string_view extension)
{
    for (const std::string_view known : kAudioExtensions)
    {
        if (extension == known)
        {
            return true;
        }
    }
    return false;
}

// The decoded last path component of an address, without query and fragment.
std::string AddressFileName(std::string_view address)
{
    const std::string_view path = address.substr(0, address.find_first_of("?#"));
    const size_t scheme = path.find("://");
    const size_t pathStart = scheme == std::string_view::npos ? 0 : path.find('/', scheme + 3);
    if (pathStart == std::string_view::npos)
    {
        return {};
    }
    const std::string name = DecodePercentEscapes(GetUrlFileName(path.substr(pathStart)));
    return std::string(TrimWhiteSpace(WithoutControls(name)));
}

// The lower-case extension of a name, without the dot, when it names a media file.
std::string MediaExtensionOf(std::string_view name)
{
    const size_t dot = name.find_last_of('.');
    // A name without a dot, or one whose only dot is the first character (".mp4"), has no
    // extension.
    if (dot == std::string_view::npos || dot == 0)
    {
        return {};
    }
    const std::string extension = AsciiLower(name.substr(dot + 1));
    // The bare extension goes into a made-up address so that the address-based check can judge it,
    // e.g. "Clip.MP4" gives "mp4".
    return HasMediaExtension("http://host/name." + extension) ? extension : std::string();
}

} // namespace

CMediaSource MakeDirectMediaSource(const std::string& address, const CPageAnswer& answer)
{
    std::string name = FileNameFromContentDisposition(answer.m_contentDisposition);
    if (name.empty())
    {
        // The name comes from Content-Disposition first, then the asked address, then the address
        // the answer finally came from.
        name = AddressFileName(address);
    }
    if (name.empty() && !answer.m_finalUrl.empty())
    {
        name = AddressFileName(answer.m_finalUrl);
    }
    std::string title = name;
    std::string format = MediaExtensionOf(name);
    if (!format.empty())
    {
        // Only an extension read from the name is cut off the title, with its dot: "talk.mp3"
        // becomes "talk".
        title.resize(title.size() - format.size() - 1);
    }
    else
    {
        format = ExtensionOfMediaType(answer.m_contentType);
        if (format.empty())
        {
            // When neither the name nor the content type gives a format, the asked address's own
            // extension may still give one.
            format = MediaExtensionOf(AddressFileName(address));
        }
    }
    const std::string type = MediaTypeOf(answer.m_contentType);
    // The content type decides first; the extension counts only when the type is neither audio nor
    // video.
    const bool audio =
        type.starts_with("audio/") || (!type.starts_with("video/") && IsAudioExtension(format));
    if (format.empty())
    {
        format = audio ? "mp3" : "mp4";
    }

    CMediaSource source;
    source.m_title = std::string(TrimWhiteSpace(title));
    source.m_playUrl = address;
    CMediaStream& stream = source.AddStream(audio ? kStreamKindAudio : kStreamKindVideo);
    stream.m_url = address;
    stream.m_format = format;
    const bool answered = answer.m_statusCode >= 200 && answer.m_statusCode < 300;
    // A size is kept only from a 2xx answer, since an error page's length is not the file's.
    stream.m_size = answered && answer.m_contentLength > 0 ? answer.m_contentLength : 0;
    return source;
}

int BuildDirectSource(CMediaSourceSearch& search)
{
    const std::string& address = search.m_request.m_phrase;
    CPageAnswer answer;
    const int queried = QueryAnswerHeaders(answer, address, search.PageOptions(), search.m_cancel);
    // 1 or a cancelled search stops. Any other nonzero result skips the type checks below and
    // still makes a source from whatever the answer holds.
    if (queried == 1 || search.IsCancelled())
    {
        return 1;
    }
    if (queried == 0 && IsPageContentType(answer.m_contentType))
    {
        return -1;
    }
    if (queried == 0 && IsHlsContentType(answer.m_contentType))
    {
        search.m_request.m_sourceType = kSourceTypeHls;
        return -1;
    }
    if (queried == 0 && IsDashContentType(answer.m_contentType))
    {
        search.m_request.m_sourceType = kSourceTypeDash;
        return -1;
    }
    search.m_result.m_entries.push_back(MakeDirectMediaSource(address, answer));
    return 0;
}

} // namespace clipvane
