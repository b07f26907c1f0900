// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/PolicyPrompts.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>

namespace clipvane
{

// The command line's answers: the policy's, and a memory of the videos that are taken, so that
// a video is not fetched when the archive records it or an earlier run of the command
// downloaded it, and a video found on a page not when this run has it already (given
// directly, or found on another page).
class CCliPrompts : public CPolicyPrompts
{
public:
    // Why a video (a key of CDownloadArchive::KeyOf) counts as taken.
    enum class Taken
    {
        ThisRun,          // an input of this run, or an entry of a page it took
        DownloadedBefore, // its file from an earlier run of the command is there
        Archived,         // the archive records it
    };

    // `tell` gets a line for each entry that is passed over; it is called on download threads.
    CCliPrompts(int fileExistsAnswer, std::function<void(const std::string&)> tell)
        : CPolicyPrompts(fileExistsAnswer), m_tell(std::move(tell))
    {
    }

    void Take(const std::string& key, Taken why);

    bool AlreadyTaken(const CEntryOffer& offer) override;

private:
    std::function<void(const std::string&)> m_tell;
    std::mutex m_lock;
    std::unordered_set<std::string> m_thisRun;
    std::unordered_set<std::string> m_downloadedBefore;
    std::unordered_set<std::string> m_archived;
};

} // namespace clipvane
