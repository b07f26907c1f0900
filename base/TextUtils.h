// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// All text in the core is UTF-8 in std::string. These helpers turn outside bytes into such
// text and compare it.

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Decodes Windows-1252 bytes into UTF-8. The five bytes the code page leaves undefined map to
// the C1 controls of the same value, so no byte is ever dropped.
std::string DecodeWindows1252(std::string_view bytes);

// Text from outside bytes: taken as they are when valid UTF-8, otherwise read as Windows-1252.
std::string TextFromBytes(std::string_view bytes);

// Appends the UTF-8 form of one code point (invalid code points become U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

// Reads the code point at `pos` and advances `pos` past it. A byte that does not start a
// well-formed sequence advances by one and comes back as U+DC80..U+DCFF (a lone surrogate, which
// well-formed text never yields), so it never equals a real character.
char32_t NextCodePoint(std::string_view text, size_t& pos);

// Outside text (titles, names, addresses) made safe to print on a terminal or to name a file
// with: read as TextFromBytes does, every control (C0, DEL, C1) becomes a blank, so that a line
// break in a title still parts its words and U+009B never starts a terminal escape, and the
// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069)
// are dropped, so that "clip<U+202E>4pm.exe" cannot show as "clipexe.mp4".
std::string WithoutControls(std::string_view text);

// JSON text in which every "\uXXXX" escape of a UTF-16 surrogate that is not half of a pair (the
// "\ud83d" of an emoji cut in two) reads "\ufffd" instead, so that a JSON reader neither refuses
// the whole text nor makes invalid UTF-8 of it. Pairs and everything else stay as they are.
std::string ReplaceLoneSurrogateEscapes(std::string_view json);

// White space is ASCII space, tab, CR, LF, vertical tab and form feed.
bool IsAsciiSpace(char c);
std::string_view TrimWhiteSpace(std::string_view text);

std::string AsciiLower(std::string_view text);

// A letter or digit of any script.
bool IsAlphanumeric(char32_t codePoint);
// The number of characters (code points) of a UTF-8 text.
size_t CountCharacters(std::string_view text);
// The columns a terminal gives a character: 2 for East Asian wide ones and emoji, 0 for
// combining marks, joiners and variation selectors, else 1.
int ColumnsOf(char32_t codePoint);
// The columns of a whole text, as ColumnsOf counts them.
size_t ColumnsOfText(std::string_view text);
// `text` cut between characters to at most `columns` columns, ending in "…" when it was cut.
std::string FitColumns(std::string_view text, size_t columns);

// The pieces of a text between separators, empty ones included ("a;;b" gives "a", "", "b").
std::vector<std::string_view> SplitText(std::string_view text, char separator);

// Replaces every occurrence of `from` (not empty) in one left-to-right pass.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Compares two texts without regard to letter case, for every script (Unicode simple case
// mapping), as folder names are compared in the recent-folder list.
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace clipvane
