// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace clipvane
{

// Lines about what the program does, for a person who asked to see them (clipvane-cli -v):
// each request and each step of a download. Nothing is made or written while no sink is set.
// Any thread may trace; the sink is called under a lock, one line at a time.
void SetTraceSink(std::function<void(const std::string&)> sink);
bool TraceOn();
void Trace(const std::string& line);

} // namespace clipvane
