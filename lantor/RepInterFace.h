#pragma once

#include "lantor/RepSegmentMembers.h"
#include "lantor/SBInvoiceMembers.h"
#include "platform/automation/Dispatch.h"

#include <span>

// The type library "RepInterFace" as data, and its two dual interfaces, declared from their
// member tables so that the function tables follow the tables' order.
namespace halvex::lantor {

using automation::BSTR;
using automation::CLSID;
using automation::Date;
using automation::Double;
using automation::GUID;
using automation::HRESULT;
using automation::IDispatch;
using automation::IID;
using automation::LONG;
using automation::Long;
using automation::SHORT;
using automation::Short;
using automation::Text;

constexpr GUID LIBID_RepInterFace = {
    0xFCE0AE80, 0x836F, 0x11D6, {0x9C, 0x69, 0x00, 0xE0, 0x4C, 0x10, 0x3A, 0x76}};
constexpr IID IID_ISBInvoice = {0xFCE0AE81, 0x836F, 0x11D6, {0x9C, 0x69, 0x00, 0xE0, 0x4C, 0x10, 0x3A, 0x76}};
constexpr CLSID CLSID_SBInvoice = {
    0xFCE0AE83, 0x836F, 0x11D6, {0x9C, 0x69, 0x00, 0xE0, 0x4C, 0x10, 0x3A, 0x76}};
constexpr IID IID_IRepSegment = {
    0xFCE0AE85, 0x836F, 0x11D6, {0x9C, 0x69, 0x00, 0xE0, 0x4C, 0x10, 0x3A, 0x76}};
constexpr CLSID CLSID_RepSegment = {
    0xFCE0AE87, 0x836F, 0x11D6, {0x9C, 0x69, 0x00, 0xE0, 0x4C, 0x10, 0x3A, 0x76}};

enum class TypeInfoKind
{
    DispatchInterface,
    CoClass
};

struct TypeInfoData
{
    const char *name;
    TypeInfoKind kind;
    GUID guid;
    const char *helpString;
    bool dual;
    bool canCreate;
};

struct TypeLibraryData
{
    const char *name;
    const char *helpString;
    GUID libid;
    unsigned major;
    unsigned minor;
    std::span<const TypeInfoData> items;
};

const TypeLibraryData &RepInterFaceLibrary();
// The item with this GUID; nullptr when the library has none.
const TypeInfoData *findTypeInfo(const GUID &guid);
// What type information tells of the dual interface iid (its name null when there is none).
automation::InterfaceInfo interfaceInfo(const IID &iid);

#define LANTOR_DECLARE_GET(Name, Id, How, Type, Help)                                                        \
    virtual HRESULT get_##Name(Type::type *Value) noexcept = 0;
#define LANTOR_DECLARE_PUT(Name, Id, How, Type, Help)                                                        \
    virtual HRESULT put_##Name(Type::type Value) noexcept = 0;
#define LANTOR_DECLARE_METHOD(Name, Id, How, Params, Args, Help) virtual HRESULT Name Params noexcept = 0;

struct ISBInvoice : IDispatch
{
    LANTOR_SBINVOICE_MEMBERS(LANTOR_DECLARE_GET, LANTOR_DECLARE_PUT, LANTOR_DECLARE_METHOD)

protected:
    ~ISBInvoice() = default;
};

struct IRepSegment : IDispatch
{
    LANTOR_REPSEGMENT_MEMBERS(LANTOR_DECLARE_GET, LANTOR_DECLARE_PUT, LANTOR_DECLARE_METHOD)

protected:
    ~IRepSegment() = default;
};

#undef LANTOR_DECLARE_GET
#undef LANTOR_DECLARE_PUT
#undef LANTOR_DECLARE_METHOD

// The dispatch side of each interface, from the same tables.
const automation::DispatchTable<ISBInvoice> &SBInvoiceDispatch();
const automation::DispatchTable<IRepSegment> &RepSegmentDispatch();

} // namespace halvex::lantor
