// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/DestinationNaming.h"
#include "app/AppSettings.h"
#include "base/TextUtils.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <regex>

namespace clipvane
{
namespace
{

// Answers every question from a script and counts them.
class CScriptedPrompts : public CDownloadPrompts
{
public:
    // Always returns -1 for any stream question.
    int ChooseStream(const CSelectQualityList&, const CommandWord*) override { return -1; }
    // Counts every file-exists question and writes the scripted name into the question when one is
    // set. It returns the same scripted answer each time, so a caller that keeps asking gets the
    // same reply.
    int AskFileExists(CFileExistsQuestion& question, const CommandWord*) override
    {
        ++m_fileQuestions;
        if (!m_newName.empty())
        {
            question.m_name = m_newName;
        }
        return m_fileAnswer;
    }
    // Records the path it was offered and replaces it with the scripted path. It accepts only when
    // a path is scripted, so an empty script acts as a cancel.
    bool AskSaveAs(std::string& path, const CommandWord*) override
    {
        m_proposedPath = path;
        if (!m_saveAsPath.empty())
        {
            path = m_saveAsPath;
        }
        return !m_saveAsPath.empty();
    }
    // Both entry choosers record the offers and return the scripted selection unchanged, including
    // invalid or repeated indices.
    std::vector<size_t> ChooseEntries(const std::vector<CEntryOffer>& entries,
                                      const CommandWord*) override
    {
        m_offers = entries;
        return m_selection;
    }
    // Also copies the naming the caller proposed, so tests can check the folder name and pattern
    // it suggested.
    std::vector<size_t> ChoosePlaylistEntries(const std::vector<CEntryOffer>& entries,
                                              CPlaylistNaming& naming, const CommandWord*) override
    {
        m_offers = entries;
        m_naming = naming;
        return m_selection;
    }

    // By default every file question is answered with cancel.
    int m_fileAnswer = kFileExistsCancel;
    std::string m_newName;
    int m_fileQuestions = 0;
    std::string m_saveAsPath;
    std::string m_proposedPath;
    std::vector<size_t> m_selection;
    std::vector<CEntryOffer> m_offers;
    CPlaylistNaming m_naming;
};

// Collects the tasks made for further entries.
class CCollectingObserver : public CMediaDownloadObserver
{
public:
    // Keeps each task made for further entries and accepts it.
    bool OnNewTask(std::unique_ptr<CMediaDownloadTask> task) override
    {
        m_tasks.push_back(std::move(task));
        return true;
    }
    std::vector<std::unique_ptr<CMediaDownloadTask>> m_tasks;
};

// Characters a terminal obeys or that turn text around, in UTF-8.
const std::string kControlSequenceIntroducer = "\xC2\x9B"; // U+009B
const std::string kRightToLeftOverride = "\xE2\x80\xAE";   // U+202E
const std::string kRightToLeftMark = "\xE2\x80\x8F";       // U+200F
const std::string kIsolate = "\xE2\x81\xA6";               // U+2066
const std::string kPopIsolate = "\xE2\x81\xA9";            // U+2069

TEST(DestinationNamingTest, SanitizeAndNameParts)
{
    // Each raw title maps to its sanitized name. Path and reserved characters become blanks, and
    // escaped or plain double quotes become single quotes. Blanks at the ends are trimmed, but
    // inner runs are not merged: "<b>*|</b>" keeps five blanks between the b's.
    const std::pair<std::string, std::string> names[] = {
        {"a/b:c?", "a b c"},
        {"say \\\"hi\\\" \"there\"", "say 'hi' 'there'"},
        {"???", ""},
        {"  tab\there\nnew\rline  ", "tab here new line"},
        {"bell\x07 and del\x7f", "bell  and del"},
        {"<b>*|</b>", "b     b"},
        {"caf\xE9", "caf\xC3\xA9"}, // bytes that are not UTF-8 are read, not dropped
        // Controls become blanks; characters that turn text around go.
        {"clip" + kRightToLeftOverride + "gnp.exe", "clipgnp.exe"},
        {kIsolate + "abc" + kPopIsolate + " " + kRightToLeftMark + "def", "abc def"},
        {"red" + kControlSequenceIntroducer + "31mtext", "red 31mtext"},
        {"line\xC2\x85next\x1B[2J", "line next [2J"}, // NEL, ESC
        {"a\x81z\x9B", "a z\xE2\x80\xBA"}, // Windows-1252: 0x81 is a control, 0x9B is "›"
        // A name never starts with a dot.
        {"..hidden", "hidden"},
        {" . .x.y", "x.y"},
        {".", ""},
        {"..", ""},
        {kRightToLeftOverride + kControlSequenceIntroducer + "\x07 .. " + kRightToLeftMark, ""},
    };
    for (const auto& [text, sanitized] : names)
    {
        EXPECT_EQ(SanitizeFileName(text), sanitized) << text;
    }
    std::string longTitle;
    for (int i = 0; i < 300; ++i)
    {
        longTitle += "\xE6\x97\xA5";
    }
    // 300 three-byte characters are cut to 260 characters, which is 780 bytes.
    EXPECT_EQ(SanitizeFileName(longTitle).size(), 260u * 3) << "260 characters, not bytes";

    // FileNameFromUrl keeps the last path segment without the query.
    EXPECT_EQ(FileNameFromUrl("https://cdn/v/video.mp4?token=1"), "video.mp4");
    EXPECT_EQ(FileExtension("video.mp4"), ".mp4");
    // Text after the last dot that contains a blank is not taken as an extension.
    EXPECT_EQ(FileExtension("1. Dance. Party"), "");
    EXPECT_EQ(FileExtension("noext"), "");
    // FileTitle drops the folder and only the final extension.
    EXPECT_EQ(FileTitle("/srv/clips/video.final.mp4"), "video.final");
}

TEST(DestinationNamingTest, BuildDestinationPath)
{
    struct Case
    {
        int32_t kind;
        std::string fileName, title, format, url;
        std::string expected; // a regular expression for the file part
    };
    // The cases show these rules. A given file name is used after sanitizing, so leading dots and
    // turning characters go. Otherwise the name is the sanitized title with an extension taken
    // from the format first, then from the URL in its own letter case (.MOV). Kind 0 falls back to
    // .mp4. A title that sanitizes to nothing falls back to the URL's file name, then to
    // "[Download]" and digits.
    const Case cases[] = {
        {0, "", "a/b:c?", "", "", "a b c\\.mp4"},
        {0, "", "???", "", "", "\\[Download\\][0-9]+\\.mp4"},
        {0, "", "", "", "", "\\[Download\\][0-9]+\\.mp4"},
        {0, "", "Dance", "webm", "https://cdn/v.mp4", "Dance\\.webm"},
        {0, "", "Dance", "", "https://cdn/v.MOV?x=1", "Dance\\.MOV"},
        {0, "", "", "", "https://cdn/video.mp4?token=1", "video\\.mp4"},
        {0, "clip.part", "Dance", "mp4", "", "clip\\.part"},
        {0, "", "seg000.ts", "ts", "https://cdn/hls/seg000.ts", "seg000\\.ts"},
        {0, "", "Clip.MP4", "mp4", "", "Clip\\.mp4"},
        {0, "", "..", "", "", "\\[Download\\][0-9]+\\.mp4"},
        {1, "", "", "", "https://cdn/dir/video.mp4?token=1", "video\\.mp4"},
        {1, "", "Song", "", "https://cdn/dir/noext", "Song"},
        {1, "given.mkv", "Song", "mp4", "https://cdn/a.mp4", "given\\.mkv"},
        {1, "", "", "", "https://cdn/..", "\\[Download\\][0-9]+\\.?"},
        {0, "", "..hidden", "", "", "hidden\\.mp4"},
        {0, "", ".", "", "", "\\[Download\\][0-9]+\\.mp4"},
        {0, "", kRightToLeftOverride + kControlSequenceIntroducer + "\x07 . " + kPopIsolate, "", "",
         "\\[Download\\][0-9]+\\.mp4"},
        {0, "", "clip" + kRightToLeftOverride + "gnp.exe", "", "", "clipgnp\\.exe\\.mp4"},
        {0, "", "Dance", "mp4" + kRightToLeftOverride, "", "Dance\\.mp4"},
        {1, "..given.mkv", "Song", "mp4", "https://cdn/a.mp4", "given\\.mkv"},
        {1, kRightToLeftOverride + "given" + kControlSequenceIntroducer + ".mkv", "", "",
         "https://cdn/a.mp4", "given\\.mkv"},
    };
    for (const Case& c : cases)
    {
        // Kind 1 with no extension anywhere leaves the name bare ("Song"). A title already ending
        // in the format keeps a single extension, in the format's letter case.
        CMediaDownloadTask task(c.kind);
        task.m_options.m_folder = "/srv/clips";
        task.m_options.m_fileName = c.fileName;
        task.m_source.m_title = c.title;
        task.m_source.m_format = c.format;
        if (!c.url.empty())
        {
            task.SetStreamFromUrl(c.url);
        }
        BuildDestinationPath(task);
        const std::string& file = task.m_destination.m_file;
        // Every result lies in the task folder. Its 11-byte prefix "/srv/clips/" is cut off before
        // the file part is matched.
        ASSERT_TRUE(file.starts_with("/srv/clips/")) << file;
        EXPECT_TRUE(std::regex_match(file.substr(11), std::regex(c.expected)))
            << file << " for " << c.title << c.fileName;
    }
}

TEST(DestinationNamingTest, LongNamesAreShortened)
{
    // A 101-byte folder and a 300-character title are too long together, so the name must be
    // shortened.
    CMediaDownloadTask task;
    task.m_options.m_folder = "/" + std::string(100, 'f');
    task.m_source.m_title = std::string(300, 't');
    task.m_source.m_format = "mp4";
    BuildDestinationPath(task);
    const std::string name = std::filesystem::path(task.m_destination.m_file).filename().string();
    // The path comes to 245 bytes: the folder, the separator and a 143-byte name whose cut title
    // ends with "..." before ".mp4".
    EXPECT_EQ(task.m_destination.m_file.size(), 245u) << "244 and the separator";
    EXPECT_TRUE(name.ends_with("....mp4")) << name;

    // A folder too long for even one character keeps one and the dots.
    task.m_options.m_folder = "/" + std::string(300, 'f');
    BuildDestinationPath(task);
    EXPECT_TRUE(task.m_destination.m_file.ends_with("/t....mp4"));

    // Three-byte characters: within 244 characters the name would pass 255 bytes.
    task.m_options.m_folder = "/srv";
    task.m_source.m_title.clear();
    for (int i = 0; i < 200; ++i)
    {
        task.m_source.m_title += "\xE6\x97\xA5";
    }
    BuildDestinationPath(task);
    const std::string cjk = std::filesystem::path(task.m_destination.m_file).filename().string();
    EXPECT_LE(cjk.size(), 255u);
    EXPECT_TRUE(cjk.ends_with("....mp4"));
    EXPECT_TRUE(IsValidUtf8(cjk)) << "cut on a character boundary";
}

TEST(DestinationNamingTest, ExistingFiles)
{
    test::CTempFolder folder;
    const std::string dir = folder.Path().string();
    test::WriteTextFile(folder / "clip.mp4", "x");
    test::WriteTextFile(folder / "clip (1).mp4", "x");
    // clip.mp4 and clip (1).mp4 exist, so the first free numbered name is "clip (2)". A name that
    // is already free is returned unchanged.
    EXPECT_EQ(MakeUniqueName(dir, "clip", ".mp4"), "clip (2)");
    EXPECT_EQ(MakeUniqueName(dir, "other", ".mp4"), "other");

    struct Case
    {
        int autoGenerate;
        std::string fileName;
        int remembered;
        int answer;
        std::string newName;
        std::string saveAs;
        int expectedResult;
        int expectedChoice;
        std::string expectedFile;
        int questions;
    };
    // Mode 2 quietly picks a free name. Mode 1 uses a remembered choice without asking: 12 and 13
    // keep the path, and 11 picks a free name. Otherwise mode 1 asks once and maps the answer to a
    // choice. Overwrite gives 2, skip all gives 14, and a new name gives 1 with the typed name.
    // Mode 0 asks for a save path and gives up when none comes back. With a file name set, mode 0
    // asks the file question instead, and cancel gives 3.
    const Case cases[] = {
        {2, "", 0, 0, "", "", kResolveContinue, 0, "clip (2).mp4", 0},
        {1, "", 12, 0, "", "", kResolveDecided, 12, "clip.mp4", 0},
        {1, "", 13, 0, "", "", kResolveDecided, 13, "clip.mp4", 0},
        {1, "", 11, 0, "", "", kResolveDecided, 11, "clip (2).mp4", 0},
        {1, "", 0, kFileExistsOverwrite, "", "", kResolveDecided, 2, "clip.mp4", 1},
        {1, "", 0, kFileExistsSkipAll, "", "", kResolveDecided, 14, "clip.mp4", 1},
        {1, "", 0, kFileExistsNewName, "fresh", "", kResolveDecided, 1, "fresh.mp4", 1},
        // A typed name that exists too is asked about again; a host that never settles the
        // question is taken as cancelling after a hundred of them.
        {1, "", 0, kFileExistsNewName, "clip (1)", "", kResolveDecided, 3, "clip (1).mp4", 100},
        {1, "", 0, 77, "", "", kResolveDecided, 3, "clip.mp4", 100}, // nonsense answers
        {0, "", 0, 0, "", "/tmp/chosen.mp4", kResolveContinue, 0, "/tmp/chosen.mp4", 0},
        {0, "", 0, 0, "", "", kResolveGaveUp, 0, "clip.mp4", 0},
        {0, "named", 0, kFileExistsCancel, "", "", kResolveDecided, 3, "clip.mp4", 1},
    };
    for (const Case& c : cases)
    {
        CMediaDownloadTask task;
        task.m_options.m_autoGenerateFileName = c.autoGenerate;
        task.m_options.m_fileName = c.fileName;
        CScriptedPrompts prompts;
        prompts.m_fileAnswer = c.answer;
        prompts.m_newName = c.newName;
        prompts.m_saveAsPath = c.saveAs;
        // Every case starts from the existing clip.mp4 with choice set to -1, so the expected 0 in
        // continuing cases shows that the choice is written.
        std::string path = dir + "/clip.mp4";
        int choice = -1;
        EXPECT_EQ(ResolveExistingFile(task, path, c.remembered, &prompts, choice), c.expectedResult)
            << c.autoGenerate << " " << c.answer;
        EXPECT_EQ(choice, c.expectedChoice) << c.autoGenerate << " " << c.answer;
        // Expected paths starting with '/' are absolute save-as results; the others are relative
        // to the temporary folder.
        const std::string expected =
            c.expectedFile.starts_with("/") ? c.expectedFile : dir + "/" + c.expectedFile;
        EXPECT_EQ(path, expected) << c.autoGenerate << " " << c.answer;
        EXPECT_EQ(prompts.m_fileQuestions, c.questions) << c.autoGenerate << " " << c.answer;
    }

    // The save question proposes a free name when the file exists.
    CMediaDownloadTask task;
    task.m_options.m_autoGenerateFileName = 0;
    CScriptedPrompts prompts;
    std::string path = dir + "/clip.mp4";
    int choice = 0;
    // The path proposed in the save question is the first free numbered name, not the file that
    // exists.
    ResolveExistingFile(task, path, 0, &prompts, choice);
    EXPECT_EQ(prompts.m_proposedPath, dir + "/clip (2).mp4");
}

// Builds a playlist result with a fixed title containing a colon and `count` entries named from
// "Clip 1" upward. Each entry has its zero-based entry index and one video stream.
CSearchResult Playlist(size_t count)
{
    CSearchResult result;
    result.m_kind = kSearchResultPlaylist;
    result.m_title = "Best of: 2026";
    for (size_t i = 0; i < count; ++i)
    {
        CMediaSource entry("TikTok");
        entry.m_title = "Clip " + std::to_string(i + 1);
        entry.m_entryIndex = static_cast<int32_t>(i);
        entry.AddStream(kStreamKindVideo);
        result.m_entries.push_back(entry);
    }
    return result;
}

TEST(DestinationNamingTest, ChooseEntryAndPlaylistNaming)
{
    const CAppSettings settings;
    CSearchResult result = Playlist(120);
    // Entry 8 is turned into a redirect to a page URL, which is handed off as its own task.
    result.m_entries[8].m_kind = kSourceKindRedirect;
    result.m_entries[8].m_playUrl = "https://www.tiktok.com/@a/video/9";

    CMediaDownloadTask task;
    task.m_options.m_folder = "/srv/clips";
    task.m_options.m_videoQuality = 21;
    CScriptedPrompts prompts;
    // From the selection 8, 6, 6, 500, 10, this task downloads 6, the first index that isn't a
    // redirect. The repeated 6 and the out-of-range 500 are dropped, and 8 and 10 become new
    // tasks.
    prompts.m_selection = {8, 6, 6, 500, 10};
    CCollectingObserver observer;
    size_t index = 99;
    ASSERT_EQ(ChooseEntry(task, result, &prompts, &observer, settings, index), kEntryChosen);
    EXPECT_EQ(index, 6u);
    EXPECT_EQ(task.m_options.m_mediaSourceIndex, 6);
    // The proposed naming uses the raw playlist title and the pattern "<index>. <title>". The
    // folder actually used is sanitized, with the colon turned into a blank next to the existing
    // one. Names number entries from 1 with three digits, so entry 6 becomes "007. Clip 7".
    EXPECT_EQ(prompts.m_naming.m_folderName, "Best of: 2026");
    EXPECT_EQ(prompts.m_naming.m_fileNamePattern, "<index>. <title>");
    EXPECT_EQ(task.m_options.m_folder, "/srv/clips/Best of  2026");
    EXPECT_EQ(task.m_options.m_fileName, "007. Clip 7");

    ASSERT_EQ(observer.m_tasks.size(), 2u);
    const CMediaDownloadTask& redirect = *observer.m_tasks[0];
    // The redirect task carries its entry index, the page URL as phrase with phrase type 20, and
    // no preset source.
    EXPECT_EQ(redirect.m_options.m_mediaSourceIndex, 8);
    EXPECT_EQ(redirect.m_options.m_phrase, "https://www.tiktok.com/@a/video/9");
    EXPECT_EQ(redirect.m_options.m_phraseType, 20);
    EXPECT_EQ(redirect.m_presetSource, nullptr);
    EXPECT_EQ(redirect.m_options.m_fileName, "009. Clip 9");
    const CMediaDownloadTask& further = *observer.m_tasks[1];
    // A plain further entry gets its source preset and takes the quality and playlist folder of
    // the first task.
    ASSERT_NE(further.m_presetSource, nullptr);
    EXPECT_EQ(further.m_presetSource->m_title, "Clip 11");
    EXPECT_EQ(further.m_options.m_videoQuality, 21);
    EXPECT_EQ(further.m_options.m_folder, "/srv/clips/Best of  2026");
    EXPECT_EQ(further.m_options.m_fileName, "011. Clip 11");

    // A playlist's title of 300 CJK characters (900 bytes) still makes a folder that fits.
    std::string longTitle;
    // 300 three-byte characters make 900 bytes. The folder name must still fit in 255 bytes and be
    // cut between characters.
    for (int i = 0; i < 300; ++i)
    {
        longTitle += "\xE6\xBC\xA2";
    }
    result.m_title = longTitle;
    CMediaDownloadTask another;
    another.m_options.m_folder = "/srv/clips";
    CScriptedPrompts again;
    again.m_selection = {6};
    // A null observer works here because the selection names no further entries.
    ASSERT_EQ(ChooseEntry(another, result, &again, nullptr, settings, index), kEntryChosen);
    const std::string folder =
        std::filesystem::path(another.m_options.m_folder).filename().string();
    EXPECT_LE(folder.size(), 255u);
    EXPECT_EQ(folder.size() % 3, 0u) << "cut between characters";
    EXPECT_TRUE(IsValidUtf8(folder));
}

TEST(DestinationNamingTest, ChooseEntryRules)
{
    const CAppSettings settings;
    size_t index = 0;
    CMediaDownloadTask task;
    CScriptedPrompts prompts;

    // A playlist with a single entry is chosen without asking.
    CSearchResult one = Playlist(1);
    EXPECT_EQ(ChooseEntry(task, one, &prompts, nullptr, settings, index), kEntryChosen);
    EXPECT_TRUE(prompts.m_offers.empty()) << "no question for a single entry";

    CSearchResult page = Playlist(3);
    // A result that isn't a playlist, with preset index 2, picks that entry without asking.
    page.m_kind = 0;
    task.m_options.m_mediaSourceIndex = 2;
    EXPECT_EQ(ChooseEntry(task, page, &prompts, nullptr, settings, index), kEntryChosen);
    EXPECT_EQ(index, 2u);

    // Without a preset index the entries are offered, and the empty scripted selection cancels.
    // Having no prompts at all cancels too.
    task.m_options.m_mediaSourceIndex = -1;
    EXPECT_EQ(ChooseEntry(task, page, &prompts, nullptr, settings, index), kEntryCanceled);
    EXPECT_EQ(prompts.m_offers.size(), 3u);
    EXPECT_EQ(ChooseEntry(task, page, nullptr, nullptr, settings, index), kEntryCanceled);

    // Marking the first stream of every entry unavailable leaves no usable entry.
    for (CMediaSource& entry : page.m_entries)
    {
        entry.Stream(0).m_unavailable1 = 1;
    }
    EXPECT_EQ(ChooseEntry(task, page, &prompts, nullptr, settings, index), kEntryNoneUsable);
}

} // namespace
} // namespace clipvane
