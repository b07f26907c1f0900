// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace clipvane
{

// The "mailto:" link of "Email Us": a message to the support address about this version.
std::string SupportMailLink();

// The link of a download's "Send Feedback": the same message with a body that names the
// address that failed and the task's error message (when there is one). Empty when there is no
// address to report.
std::string FeedbackMailLink(const std::string& phrase, const std::string& errorMessage);

} // namespace clipvane
