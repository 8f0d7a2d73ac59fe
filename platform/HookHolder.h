#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace halvex::platform {

// A replaceable function that any thread may call while another replaces it: set() returns the
// previous function, get() a copy of the current one, so the call itself never runs under the lock.
// Keep one as a function-local static, so it exists before any static registrar sets it.
//
//   HookHolder<void(int)> &hook() { static HookHolder<void(int)> h; return h; }
//   if (auto f = hook().get()) f(1);
template <class Signature> class HookHolder
{
public:
    using Function = std::function<Signature>;

    Function set(Function function)
    {
        std::scoped_lock lock(m_mutex);
        std::swap(function, m_function);
        return function;
    }
    Function get() const
    {
        std::scoped_lock lock(m_mutex);
        return m_function;
    }

private:
    mutable std::mutex m_mutex;
    Function m_function;
};

} // namespace halvex::platform
