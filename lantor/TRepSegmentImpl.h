#pragma once

#include "lantor/ForwardingObject.h"
#include "lantor/LantorMembers.h"
#include "lantor/RepInterFace.h"

namespace halvex::lantor {

// The invoice-number segments "RepInterFace.RepSegment": every member goes to an object of
// the outside class "Dravel.TRepSegment", except CertPassword, ConnectKP and the InvKind read.
class TRepSegmentImpl final : public ForwardingObject<IRepSegment>
{
public:
    explicit TRepSegmentImpl(automation::IUnknown *outer);

    LANTOR_REPSEGMENT_MEMBERS(LANTOR_IMPLEMENT_GET, LANTOR_IMPLEMENT_PUT, LANTOR_IMPLEMENT_METHOD)

private:
    const automation::DispatchTable<IRepSegment> &dispatchTable() const noexcept override;

    // Reports success and leaves the caller's value as it was; the outside object is not asked.
    HRESULT local_get_InvKind(SHORT *Value) noexcept;
};

HRESULT createRepSegment(automation::IUnknown *outer, const IID &riid, void **object) noexcept;

} // namespace halvex::lantor
