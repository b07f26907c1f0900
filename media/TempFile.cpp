// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/TempFile.h"

#include "base/UniqueName.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace clipvane
{

// Owns one temporary file name and deletes that file when it is released or destroyed.
// MakeTempPath only makes a name. Release clears the path, so a later Release or the destructor
// does nothing.
CTempFile::CTempFile(std::filesystem::path path, bool deleteOnRelease, bool retry)
    : m_deleteOnRelease(deleteOnRelease), m_retry(retry), m_path(std::move(path))
{
}

CTempFile::~CTempFile()
{
    Release();
}

std::filesystem::path CTempFile::MakeTempPath()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
    {
        folder = "/tmp";
    }
    return folder / MakeGuidName();
}

void CTempFile::Release()
{
    if (!m_deleteOnRelease || m_path.empty())
    {
        return;
    }
    std::error_code error;
    std::filesystem::remove(m_path, error);
    // A missing file ends the retries. The budget is shared across calls and never refilled.
    while (m_retry && error && m_retryBudget > 0 && std::filesystem::exists(m_path))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_retryBudget -= 100;
        error.clear();
        std::filesystem::remove(m_path, error);
    }
    m_path.clear();
}

} // namespace clipvane
