#pragma once

#include "platform/automation/ComTypes.h"

#include <span>
#include <string_view>
#include <vector>

// Type information of a dual interface's dispatch side, as automation clients read it: the
// interface's attributes and, for each member in interface order, its DISPID, kind, value and
// parameter types, names and help string. The records and the order of ITypeInfo's functions
// keep the Windows layout; what a dual interface's dispatch side never needs (variables,
// referenced types, entry points) answers E_NOTIMPL.
namespace halvex::automation {

using MEMBERID = DISPID;
using HREFTYPE = DWORD;
using USHORT = uint16_t;
using ULONG_PTR = uintptr_t;

constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;
constexpr HRESULT DISP_E_BADINDEX = makeResult(0x8002000B);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = makeResult(0x8002802B);

enum TYPEKIND : int32_t
{
    TKIND_ENUM,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
};

enum FUNCKIND : int32_t
{
    FUNC_VIRTUAL,
    FUNC_PUREVIRTUAL,
    FUNC_NONVIRTUAL,
    FUNC_STATIC,
    FUNC_DISPATCH,
};

enum INVOKEKIND : int32_t
{
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV : int32_t
{
    CC_STDCALL = 4,
};

constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;
constexpr USHORT PARAMFLAG_FIN = 0x1;

struct TYPEDESC
{
    union {
        TYPEDESC *lptdesc;
        void *lpadesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};

struct IDLDESC
{
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};

struct PARAMDESC
{
    void *pparamdescex;
    USHORT wParamFlags;
};

struct ELEMDESC
{
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
};

struct FUNCDESC
{
    MEMBERID memid;
    HRESULT *lprgscode;
    ELEMDESC *lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct TYPEATTR
{
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    OLECHAR *lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};

struct ITypeComp;
struct ITypeLib;
struct VARDESC;

struct ITypeInfo : IUnknown
{
    virtual HRESULT GetTypeAttr(TYPEATTR **attr) noexcept = 0;
    virtual HRESULT GetTypeComp(ITypeComp **comp) noexcept = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC **desc) noexcept = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC **desc) noexcept = 0;
    virtual HRESULT GetNames(MEMBERID memid, BSTR *names, UINT maxNames, UINT *count) noexcept = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE *type) noexcept = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, int32_t *flags) noexcept = 0;
    virtual HRESULT GetIDsOfNames(OLECHAR **names, UINT count, MEMBERID *ids) noexcept = 0;
    virtual HRESULT Invoke(void *instance, MEMBERID memid, WORD flags, DISPPARAMS *params, VARIANT *result,
                           EXCEPINFO *excepInfo, UINT *argErr) noexcept = 0;
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR *name, BSTR *docString, DWORD *helpContext,
                                     BSTR *helpFile) noexcept = 0;
    virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR *dll, BSTR *name,
                                WORD *ordinal) noexcept = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE type, ITypeInfo **info) noexcept = 0;
    virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, void **address) noexcept = 0;
    virtual HRESULT CreateInstance(IUnknown *outer, const IID &riid, void **object) noexcept = 0;
    virtual HRESULT GetMops(MEMBERID memid, BSTR *mops) noexcept = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib **library, UINT *index) noexcept = 0;
    virtual void ReleaseTypeAttr(TYPEATTR *attr) noexcept = 0;
    virtual void ReleaseFuncDesc(FUNCDESC *desc) noexcept = 0;
    virtual void ReleaseVarDesc(VARDESC *desc) noexcept = 0;

protected:
    ~ITypeInfo() = default;
};

constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

enum class Access
{
    Method,
    Get,
    Put
};

// What type information tells of one member.
struct MemberInfo
{
    const char *name;
    DISPID id;
    Access access;
    const char *helpString;                    // UTF-8
    VARTYPE valueType = VT_EMPTY;              // a read's value or a write's
    std::span<const VARTYPE> parameterTypes{}; // a method's, in call order
    const char *parameterNames = "";           // a method's, as declared: "(InvType, InvNo)"
};

struct InterfaceInfo
{
    const char *name;
    IID iid;
    const char *helpString; // UTF-8
    WORD typeFlags;
    WORD majorVersion;
    WORD minorVersion;
};

namespace detail {
// A member's name as a client asks for it: ASCII letters compare without regard to case.
bool sameMemberName(std::u16string_view asked, const char *name) noexcept;
} // namespace detail

// A new type information object for the dispatch side of a dual interface whose function
// table holds the members in this order after IDispatch's seven. It holds owner (the object
// it describes) while it lives, so the library that made it stays loaded.
HRESULT createTypeInfo(const InterfaceInfo &itf, std::vector<MemberInfo> members, IUnknown *owner,
                       ITypeInfo **out) noexcept;

} // namespace halvex::automation
