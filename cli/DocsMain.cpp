// SPDX-License-Identifier: GPL-3.0-or-later
// clipvane-docs: writes the manual pages (gzip-compressed, as distributions install them) and the
// shell completions into a folder, at build time.
#include "base/AtomicFile.h"
#include "cli/CliDocs.h"

#include <cstdio>
#include <filesystem>
#include <zlib.h>

namespace
{

// gzip with the highest compression and no time or name in its header, so that two builds of
// the same text give the same bytes.
bool Gzip(const std::string& text, std::string& compressed)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
    {
        return false;
    }
    compressed.resize(deflateBound(&stream, text.size()) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace clipvane;
    if (argc != 3)
    {
        std::fprintf(stderr, "Usage: clipvane-docs FOLDER RELEASE-DATE\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string date = argv[2];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string cliPage;
    std::string windowPage;
    bool written = Gzip(CliManualPage(CLIPVANE_VERSION, date), cliPage) &&
                   Gzip(WindowManualPage(CLIPVANE_VERSION, date), windowPage);
    written = written && WriteFileAtomically(folder / "clipvane-cli.1.gz", cliPage) &&
              WriteFileAtomically(folder / "clipvane.1.gz", windowPage) &&
              WriteFileAtomically(folder / "clipvane-cli.bash", BashCompletion()) &&
              WriteFileAtomically(folder / "_clipvane-cli", ZshCompletion()) &&
              WriteFileAtomically(folder / "clipvane-cli.fish", FishCompletion());
    if (!written)
    {
        std::fprintf(stderr, "clipvane-docs: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
