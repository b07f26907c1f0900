#pragma once

#include <string>

namespace clipvane
{

// The program's name and version, both from the build, and the maker's addresses. Every window,
// mail and command-line text takes them from here.
inline constexpr char kProductName[] = "Clipvane";
inline constexpr char kProductVersion[] = CLIPVANE_VERSION;
inline constexpr int kProductMajorVersion = CLIPVANE_VERSION_MAJOR;

inline constexpr char kWebSiteUrl[] = "https://clipvane.example/";
inline constexpr char kDownloadPageUrl[] = "https://clipvane.example/download/";
inline constexpr char kSupportMailAddress[] = "support@clipvane.example";

// The address of the update description: the environment's CLIPVANE_UPDATE_URL when it is set
// (set but empty turns the check off), else the one the program was built with. Empty: none.
std::string UpdateDescriptionUrl();

} // namespace clipvane
