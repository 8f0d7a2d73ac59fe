/*
 * Builds an ITypeInfo over a member table so clients can read an interface's functions, names and
 * documentation at run time. createTypeInfo makes one DispatchTypeInfo holding a copy of the
 * interface description and the member list. Each TYPEATTR or FUNCDESC it hands out is allocated
 * with new and must come back through the matching Release function. The object holds a reference
 * on its owner for its whole lifetime, and Invoke forwards to the instance's own
 * IDispatch::Invoke.
 */
#include "platform/automation/TypeInfo.h"

#include "platform/automation/WideText.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace halvex::automation {

namespace {

// IDispatch's own functions come first in a dual interface's function table.
constexpr UINT kDispatchFunctions = 7;

// "(InvType, InvNo)" -> {"InvType", "InvNo"}.
std::vector<std::string> parameterNamesOf(const MemberInfo &m)
{
    std::vector<std::string> names;
    std::string current;
    // Parentheses and spaces are skipped and each comma or closing parenthesis ends a name, so
    // "()" or a null list gives no names; characters after the last separator are not kept.
    for (const char *c = m.parameterNames; c && *c; ++c) {
        if (*c == ',' || *c == ')') {
            if (!current.empty())
                names.push_back(std::move(current));
            current.clear();
        } else if (*c != '(' && *c != ' ') {
            current += *c;
        }
    }
    return names;
}

BSTR wideCopy(const char *utf8)
{
    // A null text is converted as an empty text.
    return SysAllocString(toUtf16(utf8 ? utf8 : ""));
}

ELEMDESC elementOf(VARTYPE vt, USHORT flags)
{
    ELEMDESC e{};
    e.tdesc.vt = vt;
    e.paramdesc.wParamFlags = flags;
    return e;
}

class DispatchTypeInfo final : public ITypeInfo
{
public:
    DispatchTypeInfo(const InterfaceInfo &itf, std::vector<MemberInfo> members, IUnknown *owner)
        : m_itf(itf), m_members(std::move(members)), m_owner(owner)
    {
        // The reference on the owner keeps it alive as long as this type information lives;
        // createTypeInfo rejects a null owner because of this call.
        m_owner->AddRef();
    }

    HRESULT QueryInterface(const IID &riid, void **object) noexcept override
    {
        if (!object)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_ITypeInfo) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<ITypeInfo *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return ++m_refs; }
    ULONG Release() noexcept override
    {
        const ULONG left = --m_refs;
        if (left == 0) {
            // The owner pointer is copied out before delete this, since the member is gone
            // afterwards, and released last so the owner outlives this object's destruction.
            IUnknown *owner = m_owner;
            delete this;
            owner->Release();
        }
        // left is a local copy, so it stays valid after delete and reports the count after the
        // decrement.
        return left;
    }

    HRESULT GetTypeAttr(TYPEATTR **attr) noexcept override
    {
        if (!attr)
            return E_POINTER;
        *attr = new (std::nothrow) TYPEATTR{};
        if (!*attr)
            return E_OUTOFMEMORY;
        TYPEATTR &a = **attr;
        a.guid = m_itf.iid;
        a.memidConstructor = MEMBERID_NIL;
        a.memidDestructor = MEMBERID_NIL;
        a.cbSizeInstance = sizeof(void *);
        a.typekind = TKIND_DISPATCH;
        a.cFuncs = WORD(m_members.size());
        // The table holds IDispatch's seven functions and then one per member; with three members
        // and 8-byte pointers that is (7 + 3) * 8 = 80 bytes.
        a.cbSizeVft = WORD((kDispatchFunctions + m_members.size()) * sizeof(void *));
        a.cbAlignment = alignof(void *);
        a.wTypeFlags = m_itf.typeFlags;
        a.wMajorVerNum = m_itf.majorVersion;
        a.wMinorVerNum = m_itf.minorVersion;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR *attr) noexcept override { delete attr; }

    HRESULT GetFuncDesc(UINT index, FUNCDESC **desc) noexcept override
    {
        if (!desc)
            return E_POINTER;
        *desc = nullptr;
        if (index >= m_members.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const MemberInfo &m = m_members[index];
        // The dispatch view: a read has no parameter and answers its value; a write takes its
        // value; a method takes its parameters and answers nothing.
        std::vector<ELEMDESC> params;
        VARTYPE answer = VT_EMPTY;
        INVOKEKIND kind = INVOKE_FUNC;
        if (m.access == Access::Get) {
            kind = INVOKE_PROPERTYGET;
            answer = m.valueType;
        } else if (m.access == Access::Put) {
            kind = INVOKE_PROPERTYPUT;
            params.push_back(elementOf(m.valueType, PARAMFLAG_FIN));
        } else {
            for (VARTYPE vt : m.parameterTypes)
                params.push_back(elementOf(vt, PARAMFLAG_FIN));
        }
        auto *d = new (std::nothrow) FUNCDESC{};
        // No array is made when the function takes no parameters, leaving lprgelemdescParam null;
        // on an allocation failure both pieces are deleted, and deleting a null pointer does
        // nothing.
        auto *elements = params.empty() ? nullptr : new (std::nothrow) ELEMDESC[params.size()];
        if (!d || (!params.empty() && !elements)) {
            delete d;
            delete[] elements;
            return E_OUTOFMEMORY;
        }
        std::copy(params.begin(), params.end(), elements);
        d->memid = m.id;
        d->lprgelemdescParam = elements;
        d->funckind = FUNC_DISPATCH;
        d->invkind = kind;
        d->callconv = CC_STDCALL;
        d->cParams = SHORT(params.size());
        // Member index k is placed at slot 7 + k of the dual interface's table, so index 2 with
        // 8-byte pointers gives 72.
        d->oVft = SHORT((kDispatchFunctions + index) * sizeof(void *));
        // A write or a method answers nothing and is described with VT_VOID.
        d->elemdescFunc = elementOf(answer == VT_EMPTY ? VARTYPE(VT_VOID) : answer, 0);
        *desc = d;
        return S_OK;
    }
    // Frees the two allocations GetFuncDesc made: the parameter array and the description itself.
    void ReleaseFuncDesc(FUNCDESC *desc) noexcept override
    {
        if (desc)
            delete[] desc->lprgelemdescParam;
        delete desc;
    }

    HRESULT GetNames(MEMBERID memid, BSTR *names, UINT maxNames, UINT *count) noexcept override
    {
        if (!names || !count)
            return E_POINTER;
        *count = 0;
        const MemberInfo *m = find(memid);
        if (!m)
            return TYPE_E_ELEMENTNOTFOUND;
        try {
            std::vector<std::string> all{m->name};
            for (std::string &p : parameterNamesOf(*m))
                all.push_back(std::move(p));
            // Fills at most maxNames entries, the member name first and then its parameter names;
            // *count tells the caller how many BSTRs it now holds.
            for (UINT i = 0; i < maxNames && i < all.size(); ++i) {
                names[i] = wideCopy(all[i].c_str());
                ++*count;
            }
            return S_OK;
        } catch (const std::exception &) {
            return E_OUTOFMEMORY;
        }
    }

    // The member's DISPID, then its parameters' places.
    HRESULT GetIDsOfNames(OLECHAR **names, UINT count, MEMBERID *ids) noexcept override
    {
        if (!names || !ids)
            return E_POINTER;
        for (UINT i = 0; i < count; ++i)
            ids[i] = MEMBERID_NIL;
        if (count == 0)
            return S_OK;
        const std::u16string_view asked = names[0] ? std::u16string_view(names[0]) : std::u16string_view();
        for (const MemberInfo &m : m_members) {
            if (!detail::sameMemberName(asked, m.name))
                continue;
            ids[0] = m.id;
            HRESULT hr = S_OK;
            try {
                const std::vector<std::string> params = parameterNamesOf(m);
                for (UINT i = 1; i < count; ++i) {
                    const std::u16string_view p =
                        names[i] ? std::u16string_view(names[i]) : std::u16string_view();
                    // Each further name is matched against the parameter names and gets its
                    // zero-based place; for "(InvType, InvNo)", asking for "invno" gives 1.
                    for (size_t k = 0; k < params.size() && ids[i] == MEMBERID_NIL; ++k) {
                        if (detail::sameMemberName(p, params[k].c_str()))
                            ids[i] = MEMBERID(k);
                    }
                    // An unmatched parameter keeps MEMBERID_NIL and makes the call answer
                    // DISP_E_UNKNOWNNAME, yet the member's id and every matched place are still
                    // written.
                    if (ids[i] == MEMBERID_NIL)
                        hr = DISP_E_UNKNOWNNAME;
                }
            } catch (const std::exception &) {
                return E_OUTOFMEMORY;
            }
            return hr;
        }
        return DISP_E_UNKNOWNNAME;
    }

    // The instance is an interface pointer of the described interface.
    HRESULT Invoke(void *instance, MEMBERID memid, WORD flags, DISPPARAMS *params, VARIANT *result,
                   EXCEPINFO *excepInfo, UINT *argErr) noexcept override
    {
        if (!instance)
            return E_INVALIDARG;
        // Forwarded with GUID_NULL and locale 0, so conversions and errors come from the
        // instance's own Invoke.
        return static_cast<IDispatch *>(instance)->Invoke(memid, GUID_NULL, 0, flags, params, result,
                                                          excepInfo, argErr);
    }

    HRESULT GetDocumentation(MEMBERID memid, BSTR *name, BSTR *docString, DWORD *helpContext,
                             BSTR *helpFile) noexcept override
    {
        const char *ownName = m_itf.name;
        const char *help = m_itf.helpString;
        // MEMBERID_NIL asks about the interface itself; any other id must name a member.
        if (memid != MEMBERID_NIL) {
            const MemberInfo *m = find(memid);
            if (!m)
                return TYPE_E_ELEMENTNOTFOUND;
            ownName = m->name;
            help = m->helpString;
        }
        try {
            if (name)
                *name = wideCopy(ownName);
            if (docString)
                *docString = help && *help ? wideCopy(help) : nullptr;
            if (helpContext)
                *helpContext = 0;
            if (helpFile)
                *helpFile = nullptr;
            return S_OK;
        } catch (const std::exception &) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT GetTypeComp(ITypeComp **comp) noexcept override { return none(comp); }
    HRESULT GetVarDesc(UINT, VARDESC **desc) noexcept override
    {
        if (desc)
            *desc = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetRefTypeOfImplType(UINT, HREFTYPE *) noexcept override { return E_NOTIMPL; }
    HRESULT GetImplTypeFlags(UINT, int32_t *) noexcept override { return E_NOTIMPL; }
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR *, BSTR *, WORD *) noexcept override { return E_NOTIMPL; }
    HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo **info) noexcept override { return none(info); }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void **address) noexcept override { return none(address); }
    HRESULT CreateInstance(IUnknown *, const IID &, void **object) noexcept override { return none(object); }
    HRESULT GetMops(MEMBERID, BSTR *mops) noexcept override { return none(mops); }
    HRESULT GetContainingTypeLib(ITypeLib **library, UINT *) noexcept override { return none(library); }
    void ReleaseVarDesc(VARDESC *) noexcept override {}

private:
    ~DispatchTypeInfo() = default;

    // The common answer of the unsupported functions: it clears the out pointer when one is given
    // and returns E_NOTIMPL.
    template <typename T> static HRESULT none(T **out) noexcept
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

    // A read and a write share their DISPID; the first (the read) speaks for both.
    const MemberInfo *find(MEMBERID memid) const noexcept
    {
        for (const MemberInfo &m : m_members) {
            if (m.id == memid)
                return &m;
        }
        return nullptr;
    }

    // Starts at one: the reference createTypeInfo hands to its caller.
    std::atomic<ULONG> m_refs{1};
    InterfaceInfo m_itf;
    std::vector<MemberInfo> m_members;
    IUnknown *m_owner;
};

} // namespace

HRESULT createTypeInfo(const InterfaceInfo &itf, std::vector<MemberInfo> members, IUnknown *owner,
                       ITypeInfo **out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!owner)
        return E_INVALIDARG;
    *out = new (std::nothrow) DispatchTypeInfo(itf, std::move(members), owner);
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace halvex::automation
