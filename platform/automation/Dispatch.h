#pragma once

#include "platform/automation/ComTypes.h"
#include "platform/automation/TypeInfo.h"
#include "platform/automation/Variant.h"
#include "platform/automation/WideText.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Dispatch by member name and by DISPID. A server describes each interface by one table of
// members (name, DISPID, access, the dual-interface function to call); invoking converts the
// dispatch arguments to the function's types, calls it through the interface's function
// table and puts an out value into the result. Clients call members late-bound by name.
namespace halvex::automation {

// The value types of members: the C++ type on the dual interface and the variant type.
struct Short
{
    using type = SHORT;
    static constexpr VARTYPE vt = VT_I2;
};
struct Long
{
    using type = LONG;
    static constexpr VARTYPE vt = VT_I4;
};
struct Double
{
    using type = double;
    static constexpr VARTYPE vt = VT_R8;
};
struct Date
{
    using type = DATE;
    static constexpr VARTYPE vt = VT_DATE;
};
struct Text
{
    using type = BSTR;
    static constexpr VARTYPE vt = VT_BSTR;
};

// A member as type information tells it, and the function that calls it on the interface.
template <typename Itf> struct DispatchMember : MemberInfo
{
    HRESULT (*invoke)(Itf *self, DISPPARAMS *params, VARIANT *result, UINT *argErr) noexcept;
};

namespace detail {

UINT argumentCount(const DISPPARAMS *params) noexcept;
// Converts the argument at position (in call order) to vt into holder; DISP_E_TYPEMISMATCH
// (with *argErr set) when it cannot be.
HRESULT convertArgument(DISPPARAMS *params, UINT position, VARTYPE vt, Variant &holder,
                        UINT *argErr) noexcept;
// Moves the thread's error information into excepInfo after a member answered DISP_E_EXCEPTION.
void fillExcepInfo(EXCEPINFO *excepInfo) noexcept;

template <typename T> constexpr VARTYPE vtOf()
{
    if constexpr (std::is_same_v<T, SHORT>)
        return VT_I2;
    else if constexpr (std::is_same_v<T, LONG>)
        return VT_I4;
    else if constexpr (std::is_same_v<T, double>)
        return VT_R8;
    else
        return VT_BSTR;
}

template <typename T> T valueOf(const VARIANT &v)
{
    if constexpr (std::is_same_v<T, SHORT>)
        return v.iVal;
    else if constexpr (std::is_same_v<T, LONG>)
        return v.lVal;
    else if constexpr (std::is_same_v<T, double>)
        return v.dblVal;
    else
        return v.bstrVal;
}

template <typename Tok> void storeResult(VARIANT *result, typename Tok::type value) noexcept
{
    if (!result) {
        if constexpr (std::is_same_v<typename Tok::type, BSTR>)
            SysFreeString(value);
        return;
    }
    VariantInit(result);
    result->vt = Tok::vt;
    if constexpr (std::is_same_v<Tok, Short>)
        result->iVal = value;
    else if constexpr (std::is_same_v<Tok, Long>)
        result->lVal = value;
    else if constexpr (std::is_same_v<Tok, Double>)
        result->dblVal = value;
    else if constexpr (std::is_same_v<Tok, Date>)
        result->date = value;
    else
        result->bstrVal = value;
}

template <typename> struct MemberFunction;
template <typename C, typename... A> struct MemberFunction<HRESULT (C::*)(A...) noexcept>
{
    using Class = C;
    static constexpr UINT arity = sizeof...(A);
    static constexpr std::array<VARTYPE, sizeof...(A)> types{vtOf<A>()...};

    template <auto M, size_t... I>
    static HRESULT call(C *self, DISPPARAMS *params, [[maybe_unused]] UINT *argErr,
                        std::index_sequence<I...>) noexcept
    {
        if (argumentCount(params) != arity)
            return DISP_E_BADPARAMCOUNT;
        [[maybe_unused]] std::array<Variant, arity> holders;
        HRESULT hr = S_OK;
        ((hr = SUCCEEDED(hr) ? convertArgument(params, I, vtOf<A>(), holders[I], argErr) : hr), ...);
        if (FAILED(hr))
            return hr;
        return (self->*M)(valueOf<A>(*holders[I].get())...);
    }
};

} // namespace detail

// The table functions of a property read, a property write and a method.
template <typename Itf, typename Tok, HRESULT (Itf::*Get)(typename Tok::type *) noexcept>
HRESULT invokeGet(Itf *self, DISPPARAMS *params, VARIANT *result, UINT *) noexcept
{
    if (detail::argumentCount(params) != 0)
        return DISP_E_BADPARAMCOUNT;
    typename Tok::type value{};
    const HRESULT hr = (self->*Get)(&value);
    if (SUCCEEDED(hr))
        detail::storeResult<Tok>(result, value);
    return hr;
}

template <typename Itf, typename Tok, HRESULT (Itf::*Put)(typename Tok::type) noexcept>
HRESULT invokePut(Itf *self, DISPPARAMS *params, VARIANT *, UINT *argErr) noexcept
{
    if (detail::argumentCount(params) != 1)
        return DISP_E_BADPARAMCOUNT;
    Variant value;
    if (HRESULT hr = detail::convertArgument(params, 0, Tok::vt, value, argErr); FAILED(hr))
        return hr;
    return (self->*Put)(detail::valueOf<typename Tok::type>(*value.get()));
}

template <auto Method>
HRESULT invokeMethod(typename detail::MemberFunction<decltype(Method)>::Class *self, DISPPARAMS *params,
                     VARIANT *result, UINT *argErr) noexcept
{
    using F = detail::MemberFunction<decltype(Method)>;
    if (result)
        VariantInit(result);
    return F::template call<Method>(self, params, argErr, std::make_index_sequence<F::arity>());
}

// The parameter types of a method, for its type information.
template <auto Method>
inline constexpr std::span<const VARTYPE> parameterTypes = detail::MemberFunction<decltype(Method)>::types;

// The IDispatch side of a dual interface, answered from its member table.
template <typename Itf> class DispatchTable
{
public:
    constexpr explicit DispatchTable(std::span<const DispatchMember<Itf>> members) : m_members(members) {}

    std::span<const DispatchMember<Itf>> members() const { return m_members; }
    // The members as type information tells them.
    std::vector<MemberInfo> memberInfos() const { return {m_members.begin(), m_members.end()}; }

    // The first name is the member's (ASCII case ignored); parameter names are not known.
    HRESULT getIDsOfNames(OLECHAR **names, UINT count, DISPID *ids) const noexcept
    {
        if (!names || !ids)
            return E_POINTER;
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        if (count == 0)
            return S_OK;
        const std::u16string_view name = names[0] ? std::u16string_view(names[0]) : std::u16string_view();
        for (const DispatchMember<Itf> &m : m_members) {
            if (detail::sameMemberName(name, m.name)) {
                ids[0] = m.id;
                return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT invoke(Itf *self, DISPID id, WORD flags, DISPPARAMS *params, VARIANT *result,
                   EXCEPINFO *excepInfo, UINT *argErr) const noexcept
    {
        const DispatchMember<Itf> *member = find(id, flags);
        if (!member)
            return DISP_E_MEMBERNOTFOUND;
        const HRESULT hr = member->invoke(self, params, result, argErr);
        if (hr == DISP_E_EXCEPTION)
            detail::fillExcepInfo(excepInfo);
        return hr;
    }

private:
    const DispatchMember<Itf> *find(DISPID id, WORD flags) const noexcept
    {
        const DispatchMember<Itf> *get = nullptr;
        for (const DispatchMember<Itf> &m : m_members) {
            if (m.id != id)
                continue;
            if ((flags & DISPATCH_PROPERTYPUT) ? m.access == Access::Put
                                               : (flags & DISPATCH_METHOD) && m.access == Access::Method)
                return &m;
            if (m.access == Access::Get && (flags & DISPATCH_PROPERTYGET))
                get = &m;
        }
        return get;
    }

    std::span<const DispatchMember<Itf>> m_members;
};

// Calls the member name of object late-bound, the arguments in call order (a property write
// passes its value as the one argument). On failure *message gets the error's description:
// the one the object reported, else a text for the result code.
HRESULT invokeByName(IDispatch *object, std::u16string_view name, WORD flags, std::span<VARIANT> args,
                     VARIANT *result, std::string *message) noexcept;

} // namespace halvex::automation
