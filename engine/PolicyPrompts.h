// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/DownloadPrompts.h"

namespace clipvane
{

// Answers a download's questions without asking anyone: the stream closest to the wanted
// quality (else the best), every entry of a page or playlist, and a fixed answer for existing
// files.
class CPolicyPrompts : public CDownloadPrompts
{
public:
    explicit CPolicyPrompts(int fileExistsAnswer = kFileExistsNewName)
        : m_fileExistsAnswer(fileExistsAnswer)
    {
    }

    int ChooseStream(const CSelectQualityList& list, const CommandWord* stop) override;
    int AskFileExists(CFileExistsQuestion& question, const CommandWord* stop) override;
    bool AskSaveAs(std::string& path, const CommandWord* stop) override;
    std::vector<size_t> ChooseEntries(const std::vector<CEntryOffer>& entries,
                                      const CommandWord* stop) override;
    std::vector<size_t> ChoosePlaylistEntries(const std::vector<CEntryOffer>& entries,
                                              CPlaylistNaming& naming,
                                              const CommandWord* stop) override;

private:
    int m_fileExistsAnswer;
};

} // namespace clipvane
