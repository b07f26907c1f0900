// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecentList.h"

#include "app/SettingsStore.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cstdio>

namespace clipvane
{
namespace
{

std::string ValueName(size_t number)
{
    char name[24];
    // The numbers are at least two digits wide: 1 gives "01", 20 gives "20" and 100 gives "100".
    std::snprintf(name, sizeof(name), "%02zu", number);
    return name;
}

} // namespace

CRecentList::CRecentList(std::string section, size_t capacity)
    : m_capacity(capacity), m_section(std::move(section))
{
}

void CRecentList::SetCapacity(size_t capacity)
{
    m_capacity = capacity;
    // Entries are kept newest first, so shrinking drops the oldest ones from the tail.
    if (m_entries.size() > m_capacity)
    {
        m_entries.resize(m_capacity);
    }
}

void CRecentList::Add(std::string_view text)
{
    const std::string_view trimmed = TrimWhiteSpace(text);
    if (trimmed.empty())
    {
        return;
    }
    // Equal is virtual. In CRecentFolderList it ignores letter case, so adding "/Music" removes
    // "/music" and puts the new spelling first.
    const auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const std::string& entry) { return Equal(entry, trimmed); });
    if (same != m_entries.end())
    {
        m_entries.erase(same);
    }
    m_entries.insert(m_entries.begin(), std::string(trimmed));
    // Capacity is reapplied after the insert: a full list of 20 grows to 21 and loses its last
    // entry, and a capacity of 0 leaves the list empty.
    SetCapacity(m_capacity);
}

void CRecentList::RemoveAt(size_t index)
{
    if (index < m_entries.size())
    {
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void CRecentList::Load(const CSettingsStore& store)
{
    m_entries.clear();
    // Blank or missing numbers are skipped, so the list closes its gaps; duplicates in the store
    // are kept as they are.
    for (size_t number = 1; number <= m_capacity; ++number)
    {
        const std::string value = store.ReadString(m_section, ValueName(number)).value_or("");
        const std::string_view trimmed = TrimWhiteSpace(value);
        if (!trimmed.empty())
        {
            m_entries.emplace_back(trimmed);
        }
    }
}

void CRecentList::Save(CSettingsStore& store) const
{
    // Deleting the section first keeps entries numbered beyond the current count from earlier
    // saves from lingering.
    store.DeleteSection(m_section);
    for (size_t index = 0; index < m_entries.size(); ++index)
    {
        store.WriteString(m_section, ValueName(index + 1), m_entries[index]);
    }
}

bool CRecentList::Equal(std::string_view a, std::string_view b) const
{
    return a == b;
}

bool CRecentFolderList::Equal(std::string_view a, std::string_view b) const
{
    return EqualsNoCase(a, b);
}

std::string CRecentFolderList::MenuText(size_t index) const
{
    const std::string& path = Entry(index);
    if (m_showFullPaths)
    {
        return path;
    }
    std::string_view name = path;
    // Trailing slashes are stripped, but at least one character remains: "/home/u/Music/" shows
    // "Music", and "/" shows "/".
    while (name.size() > 1 && name.back() == '/')
    {
        name.remove_suffix(1);
    }
    const size_t slash = name.find_last_of('/');
    return std::string(
        slash == std::string_view::npos || name.size() == 1 ? name : name.substr(slash + 1));
}

} // namespace clipvane
