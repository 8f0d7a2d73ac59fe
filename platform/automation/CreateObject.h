#pragma once

#include "platform/automation/ComTypes.h"

#include <string_view>

// Creating registered classes: the class key's "InprocServer32" names the server library by
// absolute path; the runtime opens it with dlopen(RTLD_NOW | RTLD_LOCAL) and keeps it until
// CoFreeUnusedLibraries finds none of its objects or locks alive.
namespace halvex::automation {

// CO_E_NOTINITIALIZED on a thread that has not initialised automation; REGDB_E_CLASSNOTREG
// for a class without a server library entry.
HRESULT CoGetClassObject(const CLSID &clsid, const IID &riid, void **object) noexcept;
HRESULT CoCreateInstance(const CLSID &clsid, IUnknown *outer, const IID &riid, void **object) noexcept;
// A new object of the class the ProgID names, by its dispatch interface.
HRESULT CreateObject(std::u16string_view progId, IDispatch **object) noexcept;

} // namespace halvex::automation
