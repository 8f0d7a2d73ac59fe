#pragma once

#include "platform/automation/ComTypes.h"

// The automation runtime: the state one process has once, whichever library asks. Every
// library using automation (a program, each server library) carries its own copy of the
// static layer, so the per-thread initialisation count, the thread's error information and
// the table of loaded server libraries live in this one shared library, as the system's
// runtime library holds them on Windows.
#define HALVEX_AUTOMATION_RT_EXPORT __attribute__((visibility("default")))

extern "C" {

namespace halvex::automation {

// Counts the calling thread's initialisations: S_OK for the first, S_FALSE for each further
// one (each must be balanced by CoUninitialize); RPC_E_CHANGED_MODE, not counted, when the
// thread was initialised in the other model.
HALVEX_AUTOMATION_RT_EXPORT HRESULT CoInitializeEx(void *reserved, DWORD coInit) noexcept;
HALVEX_AUTOMATION_RT_EXPORT void CoUninitialize() noexcept;
// The calling thread's count of initialisations not yet balanced.
HALVEX_AUTOMATION_RT_EXPORT ULONG HalvexCoInitializeCount() noexcept;

// The thread's error information: SetErrorInfo replaces it (null clears it); GetErrorInfo
// hands it over and clears it, S_FALSE with a null result when there is none.
HALVEX_AUTOMATION_RT_EXPORT HRESULT SetErrorInfo(DWORD reserved, IErrorInfo *info) noexcept;
HALVEX_AUTOMATION_RT_EXPORT HRESULT GetErrorInfo(DWORD reserved, IErrorInfo **info) noexcept;
// A new error-information object (its code lives here, so it outlives any server library);
// source and description are zero-terminated texts.
HALVEX_AUTOMATION_RT_EXPORT HRESULT HalvexCreateErrorInfo(const GUID *guid, const OLECHAR *source,
                                                          const OLECHAR *description,
                                                          IErrorInfo **info) noexcept;

// The class object of clsid from the server library at path (absolute), which is opened with
// dlopen(RTLD_NOW | RTLD_LOCAL) on first use and kept: CO_E_DLLNOTFOUND when it cannot be
// opened, CO_E_ERRORINDLL when it has no DllGetClassObject.
HALVEX_AUTOMATION_RT_EXPORT HRESULT HalvexGetClassObjectFromLibrary(const char *path, const CLSID *clsid,
                                                                    const IID *riid, void **object) noexcept;
// Closes every kept server library whose DllCanUnloadNow answers S_OK (no object or lock of
// it lives); one without that function stays. Called on the thread that uses the objects.
HALVEX_AUTOMATION_RT_EXPORT void CoFreeUnusedLibraries() noexcept;

} // namespace halvex::automation
}
