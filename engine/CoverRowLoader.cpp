// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CoverRowLoader.h"

namespace clipvane
{

CCoverRowLoader::CCoverRowLoader(std::vector<std::string> coverUrls, CoverCallback onCover)
    : m_urls(std::move(coverUrls)), m_onCover(std::move(onCover))
{
}

CCoverRowLoader::~CCoverRowLoader()
{
    StopAndWait();
}

int CCoverRowLoader::Start()
{
    StopAndWait();
    for (size_t first = 0; first < 2; ++first)
    {
        m_threads[first] = std::make_unique<CMediaSelectThumbnailDownloadThread>(nullptr, first,
                                                                                 m_urls, m_onCover);
        if (m_threads[first]->Start() != 0)
        {
            StopAndWait();
            return -1;
        }
    }
    return 0;
}

void CCoverRowLoader::StopAndWait()
{
    for (const auto& thread : m_threads)
    {
        if (thread)
        {
            thread->StopAndWait();
        }
    }
}

void CCoverRowLoader::Wait()
{
    for (const auto& thread : m_threads)
    {
        if (thread)
        {
            thread->WaitDone();
        }
    }
}

} // namespace clipvane
