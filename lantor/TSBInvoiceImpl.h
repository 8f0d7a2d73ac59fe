#pragma once

#include "lantor/ForwardingObject.h"
#include "lantor/LantorMembers.h"
#include "lantor/RepInterFace.h"

namespace halvex::lantor {

// The invoice reader "RepInterFace.SBInvoice": every member goes to an object of the outside
// class "Dravel.SBInvoice", except CertPassword, ConnectKP, the InvKind read, GetLists and the
// ListCount read.
class TSBInvoiceImpl final : public ForwardingObject<ISBInvoice>
{
public:
    explicit TSBInvoiceImpl(automation::IUnknown *outer);

    LANTOR_SBINVOICE_MEMBERS(LANTOR_IMPLEMENT_GET, LANTOR_IMPLEMENT_PUT, LANTOR_IMPLEMENT_METHOD)

private:
    const automation::DispatchTable<ISBInvoice> &dispatchTable() const noexcept override;

    // Always -1: the outside object is not asked.
    HRESULT local_get_InvKind(SHORT *Value) noexcept;
    // Does nothing and reports success.
    HRESULT local_GetLists(LONG Index) noexcept;
    // Reports success and leaves the caller's value as it was.
    HRESULT local_get_ListCount(LONG *Value) noexcept;
};

HRESULT createSBInvoice(automation::IUnknown *outer, const IID &riid, void **object) noexcept;

} // namespace halvex::lantor
