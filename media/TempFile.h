// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>

namespace clipvane
{

// Holds a temporary file's name and removes the file when released.
class CTempFile
{
public:
    CTempFile() = default;
    explicit CTempFile(std::filesystem::path path, bool deleteOnRelease = true, bool retry = false);
    ~CTempFile();
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // A new name in the temporary folder ($TMPDIR, else /tmp): 32 random hexadecimal digits, no
    // extension. Nothing is created.
    static std::filesystem::path MakeTempPath();

    const std::filesystem::path& Path() const { return m_path; }
    // Removes the file now when the delete flag is set. With the retry flag a file that exists
    // but cannot be removed is tried again every 100 ms until the budget is spent; then it is
    // given up silently.
    void Release();

    bool m_deleteOnRelease = true;
    bool m_retry = false;
    int32_t m_retryBudget = 30000; // milliseconds

private:
    std::filesystem::path m_path;
};

} // namespace clipvane
