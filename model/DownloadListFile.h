// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/MediaDownloadTask.h"

#include <memory>
#include <string>
#include <vector>

namespace clipvane
{

inline constexpr const char* kListFormatVersion = "1.18.1";

// Reads a list file, appending one task per download in file order. Returns 0, or -1 when the
// file is missing, empty, malformed or has no list in it. A file that exists with content but
// cannot be read is moved aside ("<name>.unreadable-<time>") so that the next save cannot
// overwrite what may still be recovered; `keptAside` then names where it went.
int ReadDownloadList(const std::string& path,
                     std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks,
                     std::string* keptAside = nullptr);

// Writes the tasks in order and replaces the file atomically; the file is its owner's alone
// (mode 600), as the addresses it holds may carry credentials. With
// `embedImages`, loaded covers are written into the file; otherwise the paths of their cache
// files are. Returns 0, or -1 with the errno in `errorNumber` when one is given.
int WriteDownloadList(const std::string& path, const std::vector<const CMediaDownloadTask*>& tasks,
                      bool embedImages, int* errorNumber = nullptr);

// The list as text, as WriteDownloadList would write it.
std::string DownloadListText(const std::vector<const CMediaDownloadTask*>& tasks, bool embedImages);
// Reads the list from text; the same rules as ReadDownloadList without the file handling.
int ParseDownloadList(std::string_view text,
                      std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks);
// Reads the list from text as one whole document, the way ParseDownloadList reads what is not
// in the plain layout it reads task by task. The two must agree; this one lets a check see it.
int ParseDownloadListWhole(std::string_view text,
                           std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks);

} // namespace clipvane
