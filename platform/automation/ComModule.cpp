/*
 * Holds the process's table of class factories, keyed by CLSID with an optional ProgID, and each
 * entry owns one reference to its factory. registerClassObject takes that reference, while
 * revokeClassObject and the destructor drop it. Lookups by CLSID or ProgID scan the table under
 * the same mutex.
 */
#include "platform/automation/ComModule.h"

#include <strings.h>

namespace halvex::automation {

ComModule::~ComModule()
{
    for (const Entry &entry : m_entries)
        entry.factory->Release();
}

HRESULT ComModule::registerClassObject(const CLSID &clsid, const std::string &progId,
                                       IClassFactory *factory) noexcept
{
    if (!factory)
        return E_POINTER;
    try {
        std::scoped_lock lock(m_mutex);
        // The reference is taken before the table changes, so the catch can drop it if push_back
        // throws.
        factory->AddRef();
        for (Entry &entry : m_entries)
            if (entry.clsid == clsid) {
                // Replacing an entry releases the old factory; if it is the same factory, the
                // AddRef above keeps it alive.
                entry.factory->Release();
                entry = {clsid, progId, factory};
                return S_OK;
            }
        m_entries.push_back({clsid, progId, factory});
        return S_OK;
    } catch (...) {
        factory->Release();
        return E_OUTOFMEMORY;
    }
}

HRESULT ComModule::revokeClassObject(const CLSID &clsid) noexcept
{
    std::scoped_lock lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->clsid == clsid) {
            it->factory->Release();
            m_entries.erase(it);
            return S_OK;
        }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::getClassObject(const CLSID &clsid, const IID &riid, void **object) noexcept
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    std::scoped_lock lock(m_mutex);
    for (const Entry &entry : m_entries)
        if (entry.clsid == clsid)
            return entry.factory->QueryInterface(riid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::clsidFromProgId(const std::string &progId, CLSID *clsid) const noexcept
{
    if (!clsid)
        return E_POINTER;
    std::scoped_lock lock(m_mutex);
    for (const Entry &entry : m_entries)
        if (!progId.empty() && strcasecmp(entry.progId.c_str(), progId.c_str()) == 0) {
            *clsid = entry.clsid;
            return S_OK;
        }
    return CO_E_CLASSSTRING;
}

ComModule &processComModule()
{
    static ComModule module;
    return module;
}

} // namespace halvex::automation
