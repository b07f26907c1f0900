// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace clipvane
{

// Whether `path` names a regular file (false for an empty path).
bool FileExists(const std::string& path);
// The size of the file at `path`, or -1 when there is none.
int64_t FileSizeOf(const std::string& path);
// Deletes a file when there is one; an empty path or a missing file is no error.
void RemoveQuietly(const std::string& path);
// Why `path` cannot be opened or is not there, for a person, with the system's words for
// `error`: its folder when that is gone ("\"/x/out\": No such file or directory"), else itself.
std::string FileProblem(const std::string& path, int error);
// A folder or file as a full path: a relative one is taken from the current folder, "." and
// ".." are resolved and a trailing slash dropped. Empty stays empty.
std::string AbsolutePath(const std::string& folder);
// Whether a path is a full one (a relative path names a different place in every folder).
bool IsAbsolutePath(const std::string& path);

} // namespace clipvane
