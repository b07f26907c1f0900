// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/UpdateCheckJob.h"

#include "app/ProgramVersion.h"
#include "engine/UpdateDescription.h"
#include "net/HttpPageRequest.h"

#include <utility>

namespace clipvane
{

// m_autoCheck starts equal to m_autoCheckAtStart, but only m_autoCheck may change afterwards, so
// the pair keeps both the value the job began with and the one the dialogs leave.
CUpdateCheckJob::CUpdateCheckJob(std::string descriptionUrl, std::string currentVersion,
                                 bool automatic, bool autoCheck)
    : m_descriptionUrl(std::move(descriptionUrl)), m_currentVersion(std::move(currentVersion)),
      m_automatic(automatic), m_autoCheckAtStart(autoCheck), m_autoCheck(autoCheck)
{
}

void CUpdateCheckJob::FetchAndEvaluate() noexcept
{
    // FetchAndEvaluate is noexcept, so every exception from the fetch, the XML read or the version
    // parse must be caught here.
    try
    {
        FetchAndEvaluateOrThrow();
    }
    catch (...)
    {
        // Fields assigned before the throw keep their values; only the error is forced to -1.
        m_error = -1; // the worker thread's end: nothing may leave it
    }
}

void CUpdateCheckJob::FetchAndEvaluateOrThrow()
{
    std::string text;
    // Any non-zero result from the download sets error -1 and leaves the outcome at
    // kUpdateOutcomeNone.
    if (DownloadPageText(text, m_descriptionUrl, nullptr, &m_cancel) != 0)
    {
        m_error = -1;
        return;
    }
    const std::optional<CUpdateDescription> description = CUpdateDescription::Read(text);
    if (!description)
    {
        m_error = -1;
        return;
    }
    // The description's fields are copied before the comparison, so they are kept even when the
    // versions turn out equal or older.
    m_newestVersion = description->m_version;
    m_level = description->m_level;
    m_downloadUrl = description->m_downloadUrl;
    m_description = description->m_description;
    const CProgramVersion newest = CProgramVersion::Parse(m_newestVersion);
    const CProgramVersion current = CProgramVersion::Parse(m_currentVersion);
    // The outcome comes from CProgramVersion's own ordering of the parsed values.
    m_outcome = newest > current    ? kUpdateOutcomeNewer
                : newest == current ? kUpdateOutcomeEqual
                                    : kUpdateOutcomeOlder;
}

} // namespace clipvane
