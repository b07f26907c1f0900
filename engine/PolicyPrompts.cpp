// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/PolicyPrompts.h"

#include "model/DestinationNaming.h"

#include <filesystem>
#include <numeric>

namespace clipvane
{

// A preselected row outside the list, or a negative one, falls back to scanning every row for the
// highest in the Quality column. An empty list gives -1. The stop word is not read, since nothing
// waits for a person.
int CPolicyPrompts::ChooseStream(const CSelectQualityList& list, const CommandWord*)
{
    // The list's own preselection is the stream closest to the wanted quality.
    if (list.m_preselectedRow >= 0 &&
        static_cast<size_t>(list.m_preselectedRow) < list.m_rows.size())
    {
        return static_cast<int>(
            list.m_rows[static_cast<size_t>(list.m_preselectedRow)].m_streamIndex);
    }
    // A later row replaces `best` only when it compares strictly greater, so of equal rows the
    // first one wins.
    const CSelectQualityRow* best = nullptr;
    for (const CSelectQualityRow& row : list.m_rows)
    {
        if (best == nullptr ||
            CompareSelectQualityRows(row, *best, SelectQualityColumn::Quality) > 0)
        {
            best = &row;
        }
    }
    return best != nullptr ? static_cast<int>(best->m_streamIndex) : -1;
}

int CPolicyPrompts::AskFileExists(CFileExistsQuestion& question, const CommandWord*)
{
    // Only the two new-name answers rename the file. Any other answer is passed back unchanged,
    // and the question's name is left as it was.
    if (m_fileExistsAnswer == kFileExistsNewName || m_fileExistsAnswer == kFileExistsNewNameAll)
    {
        question.m_name = MakeUniqueName(question.m_folder, question.m_name, question.m_extension);
    }
    return m_fileExistsAnswer;
}

bool CPolicyPrompts::AskSaveAs(std::string& path, const CommandWord*)
{
    // An empty proposed path declines the save.
    return !path.empty(); // the proposed name is taken
}

std::vector<size_t> CPolicyPrompts::ChooseEntries(const std::vector<CEntryOffer>& entries,
                                                  const CommandWord*)
{
    // Every index from 0 to n-1, in order; an empty offer selects nothing.
    std::vector<size_t> all(entries.size());
    std::iota(all.begin(), all.end(), size_t{0});
    return all;
}

std::vector<size_t> CPolicyPrompts::ChoosePlaylistEntries(const std::vector<CEntryOffer>& entries,
                                                          CPlaylistNaming&, const CommandWord* stop)
{
    // The playlist naming is left as given.
    return ChooseEntries(entries, stop);
}

} // namespace clipvane
