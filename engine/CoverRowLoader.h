// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/HelperThreads.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace clipvane
{

// Fetches the covers of a selection list's rows on two threads, the first taking rows 0, 2, 4
// ... and the second rows 1, 3, 5 ..., so a list fills in quickly without blocking its window.
class CCoverRowLoader
{
public:
    // Called on a loader thread with a row's decoded cover; the receiver hands it to its window.
    using CoverCallback = std::function<void(size_t row, CCoverImage cover)>;

    CCoverRowLoader(std::vector<std::string> coverUrls, CoverCallback onCover);
    ~CCoverRowLoader();
    CCoverRowLoader(const CCoverRowLoader&) = delete;
    CCoverRowLoader& operator=(const CCoverRowLoader&) = delete;

    // 0, or -1 when a thread could not be started.
    int Start();
    // Waits until every row has been tried.
    void Wait();
    void StopAndWait();

private:
    std::vector<std::string> m_urls;
    CoverCallback m_onCover;
    std::unique_ptr<CMediaSelectThumbnailDownloadThread> m_threads[2];
};

} // namespace clipvane
