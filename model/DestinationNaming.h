// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/MediaDownloadObserver.h"
#include "model/MediaDownloadTask.h"
#include "model/PartialFile.h"
#include "sources/DownloadPrompts.h"
#include "sources/SearchResult.h"

#include <string>
#include <string_view>

namespace clipvane
{

// Folder, name and extension together stay within this many characters.
inline constexpr size_t kMaxPathCharacters = 244;
// No file-name component may be longer than this many bytes.
inline constexpr size_t kMaxNameBytes = 255;
// A name the program gives a file, extension included, leaves room for the partial suffix that
// its bytes arrive under.
inline constexpr size_t kMaxFinalNameBytes = kMaxNameBytes - kPartialSuffix.size();

// `title` followed by `suffix` (" (1)", " [video]"), the title cut at a character boundary so
// that with `extension` the name fits kMaxFinalNameBytes.
std::string FitTitle(std::string_view title, std::string_view suffix, std::string_view extension);

// A name without the characters files cannot carry (controls become blanks, bidirectional
// formatting characters go), trimmed, never starting with a dot, at most 260 characters.
std::string SanitizeFileName(std::string_view text);
// The last component of an address, without its query.
std::string FileNameFromUrl(std::string_view url);
// The extension with its dot, or empty when the last dot is followed by a blank or backslash.
std::string FileExtension(std::string_view name);
// The last component of a path without its extension.
std::string FileTitle(std::string_view path);
// `name`, or "name (1)", "name (2)" ... whichever is free in the folder with the extension,
// each cut by FitTitle.
std::string MakeUniqueName(const std::string& folder, const std::string& name,
                           const std::string& extension);
// A playlist entry's name from the name format: "<index>" becomes `position`, zero-padded to as
// many digits as `count` has, and "<title>" becomes `title`.
std::string PlaylistFileName(const std::string& pattern, const std::string& title, size_t position,
                             size_t count);
// "[Download]" and a number, for a task that yields no name at all.
std::string FallbackName();

// Sets the destination file from the options, the found title and format and the address.
void BuildDestinationPath(CMediaDownloadTask& task);

// What ResolveExistingFile decided.
enum : int
{
    kResolveContinue = 0, // the path is free, or was freed
    kResolveDecided = 1,  // a conflict was answered; see the choice
    kResolveGaveUp = 2,   // the user cancelled the save question
};

// Settles a destination that may exist, by the task's naming mode, the remembered choice and
// the questions of `prompts` (none: a question counts as declined). May change `path`.
int ResolveExistingFile(const CMediaDownloadTask& task, std::string& path, int rememberedChoice,
                        CDownloadPrompts* prompts, int& choice, const CommandWord* stop = nullptr);

enum : int
{
    kEntryChosen = 0,
    kEntryCanceled = 1, // the user declined
    kEntrySkipped = 2,  // every entry was downloaded before or is being downloaded
    kEntryNoneUsable = -1,
};

// Picks this task's entry of a search result, asking when there are several; further selected
// entries become new tasks handed to `observer`. `entryIndex` is the chosen entry. Entries that
// `prompts` says are taken already are neither offered nor downloaded.
int ChooseEntry(CMediaDownloadTask& task, const CSearchResult& result, CDownloadPrompts* prompts,
                CMediaDownloadObserver* observer, const CAppSettings& settings, size_t& entryIndex,
                const CommandWord* stop = nullptr);

} // namespace clipvane
