// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliPrompts.h"

#include "cli/DownloadArchive.h"
#include "net/UrlUtils.h"

namespace clipvane
{

// An empty key means the video has no identity to remember and is ignored. The sets are filled
// under the lock because AlreadyTaken runs on download threads.
void CCliPrompts::Take(const std::string& key, Taken why)
{
    if (key.empty())
    {
        return;
    }
    const std::lock_guard lock(m_lock);
    switch (why)
    {
    case Taken::ThisRun:
        m_thisRun.insert(key);
        break;
    case Taken::DownloadedBefore:
        m_downloadedBefore.insert(key);
        break;
    case Taken::Archived:
        m_archived.insert(key);
        break;
    }
}

// The archive is checked first, then earlier downloads, then this run; that order decides the
// reason when a key is in several sets. The lock is released before `m_tell` is called.
bool CCliPrompts::AlreadyTaken(const CEntryOffer& offer)
{
    const std::string key = CDownloadArchive::KeyOf(offer.m_identity);
    if (key.empty())
    {
        return false;
    }
    std::string reason;
    {
        const std::lock_guard lock(m_lock);
        if (m_archived.count(key) != 0)
        {
            reason = "in the archive";
        }
        else if (m_downloadedBefore.count(key) != 0)
        {
            reason = "already downloaded";
        }
        else if (!offer.m_alone && !m_thisRun.insert(key).second)
        {
            // The video a download was asked for is its own; one a page lists may be had twice.
            reason = "given twice";
        }
    }
    if (reason.empty())
    {
        return false;
    }
    if (m_tell)
    {
        m_tell(AddressForDisplay(offer.m_identity) + ": " + reason + ", skipped");
    }
    return true;
}

} // namespace clipvane
