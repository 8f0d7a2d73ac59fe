#pragma once

#include "platform/automation/ComTypes.h"

#include <utility>

namespace halvex::automation {

// Holds one reference to an interface and releases it when it goes.
template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr adopt(T *p) noexcept
    {
        ComPtr ptr;
        ptr.m_p = p;
        return ptr;
    }
    ComPtr(const ComPtr &other) noexcept : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(ComPtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr &operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { reset(); }

    T *get() const noexcept { return m_p; }
    T *operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    // Releases the reference held and hands out the place for a new one.
    T **out() noexcept
    {
        reset();
        return &m_p;
    }
    void **outVoid() noexcept { return reinterpret_cast<void **>(out()); }
    T *detach() noexcept { return std::exchange(m_p, nullptr); }
    void reset() noexcept
    {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }

private:
    T *m_p = nullptr;
};

} // namespace halvex::automation
