// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"

#include <atomic>
#include <string>

namespace clipvane
{

// How the newest version compares with the running one.
enum : int
{
    kUpdateOutcomeNone = 0,
    kUpdateOutcomeOlder = 1,
    kUpdateOutcomeEqual = 2,
    kUpdateOutcomeNewer = 3,
};

// One update check: what it asks, what it found. The fetch runs on a worker thread; the other
// fields are read by the window's thread only after that thread has handed the job back.
class CUpdateCheckJob
{
public:
    CUpdateCheckJob(std::string descriptionUrl, std::string currentVersion, bool automatic,
                    bool autoCheck);

    // Downloads the description with the program's connection settings, honouring the cancel
    // flag, and compares its version with the current one. Sets the error to -1 when the
    // description could not be fetched or read.
    void FetchAndEvaluate() noexcept;
    // The cancel flag as the progress dialog's "Cancel" sets it.
    void Cancel() { m_cancel = kCommandCancel; }
    bool IsCancelled() const { return m_cancel.load() != kCommandRun; }

    const std::string m_descriptionUrl;
    const std::string m_currentVersion;
    const bool m_automatic;
    const bool m_autoCheckAtStart;
    bool m_autoCheck; // "AutoCheckUpdate", as the dialogs' check boxes leave it

    std::string m_newestVersion;
    int m_level = 0;
    std::string m_downloadUrl;
    std::string m_description;
    int m_outcome = kUpdateOutcomeNone;
    int m_error = 0;

private:
    void FetchAndEvaluateOrThrow();

    CommandWord m_cancel{kCommandRun};
};

} // namespace clipvane
