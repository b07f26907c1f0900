// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

struct CurlEasyCleanup
{
    void operator()(void* easy) const;
};
// A libcurl easy handle (CURL*), cleaned up with its connections when let go.
using CurlEasy = std::unique_ptr<void, CurlEasyCleanup>;

// Easy handles kept between requests. A handle keeps the connections its last request left open
// and its TLS sessions, so the next request to the same server that takes it skips the connect
// and the handshake: a playlist's pieces come one after another over a few connections instead
// of one connection each. A handle belongs to one request at a time.
class CCurlHandlePool
{
public:
    // The process's pool. It is never destroyed, so a request still running at exit never finds
    // it gone.
    static CCurlHandlePool& Shared();

    // A handle whose last request went to `origin` if one is idle, else a new one (null only
    // when libcurl has no memory).
    CurlEasy Take(const std::string& origin);
    // Keeps `easy` for a later request to `origin`. Its options are reset, so nothing of this
    // request's settings reaches the next one.
    void Give(CurlEasy easy, std::string origin);

private:
    using Clock = std::chrono::steady_clock;
    // Enough for every connection of a few downloads to one server.
    static constexpr size_t kMaxIdle = 32;
    // Servers close idle connections after about a minute; a handle idle longer has none left.
    static constexpr auto kMaxIdleTime = std::chrono::seconds(60);

    struct CIdle
    {
        std::string m_origin;
        CurlEasy m_easy;
        Clock::time_point m_since;
    };

    // Removes the handles idle too long, and the oldest ones beyond what leaves `room` for more.
    // Called under the lock; the caller lets them go after it.
    std::vector<CIdle> TakeStale(Clock::time_point now, size_t room);

    std::mutex m_lock;
    std::vector<CIdle> m_idle; // oldest first
};

// "scheme://authority" of an address, lower-cased: requests with the same one can share a
// connection.
std::string OriginOf(std::string_view url);

} // namespace clipvane
