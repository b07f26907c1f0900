// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as an M3U playlist, a PLS playlist and a URL list.
#include "media/PlaylistFile.h"
#include "media/UrlListFile.h"

#include "base/UniqueName.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("clipvane-fuzz-" + clipvane::MakeGuidName());
    {
        // A plain write: the readers are under test here, not the atomic writer.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<std::string> entries;
    clipvane::CM3uPlaylistFile().ReadEntries(path, entries);
    clipvane::CPlsPlaylistFile().ReadEntries(path, entries);
    std::string text;
    clipvane::LoadUrlList(path, text);
    std::filesystem::remove(path);
    return 0;
}
