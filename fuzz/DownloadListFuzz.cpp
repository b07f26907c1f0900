// Reads arbitrary bytes as a download list. Whatever is read must write out and read back to
// the same list.
#include "model/DownloadListFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{

std::string TextOf(const std::vector<std::unique_ptr<clipvane::CMediaDownloadTask>>& tasks)
{
    std::vector<const clipvane::CMediaDownloadTask*> pointers;
    for (const auto& task : tasks)
    {
        pointers.push_back(task.get());
    }
    return clipvane::DownloadListText(pointers, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::unique_ptr<clipvane::CMediaDownloadTask>> tasks;
    if (clipvane::ParseDownloadList(std::string_view(reinterpret_cast<const char*>(data), size),
                                    tasks) != 0)
    {
        return 0;
    }
    const std::string written = TextOf(tasks);
    std::vector<std::unique_ptr<clipvane::CMediaDownloadTask>> again;
    if (clipvane::ParseDownloadList(written, again) != 0 || again.size() != tasks.size() ||
        TextOf(again) != written)
    {
        std::abort();
    }
    return 0;
}
