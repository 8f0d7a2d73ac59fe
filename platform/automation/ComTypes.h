/*
 * Defines the shared binary vocabulary of in-process automation: fixed-width aliases, result
 * codes, GUIDs, the variant, argument and exception records, and the base interfaces. The runtime,
 * server libraries and clients all build on it. Each interface struct has only pure virtual
 * functions and a protected destructor, so its layout is a single function-table pointer. Objects
 * end through Release, never through a caller's delete.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// The binary form of in-process automation: result codes, GUIDs, variants and the base
// interfaces, laid out as the automation clients of the system expect them. Interfaces are
// structs of pure virtual functions (one function table each), so an object made in one
// library can be called from another; no exception leaves any of their functions.
namespace halvex::automation {

using HRESULT = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using SHORT = int16_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using DISPID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
// Wide text: UTF-16 code units preceded by their byte length (see WideText.h).
using BSTR = OLECHAR *;
// Days since 30 December 1899, the time of day as the fraction.
using DATE = double;

// Success is any non-negative code, so S_FALSE (1) passes as success just as S_OK does.
constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}
// Converting the 32-bit unsigned code to int32_t keeps its bits, so a code with the top bit set,
// such as 0x80004001, comes out negative and FAILED is true for it.
constexpr HRESULT makeResult(uint32_t code)
{
    return static_cast<HRESULT>(code);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = makeResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = makeResult(0x80004002);
constexpr HRESULT E_POINTER = makeResult(0x80004003);
constexpr HRESULT E_FAIL = makeResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = makeResult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = makeResult(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = makeResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = makeResult(0x80070057);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = makeResult(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = makeResult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = makeResult(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = makeResult(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = makeResult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = makeResult(0x8002000A);
constexpr HRESULT DISP_E_BADPARAMCOUNT = makeResult(0x8002000E);
constexpr HRESULT CLASS_E_NOAGGREGATION = makeResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeResult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = makeResult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = makeResult(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = makeResult(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = makeResult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = makeResult(0x800401F9);
constexpr HRESULT RPC_E_CHANGED_MODE = makeResult(0x80010106);

// Sixteen bytes in four fields; the defaulted operator== compares them in order, Data4 element by
// element, which is how QueryInterface implementations test riid.
struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const GUID &, const GUID &) = default;
};
using IID = GUID;
using CLSID = GUID;

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_VOID = 24,
};

// VARIANT_TRUE is -1, every bit set in the 16-bit value, not 1, so a test for boolVal == 1 does
// not recognise it.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct IUnknown;
struct IDispatch;
struct ITypeInfo;

// vt says which union member holds the value; the three reserved words bring the header to 8
// bytes, so the union, aligned for double and pointers, starts at offset 8.
struct VARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        SHORT iVal;
        LONG lVal;
        double dblVal;
        DATE date;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        IUnknown *punkVal;
        IDispatch *pdispVal;
    };
};

// Dispatch arguments: rgvarg holds them last first; a property write names its value
// DISPID_PROPERTYPUT.
struct DISPPARAMS
{
    VARIANT *rgvarg;
    DISPID *rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO
{
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void *pvReserved;
    void *pfnDeferredFillIn;
    HRESULT scode;
};

// These flags are bits and may be combined; DispatchTable::find tests DISPATCH_PROPERTYPUT first,
// then DISPATCH_METHOD, and falls back to a read only when DISPATCH_PROPERTYGET is also set.
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

constexpr DWORD COINIT_MULTITHREADED = 0;
constexpr DWORD COINIT_APARTMENTTHREADED = 2;

// The protected non-virtual destructor forbids deleting through an interface pointer; an object
// ends only when its own Release brings the count to zero, as DispatchTypeInfo::Release does.
struct IUnknown
{
    virtual HRESULT QueryInterface(const IID &riid, void **object) noexcept = 0;
    virtual ULONG AddRef() noexcept = 0;
    virtual ULONG Release() noexcept = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown *outer, const IID &riid, void **object) noexcept = 0;
    virtual HRESULT LockServer(int32_t lock) noexcept = 0;

protected:
    ~IClassFactory() = default;
};

struct IDispatch : IUnknown
{
    virtual HRESULT GetTypeInfoCount(UINT *count) noexcept = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo **typeInfo) noexcept = 0;
    virtual HRESULT GetIDsOfNames(const IID &riid, OLECHAR **names, UINT count, LCID lcid,
                                  DISPID *dispIds) noexcept = 0;
    // Callers in this code pass GUID_NULL for riid; argErr receives the rgvarg index of an
    // argument that failed conversion.
    virtual HRESULT Invoke(DISPID dispId, const IID &riid, LCID lcid, WORD flags, DISPPARAMS *params,
                           VARIANT *result, EXCEPINFO *excepInfo, UINT *argErr) noexcept = 0;

protected:
    ~IDispatch() = default;
};

struct IErrorInfo : IUnknown
{
    virtual HRESULT GetGUID(GUID *guid) noexcept = 0;
    virtual HRESULT GetSource(BSTR *source) noexcept = 0;
    virtual HRESULT GetDescription(BSTR *description) noexcept = 0;

protected:
    ~IErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown
{
    virtual HRESULT InterfaceSupportsErrorInfo(const IID &riid) noexcept = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// The exports a server library offers (looked up by name after dlopen).
using DllGetClassObjectFunction = HRESULT (*)(const CLSID *clsid, const IID *riid, void **object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();

} // namespace halvex::automation
