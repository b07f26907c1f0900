// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace clipvane
{

// One row of the "Select Quality" list.
struct CSelectQualityRow
{
    size_t m_streamIndex = 0; // position of the stream in its source
    int m_icon = -1;          // 0 video, 1 audio, -1 none
    int m_group = -1;         // index into the list's groups, -1 when the list is not grouped
    std::string m_format{};
    std::string m_quality{};
    std::string m_videoInfo{};
    std::string m_audioInfo{};
    std::string m_size{};
    bool m_bold = false; // the stream of the preferred quality
    bool m_grey = false; // a stream that needs preparation among others that do not
    // Sort keys for the columns.
    int m_videoQuality = 0;
    int m_audioQuality = 0;
    int m_videoDefinition = 0;
    int m_sampleRate = 0;
    int m_audioBitRate = 0;
    int m_channels = 0;
    int64_t m_sizeBytes = 0;
};

// Everything the "Select Quality" window shows.
struct CSelectQualityList
{
    std::vector<std::string> m_groups; // "Video (2)", "Audio (1)", ...; empty: not grouped
    std::vector<CSelectQualityRow> m_rows;
    int m_preselectedRow = -1;
    bool m_allSegmented = false;
    std::string m_prompt;
    std::string m_duration; // empty when the source's duration is unknown
    std::string m_title;    // of the media entry whose streams these are
    std::string m_coverUrl; // its cover's address; empty when it has none
};

// The columns of the "Select Quality" list, for sorting.
enum class SelectQualityColumn
{
    Format,
    Quality,
    VideoInfo,
    AudioInfo,
    Size,
};

// Answers of the existing-file question.
enum : int
{
    kFileExistsNewName = 1,
    kFileExistsOverwrite = 2,
    kFileExistsCancel = 3,
    kFileExistsSkip = 4,
    kFileExistsNewNameAll = 11,
    kFileExistsOverwriteAll = 12,
    kFileExistsCancelAll = 13,
    kFileExistsSkipAll = 14,
};

// The existing-file question; the answer may change the folder, name and extension.
struct CFileExistsQuestion
{
    std::string m_folder;
    std::string m_name;      // file title
    std::string m_extension; // with its dot
};

// One entry offered by the "Which to download?" and "Playlist" questions.
struct CEntryOffer
{
    std::string m_title;
    int64_t m_durationInMs = 0;
    std::string m_thumbnailUrl;
    // What names the entry's video: the address of its page when the entry links there, else
    // its video ID; empty when nothing does.
    std::string m_identity;
    // The only video the search found, which is what the download was asked for, not one of
    // several a page lists.
    bool m_alone = false;
};

// The "Playlist" question's answer besides the selection.
struct CPlaylistNaming
{
    bool m_createFolder = true;
    std::string m_folderName;
    std::string m_fileNamePattern;
};

// The questions a download may need answered. The engine calls them from a download thread and
// blocks until they are answered; a host that cannot ask answers by policy. `stop` is the
// asking task's command word (may be null): once it is set, or the program closes, the question
// is abandoned and answered as declined.
class CDownloadPrompts
{
public:
    virtual ~CDownloadPrompts() = default;

    // The chosen row's stream index, or -1 when the user chose none.
    virtual int ChooseStream(const CSelectQualityList& list, const CommandWord* stop) = 0;
    // One of the kFileExists answers; any other value asks again.
    virtual int AskFileExists(CFileExistsQuestion& question, const CommandWord* stop) = 0;
    // A path to save to; false when the user cancelled.
    virtual bool AskSaveAs(std::string& path, const CommandWord* stop) = 0;
    // The entries to download, in list order; empty when the user declined.
    virtual std::vector<size_t> ChooseEntries(const std::vector<CEntryOffer>& entries,
                                              const CommandWord* stop) = 0;
    virtual std::vector<size_t> ChoosePlaylistEntries(const std::vector<CEntryOffer>& entries,
                                                      CPlaylistNaming& naming,
                                                      const CommandWord* stop) = 0;
    // Whether an entry (one with an identity) was downloaded before, or, for an entry of a
    // page, is downloading already, so that it is not offered or fetched again. Asked once per
    // entry, before the choice; a host that keeps no such memory answers false.
    virtual bool AlreadyTaken(const CEntryOffer&) { return false; }
};

} // namespace clipvane
