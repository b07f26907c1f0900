// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/CommandLineBuilder.h"

#include "base/TextUtils.h"

namespace clipvane
{

// Every append passes through here, so an empty string is never stored as a token, whatever kind
// it would have been.
int CCommandLineBuilder::Add(std::string_view token, ETokenKind kind)
{
    if (token.empty())
    {
        return -1;
    }
    m_tokens.push_back(CToken{std::string(token), kind});
    return 0;
}

int CCommandLineBuilder::Append(std::string_view token)
{
    return Add(token, ETokenKind::Plain);
}

int CCommandLineBuilder::AppendQuoted(std::string_view token)
{
    return Add(token, ETokenKind::Quoted);
}

int CCommandLineBuilder::AppendRaw(std::string_view text)
{
    return Add(text, ETokenKind::Raw);
}

void CCommandLineBuilder::AddOption(const char* name, std::string_view value)
{
    if (name != nullptr)
    {
        // The result of each Append is ignored, so an empty value still leaves the name in place.
        Append(name);
    }
    Append(value);
}

void CCommandLineBuilder::AddQuotedOption(const char* name, std::string_view value)
{
    if (name != nullptr)
    {
        Append(name);
    }
    AppendQuoted(value);
}

// Tokens -i, a quoted "a b.mp4" and a raw "-movflags +faststart" give: -i "a b.mp4" -movflags
// +faststart.
std::string CCommandLineBuilder::Text() const
{
    std::string text;
    for (const CToken& token : m_tokens)
    {
        // A space is added only between tokens, never before the first or after the last.
        if (!text.empty())
        {
            text += ' ';
        }
        if (token.m_kind == ETokenKind::Quoted)
        {
            text += '"';
            text += token.m_text;
            text += '"';
        }
        else
        {
            text += token.m_text;
        }
    }
    return text;
}

// Quoted tokens go in without their quotes. Only raw tokens are split, so the raw text -metadata
// title="a b" gives -metadata and title=a b.
std::vector<std::string> CCommandLineBuilder::Arguments() const
{
    std::vector<std::string> arguments;
    for (const CToken& token : m_tokens)
    {
        if (token.m_kind == ETokenKind::Raw)
        {
            for (std::string& word : SplitRawArguments(token.m_text))
            {
                arguments.push_back(std::move(word));
            }
        }
        else
        {
            arguments.push_back(token.m_text);
        }
    }
    return arguments;
}

std::vector<std::string> SplitRawArguments(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool inQuotes = false;
    for (const char c : text)
    {
        // A quote flips the quoting state and is dropped. Marking a word as started makes "" an
        // empty argument and joins a""b into ab.
        if (c == '"')
        {
            inQuotes = !inQuotes;
            inWord = true; // "" is an empty argument
        }
        else if (!inQuotes && IsAsciiSpace(c))
        {
            // A run of spaces outside quotes ends a word once; further spaces find inWord false
            // and add nothing.
            if (inWord)
            {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    // The last word is flushed here; an unclosed quote simply runs to the end of the text.
    if (inWord)
    {
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace clipvane
