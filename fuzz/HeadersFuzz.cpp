// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as response headers and as a cookies file: the name a Content-Disposition
// gives is never a path and never a hidden control; a cookie line that passes the check is one
// line of seven or six tab-separated fields.
#include "net/ContentHeaders.h"
#include "net/CookieFile.h"
#include "sources/DirectMediaSource.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string name = clipvane::FileNameFromContentDisposition(text);
    for (const char c : name)
    {
        if (c == '/' || c == '\\' || (static_cast<unsigned char>(c) < 0x20))
        {
            __builtin_trap();
        }
    }
    if (name == "." || name == "..")
    {
        __builtin_trap();
    }
    clipvane::IsMediaContentType(text);
    clipvane::IsPageContentType(text);
    clipvane::ExtensionOfMediaType(text);
    clipvane::DecodePercentEscapes(text);
    clipvane::HasMediaExtension(text);

    clipvane::CPageAnswer answer;
    answer.m_statusCode = 200;
    answer.m_contentDisposition = std::string(text.substr(0, size / 2));
    answer.m_contentType = std::string(text.substr(size / 2));
    clipvane::MakeDirectMediaSource("http://host/" + std::string(text.substr(size / 2)), answer);

    const clipvane::CCookieFileCheck check = clipvane::CheckCookieText(text, "fuzz.txt");
    for (const std::string& line : check.m_cookies)
    {
        const size_t tabs = static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
        if (line.find('\n') != std::string::npos || tabs < 5 || tabs > 6)
        {
            __builtin_trap();
        }
    }
    return 0;
}
