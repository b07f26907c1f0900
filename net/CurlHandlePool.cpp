// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/CurlHandlePool.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <curl/curl.h>

namespace clipvane
{

void CurlEasyCleanup::operator()(void* easy) const
{
    curl_easy_cleanup(easy);
}

CCurlHandlePool& CCurlHandlePool::Shared()
{
    // The pointer is never deleted, so the pool outlives every static destructor; the local static
    // is initialised once even when threads race to the first call.
    static auto* pool = new CCurlHandlePool;
    return *pool;
}

CurlEasy CCurlHandlePool::Take(const std::string& origin)
{
    std::vector<CIdle> dropped; // cleaned up outside the lock: that closes their connections
    // Locals are destroyed in reverse order, so this guard unlocks before `dropped` lets its
    // handles go.
    const std::lock_guard lock(m_lock);
    // Room 0: Take adds nothing, so up to kMaxIdle handles may stay, but the ones past
    // kMaxIdleTime go either way.
    dropped = TakeStale(Clock::now(), 0);
    // The newest handle to that server is the likeliest to have a live connection.
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it)
    {
        if (it->m_origin == origin)
        {
            CurlEasy easy = std::move(it->m_easy);
            // std::next(it).base() is the forward iterator to the same element; erasing keeps the
            // rest oldest first.
            m_idle.erase(std::next(it).base());
            return easy;
        }
    }
    return CurlEasy(curl_easy_init());
}

void CCurlHandlePool::Give(CurlEasy easy, std::string origin)
{
    if (!easy)
    {
        return;
    }
    curl_easy_reset(easy.get());
    std::vector<CIdle> dropped;
    const Clock::time_point now = Clock::now();
    const std::lock_guard lock(m_lock);
    // Room 1 leaves space for the push below: with 32 fresh handles idle, the oldest goes and the
    // count stays 32.
    dropped = TakeStale(now, 1);
    m_idle.push_back({std::move(origin), std::move(easy), now});
}

std::vector<CCurlHandlePool::CIdle> CCurlHandlePool::TakeStale(Clock::time_point now, size_t room)
{
    // find_if stops at the first entry still fresh, treating the oldest-first order as time order;
    // every entry before it is dropped.
    auto kept = std::find_if(m_idle.begin(), m_idle.end(),
                             [&](const CIdle& idle) { return now - idle.m_since < kMaxIdleTime; });
    const auto most = static_cast<std::ptrdiff_t>(kMaxIdle - room);
    if (m_idle.end() - kept > most)
    {
        kept = m_idle.end() - most;
    }
    std::vector<CIdle> stale(std::make_move_iterator(m_idle.begin()),
                             std::make_move_iterator(kept));
    m_idle.erase(m_idle.begin(), kept);
    return stale;
}

std::string OriginOf(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
    {
        return AsciiLower(url);
    }
    return AsciiLower(url.substr(0, url.find_first_of("/?#", scheme + 3)));
}

} // namespace clipvane
