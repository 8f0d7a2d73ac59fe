/*
 * Resolves a ProgID to a CLSID, reads the class's InprocServer32 registry value for the server
 * library path, and asks the runtime for the class factory and then the object. CreateObject calls
 * CoCreateInstance, which calls CoGetClassObject, so the initialisation check and the registry
 * lookup run once per creation.
 */
#include "platform/automation/CreateObject.h"

#include "platform/automation/ClassRegistry.h"
#include "platform/automation/ComPtr.h"
#include "platform/automation/ComRuntime.h"

#include <string>

namespace halvex::automation {

HRESULT CoGetClassObject(const CLSID &clsid, const IID &riid, void **object) noexcept
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The count belongs to the calling thread, so a thread that never called CoInitializeEx is
    // refused even when another thread has initialised.
    if (HalvexCoInitializeCount() == 0)
        return CO_E_NOTINITIALIZED;
    try {
        const auto path = readRegistryValue("CLSID\\" + guidToString(clsid) + "\\InprocServer32");
        // A missing value and an empty path are both treated as an unregistered class, before any
        // library is opened.
        if (!path || path->empty())
            return REGDB_E_CLASSNOTREG;
        return HalvexGetClassObjectFromLibrary(path->c_str(), &clsid, &riid, object);
    } catch (const std::exception &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CoCreateInstance(const CLSID &clsid, IUnknown *outer, const IID &riid, void **object) noexcept
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    if (HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, factory.outVoid()); FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, riid, object);
}

HRESULT CreateObject(std::u16string_view progId, IDispatch **object) noexcept
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    CLSID clsid;
    try {
        // The view may lack a terminating zero, so it is copied into a string before its pointer
        // is passed on.
        const std::u16string name(progId);
        if (HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid); FAILED(hr))
            return hr;
    } catch (const std::exception &) {
        return E_OUTOFMEMORY;
    }
    return CoCreateInstance(clsid, nullptr, IID_IDispatch, reinterpret_cast<void **>(object));
}

} // namespace halvex::automation
