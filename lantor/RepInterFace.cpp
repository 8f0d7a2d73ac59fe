/*
 * Holds the RepInterFace type library as constant data. From the same member tables that declare
 * ISBInvoice and IRepSegment, it builds the dispatch tables that map each DISPID to a typed call
 * on the interface. The member macros turn each row into a DispatchMember: its name, DISPID,
 * access kind, help string and variant type, plus an invoker instantiated for that exact getter,
 * putter or method. findTypeInfo and interfaceInfo answer lookups from the item list for
 * registration and type information.
 */
#include "lantor/RepInterFace.h"

namespace halvex::lantor {

using automation::Access;
using automation::DispatchMember;
using automation::DispatchTable;

namespace {

// Each dispatch interface precedes its coclass. dual is true only for interfaces and canCreate
// only for coclasses.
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

// Itf comes from the namespace the macro expands in, so one macro serves both interfaces.
#define LANTOR_MEMBER_GET(Name, Id, How, Type, Help)                                                         \
    {{#Name, Id, Access::Get, Help, Type::vt}, &automation::invokeGet<Itf, Type, &Itf::get_##Name>},
#define LANTOR_MEMBER_PUT(Name, Id, How, Type, Help)                                                         \
    {{#Name, Id, Access::Put, Help, Type::vt}, &automation::invokePut<Itf, Type, &Itf::put_##Name>},
// Methods carry VT_EMPTY as their value type. Parameter types come from the member function's
// signature, and #Args keeps the argument list as text, e.g. "(Index)".
#define LANTOR_MEMBER_METHOD(Name, Id, How, Params, Args, Help)                                              \
    {{#Name, Id, Access::Method, Help, automation::VT_EMPTY, automation::parameterTypes<&Itf::Name>, #Args}, \
     &automation::invokeMethod<&Itf::Name>},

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

// These counts tie the tables to the member lists, so adding or dropping a row without changing
// 120 or 16 fails to compile.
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

automation::InterfaceInfo interfaceInfo(const IID &iid)
{
    const TypeInfoData *item = findTypeInfo(iid);
    // A coclass GUID or an unknown GUID yields a default InterfaceInfo.
    if (!item || item->kind != TypeInfoKind::DispatchInterface)
        return {};
    // Dual interfaces get the dual, OLE-automation and dispatchable flags; any other interface
    // gets only dispatchable.
    const automation::WORD flags = item->dual
                                       ? automation::TYPEFLAG_FDUAL | automation::TYPEFLAG_FOLEAUTOMATION |
                                             automation::TYPEFLAG_FDISPATCHABLE
                                       : automation::TYPEFLAG_FDISPATCHABLE;
    return {item->name,
            item->guid,
            item->helpString,
            flags,
            automation::WORD(kLibrary.major),
            automation::WORD(kLibrary.minor)};
}

const DispatchTable<ISBInvoice> &SBInvoiceDispatch()
{
    // Built on the first call under the runtime's guard for function statics, then shared by every
    // object of the class.
    static const DispatchTable<ISBInvoice> table(sbinvoice::kMembers);
    return table;
}

const DispatchTable<IRepSegment> &RepSegmentDispatch()
{
    static const DispatchTable<IRepSegment> table(repsegment::kMembers);
    return table;
}

} // namespace halvex::lantor
