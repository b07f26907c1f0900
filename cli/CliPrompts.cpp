// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliPrompts.h"

#include "cli/DownloadArchive.h"
#include "net/UrlUtils.h"

namespace clipvane
{

void CCliPrompts::Take(const std::string& key, bool inArchive)
{
    if (key.empty())
    {
        return;
    }
    const std::lock_guard lock(m_lock);
    (inArchive ? m_archived : m_taken).insert(key);
}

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
        else if (!m_taken.insert(key).second)
        {
            reason = "already downloaded or given twice";
        }
    }
    if (reason.empty())
    {
        return false; // from now on it is this run's
    }
    if (m_tell)
    {
        m_tell(AddressForDisplay(offer.m_identity) + ": " + reason + ", skipped");
    }
    return true;
}

} // namespace clipvane
