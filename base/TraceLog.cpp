// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/TraceLog.h"

#include <atomic>
#include <mutex>

namespace clipvane
{
namespace
{

std::mutex g_sinkLock;
std::function<void(const std::string&)> g_sink;
// Mirrors whether g_sink is set, so Trace returns without taking the lock while tracing is off.
std::atomic<bool> g_on{false};

} // namespace

void SetTraceSink(std::function<void(const std::string&)> sink)
{
    const std::lock_guard lock(g_sinkLock);
    g_sink = std::move(sink);
    g_on = static_cast<bool>(g_sink);
}

bool TraceOn()
{
    return g_on.load(std::memory_order_relaxed);
}

void Trace(const std::string& line)
{
    if (!TraceOn())
    {
        return;
    }
    const std::lock_guard lock(g_sinkLock);
    // The relaxed read in TraceOn may see a stale value, so the sink is checked again here under
    // the lock before it is called.
    if (g_sink)
    {
        g_sink(line);
    }
}

} // namespace clipvane
