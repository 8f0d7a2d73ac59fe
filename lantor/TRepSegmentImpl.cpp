/*
 * Supplies the RepSegment class identity, its dispatch table and its local InvKind read, and
 * creates instances through the shared forwarding-object helper.
 */
#include "lantor/TRepSegmentImpl.h"

namespace halvex::lantor {

namespace {
// The last field names the outside class whose objects receive the forwarded members.
const ClassInfo kRepSegment = {CLSID_RepSegment, IID_IRepSegment, u"RepInterFace.RepSegment",
                               u"Dravel.TRepSegment"};
} // namespace

TRepSegmentImpl::TRepSegmentImpl(automation::IUnknown *outer) : ForwardingObject(kRepSegment, outer) {}

const automation::DispatchTable<IRepSegment> &TRepSegmentImpl::dispatchTable() const noexcept
{
    return RepSegmentDispatch();
}

HRESULT TRepSegmentImpl::local_get_InvKind(SHORT *) noexcept
{
    return automation::S_OK;
}

HRESULT createRepSegment(automation::IUnknown *outer, const IID &riid, void **object) noexcept
{
    // Construction, the outer pointer and the query for riid are all left to the shared helper.
    return createForwardingObject<TRepSegmentImpl>(outer, riid, object);
}

} // namespace halvex::lantor
