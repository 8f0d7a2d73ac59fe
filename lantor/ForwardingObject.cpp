/*
 * Implements the shared core of the forwarding objects: the constructor locks the module and the
 * destructor undoes it, initialise joins the thread to an apartment and creates the outside
 * object, and every forwarded call goes through callOutside, which answers E_UNEXPECTED until that
 * creation has succeeded. The certificate password lives only here, as GBK bytes, and each
 * temporary copy made while converting or passing it on is cleansed once used.
 */
#include "lantor/ForwardingObject.h"

#include "lantor/RepInterFace.h"
#include "platform/GbkCodec.h"
#include "platform/automation/ComRuntime.h"
#include "platform/automation/CreateObject.h"

#include <openssl/crypto.h>

namespace halvex::lantor {

using namespace automation;

namespace {

// OPENSSL_cleanse overwrites the bytes in a way the compiler cannot drop as a dead store; clearing
// alone would leave the text in the buffer.
void wipe(std::string &text) noexcept
{
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void wipe(std::u16string &text) noexcept
{
    OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

} // namespace

ForwardingCore::ForwardingCore(const ClassInfo &info) : m_info(info)
{
    lockModule();
}

ForwardingCore::~ForwardingCore()
{
    // Released before CoUninitialize, so the outside object's last Release runs while the
    // apartment still exists.
    m_outside.reset();
    wipe(m_certPassword);
    if (m_initialised)
        CoUninitialize();
    unlockModule();
}

HRESULT ForwardingCore::initialise() noexcept
{
    // A thread already in the other model keeps it (not counted, so not balanced either).
    m_initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    return CreateObject(m_info.outsideProgId, m_outside.out());
}

HRESULT ForwardingCore::propertyFailure(const std::string &message) noexcept
{
    try {
        const std::u16string description = toUtf16(message);
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(HalvexCreateErrorInfo(&m_info.iid, m_info.progId, description.c_str(), info.out())))
            SetErrorInfo(0, info.get());
    } catch (const std::exception &) {
        SetErrorInfo(0, nullptr); // no room for the message: the result code still tells
    }
    return DISP_E_EXCEPTION;
}

HRESULT ForwardingCore::callOutside(const char16_t *name, WORD flags, std::span<VARIANT> args,
                                    VARIANT *result, std::string *message) noexcept
{
    if (!m_outside)
        return E_UNEXPECTED;
    return invokeByName(m_outside.get(), name, flags, args, result, message);
}

HRESULT ForwardingCore::typeInfo(std::vector<MemberInfo> members, IUnknown *owner, ITypeInfo **out) noexcept
{
    const InterfaceInfo itf = interfaceInfo(m_info.iid);
    // A null name means the IID is not in the interface table; out is cleared so the caller never
    // reads a stale pointer.
    if (!itf.name) {
        *out = nullptr;
        return E_UNEXPECTED;
    }
    return createTypeInfo(itf, std::move(members), owner, out);
}

HRESULT ForwardingCore::getCertPassword(BSTR *value) noexcept
{
    if (!value)
        return E_POINTER;
    try {
        std::string utf8 = platform::gbkToUtf8(m_certPassword);
        std::u16string wide = toUtf16(utf8);
        *value = SysAllocString(wide);
        // Both temporaries are wiped before either answer, so a failed allocation leaves no plain
        // copy behind.
        wipe(utf8);
        wipe(wide);
        return *value ? S_OK : propertyFailure(describeResult(E_OUTOFMEMORY));
    } catch (const std::exception &e) {
        return propertyFailure(e.what());
    }
}

HRESULT ForwardingCore::putCertPassword(BSTR value) noexcept
{
    try {
        std::string utf8 = toUtf8(wideView(value));
        std::string gbk = platform::utf8ToGbk(utf8);
        // The outside server takes the password in the 8-bit code page: one it cannot carry
        // whole is refused rather than passed on with "?" in its place.
        std::string back = platform::gbkToUtf8(gbk);
        // A round trip shows loss: a character GBK lacks becomes "?", so back differs from utf8
        // and the stored password stays unchanged.
        const bool carried = back == utf8;
        wipe(back);
        wipe(utf8);
        if (!carried) {
            wipe(gbk);
            return propertyFailure("The certificate password has characters the GBK code page cannot carry");
        }
        // After the swap gbk holds only the emptied old string, so nothing further needs wiping.
        wipe(m_certPassword);
        m_certPassword.swap(gbk);
        return S_OK;
    } catch (const std::exception &e) {
        return propertyFailure(e.what());
    }
}

HRESULT ForwardingCore::connectKP() noexcept
{
    try {
        std::string utf8 = platform::gbkToUtf8(m_certPassword);
        std::u16string wide = toUtf16(utf8);
        wipe(utf8);
        Variant argument = Variant::fromText(wide);
        wipe(wide);
        Variant ignored;
        const HRESULT hr =
            callOutside(u"ConnectKP", DISPATCH_METHOD, std::span(argument.get(), 1), ignored.get(), nullptr);
        // The argument's BSTR is a plain copy of the password; it is cleansed here, before the
        // Variant frees it at scope end.
        OPENSSL_cleanse(argument->bstrVal, SysStringLen(argument->bstrVal) * sizeof(OLECHAR));
        return SUCCEEDED(hr) ? S_OK : S_FALSE;
    } catch (const std::exception &) {
        return S_FALSE;
    }
}

} // namespace halvex::lantor
