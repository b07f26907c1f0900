// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsStore.h"

#include "base/AtomicFile.h"
#include "base/TextUtils.h"

#include <charconv>
#include <system_error>

#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace clipvane
{
namespace
{

// Keeps only the lines an INI reader can make sense of: blank lines, comments, "[section]",
// "name = value" and the lines of multi-line values. The INI parser loses whole sections when
// garbage lines (or NUL bytes) come before them, and what it cannot read is lost anyway.
std::string KeepWellFormedLines(std::string_view contents)
{
    // Filters line by line, in input order. Every kept line is appended untouched and followed by
    // '\n', even a last line that had none.
    std::string kept;
    kept.reserve(contents.size());
    // An empty tag means we are outside a multi-line value. Otherwise it holds the text after
    // "<<<", and every line is kept unchecked until one trims to exactly that tag.
    std::string multiLineEnd; // set while inside a "name = <<<TAG" value
    for (const std::string_view line : SplitText(contents, '\n'))
    {
        const std::string_view trimmed = TrimWhiteSpace(line);

        bool keep = false;
        // A line holding a NUL byte is dropped before any other test, even in the middle of a
        // multi-line value.
        if (line.find('\0') != std::string_view::npos)
        {
            keep = false;
        }
        else if (!multiLineEnd.empty())
        {
            keep = true;
            if (trimmed == multiLineEnd)
            {
                multiLineEnd.clear();
            }
        }
        else if (trimmed.empty() || trimmed.starts_with(';') || trimmed.starts_with('#'))
        {
            keep = true;
        }
        else if (trimmed.starts_with('['))
        {
            // Kept only for a non-empty name with no other bracket: "[Settings]" stays, while
            // "[]", "[a]b]" and "[a" are dropped.
            keep = trimmed.ends_with(']') && trimmed.size() > 2 &&
                   trimmed.find_first_of("[]", 1) == trimmed.size() - 1;
        }
        else if (const size_t equals = trimmed.find('='); equals != std::string_view::npos)
        {
            // A line with an empty name such as "= 5" is dropped. A line with no '=' at all
            // matches no branch and is dropped too.
            keep = !TrimWhiteSpace(trimmed.substr(0, equals)).empty();
            const std::string_view value = TrimWhiteSpace(trimmed.substr(equals + 1));
            // "<<<" with no tag after it opens nothing, so the next line is tested on its own.
            if (keep && value.starts_with("<<<") && value.size() > 3)
            {
                multiLineEnd = std::string(value.substr(3));
            }
        }
        if (keep)
        {
            kept.append(line);
            kept += '\n';
        }
    }
    return kept;
}

} // namespace

namespace
{

template <class Integer>
std::optional<Integer> ReadInteger(const CSettingsStore& store, std::string_view section,
                                   std::string_view name)
{
    // Integers are stored as text, so any string value can be asked for as a number.
    const std::optional<std::string> text = store.ReadString(section, name);
    if (!text)
    {
        return std::nullopt;
    }
    const std::string_view trimmed = TrimWhiteSpace(*text);
    Integer value = 0;
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // Only the whole trimmed text counts. " 42 " gives 42, but "42x", "+42" and "" give nothing,
    // and so does "2147483648" for a 32-bit read, because from_chars reports it out of range.
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty())
    {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<int32_t> CSettingsStore::ReadInt(std::string_view section,
                                               std::string_view name) const
{
    return ReadInteger<int32_t>(*this, section, name);
}

std::optional<int64_t> CSettingsStore::ReadInt64(std::string_view section,
                                                 std::string_view name) const
{
    return ReadInteger<int64_t>(*this, section, name);
}

void CSettingsStore::WriteInt(std::string_view section, std::string_view name, int64_t value)
{
    // Written as decimal text; a value outside the 32-bit range reads back only through ReadInt64.
    WriteString(section, name, std::to_string(value));
}

// SimpleIni with UTF-8 text kept as bytes and multi-line values, so that any string survives.
class CIniSettingsStore::CIni : public CSimpleIniA
{
public:
    // With multiKey off, each name holds one value, so writing a name replaces its old value.
    CIni() : CSimpleIniA(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/true) {}
};

CIniSettingsStore::CIniSettingsStore(std::filesystem::path file)
    : m_file(std::move(file)), m_ini(std::make_unique<CIni>())
{
    std::string contents;
    switch (ReadWholeFile(m_file, contents))
    {
    case FileReadResult::Ok:
        // LoadData reports errors as negative codes. On one, Reset drops whatever was parsed, so
        // the store starts empty and the flag makes Commit move the file aside.
        m_loadFailed = m_ini->LoadData(KeepWellFormedLines(contents)) < 0;
        if (m_loadFailed)
        {
            m_ini->Reset();
        }
        break;
    // No file means a first start: the store begins empty, and the first commit creates the file.
    case FileReadResult::Missing:
        break;
    case FileReadResult::Failed:
        m_loadFailed = true;
        break;
    }
}

CIniSettingsStore::~CIniSettingsStore() = default;

std::optional<std::string> CIniSettingsStore::ReadString(std::string_view section,
                                                         std::string_view name) const
{
    // The temporary strings add the terminating NUL that a string_view may lack. GetValue gives
    // null for a missing section or name, which becomes nullopt.
    const char* value = m_ini->GetValue(std::string(section).c_str(), std::string(name).c_str());
    if (value == nullptr)
    {
        return std::nullopt;
    }
    return std::string(value);
}

void CIniSettingsStore::WriteString(std::string_view section, std::string_view name,
                                    std::string_view value)
{
    m_ini->SetValue(std::string(section).c_str(), std::string(name).c_str(),
                    std::string(value).c_str());
}

void CIniSettingsStore::DeleteSection(std::string_view section)
{
    // A null key makes SimpleIni delete the whole section with all its values.
    m_ini->Delete(std::string(section).c_str(), nullptr);
}

bool CIniSettingsStore::Commit()
{
    std::string contents;
    // The whole store is serialized before anything on disk is touched, so a failure here leaves
    // the file as it was.
    if (m_ini->Save(contents) < 0)
    {
        return false;
    }
    std::error_code error;
    // Its result is not tested on its own: if the folder cannot be made, the atomic write below
    // fails and Commit returns false.
    std::filesystem::create_directories(m_file.parent_path(), error);
    if (m_loadFailed)
    {
        // Keep what we could not read; the user may still want it.
        std::filesystem::path aside = m_file;
        aside += ".unreadable";
        // The error_code overload clears the code on success, so the test below sees only this
        // rename's outcome.
        std::filesystem::rename(m_file, aside, error);
        // A file that vanished since construction is not an error, because there is nothing left
        // to keep aside.
        if (error && error != std::errc::no_such_file_or_directory)
        {
            return false;
        }
        // Cleared once the old file is out of the way, so a later commit never moves aside a file
        // this store wrote itself.
        m_loadFailed = false;
    }
    return WriteFileAtomically(m_file, contents);
}

} // namespace clipvane
