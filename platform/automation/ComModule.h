#pragma once

#include "platform/automation/ComTypes.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// The automation module object of a program: the class objects that the program and the module
// packages it loads make creatable in the process, found by CLSID or ProgID, and the count of
// objects and locks that keep the module alive. A host hands it to the core as ComServer.
namespace halvex::automation {

class ComModule
{
public:
    ComModule() = default;
    ~ComModule();
    ComModule(const ComModule &) = delete;
    ComModule &operator=(const ComModule &) = delete;

    // Keeps a reference to factory under clsid and progId (which may be empty); a second
    // registration of the CLSID replaces the first. E_POINTER for a null factory.
    HRESULT registerClassObject(const CLSID &clsid, const std::string &progId,
                                IClassFactory *factory) noexcept;
    // Releases the factory of clsid; CLASS_E_CLASSNOTAVAILABLE when none is registered.
    HRESULT revokeClassObject(const CLSID &clsid) noexcept;
    // The registered factory of clsid asked for riid; CLASS_E_CLASSNOTAVAILABLE when none.
    HRESULT getClassObject(const CLSID &clsid, const IID &riid, void **object) noexcept;
    // The CLSID registered with progId (compared without regard to ASCII case).
    HRESULT clsidFromProgId(const std::string &progId, CLSID *clsid) const noexcept;

    ULONG lock() noexcept { return ++m_locks; }
    ULONG unlock() noexcept { return --m_locks; }
    ULONG lockCount() const noexcept { return m_locks; }

private:
    struct Entry
    {
        CLSID clsid;
        std::string progId;
        IClassFactory *factory;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::atomic<ULONG> m_locks{0};
};

// The module object of this program (one per program that links the layer).
ComModule &processComModule();

} // namespace halvex::automation
