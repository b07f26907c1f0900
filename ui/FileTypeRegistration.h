#pragma once

#include <string>

namespace clipvane
{

// Makes ".download" list files open with the program: a shared-mime-info package
// (application/x-clipvane-download, glob *.download) and a desktop entry under the user's data
// folder, rewritten only when their content changed, with the desktop's databases brought up to
// date when their tools are installed. Failures are silent. Answers whether anything changed.
bool RegisterFileType(const std::string& programPath);

} // namespace clipvane
