// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace clipvane
{

// A number that one thread writes while others read it, used like a plain field. Copying takes
// a snapshot of the value.
template <typename T> class CSharedValue
{
public:
    CSharedValue(T value = T{}) : m_value(value) {} // NOLINT: converts like the plain field
    CSharedValue(const CSharedValue& other) : m_value(other.Get()) {}
    CSharedValue& operator=(const CSharedValue& other)
    {
        m_value.store(other.Get());
        return *this;
    }
    CSharedValue& operator=(T value)
    {
        m_value.store(value);
        return *this;
    }

    T Get() const { return m_value.load(); }
    operator T() const { return Get(); } // NOLINT: reads like the plain field

    T operator+=(T delta) { return m_value.fetch_add(delta) + delta; }
    T operator-=(T delta) { return m_value.fetch_sub(delta) - delta; }
    T operator|=(T bits) { return m_value.fetch_or(bits) | bits; }
    T operator&=(T bits) { return m_value.fetch_and(bits) & bits; }
    T Exchange(T value) { return m_value.exchange(value); }

private:
    std::atomic<T> m_value;
};

} // namespace clipvane
