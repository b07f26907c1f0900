// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/PlaylistFile.h"
#include "media/UrlListFile.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

using Entries = std::vector<std::string>;

// Fixture with one temporary folder and one reader per playlist format. Since each test gets a new
// fixture object, every test starts with its own folder.
class PlaylistFileTest : public ::testing::Test
{
protected:
    // Writes `contents` to `name` inside the folder, reads it back with the given format into a
    // fresh list and checks the return code: 0 by default, -1 where a case expects failure.
    // Failure messages show the contents, so a failing table case names itself. Whatever was
    // appended is returned even when the read fails.
    Entries Read(CPlaylistFile& format, const std::string& name, const std::string& contents,
                 int expectedResult = 0)
    {
        test::WriteTextFile(m_folder / name, contents);
        Entries entries;
        EXPECT_EQ(format.ReadEntries(m_folder / name, entries), expectedResult) << contents;
        return entries;
    }

    test::CTempFolder m_folder;
    CM3uPlaylistFile m_m3u;
    CPlsPlaylistFile m_pls;
};

TEST_F(PlaylistFileTest, M3uReadsPathLinesOnly)
{
    // M3U reading keeps only path lines. Lines starting with '#' (the header, EXTINF and plain
    // comments) are dropped, CRLF and LF both end a line, blank or whitespace-only lines are
    // skipped, and blanks and tabs around a path are trimmed while spaces inside it stay. A last
    // line without a newline still counts.
    EXPECT_EQ(Read(m_m3u, "a.m3u",
                   "#EXTM3U\r\n#EXTINF:12,Some title\r\n/music/a b.mp4\r\n\r\n   \r\n"
                   "  /videos/Ünï.mp4\t\n#comment\nrelative.mp4"),
              (Entries{"/music/a b.mp4", "/videos/Ünï.mp4", "relative.mp4"}));
    // Bytes that are not UTF-8 are read as Windows-1252.
    EXPECT_EQ(Read(m_m3u, "b.m3u", "caf\xe9.mp4\r\n"), Entries{"café.mp4"});
    // An empty file is a successful read that yields no entries, not an error.
    EXPECT_EQ(Read(m_m3u, "c.m3u", ""), Entries{});

    // The list already holds one item, and a.m3u holds three paths, so a size of 4 shows that
    // ReadEntries appends rather than clearing.
    Entries entries{"kept"};
    EXPECT_EQ(m_m3u.ReadEntries(m_folder / "a.m3u", entries), 0);
    EXPECT_EQ(entries.size(), 4u) << "reading appends";
}

TEST_F(PlaylistFileTest, M3uSplitsOverlongLinesBetweenCharacters)
{
    // A line longer than the limit becomes several entries of at most 4095 bytes: 5000 bytes give
    // 4095 + 905.
    EXPECT_EQ(Read(m_m3u, "ascii.m3u", std::string(5000, 'a') + "\n"),
              (Entries{std::string(4095, 'a'), std::string(905, 'a')}));
    // Two-byte letters: 4095 bytes would end inside one, so the first piece stops a byte early
    // and both pieces stay UTF-8.
    std::string letters;
    // 3000 two-byte letters make 6000 bytes. A cut at 4095 would fall after the first byte of a
    // letter, so the first piece ends at 4094 and the second holds the other 1906 bytes.
    for (int i = 0; i < 3000; ++i)
    {
        letters += "é";
    }
    const Entries entries = Read(m_m3u, "utf8.m3u", letters);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].size(), 4094u);
    // Joining the pieces must give back the input exactly, so the split neither drops nor adds
    // bytes.
    EXPECT_EQ(entries[0] + entries[1], letters);
}

TEST_F(PlaylistFileTest, MissingOrUnreadableFilesFail)
{
    Entries entries;
    // Both formats are held to the same failure rules, so the loop runs one set of checks through
    // the base-class pointer.
    for (CPlaylistFile* format :
         {static_cast<CPlaylistFile*>(&m_m3u), static_cast<CPlaylistFile*>(&m_pls)})
    {
        // Each of these returns -1: a missing file, a folder given in place of a file, and a write
        // into a folder that doesn't exist.
        EXPECT_EQ(format->ReadEntries(m_folder / "none", entries), -1);
        EXPECT_EQ(format->ReadEntries(m_folder.Path(), entries), -1);
        EXPECT_EQ(format->WriteEntries(m_folder / "no folder" / "x", {"a"}), -1);
    }
    // Failed reads leave the output list as it was.
    EXPECT_TRUE(entries.empty());
}

TEST_F(PlaylistFileTest, M3uWritesCrLfLinesAndReadsThemBack)
{
    const Entries entries{"/v/one.mp4", "/v/two 'x' $y.mp4", "/v/日本.mp4"};
    // Writing puts each entry on its own CRLF-ended line with no header. Quotes, dollar signs,
    // spaces and non-ASCII text are written unchanged.
    ASSERT_EQ(m_m3u.WriteEntries(m_folder / "list.m3u", entries), 0);
    EXPECT_EQ(test::ReadTextFile(m_folder / "list.m3u"),
              "/v/one.mp4\r\n/v/two 'x' $y.mp4\r\n/v/日本.mp4\r\n");
    Entries read;
    ASSERT_EQ(m_m3u.ReadEntries(m_folder / "list.m3u", read), 0);
    // Reading the written file gives back the same list in the same order.
    EXPECT_EQ(read, entries);
}

TEST_F(PlaylistFileTest, PlsReadsTheNumberedKeysThatExist)
{
    // Each case gives PLS text, the expected return code and the expected entries. The cases show
    // that File keys up to NumberOfEntries are read, missing numbers skipped and higher ones
    // ignored. Values are trimmed and empty ones dropped. Section and key names match in any case,
    // key order is free, and spaces around '=' are allowed. "File01" and a number beyond int range
    // match nothing. A count that isn't a number or is -3 reads nothing but succeeds. A count of
    // -1, no count, or no playlist section fails.
    const struct
    {
        const char* m_contents;
        int m_result;
        Entries m_entries;
    } cases[] = {
        {"[playlist]\nNumberOfEntries=3\nFile1=/a.mp4\nFile3=  /c d.mp4  \nFile4=/beyond.mp4\n"
         "Title1=A\nVersion=2\n",
         0,
         {"/a.mp4", "/c d.mp4"}},
        {"[Playlist]\nfile2=/b.mp4\nNumberOfEntries = 2\nFILE1=/a.mp4\nFile01=/zero.mp4\n",
         0,
         {"/a.mp4", "/b.mp4"}},
        {"[Playlist]\nNumberOfEntries=2147483647\nFile7=/seven.mp4\nFile2147483648=/x\n",
         0,
         {"/seven.mp4"}},
        {"[Playlist]\nNumberOfEntries=2\nFile1=\nFile2=caf\xe9\n", 0, {"café"}},
        {"[Playlist]\nNumberOfEntries=many\nFile1=/a.mp4\n", 0, {}},
        {"[Playlist]\nNumberOfEntries=-3\nFile1=/a.mp4\n", 0, {}},
        {"[Playlist]\nNumberOfEntries=-1\nFile1=/a.mp4\n", -1, {}},
        {"[Playlist]\nFile1=/a.mp4\n", -1, {}},
        {"[Other]\nNumberOfEntries=1\nFile1=/a.mp4\n", -1, {}},
        {"\x00\xff\xfe garbage [[[ ===", -1, {}},
    };
    for (const auto& c : cases)
    {
        // Every case writes the same file name, so each one replaces the file of the case before
        // it.
        EXPECT_EQ(Read(m_pls, "list.pls", c.m_contents, c.m_result), c.m_entries) << c.m_contents;
    }
}

TEST_F(PlaylistFileTest, PlsWritingReplacesOnlyThePlaylistSection)
{
    const auto path = m_folder / "list.pls";
    // A new PLS file gets the section header, the count and one numbered File key per entry, with
    // LF line ends.
    ASSERT_EQ(m_pls.WriteEntries(path, {"/a b.mp4", "/日本.mp4"}), 0);
    EXPECT_EQ(test::ReadTextFile(path),
              "[Playlist]\nNumberOfEntries=2\nFile1=/a b.mp4\nFile2=/日本.mp4\n");

    // The file now holds another section ahead of a lowercase playlist section with stale keys, to
    // check what a rewrite keeps.
    test::WriteTextFile(path, "[Other]\nKeep=yes\n\n[playlist]\nNumberOfEntries=5\nFile5=/old\n"
                              "Title1=Old\nVersion=2\n");
    // The second entry contains a newline, which reading back shows as a space, so it cannot start
    // a new line of its own.
    ASSERT_EQ(m_pls.WriteEntries(path, {"/new.mp4", "/line\nbreak.mp4"}), 0);
    const std::string text = test::ReadTextFile(path);
    // The other section survives, while every old key of the playlist section, Title1 included, is
    // gone.
    EXPECT_NE(text.find("[Other]\nKeep=yes\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("/old"), std::string::npos) << text;
    EXPECT_EQ(text.find("Title1"), std::string::npos) << text;
    Entries read;
    ASSERT_EQ(m_pls.ReadEntries(path, read), 0);
    EXPECT_EQ(read, (Entries{"/new.mp4", "/line break.mp4"}));
}

TEST_F(PlaylistFileTest, FormatFollowsTheExtension)
{
    // Only a final .m3u or .pls extension, in any letter case, picks a format. The cases that give
    // no format are .m3u8, .txt, a bare name equal to an extension, and a suffix after .pls.
    const std::pair<const char*, const char*> cases[] = {
        {"a.m3u", "m3u"}, {"a.M3U", "m3u"}, {"a.pls", "pls"}, {"b.PlS", "pls"},
        {"a.m3u8", ""},   {"a.txt", ""},    {"m3u", ""},      {"a.pls.bak", ""},
    };
    for (const auto& [name, kind] : cases)
    {
        const auto format = OpenPlaylistFile(name);
        // The format is read from the dynamic type of the returned object. A null result fails
        // both casts and gives the empty string.
        const std::string found = dynamic_cast<CM3uPlaylistFile*>(format.get()) != nullptr   ? "m3u"
                                  : dynamic_cast<CPlsPlaylistFile*>(format.get()) != nullptr ? "pls"
                                                                                             : "";
        EXPECT_EQ(found, kind) << name;
    }
}

TEST_F(PlaylistFileTest, ExportPicksTheFormatAndTheMissingExtension)
{
    const Entries files{"/v/1.mp4", "/v/2.mp4"};
    // The dialog's PLS filter on a bare name gives a PLS file.
    const auto chosen = PlaylistExportPath(m_folder / "mine", true);
    EXPECT_EQ(chosen, m_folder / "mine.pls");
    ASSERT_TRUE(ExportPlaylist(chosen, files));
    Entries read;
    ASSERT_EQ(m_pls.ReadEntries(m_folder / "mine.pls", read), 0);
    EXPECT_EQ(read, files);

    // An extension that is already typed is kept. Without the flag, a bare name gets ".m3u".
    EXPECT_EQ(PlaylistExportPath(m_folder / "x.m3u", true), m_folder / "x.m3u");
    EXPECT_EQ(PlaylistExportPath(m_folder / "x", false), m_folder / "x.m3u");
    // The worker alone makes a bare name an M3U file.
    ASSERT_TRUE(ExportPlaylist(m_folder / "bare", files));
    EXPECT_EQ(test::ReadTextFile(m_folder / "bare.m3u"), "/v/1.mp4\r\n/v/2.mp4\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_folder / "bare"));

    // An unsupported extension makes the export fail, and no file is created.
    EXPECT_FALSE(ExportPlaylist(m_folder / "list.txt", files));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "list.txt"));
}

TEST_F(PlaylistFileTest, UrlListRoundTripAndHandWrittenLists)
{
    const auto path = m_folder / "urls.txt";
    // The inputs include an empty entry and a bare number, to show how each is saved and loaded.
    const Entries inputs{"https://www.tiktok.com/@a/video/1", "", "7234567890123456789",
                         "https://example.com/?q=ü&x=\"y\""};
    ASSERT_TRUE(SaveUrlList(path, inputs));
    // Each input, the empty one too, is written followed by "\r\r\n".
    EXPECT_EQ(test::ReadTextFile(path),
              "https://www.tiktok.com/@a/video/1\r\r\n\r\r\n7234567890123456789\r\r\n"
              "https://example.com/?q=ü&x=\"y\"\r\r\n");
    // The text starts out stale, so a match afterwards shows that loading replaces it rather than
    // appending.
    std::string text = "stale";
    ASSERT_TRUE(LoadUrlList(path, text));
    // Loading drops the empty line and ends each remaining URL with LF, the last one included.
    EXPECT_EQ(text, "https://www.tiktok.com/@a/video/1\n7234567890123456789\n"
                    "https://example.com/?q=ü&x=\"y\"\n");

    // A hand-written list with blank lines, mixed line ends, leading blanks and tabs, and a
    // Windows-1252 byte loads trimmed, without blank lines, and as UTF-8.
    test::WriteTextFile(path, "\n  https://a/1  \r\n\r\n\thttps://a/2\nhttps://a/caf\xe9\n\n");
    ASSERT_TRUE(LoadUrlList(path, text));
    EXPECT_EQ(text, "https://a/1\nhttps://a/2\nhttps://a/café\n");

    // A missing file makes loading fail and leaves the text empty.
    EXPECT_FALSE(LoadUrlList(m_folder / "missing.txt", text));
    EXPECT_EQ(text, "");
    // Saving into a folder that doesn't exist fails.
    EXPECT_FALSE(SaveUrlList(m_folder / "no folder" / "u.txt", inputs));
}

} // namespace
} // namespace clipvane
