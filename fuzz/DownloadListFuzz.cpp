// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a download list. The task-by-task reader must read what the
// whole-document reader reads, and whatever is read must write out and read back to the same
// list.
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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::unique_ptr<clipvane::CMediaDownloadTask>> tasks;
    std::vector<std::unique_ptr<clipvane::CMediaDownloadTask>> whole;
    const int result = clipvane::ParseDownloadList(text, tasks);
    if (clipvane::ParseDownloadListWhole(text, whole) != result || whole.size() != tasks.size())
    {
        std::abort();
    }
    if (result != 0)
    {
        return 0;
    }
    const std::string written = TextOf(tasks);
    if (TextOf(whole) != written)
    {
        std::abort();
    }
    std::vector<std::unique_ptr<clipvane::CMediaDownloadTask>> again;
    if (clipvane::ParseDownloadList(written, again) != 0 || again.size() != tasks.size() ||
        TextOf(again) != written)
    {
        std::abort();
    }
    return 0;
}
