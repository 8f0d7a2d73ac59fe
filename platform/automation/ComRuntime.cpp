/*
 * Keeps per-thread initialization counts and error objects, and loads class objects from shared
 * libraries by path. ThreadState is thread-local, so CoInitializeEx, CoUninitialize, SetErrorInfo
 * and GetErrorInfo each see only the calling thread's state. Opened libraries stay in a
 * process-wide table keyed by path until CoFreeUnusedLibraries finds that their DllCanUnloadNow
 * answers S_OK.
 */
#include "platform/automation/ComRuntime.h"

#include "platform/automation/WideText.h"

#include <atomic>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace halvex::automation {

namespace {

struct ThreadState
{
    // Zero means the thread is not initialized; model is only looked at while the count is above
    // zero.
    ULONG initCount = 0;
    DWORD model = 0;
    // The thread's one owned reference to its current error, released when the thread's state is
    // destroyed.
    IErrorInfo *error = nullptr;

    ~ThreadState()
    {
        if (error)
            error->Release();
    }
};

ThreadState &threadState()
{
    thread_local ThreadState state;
    return state;
}

class ErrorInfo final : public IErrorInfo
{
public:
    ErrorInfo(const GUID &guid, std::u16string source, std::u16string description)
        : m_guid(guid), m_source(std::move(source)), m_description(std::move(description))
    {
    }

    HRESULT QueryInterface(const IID &riid, void **object) noexcept override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1, so the creator owns the first reference; the last Release deletes the
    // object.
    ULONG AddRef() noexcept override { return ++m_refs; }
    ULONG Release() noexcept override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetGUID(GUID *guid) noexcept override
    {
        if (!guid)
            return E_POINTER;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR *source) noexcept override { return copyOut(m_source, source); }
    HRESULT GetDescription(BSTR *description) noexcept override
    {
        return copyOut(m_description, description);
    }

private:
    static HRESULT copyOut(const std::u16string &text, BSTR *out)
    {
        if (!out)
            return E_POINTER;
        *out = SysAllocString(text);
        // A null result from SysAllocString is taken as out of memory.
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    std::atomic<ULONG> m_refs{1};
    GUID m_guid;
    std::u16string m_source;
    std::u16string m_description;
};

struct LibraryTable
{
    std::mutex mutex;
    std::map<std::string, void *> handles; // by the absolute path the library was opened with
};

LibraryTable &libraries()
{
    static LibraryTable table;
    return table;
}

} // namespace

HRESULT CoInitializeEx(void *, DWORD coInit) noexcept
{
    ThreadState &state = threadState();
    // A repeat call must ask for the same model. A different one gives RPC_E_CHANGED_MODE without
    // counting; a match counts up and gives S_FALSE.
    if (state.initCount > 0) {
        if (state.model != coInit)
            return RPC_E_CHANGED_MODE;
        ++state.initCount;
        return S_FALSE;
    }
    state.model = coInit;
    state.initCount = 1;
    return S_OK;
}

void CoUninitialize() noexcept
{
    ThreadState &state = threadState();
    // The count stays at zero when calls outnumber initializations.
    if (state.initCount > 0)
        --state.initCount;
}

ULONG HalvexCoInitializeCount() noexcept
{
    return threadState().initCount;
}

HRESULT SetErrorInfo(DWORD, IErrorInfo *info) noexcept
{
    ThreadState &state = threadState();
    // AddRef comes before Release, so passing the error already held does not free it in between;
    // null clears the error.
    if (info)
        info->AddRef();
    if (state.error)
        state.error->Release();
    state.error = info;
    return S_OK;
}

HRESULT GetErrorInfo(DWORD, IErrorInfo **info) noexcept
{
    if (!info)
        return E_POINTER;
    ThreadState &state = threadState();
    *info = state.error;
    state.error = nullptr;
    return *info ? S_OK : S_FALSE;
}

HRESULT HalvexCreateErrorInfo(const GUID *guid, const OLECHAR *source, const OLECHAR *description,
                              IErrorInfo **info) noexcept
{
    if (!info)
        return E_POINTER;
    *info = new (std::nothrow)
        ErrorInfo(guid ? *guid : GUID_NULL, source ? source : u"", description ? description : u"");
    return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT HalvexGetClassObjectFromLibrary(const char *path, const CLSID *clsid, const IID *riid,
                                        void **object) noexcept
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Only absolute paths are tried, so a relative path never reaches dlopen's search.
    if (!path || path[0] != '/' || !clsid || !riid)
        return CO_E_DLLNOTFOUND;
    void *handle = nullptr;
    try {
        LibraryTable &table = libraries();
        std::scoped_lock lock(table.mutex);
        // The table is keyed by the text of path, so each spelling is opened once and reused until
        // it is freed.
        auto found = table.handles.find(path);
        if (found != table.handles.end()) {
            handle = found->second;
        } else {
            handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                return CO_E_DLLNOTFOUND;
            table.handles.emplace(path, handle);
        }
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    // Looked up after the lock is released, because DllGetClassObject runs the library's own code.
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"));
    if (!getClassObject)
        return CO_E_ERRORINDLL;
    return getClassObject(clsid, riid, object);
}

void CoFreeUnusedLibraries() noexcept
{
    LibraryTable &table = libraries();
    std::vector<std::pair<std::string, void *>> kept;
    try {
        std::scoped_lock lock(table.mutex);
        // A snapshot, so the table's lock is not held while library code runs.
        kept.assign(table.handles.begin(), table.handles.end());
    } catch (const std::bad_alloc &) {
        return;
    }
    // The libraries are asked without the table's lock: their answer runs their own code.
    for (const auto &[path, handle] : kept) {
        auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
        if (!canUnload || canUnload() != S_OK) // without the function it never says it may go
            continue;
        std::scoped_lock lock(table.mutex);
        // Erased by path, then closed.
        table.handles.erase(path);
        ::dlclose(handle);
    }
}

} // namespace halvex::automation
