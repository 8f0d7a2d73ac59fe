/*
 * Supplies the out-of-line helpers the DispatchTable templates call while invoking a member. Also
 * provides invokeByName, the client side that looks a name up with GetIDsOfNames and then calls
 * Invoke with the arguments reversed into dispatch order.
 */
#include "platform/automation/Dispatch.h"

#include "platform/automation/ComPtr.h"
#include "platform/automation/ComRuntime.h"
#include "platform/automation/WideText.h"

#include <vector>

namespace halvex::automation {

namespace detail {

UINT argumentCount(const DISPPARAMS *params) noexcept
{
    return params ? params->cArgs : 0;
}

HRESULT convertArgument(DISPPARAMS *params, UINT position, VARTYPE vt, Variant &holder, UINT *argErr) noexcept
{
    // rgvarg is last first, so with cArgs 3 the call-order position 0 reads rgvarg[2] and position
    // 2 reads rgvarg[0]; *argErr receives that rgvarg index, and an out-of-memory failure passes
    // through unchanged.
    const UINT index = params->cArgs - 1 - position;
    const HRESULT hr = VariantChangeType(holder.out(), &params->rgvarg[index], 0, vt);
    if (FAILED(hr)) {
        if (argErr)
            *argErr = index;
        return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

bool sameMemberName(std::u16string_view asked, const char *name) noexcept
{
    const std::string_view own(name);
    if (asked.size() != own.size())
        return false;
    // Only A to Z are folded, so "Value" matches "VALUE" but any other character must match
    // exactly; lengths are compared first, in code units.
    auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (size_t i = 0; i < own.size(); ++i) {
        if (fold(asked[i]) != fold(static_cast<unsigned char>(own[i])))
            return false;
    }
    return true;
}

void fillExcepInfo(EXCEPINFO *excepInfo) noexcept
{
    ComPtr<IErrorInfo> info;
    // GetErrorInfo runs before the null check, so the thread's error information is taken and
    // cleared even when the caller passed no EXCEPINFO.
    if (GetErrorInfo(0, info.out()) != S_OK || !excepInfo)
        return;
    *excepInfo = EXCEPINFO{};
    excepInfo->scode = DISP_E_EXCEPTION;
    info->GetSource(&excepInfo->bstrSource);
    info->GetDescription(&excepInfo->bstrDescription);
}

} // namespace detail

HRESULT invokeByName(IDispatch *object, std::u16string_view name, WORD flags, std::span<VARIANT> args,
                     VARIANT *result, std::string *message) noexcept
{
    auto fail = [&](HRESULT hr, const std::string &text) {
        if (message)
            *message = text;
        return hr;
    };
    if (!object)
        return fail(E_POINTER, describeResult(E_POINTER));
    try {
        std::u16string ownName(name);
        OLECHAR *names[] = {ownName.data()};
        DISPID id = DISPID_UNKNOWN;
        if (HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr))
            return fail(hr, describeResult(hr) + ": " + toUtf8(name));
        // args arrive in call order; reversing gives rgvarg order, so args {a, b} become rgvarg
        // {b, a}.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID putName = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        if (flags & DISPATCH_PROPERTYPUT) {
            // putName stays alive until Invoke returns, since params points at it.
            params.rgdispidNamedArgs = &putName;
            params.cNamedArgs = 1;
        }
        EXCEPINFO excep{};
        UINT argErr = 0;
        const HRESULT hr =
            object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, &argErr);
        // The three texts are wrapped before the result is checked, so they are handled the same
        // way on success and on failure.
        WideText source(excep.bstrSource), description(excep.bstrDescription), helpFile(excep.bstrHelpFile);
        if (FAILED(hr)) {
            if (hr == DISP_E_EXCEPTION)
                return fail(hr, description.utf8());
            return fail(hr, describeResult(hr));
        }
        return hr;
    } catch (const std::exception &) {
        return fail(E_OUTOFMEMORY, describeResult(E_OUTOFMEMORY));
    }
}

} // namespace halvex::automation
