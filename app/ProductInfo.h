// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace clipvane
{

// The program's name and version, both from the build, and the maker's addresses. Every window,
// mail and command-line text takes them from here.
inline constexpr char kProductName[] = "Clipvane";
inline constexpr char kProductVersion[] = CLIPVANE_VERSION;
inline constexpr int kProductMajorVersion = CLIPVANE_VERSION_MAJOR;

// The build's CLIPVANE_HOMEPAGE and CLIPVANE_SUPPORT_MAIL; empty while the project has none, and
// the window then offers no link to them.
inline constexpr char kWebSiteUrl[] = CLIPVANE_HOMEPAGE;
inline constexpr char kSupportMailAddress[] = CLIPVANE_SUPPORT_MAIL;
inline constexpr bool kHasWebSite = sizeof(kWebSiteUrl) > 1;
inline constexpr bool kHasSupportMail = sizeof(kSupportMailAddress) > 1;

// The address of the update description: the environment's CLIPVANE_UPDATE_URL when it is set
// (set but empty turns the check off), else the one the program was built with. Empty: none.
std::string UpdateDescriptionUrl();

} // namespace clipvane
