// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

class CSettingsStore;

// A most-recently-used list of texts, newest first, stored as values "01", "02", ... of one
// section of the settings store.
class CRecentList
{
public:
    explicit CRecentList(std::string section, size_t capacity = 10);
    virtual ~CRecentList() = default;
    CRecentList(const CRecentList&) = default;
    CRecentList& operator=(const CRecentList&) = default;

    // Trims the text; an empty result is ignored. An equal entry moves to the front with the new
    // spelling, and the list is cut to its capacity.
    void Add(std::string_view text);
    void RemoveAt(size_t index);
    void Clear() { m_entries.clear(); }
    // Replaces the entries with the stored values "01" up to the capacity, trimmed, empty ones
    // skipped.
    void Load(const CSettingsStore& store);
    // Deletes the whole section, then writes the entries in order.
    void Save(CSettingsStore& store) const;
    virtual bool Equal(std::string_view a, std::string_view b) const;

    size_t Count() const { return m_entries.size(); }
    const std::string& Entry(size_t index) const { return m_entries.at(index); }
    const std::vector<std::string>& Entries() const { return m_entries; }
    size_t Capacity() const { return m_capacity; }
    void SetCapacity(size_t capacity);
    const std::string& Section() const { return m_section; }

    friend bool operator==(const CRecentList&, const CRecentList&) = default;

private:
    std::vector<std::string> m_entries;
    size_t m_capacity;
    std::string m_section;
};

// Recent destination folders: two paths that differ only in letter case are the same entry.
class CRecentFolderList : public CRecentList
{
public:
    using CRecentList::CRecentList;

    bool Equal(std::string_view a, std::string_view b) const override;
    // The text a menu shows for an entry: the full path, or only its last part.
    std::string MenuText(size_t index) const;

    friend bool operator==(const CRecentFolderList&, const CRecentFolderList&) = default;

    bool m_showFullPaths = true;
};

} // namespace clipvane
