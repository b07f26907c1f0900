// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/UrlListFile.h"

#include "base/AtomicFile.h"
#include "base/TextUtils.h"

namespace clipvane
{

bool LoadUrlList(const std::filesystem::path& path, std::string& text)
{
    // Cleared first, so a failed read leaves `text` empty rather than holding an earlier list.
    text.clear();
    std::string bytes;
    if (ReadWholeFile(path, bytes) != FileReadResult::Ok)
    {
        return false;
    }
    std::string_view rest = bytes;
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        const std::string line = TextFromBytes(rest.substr(0, end));
        // Splitting at '\n' alone leaves any '\r' at a line's end to the trim below; the last line
        // needs no line end.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::string_view input = TrimWhiteSpace(line);
        if (!input.empty())
        {
            text += input;
            text += '\n';
        }
    }
    return true;
}

bool SaveUrlList(const std::filesystem::path& path, const std::vector<std::string>& inputs)
{
    std::string text;
    for (const std::string& input : inputs)
    {
        text += input;
        // LoadUrlList splits these lines at the LF, and its trim removes the two CRs.
        text += "\r\r\n";
    }
    return WriteFileAtomically(path, text);
}

} // namespace clipvane
