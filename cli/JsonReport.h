// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace clipvane
{

class CMediaDownloadTask;

// What a finished download became, as one line of JSON for scripts (clipvane-cli --json):
// {"input", "id", "title", "file", "size", "state", "error"}. `input` is what the person gave
// (the task's own address when it came from a page). The state is "completed", "skipped",
// "failed", "canceled", "paused" or "incomplete"; "file" and "size" are there when the file is.
std::string FinishedTaskJson(const CMediaDownloadTask& task, const std::string& input);

} // namespace clipvane
