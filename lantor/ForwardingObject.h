#pragma once

#include "lantor/ModuleLock.h"
#include "platform/automation/ComPtr.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/WideText.h"

#include <atomic>
#include <string>
#include <tuple>

// What SBInvoice and RepSegment share: each object creates one object of the outside
// invoicing server by ProgID and passes its members on to it late-bound by name, converting
// values to the member's type. Failures never leave a member as an exception: a property
// read or write that fails sets the thread's error information and answers
// DISP_E_EXCEPTION, a method that fails answers S_FALSE.
namespace halvex::lantor {

using automation::HRESULT;

struct ClassInfo
{
    const automation::CLSID &clsid;
    const automation::IID &iid;
    const char16_t *progId;        // the source of the error information
    const char16_t *outsideProgId; // the outside server's class
};

// The state and the calls that do not depend on the interface.
class ForwardingCore
{
public:
    explicit ForwardingCore(const ClassInfo &info);
    ~ForwardingCore();
    ForwardingCore(const ForwardingCore &) = delete;
    ForwardingCore &operator=(const ForwardingCore &) = delete;

    // Initialises automation for the thread and creates the outside object: its result.
    HRESULT initialise() noexcept;

    // Sets the error information (this class, this interface, the message) and answers
    // DISP_E_EXCEPTION.
    HRESULT propertyFailure(const std::string &message) noexcept;
    HRESULT callOutside(const char16_t *name, automation::WORD flags, std::span<automation::VARIANT> args,
                        automation::VARIANT *result, std::string *message) noexcept;

    // The type information of the class's interface over its members, holding owner.
    HRESULT typeInfo(std::vector<automation::MemberInfo> members, automation::IUnknown *owner,
                     automation::ITypeInfo **out) noexcept;

    HRESULT getCertPassword(automation::BSTR *value) noexcept;
    HRESULT putCertPassword(automation::BSTR value) noexcept;
    HRESULT connectKP() noexcept;

    const ClassInfo &info() const { return m_info; }

private:
    const ClassInfo &m_info;
    automation::ComPtr<automation::IDispatch> m_outside;
    std::string m_certPassword; // code page 936 bytes; wiped when replaced and when the object goes
    bool m_initialised = false;
};

namespace detail {
inline automation::Variant argumentOf(automation::SHORT value)
{
    return automation::Variant::fromShort(value);
}
inline automation::Variant argumentOf(automation::LONG value)
{
    return automation::Variant::fromLong(value);
}
inline automation::Variant argumentOf(automation::BSTR value)
{
    return automation::Variant::fromText(automation::wideView(value));
}
} // namespace detail

// The interfaces' IUnknown functions go to the controlling unknown: the outer object when
// the object was created inside one (aggregation), else the object's own inner unknown, which
// alone counts the references and answers which interfaces the object has.
template <typename Itf> class ForwardingObject : public Itf, public automation::ISupportErrorInfo
{
public:
    HRESULT QueryInterface(const automation::IID &riid, void **object) noexcept override
    {
        return m_controlling->QueryInterface(riid, object);
    }
    automation::ULONG AddRef() noexcept override { return m_controlling->AddRef(); }
    automation::ULONG Release() noexcept override { return m_controlling->Release(); }

    HRESULT GetTypeInfoCount(automation::UINT *count) noexcept override
    {
        if (!count)
            return automation::E_POINTER;
        *count = 1;
        return automation::S_OK;
    }
    HRESULT GetTypeInfo(automation::UINT index, automation::LCID,
                        automation::ITypeInfo **typeInfo) noexcept override
    {
        if (!typeInfo)
            return automation::E_POINTER;
        *typeInfo = nullptr;
        if (index != 0)
            return automation::DISP_E_BADINDEX;
        try {
            return m_core.typeInfo(dispatchTable().memberInfos(), static_cast<Itf *>(this), typeInfo);
        } catch (const std::exception &) {
            return automation::E_OUTOFMEMORY;
        }
    }
    HRESULT GetIDsOfNames(const automation::IID &, automation::OLECHAR **names, automation::UINT count,
                          automation::LCID, automation::DISPID *ids) noexcept override
    {
        return dispatchTable().getIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(automation::DISPID id, const automation::IID &, automation::LCID, automation::WORD flags,
                   automation::DISPPARAMS *params, automation::VARIANT *result,
                   automation::EXCEPINFO *excepInfo, automation::UINT *argErr) noexcept override
    {
        return dispatchTable().invoke(this, id, flags, params, result, excepInfo, argErr);
    }

    HRESULT InterfaceSupportsErrorInfo(const automation::IID &riid) noexcept override
    {
        return riid == m_core.info().iid ? automation::S_OK : automation::S_FALSE;
    }

    HRESULT initialise() noexcept { return m_core.initialise(); }
    // The object's own unknown, which the outer object of an aggregate holds.
    automation::IUnknown *inner() noexcept { return &m_inner; }

protected:
    ForwardingObject(const ClassInfo &info, automation::IUnknown *outer)
        : m_inner(*this), m_controlling(outer ? outer : &m_inner), m_core(info)
    {
    }
    virtual ~ForwardingObject() = default;

    virtual const automation::DispatchTable<Itf> &dispatchTable() const noexcept = 0;

    template <typename Tok> HRESULT forwardGet(const char16_t *name, typename Tok::type *value) noexcept
    {
        if (!value)
            return automation::E_POINTER;
        try {
            automation::Variant answer;
            std::string message;
            if (automation::FAILED(
                    m_core.callOutside(name, automation::DISPATCH_PROPERTYGET, {}, answer.get(), &message)))
                return m_core.propertyFailure(message);
            automation::Variant converted;
            if (automation::FAILED(automation::VariantChangeType(converted.get(), answer.get(), 0, Tok::vt)))
                return m_core.propertyFailure(automation::conversionMessage(answer->vt, Tok::vt));
            *value = automation::detail::valueOf<typename Tok::type>(*converted.get());
            converted->vt = automation::VT_EMPTY; // the text now belongs to the caller
            return automation::S_OK;
        } catch (const std::exception &e) {
            return m_core.propertyFailure(e.what());
        }
    }

    template <typename Tok> HRESULT forwardPut(const char16_t *name, typename Tok::type value) noexcept
    {
        try {
            automation::Variant argument = detail::argumentOf(value);
            std::string message;
            if (automation::FAILED(m_core.callOutside(name, automation::DISPATCH_PROPERTYPUT,
                                                      std::span(argument.get(), 1), nullptr, &message)))
                return m_core.propertyFailure(message);
            return automation::S_OK;
        } catch (const std::exception &e) {
            return m_core.propertyFailure(e.what());
        }
    }

    template <typename... A> HRESULT forwardMethod(const char16_t *name, std::tuple<A...> args) noexcept
    {
        try {
            std::array<automation::Variant, sizeof...(A)> holders = std::apply(
                [](auto... a) {
                    return std::array<automation::Variant, sizeof...(A)>{detail::argumentOf(a)...};
                },
                args);
            std::array<automation::VARIANT, sizeof...(A)> values;
            for (size_t i = 0; i < holders.size(); ++i)
                values[i] = *holders[i].get();
            automation::Variant ignored;
            const HRESULT hr =
                m_core.callOutside(name, automation::DISPATCH_METHOD, values, ignored.get(), nullptr);
            return automation::SUCCEEDED(hr) ? automation::S_OK : automation::S_FALSE;
        } catch (const std::exception &) {
            return automation::S_FALSE;
        }
    }

    HRESULT local_get_CertPassword(automation::BSTR *value) noexcept { return m_core.getCertPassword(value); }
    HRESULT local_put_CertPassword(automation::BSTR value) noexcept { return m_core.putCertPassword(value); }
    HRESULT local_ConnectKP() noexcept { return m_core.connectKP(); }

private:
    class Inner final : public automation::IUnknown
    {
    public:
        explicit Inner(ForwardingObject &self) : m_self(self) {}
        HRESULT QueryInterface(const automation::IID &riid, void **object) noexcept override
        {
            if (!object)
                return automation::E_POINTER;
            if (riid == automation::IID_IUnknown) {
                *object = this;
            } else if (riid == automation::IID_IDispatch || riid == m_self.m_core.info().iid) {
                *object = static_cast<Itf *>(&m_self);
            } else if (riid == automation::IID_ISupportErrorInfo) {
                *object = static_cast<automation::ISupportErrorInfo *>(&m_self);
            } else {
                *object = nullptr;
                return automation::E_NOINTERFACE;
            }
            // Through the interface handed out: an aggregate's interfaces count on the outer object.
            static_cast<automation::IUnknown *>(*object)->AddRef();
            return automation::S_OK;
        }
        automation::ULONG AddRef() noexcept override { return ++m_refs; }
        automation::ULONG Release() noexcept override
        {
            const automation::ULONG left = --m_refs;
            if (left == 0)
                delete &m_self;
            return left;
        }

    private:
        ForwardingObject &m_self;
        std::atomic<automation::ULONG> m_refs{1};
    };

    Inner m_inner;
    automation::IUnknown *m_controlling;
    ForwardingCore m_core;
};

// A new object of Impl handed out by riid, or inside outer (aggregation), which may ask only
// for the object's own unknown; no object when the outside object cannot be created.
template <typename Impl>
HRESULT createForwardingObject(automation::IUnknown *outer, const automation::IID &riid,
                               void **object) noexcept
{
    if (!object)
        return automation::E_POINTER;
    *object = nullptr;
    if (outer && riid != automation::IID_IUnknown)
        return automation::CLASS_E_NOAGGREGATION;
    Impl *created = new (std::nothrow) Impl(outer);
    if (!created)
        return automation::E_OUTOFMEMORY;
    automation::IUnknown *inner = created->inner();
    HRESULT hr = created->initialise();
    if (automation::SUCCEEDED(hr))
        hr = inner->QueryInterface(riid, object);
    inner->Release();
    return hr;
}

} // namespace halvex::lantor
