// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

namespace clipvane
{

// A joinable thread like std::thread, with a stack of a chosen size. A playlist's pieces each
// start and end a few threads; with the system's 8 MiB stacks every one of them maps, guards,
// clears and unmaps its stack (the unmap interrupts every core), which cost more than the
// transfer of a small piece. Small stacks stay in the C library's cache and are reused.
class CSmallStackThread
{
public:
    // Enough for a transfer (libcurl, TLS, the file writes) many times over.
    static constexpr size_t kTransferStackSize = 512 * 1024;

    CSmallStackThread() = default;
    // Starts `body` at once; throws std::system_error when no thread can be made, as
    // std::thread does.
    explicit CSmallStackThread(std::function<void()> body, size_t stackSize = kTransferStackSize);
    // Like std::thread, a thread still joinable here ends the program: the owner joins it.
    ~CSmallStackThread();
    CSmallStackThread(CSmallStackThread&& other) noexcept;
    CSmallStackThread& operator=(CSmallStackThread&& other) noexcept;
    CSmallStackThread(const CSmallStackThread&) = delete;
    CSmallStackThread& operator=(const CSmallStackThread&) = delete;

    bool Joinable() const { return m_running; }
    // Waits for the thread to end.
    void Join();

private:
    pthread_t m_handle{};
    bool m_running = false;
};

} // namespace clipvane
