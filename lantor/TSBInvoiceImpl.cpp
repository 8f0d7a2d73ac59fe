/*
 * Builds the SBInvoice automation object on ForwardingObject by supplying its class identity and
 * dispatch table. Three members are answered here instead of being forwarded.
 */
#include "lantor/TSBInvoiceImpl.h"

namespace halvex::lantor {

namespace {
// The class and interface identifiers, then the object's own name and the outside class's name
// that ForwardingObject receives.
const ClassInfo kSBInvoice = {CLSID_SBInvoice, IID_ISBInvoice, u"RepInterFace.SBInvoice",
                              u"Dravel.SBInvoice"};
} // namespace

TSBInvoiceImpl::TSBInvoiceImpl(automation::IUnknown *outer) : ForwardingObject(kSBInvoice, outer) {}

const automation::DispatchTable<ISBInvoice> &TSBInvoiceImpl::dispatchTable() const noexcept
{
    return SBInvoiceDispatch();
}

HRESULT TSBInvoiceImpl::local_get_InvKind(SHORT *Value) noexcept
{
    // A null out-pointer gets E_POINTER before anything is written.
    if (!Value)
        return automation::E_POINTER;
    *Value = -1;
    return automation::S_OK;
}

HRESULT TSBInvoiceImpl::local_GetLists(LONG) noexcept
{
    return automation::S_OK;
}

HRESULT TSBInvoiceImpl::local_get_ListCount(LONG *) noexcept
{
    return automation::S_OK;
}

HRESULT createSBInvoice(automation::IUnknown *outer, const IID &riid, void **object) noexcept
{
    // Construction and the interface query for riid are left to the shared forwarding template.
    return createForwardingObject<TSBInvoiceImpl>(outer, riid, object);
}

} // namespace halvex::lantor
