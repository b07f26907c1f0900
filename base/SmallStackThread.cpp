// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/SmallStackThread.h"

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace clipvane
{
namespace
{

void* RunBody(void* context)
{
    // The entry function takes ownership of the heap copy of the body, so the function object is
    // freed on this thread once the body returns.
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(context));
    (*body)();
    return nullptr;
}

} // namespace

CSmallStackThread::CSmallStackThread(std::function<void()> body, size_t stackSize)
{
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0)
    {
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    }
    // The body moves to the heap because the new thread reads it after this constructor returns;
    // until release below, the unique_ptr frees it on every failure path.
    auto context = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t handle{};
    int error = pthread_attr_setstacksize(&attributes, stackSize);
    if (error == 0)
    {
        error = pthread_create(&handle, &attributes, &RunBody, context.get());
    }
    // The attributes are destroyed whether or not the thread started, since a created thread no
    // longer depends on them.
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    static_cast<void>(context.release()); // the thread owns it now
    m_handle = handle;
    m_running = true;
}

CSmallStackThread::~CSmallStackThread()
{
    if (m_running)
    {
        std::terminate();
    }
}

CSmallStackThread::CSmallStackThread(CSmallStackThread&& other) noexcept
    : m_handle(other.m_handle), m_running(std::exchange(other.m_running, false))
{
}

CSmallStackThread& CSmallStackThread::operator=(CSmallStackThread&& other) noexcept
{
    // Overwriting a thread that is still joinable would lose its handle, so this ends the program,
    // as std::thread's move assignment does.
    if (m_running)
    {
        std::terminate();
    }
    m_handle = other.m_handle;
    m_running = std::exchange(other.m_running, false);
    return *this;
}

void CSmallStackThread::Join()
{
    if (!m_running)
    {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "join");
    }
    if (const int error = pthread_join(m_handle, nullptr); error != 0)
    {
        throw std::system_error(error, std::generic_category(), "pthread_join");
    }
    // Cleared only after a successful join, so a failed join leaves the thread joinable and its
    // owner must still join it.
    m_running = false;
}

} // namespace clipvane
