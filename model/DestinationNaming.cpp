// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/DestinationNaming.h"

#include "app/AppSettings.h"
#include "base/TextUtils.h"
#include "model/PartialFile.h"
#include "net/UrlUtils.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

namespace clipvane
{
namespace
{

// SanitizeFileName cuts to this many characters, counted as code points by FirstCharacters rather
// than bytes; FitName and FitTitle may cut further by the path and byte limits.
constexpr size_t kMaxSanitizedCharacters = 260;
constexpr std::string_view kCoverExtension = ".jpg";
// A question answered with nonsense this often counts as declined, so a faulty host cannot
// keep a download thread asking forever.
constexpr int kMaxQuestions = 100;

// The first `count` characters of a text.
std::string FirstCharacters(std::string_view text, size_t count)
{
    // NextCodePoint moves `pos` past one character, so after `count` steps `pos` is the byte
    // length of that many characters; a shorter text stops at its end and is returned whole.
    size_t pos = 0;
    for (size_t i = 0; i < count && pos < text.size(); ++i)
    {
        NextCodePoint(text, pos);
    }
    return std::string(text.substr(0, pos));
}

// The longest start of a text of at most `bytes` bytes that ends on a character boundary.
std::string FirstBytes(std::string_view text, size_t bytes)
{
    // Each step looks one character ahead and keeps it only if its end still fits. With `bytes` 2
    // and "aé", where "é" takes two bytes, the second step would end at 3, so "a" is returned.
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t next = pos;
        NextCodePoint(text, next);
        if (next > bytes)
        {
            break;
        }
        pos = next;
    }
    return std::string(text.substr(0, pos));
}

std::string JoinFolder(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : (std::filesystem::path(folder) / name).string();
}

// Anything at the name counts, a link that leads nowhere included: it is looked at, never
// followed.
bool Exists(const std::string& path)
{
    // Errors go into the error code and are ignored, so a name that cannot be looked at counts as
    // absent.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Something at the name that is no plain file (a link, a folder, a pipe): never replaced, so
// that no question can make the program delete or write through it.
bool IsForeignEntry(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    // A missing name is not foreign; an existing one is foreign unless it is itself a regular
    // file.
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

std::string FirstSubstreamUrl(const CMediaDownloadTask& task)
{
    const auto& streams = task.m_intermediates.m_streams;
    // Empty when there is no first stream or it has no substreams, so BuildDestinationPath then
    // gets no name or extension from the address.
    if (streams.empty() || streams.front()->m_substreams.empty())
    {
        return {};
    }
    return streams.front()->m_substreams.front()->m_sourceUrl;
}

// Shortens the name so that the whole path and the name itself stay within their limits.
std::string FitName(const std::string& folder, std::string name, const std::string& extension)
{
    // Stage one counts characters. With a folder of 200, ".mp4" and a 50-character name, 254
    // exceeds 244, so `keep` is 244 - 3 - 4 - 200 = 37, and the name becomes 37 characters plus
    // "...": exactly 244 in all.
    const size_t folderLength = CountCharacters(folder);
    const size_t extensionLength = CountCharacters(extension);
    if (extensionLength + CountCharacters(name) + folderLength > kMaxPathCharacters)
    {
        // When the folder and extension alone leave no room, one character is kept, so the name is
        // never just the dots.
        const size_t keep = kMaxPathCharacters - 3 > extensionLength + folderLength
                                ? kMaxPathCharacters - 3 - extensionLength - folderLength
                                : 1;
        name = FirstCharacters(name, std::max<size_t>(keep, 1)) + "...";
    }
    // A cover copied beside the video takes the name with ".jpg", which may be the longer.
    const size_t extensionBytes = std::max(extension.size(), kCoverExtension.size());
    // Stage two counts bytes against kMaxFinalNameBytes. A name of multi-byte characters that
    // passed the character limit can still be cut here, at a character boundary, by FirstBytes.
    if (name.size() + extensionBytes > kMaxFinalNameBytes)
    {
        const size_t room =
            kMaxFinalNameBytes > extensionBytes + 3 ? kMaxFinalNameBytes - extensionBytes - 3 : 1;
        name = FirstBytes(name, room) + "...";
    }
    return name;
}

// What every name goes through, whoever chose it: no controls or bidirectional formatting
// characters (the rule the terminal output follows too), no blanks at the ends, and no leading
// dots, which would hide the file or name the folder itself or its parent.
std::string PlainName(std::string_view text)
{
    // WithoutControls runs first, so the trim and the loop see its result. The loop takes dots and
    // ASCII blanks in any mix, so ". .hidden" becomes "hidden".
    const std::string cleaned = WithoutControls(text);
    std::string_view name = TrimWhiteSpace(cleaned);
    while (!name.empty() && (name.front() == '.' || IsAsciiSpace(name.front())))
    {
        name.remove_prefix(1);
    }
    return std::string(name);
}

// An extension keeps its one dot; what follows it is sanitised like a name.
std::string SanitizeExtension(std::string_view extension)
{
    // SanitizeFileName would drop a leading dot anyway. The dot comes back only when something is
    // left, so "." and "" give an empty extension and "..mp4" gives ".mp4".
    if (extension.starts_with('.'))
    {
        extension.remove_prefix(1);
    }
    const std::string rest = SanitizeFileName(extension);
    return rest.empty() ? std::string() : "." + rest;
}

std::string OfferTitle(const CMediaSource& entry)
{
    return entry.DisplayTitle();
}

std::string IndexText(size_t position, size_t count)
{
    // `width` is the digit count of `count`. With `count` 120, position 7 becomes "007" and 120
    // stays "120"; a position wider than `width` is left as it is.
    const size_t width = std::to_string(count).size();
    std::string digits = std::to_string(position);
    if (digits.size() < width)
    {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

void ApplyPlaylistNaming(CMediaDownloadTask& task, const CPlaylistNaming& naming,
                         const std::string& baseFolder, const CMediaSource& entry, size_t position,
                         size_t count)
{
    // A folder name, like a file name, fits the file system's bytes.
    const std::string folderName = FitTitle(SanitizeFileName(naming.m_folderName), "", "");
    if (naming.m_createFolder && !folderName.empty())
    {
        task.m_options.m_folder = JoinFolder(baseFolder, folderName);
    }
    // An empty pattern leaves the task's own file name untouched.
    if (!naming.m_fileNamePattern.empty())
    {
        task.m_options.m_fileName =
            PlaylistFileName(naming.m_fileNamePattern, OfferTitle(entry), position, count);
    }
}

} // namespace

std::string PlaylistFileName(const std::string& pattern, const std::string& title, size_t position,
                             size_t count)
{
    // "<index>" is replaced before "<title>", so a title that itself contains "<index>" keeps it
    // literally.
    return ReplaceAll(ReplaceAll(pattern, "<index>", IndexText(position, count)), "<title>", title);
}

std::string SanitizeFileName(std::string_view text)
{
    // The escaped quote \" becomes an apostrophe before the loop turns backslashes into blanks. In
    // the other order, a\"b would become "a 'b" instead of "a'b".
    std::string name = ReplaceAll(TextFromBytes(text), "\\\"", "'");
    for (char& c : name)
    {
        if (c == '"')
        {
            c = '\'';
        }
        else if (std::string_view("/\\<>*?:|").find(c) != std::string_view::npos)
        {
            c = ' ';
        }
    }
    // The character cut comes after PlainName, so leading dots and blanks it removed do not count
    // against the 260.
    return FirstCharacters(PlainName(name), kMaxSanitizedCharacters);
}

std::string FileNameFromUrl(std::string_view url)
{
    return GetUrlFileName(url);
}

std::string FileExtension(std::string_view name)
{
    // Only the last dot counts, and a tail holding a blank, backslash or slash is no extension. So
    // "v1.2 final" and "a.b/c" give "", "clip.tar.gz" gives ".gz", and ".bashrc" is all extension.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || name.find_first_of(" \\/", dot) != std::string_view::npos)
    {
        return {};
    }
    return std::string(name.substr(dot));
}

std::string FileTitle(std::string_view path)
{
    // Both separators are accepted whatever the platform, and the extension follows
    // FileExtension's rule, so "dir/v1.2 final" keeps the whole "v1.2 final".
    const size_t separator = path.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? path : path.substr(separator + 1);
    return std::string(name.substr(0, name.size() - FileExtension(name).size()));
}

std::string FitTitle(std::string_view title, std::string_view suffix, std::string_view extension)
{
    // Room is what kMaxFinalNameBytes leaves after suffix and extension. The extension is counted
    // but not appended, and only the title is cut. When suffix and extension already fill the
    // limit, one byte is still kept for the title.
    const size_t taken = suffix.size() + extension.size();
    const size_t room = kMaxFinalNameBytes > taken ? kMaxFinalNameBytes - taken : 1;
    return FirstBytes(title, room) + std::string(suffix);
}

std::string MakeUniqueName(const std::string& folder, const std::string& name,
                           const std::string& extension)
{
    // A name whose partial file exists belongs to a download under way.
    const auto taken = [&](const std::string& candidate)
    {
        // A candidate counts as taken when either the final file or its partial file exists, so a
        // download still under way keeps its name from a second one.
        const std::string path = JoinFolder(folder, candidate + extension);
        return Exists(path) || Exists(PartialFileName(path));
    };
    // The plain name also passes through FitTitle, so the result can be shorter than `name` even
    // when it is free.
    const std::string plain = FitTitle(name, "", extension);
    if (!taken(plain))
    {
        return plain;
    }
    // Numbers rise from 1 without bound until a free name turns up. Each candidate is cut afresh,
    // so a long title loses bytes to make room for " (12)".
    for (int number = 1;; ++number)
    {
        const std::string candidate =
            FitTitle(name, " (" + std::to_string(number) + ")", extension);
        if (!taken(candidate))
        {
            return candidate;
        }
    }
}

std::string FallbackName()
{
    // Seeded from the clock on each call, with only the first output used, reduced to 0–32767; two
    // calls within one clock tick give the same name.
    std::minstd_rand random(
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    return "[Download]" + std::to_string(random() % 32768);
}

void BuildDestinationPath(CMediaDownloadTask& task)
{
    const CTaskOptions& options = task.m_options;
    const std::string urlName = FileNameFromUrl(FirstSubstreamUrl(task));
    std::string name;
    std::string extension;
    // A direct file's given name is only made plain: its title goes through PlainName rather than
    // SanitizeFileName, and its extension is taken as given.
    if (task.m_kind == kTaskKindDirectFile && !options.m_fileName.empty())
    {
        const std::string given = WithoutControls(options.m_fileName);
        name = PlainName(FileTitle(given));
        extension = FileExtension(given);
        if (name.empty())
        {
            name = FallbackName();
        }
    }
    else
    {
        // A direct file reaches this branch only without a given name, so m_fileName is used only
        // by other kinds. After it come the source title, then the address's file title.
        std::string raw = task.m_kind == kTaskKindDirectFile ? std::string() : options.m_fileName;
        if (raw.empty())
        {
            raw = task.m_source.m_title;
        }
        if (raw.empty())
        {
            raw = FileTitle(urlName);
        }
        // Sanitising can empty a name made only of dots, blanks or controls, so the fallback is
        // checked again afterwards.
        name = raw.empty() ? FallbackName() : SanitizeFileName(raw);
        if (name.empty())
        {
            name = FallbackName();
        }
        // The extension comes first from the given name (never for direct files), then from the
        // source format, then from the address. Only a non-direct task defaults to ".mp4", so a
        // direct file can end without one.
        if (task.m_kind != kTaskKindDirectFile)
        {
            extension = FileExtension(options.m_fileName);
        }
        if (extension.empty() && !task.m_source.m_format.empty())
        {
            extension = "." + task.m_source.m_format;
        }
        if (extension.empty())
        {
            extension = FileExtension(urlName);
        }
        if (extension.empty() && task.m_kind != kTaskKindDirectFile)
        {
            extension = ".mp4";
        }
        // Whichever source the extension came from, it is sanitised the same way.
        extension = SanitizeExtension(extension);
    }
    // A name that already ends with the extension (a title taken from a file name) keeps it once.
    if (!extension.empty() && name.size() > extension.size() &&
        EqualsNoCase(std::string_view(name).substr(name.size() - extension.size()), extension))
    {
        // The comparison ignores case: "Song.MP4" with ".mp4" becomes "Song". A name no longer
        // than the extension is left alone, so it cannot be emptied.
        name.resize(name.size() - extension.size());
    }
    // The folder's length counts too, so the same title can come out shorter in a deeper folder.
    name = FitName(options.m_folder, name, extension);
    task.SetDestinationFile(JoinFolder(options.m_folder, name + extension));
}

int ResolveExistingFile(const CMediaDownloadTask& task, std::string& path, int rememberedChoice,
                        CDownloadPrompts* prompts, int& choice, const CommandWord* stop)
{
    // Reset first, so every kResolveContinue and kResolveGaveUp return comes with choice 0.
    choice = 0;
    // The folder comes from the standard library, but the extension follows FileExtension, so
    // "v1.2 final" has none and keeps its whole title.
    const auto split = [](const std::string& fullPath, std::string& folder, std::string& title,
                          std::string& extension)
    {
        const std::filesystem::path asPath(fullPath);
        folder = asPath.parent_path().string();
        const std::string name = asPath.filename().string();
        extension = FileExtension(name);
        title = name.substr(0, name.size() - extension.size());
    };
    std::string folder;
    std::string title;
    std::string extension;
    split(path, folder, title, extension);

    // Mode 0 with no given name asks where to save. An existing path is offered as a free numbered
    // name, a free one as it stands. No prompts, a cancel or an empty answer means giving up.
    if (task.m_options.m_autoGenerateFileName == 0 && task.m_options.m_fileName.empty())
    {
        std::string proposed =
            Exists(path) ? JoinFolder(folder, MakeUniqueName(folder, title, extension) + extension)
                         : path;
        if (prompts == nullptr || !prompts->AskSaveAs(proposed, stop) || proposed.empty())
        {
            return kResolveGaveUp;
        }
        path = proposed;
        return kResolveContinue;
    }
    // Mode 2 never asks: an existing path is replaced by the next free numbered name.
    if (task.m_options.m_autoGenerateFileName == 2)
    {
        if (Exists(path))
        {
            path = JoinFolder(folder, MakeUniqueName(folder, title, extension) + extension);
        }
        return kResolveContinue;
    }
    if (!Exists(path))
    {
        return kResolveContinue;
    }
    // A link, folder or other non-file entry is passed over for a free numbered name. Nothing is
    // asked and no remembered choice applies, so no answer can overwrite or write through it.
    if (IsForeignEntry(path))
    {
        path = JoinFolder(folder, MakeUniqueName(folder, title, extension) + extension);
        return kResolveContinue;
    }
    // A remembered "all" choice answers this conflict without asking. The new-name one still picks
    // a fresh free name for this path.
    if (rememberedChoice == kFileExistsOverwriteAll || rememberedChoice == kFileExistsCancelAll ||
        rememberedChoice == kFileExistsSkipAll)
    {
        choice = rememberedChoice;
        return kResolveDecided;
    }
    if (rememberedChoice == kFileExistsNewNameAll)
    {
        path = JoinFolder(folder, MakeUniqueName(folder, title, extension) + extension);
        choice = kFileExistsNewNameAll;
        return kResolveDecided;
    }
    // The question is asked again while the path exists, so a new name that is also taken is asked
    // about in turn. An unknown answer only counts a question; after kMaxQuestions of them, or at
    // once with no prompts, Cancel is taken.
    for (int asked = 0; Exists(path); ++asked)
    {
        // Pre-filled with the current parts; the prompt may change them when it answers with a new
        // name.
        CFileExistsQuestion question{folder, title, extension};
        const int answer = prompts != nullptr && asked < kMaxQuestions
                               ? prompts->AskFileExists(question, stop)
                               : kFileExistsCancel;
        if (answer == kFileExistsNewName || answer == kFileExistsNewNameAll)
        {
            folder = question.m_folder;
            title = question.m_name;
            extension = question.m_extension;
            path = JoinFolder(folder, title + extension);
            choice = answer;
            continue;
        }
        if (answer == kFileExistsOverwrite || answer == kFileExistsCancel ||
            answer == kFileExistsSkip || answer == kFileExistsOverwriteAll ||
            answer == kFileExistsCancelAll || answer == kFileExistsSkipAll)
        {
            choice = answer;
            break;
        }
    }
    return kResolveDecided;
}

int ChooseEntry(CMediaDownloadTask& task, const CSearchResult& result, CDownloadPrompts* prompts,
                CMediaDownloadObserver* observer, const CAppSettings& settings, size_t& entryIndex,
                const CommandWord* stop)
{
    const std::vector<CMediaSource>& entries = result.m_entries;
    entryIndex = 0;
    // No entries at all counts as none usable, with entryIndex 0.
    if (entries.empty())
    {
        return kEntryNoneUsable;
    }
    // Only a choice among several checks usability and honours a preset index; a single entry goes
    // straight to the taken check.
    if (entries.size() > 1)
    {
        if (std::none_of(entries.begin(), entries.end(),
                         [](const CMediaSource& entry) { return entry.IsUsable(); }))
        {
            return kEntryNoneUsable;
        }
        const int32_t preset = task.m_options.m_mediaSourceIndex;
        // A preset index in range, such as the one stored at the end of a choice, picks its entry
        // at once. Nothing is asked and the taken check is skipped.
        if (preset >= 0 && static_cast<size_t>(preset) < entries.size())
        {
            entryIndex = static_cast<size_t>(preset);
            return kEntryChosen;
        }
    }

    // The entries to offer, without those the host has already: `offered[i]` is the entry of
    // offer i.
    std::vector<CEntryOffer> offers;
    std::vector<size_t> offered;
    for (size_t index = 0; index < entries.size(); ++index)
    {
        const CMediaSource& entry = entries[index];
        CEntryOffer offer{OfferTitle(entry), entry.m_durationInMs, entry.m_thumbnailUrl, {}};
        // Redirects are identified by their play address, others by their video id. An empty
        // identity is never checked with the prompts, so such an entry is always offered.
        offer.m_identity = entry.m_kind == kSourceKindRedirect ? entry.m_playUrl : entry.m_videoId;
        offer.m_alone = entries.size() == 1 && entry.m_kind != kSourceKindRedirect;
        if (prompts != nullptr && !offer.m_identity.empty() && prompts->AlreadyTaken(offer))
        {
            continue;
        }
        offers.push_back(std::move(offer));
        offered.push_back(index);
    }
    // When every entry is taken, nothing is asked and the task is skipped; this holds for a single
    // entry too.
    if (offers.empty())
    {
        return kEntrySkipped;
    }
    // A single untaken entry is chosen without asking; entryIndex stays 0.
    if (entries.size() == 1)
    {
        return kEntryChosen;
    }

    const bool playlist = result.m_kind == kSearchResultPlaylist;
    CPlaylistNaming naming;
    naming.m_createFolder = settings.m_createFolderForPlaylist;
    naming.m_folderName = result.m_title;
    naming.m_fileNamePattern =
        settings.m_fileNameFormat.empty() ? "<index>. <title>" : settings.m_fileNameFormat;
    std::vector<size_t> chosenOffers;
    if (prompts != nullptr)
    {
        // Without prompts nothing is chosen, which ends as cancelled below.
        chosenOffers = playlist ? prompts->ChoosePlaylistEntries(offers, naming, stop)
                                : prompts->ChooseEntries(offers, stop);
    }
    std::vector<size_t> selected;
    // The prompt answers with offer positions. Out-of-range ones are dropped and the rest are
    // mapped back through `offered`, so taken entries that were left out do not shift the
    // numbering.
    for (const size_t offer : chosenOffers)
    {
        if (offer < offered.size())
        {
            selected.push_back(offered[offer]);
        }
    }
    // Sorted and deduplicated, so an entry picked twice makes one task, and the lowest index goes
    // to this task.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    if (selected.empty())
    {
        return kEntryCanceled;
    }

    // Saved before ApplyPlaylistNaming may move this task into the playlist folder, so later tasks
    // are joined to the base and not nested inside that folder.
    const std::string baseFolder = task.m_options.m_folder;
    entryIndex = selected.front();
    // Stored in the options, so a later call for this task finds it as the preset above.
    task.m_options.m_mediaSourceIndex = static_cast<int32_t>(entryIndex);
    if (playlist)
    {
        // Positions given to the name format count from 1.
        ApplyPlaylistNaming(task, naming, baseFolder, entries[entryIndex], entryIndex + 1,
                            entries.size());
    }
    for (size_t i = 1; i < selected.size(); ++i)
    {
        const size_t index = selected[i];
        const CMediaSource& entry = entries[index];
        // Each further entry becomes a task of the same kind with a copy of these options, the
        // base folder, no given file name and its own entry index.
        auto another = std::make_unique<CMediaDownloadTask>(task.m_kind);
        another->m_options = task.m_options;
        another->m_options.m_folder = baseFolder;
        another->m_options.m_fileName.clear();
        another->m_options.m_mediaSourceIndex = static_cast<int32_t>(index);
        // A redirect is handed on as a new phrase; any other entry is copied whole into the new
        // task as its preset source.
        if (entry.m_kind == kSourceKindRedirect)
        {
            another->m_options.m_phrase = entry.m_playUrl;
            another->m_options.m_phraseType = 20;
            another->m_options.m_sourceType = 0;
        }
        else
        {
            another->m_presetSource = std::make_unique<CMediaSource>(entry);
        }
        if (playlist)
        {
            ApplyPlaylistNaming(*another, naming, baseFolder, entry, index + 1, entries.size());
        }
        // Without an observer the extra tasks are made and then discarded, and only this task's
        // entry is downloaded.
        if (observer != nullptr)
        {
            observer->OnNewTask(std::move(another));
        }
    }
    return kEntryChosen;
}

} // namespace clipvane
