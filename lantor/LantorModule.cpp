/*
 * Implements the library's four exported entry points: class lookup, the unload check,
 * registration and unregistration. DllGetClassObject matches the requested CLSID against
 * kObjectMap and hands out that class's process-wide factory, whose CreateInstance calls
 * createSBInvoice or createRepSegment. The factories never hold the module by their references;
 * only LockServer moves the shared lock count that DllCanUnloadNow reads. Registration writes each
 * mapped class, taking its help string from the type library data, then registers the library's
 * dispatch interfaces against this library's own file path.
 */
#include "lantor/ModuleLock.h"

#include "lantor/RepInterFace.h"
#include "lantor/TRepSegmentImpl.h"
#include "lantor/TSBInvoiceImpl.h"
#include "platform/Process.h"
#include "platform/automation/ClassRegistry.h"

#include <atomic>
#include <filesystem>

// The library's only exports; the version script hides everything else.
#define LANTOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace halvex::lantor {

using namespace automation;

namespace {

using Creator = HRESULT (*)(IUnknown *outer, const IID &riid, void **object) noexcept;

// A class factory lives as long as the library: its references are counted for the rules
// of the interface, but only LockServer holds the module.
class ClassFactory final : public IClassFactory
{
public:
    explicit ClassFactory(Creator create) : m_create(create) {}

    HRESULT QueryInterface(const IID &riid, void **object) noexcept override
    {
        if (!object)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return ++m_refs; }
    // Release never deletes, because the factory is a function-local static, so a count reaching
    // zero frees nothing.
    ULONG Release() noexcept override { return --m_refs; }
    HRESULT CreateInstance(IUnknown *outer, const IID &riid, void **object) noexcept override
    {
        // The outer pointer and riid pass straight to the creator, which decides on aggregation
        // and the interface.
        return m_create(outer, riid, object);
    }
    HRESULT LockServer(int32_t lock) noexcept override
    {
        // Each nonzero call must be matched by a zero call, or the count never returns to zero and
        // DllCanUnloadNow keeps refusing.
        if (lock)
            lockModule();
        else
            unlockModule();
        return S_OK;
    }

private:
    Creator m_create;
    std::atomic<ULONG> m_refs{0};
};

struct ObjectMapEntry
{
    const CLSID &clsid;
    const char *progId;
    // A getter rather than the factory itself, so a factory is constructed only when its class is
    // first asked for.
    ClassFactory &(*factory)();
};

// Made on first request (function statics are initialised once, under the runtime's lock)
// and kept until the library is unloaded.
ClassFactory &sbInvoiceFactory()
{
    static ClassFactory factory(&createSBInvoice);
    return factory;
}

ClassFactory &repSegmentFactory()
{
    static ClassFactory factory(&createRepSegment);
    return factory;
}

const ObjectMapEntry kObjectMap[] = {
    {CLSID_SBInvoice, "RepInterFace.SBInvoice", &sbInvoiceFactory},
    {CLSID_RepSegment, "RepInterFace.RepSegment", &repSegmentFactory},
};

// Finds the loaded file by asking which module holds the address of this very function. A relative
// answer is made absolute against the current working directory.
std::string ownPath()
{
    // Written as it is, blanks included: the registration file has no short-name form.
    std::string path = platform::modulePathOf(reinterpret_cast<const void *>(&ownPath));
    // An empty path is returned unchanged, so registerServer can fail with E_UNEXPECTED.
    if (!path.empty() && path.front() != '/')
        path = std::filesystem::absolute(path).string();
    return path;
}

HRESULT registerServer()
{
    const std::string path = ownPath();
    if (path.empty())
        return E_UNEXPECTED;
    const TypeLibraryData &library = RepInterFaceLibrary();
    // Version text is major.minor, e.g. "1.0" for this library's 1 and 0.
    const std::string version = std::to_string(library.major) + "." + std::to_string(library.minor);
    for (const ObjectMapEntry &entry : kObjectMap) {
        const TypeInfoData *type = findTypeInfo(entry.clsid);
        // Every mapped class needs type information. Registration stops at the first gap or
        // failure, and classes already written stay written.
        if (!type)
            return E_UNEXPECTED;
        ClassRegistration reg{entry.clsid, entry.progId, type->helpString, "Single", library.libid, version};
        if (HRESULT hr = registerClass(reg, path); FAILED(hr))
            return hr;
    }
    TypeLibRegistration typeLib{library.libid, library.helpString, library.major, library.minor, {}};
    for (const TypeInfoData &item : library.items) {
        // Only dispatch interfaces go into the type-library registration; the coclasses were
        // written above as classes.
        if (item.kind == TypeInfoKind::DispatchInterface)
            typeLib.interfaces.push_back({item.guid, item.name});
    }
    return registerTypeLib(typeLib, path);
}

HRESULT unregisterServer()
{
    HRESULT first = S_OK;
    for (const ObjectMapEntry &entry : kObjectMap) {
        const HRESULT hr = unregisterClass(entry.clsid, entry.progId);
        // Keeps going past failures so every class gets its attempt, and reports the first error
        // seen.
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

} // namespace

} // namespace halvex::lantor

using namespace halvex::automation;

LANTOR_EXPORT HRESULT DllGetClassObject(const CLSID *clsid, const IID *riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!clsid || !riid)
        return E_INVALIDARG;
    for (const auto &entry : halvex::lantor::kObjectMap) {
        if (*clsid == entry.clsid)
            return entry.factory().QueryInterface(*riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

LANTOR_EXPORT HRESULT DllCanUnloadNow()
{
    return halvex::lantor::moduleLocked() ? S_FALSE : S_OK;
}

LANTOR_EXPORT HRESULT DllRegisterServer()
{
    try {
        return halvex::lantor::registerServer();
    } catch (const std::exception &) {
        return E_UNEXPECTED;
    }
}

LANTOR_EXPORT HRESULT DllUnregisterServer()
{
    try {
        return halvex::lantor::unregisterServer();
    } catch (const std::exception &) {
        return E_UNEXPECTED;
    }
}
