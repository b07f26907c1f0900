// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// Collects the arguments of one external program run. The tokens are kept apart, so the program
// gets them as an argument vector and no shell ever reads a path; Text() joins them with single
// spaces for display and logs, showing quoted tokens in double quotes.
class CCommandLineBuilder
{
public:
    // Adds one argument. An empty token is refused: -1 and nothing changes; otherwise 0.
    int Append(std::string_view token);
    // Adds one argument that the text form shows in double quotes (paths, filter chains).
    int AppendQuoted(std::string_view token);
    // Adds text that may hold several arguments ("-movflags +faststart"): the text form shows it
    // as it stands; the argument vector gets it split at white space, with double quotes
    // grouping words and removed.
    int AppendRaw(std::string_view text);

    // Appends `name` when given, then `value` when not empty. A null name adds only the value.
    void AddOption(const char* name, std::string_view value);
    void AddQuotedOption(const char* name, std::string_view value);

    void Clear() { m_tokens.clear(); }
    bool IsEmpty() const { return m_tokens.empty(); }

    std::string Text() const;
    std::vector<std::string> Arguments() const;

private:
    enum class ETokenKind
    {
        Plain,
        Quoted,
        Raw,
    };
    struct CToken
    {
        std::string m_text;
        ETokenKind m_kind;
    };

    int Add(std::string_view token, ETokenKind kind);

    std::vector<CToken> m_tokens;
};

// Splits text at ASCII white space; double quotes group words and are dropped.
std::vector<std::string> SplitRawArguments(std::string_view text);

} // namespace clipvane
