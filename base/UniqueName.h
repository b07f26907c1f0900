// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace clipvane
{

// A name no other file will have: 128 random bits as 32 lower-case hexadecimal digits. Cache
// and temporary files are named with it.
std::string MakeGuidName();

} // namespace clipvane
