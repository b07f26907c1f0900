// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace clipvane
{

class CMediaDownloadTask;

// The videos downloaded before, one key per line ("tiktok <video ID>", or the address for
// inputs that name no video), kept across runs so that a video is fetched once even after its
// file was moved or deleted.
class CDownloadArchive
{
public:
    // Reads the file; a missing file is an empty archive. False when it exists but cannot be
    // read.
    bool Open(std::string path);
    bool Contains(const std::string& key) const { return m_keys.count(key) != 0; }
    const std::unordered_set<std::string>& Keys() const { return m_keys; }
    // Adds the key and rewrites the file under a lock, keeping keys that other processes
    // recorded meanwhile; false when the file could not be written.
    bool Record(const std::string& key);

    // The key of an input: its video ID when it names one, else the trimmed input itself; none
    // (empty) for page source.
    static std::string KeyOf(std::string_view input);
    // The key of the video a download fetched: its ID when the source named one (a video found
    // on a page), else the key of its input.
    static std::string KeyOf(const CMediaDownloadTask& task);

private:
    std::string m_path;
    std::unordered_set<std::string> m_keys;
};

} // namespace clipvane
