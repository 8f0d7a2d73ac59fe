#include "lantor/RepInterFace.h"

namespace halvex::lantor {

using automation::Access;
using automation::DispatchMember;
using automation::DispatchTable;

namespace {

constexpr TypeInfoData kItems[] = {
    {"ISBInvoice", TypeInfoKind::DispatchInterface, IID_ISBInvoice, "Dispatch interface for SBInvoice Object",
     true, false},
    {"SBInvoice", TypeInfoKind::CoClass, CLSID_SBInvoice, "SBInvoice Object", false, true},
    {"IRepSegment", TypeInfoKind::DispatchInterface, IID_IRepSegment,
     "Dispatch interface for RepSegment Object", true, false},
    {"RepSegment", TypeInfoKind::CoClass, CLSID_RepSegment, "RepSegment Object", false, true},
};

constexpr TypeLibraryData kLibrary = {"RepInterFace", "RepInterFace Library", LIBID_RepInterFace, 1, 0,
                                      kItems};

#define LANTOR_MEMBER_GET(Name, Id, How, Type, Help)                                                         \
    {#Name, Id, Access::Get, Help, &automation::invokeGet<Itf, Type, &Itf::get_##Name>},
#define LANTOR_MEMBER_PUT(Name, Id, How, Type, Help)                                                         \
    {#Name, Id, Access::Put, Help, &automation::invokePut<Itf, Type, &Itf::put_##Name>},
#define LANTOR_MEMBER_METHOD(Name, Id, How, Params, Args, Help)                                              \
    {#Name, Id, Access::Method, Help, &automation::invokeMethod<&Itf::Name>},

namespace sbinvoice {
using Itf = ISBInvoice;
constexpr DispatchMember<Itf> kMembers[] = {
    LANTOR_SBINVOICE_MEMBERS(LANTOR_MEMBER_GET, LANTOR_MEMBER_PUT, LANTOR_MEMBER_METHOD)};
} // namespace sbinvoice

namespace repsegment {
using Itf = IRepSegment;
constexpr DispatchMember<Itf> kMembers[] = {
    LANTOR_REPSEGMENT_MEMBERS(LANTOR_MEMBER_GET, LANTOR_MEMBER_PUT, LANTOR_MEMBER_METHOD)};
} // namespace repsegment

static_assert(std::size(sbinvoice::kMembers) == 120);
static_assert(std::size(repsegment::kMembers) == 16);

} // namespace

const TypeLibraryData &RepInterFaceLibrary()
{
    return kLibrary;
}

const TypeInfoData *findTypeInfo(const GUID &guid)
{
    for (const TypeInfoData &item : kLibrary.items) {
        if (item.guid == guid)
            return &item;
    }
    return nullptr;
}

const DispatchTable<ISBInvoice> &SBInvoiceDispatch()
{
    static const DispatchTable<ISBInvoice> table(sbinvoice::kMembers);
    return table;
}

const DispatchTable<IRepSegment> &RepSegmentDispatch()
{
    static const DispatchTable<IRepSegment> table(repsegment::kMembers);
    return table;
}

} // namespace halvex::lantor
