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
// a video found on a page is not fetched when the archive records it, an earlier run of the
// command downloaded it, or this run has it already (given directly, or found on another page).
class CCliPrompts : public CPolicyPrompts
{
public:
    // `tell` gets a line for each entry that is passed over; it is called on download threads.
    CCliPrompts(int fileExistsAnswer, std::function<void(const std::string&)> tell)
        : CPolicyPrompts(fileExistsAnswer), m_tell(std::move(tell))
    {
    }

    // Marks a video (a key of CDownloadArchive::KeyOf) as taken by this run or an earlier one.
    void Take(const std::string& key, bool inArchive = false);

    bool AlreadyTaken(const CEntryOffer& offer) override;

private:
    std::function<void(const std::string&)> m_tell;
    std::mutex m_lock;
    std::unordered_set<std::string> m_taken;    // this run's and earlier runs' videos
    std::unordered_set<std::string> m_archived; // the archive's
};

} // namespace clipvane
