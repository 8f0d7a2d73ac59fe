// SBInvoice and RepSegment created through CreateObject and the registration file, with the
// real Lantor and the fake invoicing server both loaded by dlopen.
#include "lantor/RepInterFace.h"
#include "platform/automation/ComPtr.h"
#include "platform/automation/ComRuntime.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/TypeInfo.h"
#include "tests/lantor/ExpectedMembers.h"
#include "tests/lantor/LantorTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace halvex::automation;
using halvex::lantor::IID_IRepSegment;
using halvex::lantor::IID_ISBInvoice;
using halvex::lantor::IRepSegment;
using halvex::lantor::ISBInvoice;

namespace {

using halvex::test::ExpectedMember;
using halvex::test::kRepSegmentMembers;
using halvex::test::kSBInvoiceMembers;

// Ties one registered class to the ProgID its calls reach on the fake, its dual interface, the
// type name and help string its type information must give, and its written-out member list. A
// member's index in rows also fixes its slot, kFirstMemberSlot plus the index, so a list must
// follow the interface's order.
struct ClassRows
{
    const char16_t *progId;
    const char *outsideProgId;
    const IID &iid;
    const char *interfaceName;
    const char *helpString;
    const std::vector<ExpectedMember> &rows;
};

// AnOuterObjectAggregatesEitherClass takes the first entry as CLSID_SBInvoice and the second as
// CLSID_RepSegment, so the order of these entries matters.
const ClassRows kClasses[] = {
    {u"RepInterFace.SBInvoice", "Dravel.SBInvoice", IID_ISBInvoice, "ISBInvoice",
     "Dispatch interface for SBInvoice Object", kSBInvoiceMembers},
    {u"RepInterFace.RepSegment", "Dravel.TRepSegment", IID_IRepSegment, "IRepSegment",
     "Dispatch interface for RepSegment Object", kRepSegmentMembers},
};

// Calls the function at slot of an interface's function table, as a client of another library
// does: the object first, then the arguments, each one machine word (every member's arguments
// are 16- or 32-bit integers, text pointers or out pointers).
HRESULT callSlot(void *itf, size_t slot, const std::vector<uintptr_t> &args)
{
    // The first word of an interface object points to its function table, and slot indexes that
    // table. Only 0, 1, 3 or 4 arguments have a call shape; any other count records a test failure
    // and returns E_FAIL without calling.
    void *function = (*static_cast<void ***>(itf))[slot];
    switch (args.size()) {
    case 0:
        return reinterpret_cast<HRESULT (*)(void *)>(function)(itf);
    case 1:
        return reinterpret_cast<HRESULT (*)(void *, uintptr_t)>(function)(itf, args[0]);
    case 3:
        return reinterpret_cast<HRESULT (*)(void *, uintptr_t, uintptr_t, uintptr_t)>(function)(
            itf, args[0], args[1], args[2]);
    case 4:
        return reinterpret_cast<HRESULT (*)(void *, uintptr_t, uintptr_t, uintptr_t, uintptr_t)>(function)(
            itf, args[0], args[1], args[2], args[3]);
    default:
        ADD_FAILURE() << args.size() << " arguments";
        return E_FAIL;
    }
}

// IDispatch's seven functions come before the members in a dual interface's function table.
constexpr size_t kFirstMemberSlot = 7;

// What the fake answers for a read of each type (in another representation, so the server
// must convert), and the value the member then gives.
Variant outsideValue(VARTYPE vt, const std::string &name)
{
    // Each answer comes in a representation other than the member's own type. I2 and R8 come as
    // text, I4 as a double and DATE as text, so the server has to convert. Any other type gets
    // text with the member name appended, which makes each member's answer distinct and carries
    // non-ASCII text through the conversion.
    switch (vt) {
    case VT_I2:
        return Variant::fromUtf8("-17");
    case VT_I4:
        return Variant::fromDouble(70000);
    case VT_R8:
        return Variant::fromUtf8("1170.25");
    case VT_DATE:
        return Variant::fromUtf8("2026-11-30 12:00");
    default:
        return Variant::fromUtf8("值-" + name);
    }
}

// ASSERT_EQ returns from this void function when the type differs, so the union is never read
// under the wrong type. The DATE fixture text must arrive as 46356.5.
void expectMemberValue(const VARIANT &v, VARTYPE vt, const std::string &name)
{
    ASSERT_EQ(v.vt, vt);
    switch (vt) {
    case VT_I2:
        EXPECT_EQ(v.iVal, -17);
        break;
    case VT_I4:
        EXPECT_EQ(v.lVal, 70000);
        break;
    case VT_R8:
        EXPECT_DOUBLE_EQ(v.dblVal, 1170.25);
        break;
    case VT_DATE:
        EXPECT_DOUBLE_EQ(v.date, 46356.5);
        break;
    default:
        EXPECT_EQ(toUtf8(wideView(v.bstrVal)), "值-" + name);
    }
}

std::string errorDescription(GUID *guid = nullptr, std::string *source = nullptr)
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.out()) != S_OK)
        return "<none>";
    WideText description, from;
    info->GetDescription(description.out());
    info->GetSource(from.out());
    if (guid)
        info->GetGUID(guid);
    if (source)
        *source = from.utf8();
    return description.utf8();
}

// Each test registers both libraries and enters a single-threaded apartment. TearDown leaves that
// apartment again.
class LantorObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake is registered by its resolved path. The same fakePath is later given with "/u"
        // to unregister it.
        ASSERT_EQ(halvex::test::runRegistrationTool({halvex::test::kLantorLibrary}), 0);
        ASSERT_EQ(halvex::test::runRegistrationTool({fakePath}), 0);
        // SUCCEEDED accepts both S_OK and S_FALSE, so a thread that is already initialised passes
        // too. Each success is still balanced by the CoUninitialize in TearDown.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // Draining any error object left from earlier work means the first errorDescription in a
        // test sees only errors the test itself caused.
        ComPtr<IErrorInfo> stale;
        GetErrorInfo(0, stale.out());
    }
    void TearDown() override { CoUninitialize(); }

    // EXPECT rather than ASSERT, so a failed creation returns a null object; callers then check it
    // with ASSERT_TRUE.
    ComPtr<IDispatch> create(const char16_t *progId)
    {
        ComPtr<IDispatch> object;
        EXPECT_EQ(CreateObject(progId, object.out()), S_OK);
        return object;
    }
    template <typename Itf> ComPtr<Itf> dual(const ComPtr<IDispatch> &object, const IID &iid)
    {
        ComPtr<Itf> itf;
        EXPECT_EQ(object->QueryInterface(iid, itf.outVoid()), S_OK);
        return itf;
    }
    std::string lastCall() const
    {
        const auto log = fake.log();
        return log.empty() ? "<none>" : log.back();
    }

    // Declared first, so it is constructed before fakePath and fake and destroyed after them.
    halvex::test::RegistryScope registry;
    const std::string fakePath = halvex::test::realPath(halvex::test::kFakeDravelLibrary);
    halvex::test::FakeDravel fake;
};

} // namespace

// Each member of the interfaces' written-out lists, in its place: found by name under its
// DISPID, invoked by that DISPID, and called through its slot of the function table, each
// forwarded member reaching the outside server by its own name with its arguments.
TEST_F(LantorObjects, EveryMemberSitsInItsPlaceUnderItsDispidAndIsForwardedByName)
{
    for (const ClassRows &table : kClasses) {
        ComPtr<IDispatch> object = create(table.progId);
        ASSERT_TRUE(object);
        // The raw pointer is needed for callSlot. It is adopted rather than copied, so the
        // reference QueryInterface added is released once at the end of the loop body.
        void *dual = nullptr;
        ASSERT_EQ(object->QueryInterface(table.iid, &dual), S_OK);
        ComPtr<IUnknown> dualHeld = ComPtr<IUnknown>::adopt(static_cast<IUnknown *>(dual));
        for (size_t index = 0; index < table.rows.size(); ++index) {
            const ExpectedMember &row = table.rows[index];
            SCOPED_TRACE(std::string(table.outsideProgId) + " " + row.name);
            std::u16string name = toUtf16(row.name);
            OLECHAR *names[] = {name.data()};
            DISPID id = 0;
            // The name goes through GetIDsOfNames first, and the DISPID it gives must equal the
            // row's before that DISPID is used for Invoke.
            ASSERT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
            EXPECT_EQ(id, row.id);
            // Local members are answered inside the server and are only called through their slot.
            // No IDispatch call or value check is made for them.
            if (row.handling == halvex::test::Local) {
                // Answered by the server itself: ConnectKP is the one that reaches the outside.
                fake.reset();
                std::vector<uintptr_t> args;
                VARIANT out{};
                WideText text("本地");
                // A getter gets &out.iVal as its out pointer, which is the start of the value
                // union whatever the member's type. A setter gets a text pointer. A method gets
                // the word 1 for every parameter.
                if (row.access == Access::Get)
                    args.push_back(reinterpret_cast<uintptr_t>(&out.iVal));
                else if (row.access == Access::Put)
                    args.push_back(reinterpret_cast<uintptr_t>(text.get()));
                else
                    args.assign(row.params.size(), 1);
                EXPECT_EQ(callSlot(dual, kFirstMemberSlot + index, args), S_OK);
                // Only a text result owns memory that must be freed.
                if (row.access == Access::Get && row.vt == VT_BSTR)
                    SysFreeString(out.bstrVal);
                const auto log = fake.log();
                // ConnectKP must log exactly one call and every other local member none. The
                // streamed log.front() is evaluated only when the expectation fails, that is when
                // the log is not empty.
                if (std::string_view(row.name) == "ConnectKP")
                    EXPECT_EQ(log.size(), 1u);
                else
                    EXPECT_TRUE(log.empty()) << log.front();
                continue;
            }

            // args holds the IDispatch arguments in declared order, and slotArgs holds the same
            // arguments as raw words. texts keeps each wide string alive until the slot call. The
            // strings sit behind unique_ptr so their pointers stay put as the vector grows.
            std::vector<Variant> args;
            std::vector<uintptr_t> slotArgs;
            std::vector<std::unique_ptr<WideText>> texts;
            auto textArgument = [&](const std::string &utf8) {
                args.push_back(Variant::fromUtf8(utf8));
                texts.push_back(std::make_unique<WideText>(utf8));
                slotArgs.push_back(reinterpret_cast<uintptr_t>(texts.back()->get()));
            };
            // expectedCall is built into the exact line the fake logs, for example
            // "Dravel.SBInvoice get Count".
            std::string expectedCall = std::string(table.outsideProgId);
            WORD flags = DISPATCH_METHOD;
            // The getter's slot call writes only the value through &slotValue.iVal. The type tag
            // is filled in afterwards, before the value is checked.
            VARIANT slotValue{};
            if (row.access == Access::Get) {
                // The fixture value is placed before Invoke, so the read returns the converted
                // outsideValue answer.
                fake.setValue(table.outsideProgId, row.name, *outsideValue(row.vt, row.name).get());
                flags = DISPATCH_PROPERTYGET;
                expectedCall += std::string(" get ") + row.name;
                slotArgs.push_back(reinterpret_cast<uintptr_t>(&slotValue.iVal));
            } else if (row.access == Access::Put) {
                flags = DISPATCH_PROPERTYPUT;
                // A 16-bit put passes 3 both through IDispatch and through the slot. Any other put
                // passes text, which the fake logs as BSTR.
                if (row.vt == VT_I2) {
                    args.push_back(Variant::fromShort(3));
                    slotArgs.push_back(3);
                } else {
                    textArgument("写入值");
                }
                expectedCall +=
                    std::string(" put ") + row.name + (row.vt == VT_I2 ? "(I2 3)" : "(BSTR \"写入值\")");
            } else {
                expectedCall += std::string(" call ") + row.name + "(";
                // For two parameters, VT_I4 then text, the line becomes "call Name(I4 70000, BSTR
                // \"参数1\")". Through IDispatch the I4 goes as the text "70000" and through the
                // slot as the word 70000. The same expected line for both shows the server
                // converts the text before forwarding.
                for (size_t i = 0; i < row.params.size(); ++i) {
                    // Through IDispatch 32-bit arguments go as text: the server converts them.
                    const bool number = row.params[i].vt == VT_I4;
                    if (number) {
                        args.push_back(Variant::fromUtf8("70000"));
                        slotArgs.push_back(70000);
                    } else {
                        textArgument("参数" + std::to_string(i));
                    }
                    expectedCall += (i ? ", " : "") + (number ? std::string("I4 70000")
                                                              : "BSTR \"参数" + std::to_string(i) + "\"");
                }
                expectedCall += ")";
            }
            // DISPPARAMS takes arguments right to left, so they are copied in reverse. The copies
            // are shallow and stay valid because args outlives the Invoke call.
            std::vector<VARIANT> reversed;
            for (auto a = args.rbegin(); a != args.rend(); ++a)
                reversed.push_back(*a->get());
            // A property put must name its single argument DISPID_PROPERTYPUT. Every other call
            // passes no named arguments.
            DISPID putName = DISPID_PROPERTYPUT;
            DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &putName : nullptr,
                              static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
            Variant result;
            EXCEPINFO excep{};
            ASSERT_EQ(object->Invoke(row.id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.get(),
                                     &excep, nullptr),
                      S_OK);
            EXPECT_EQ(lastCall(), expectedCall);
            if (row.access == Access::Get)
                expectMemberValue(*result.get(), row.vt, row.name);

            // The getter's fixture value is set again after the reset, so the slot call gets the
            // same answer as the Invoke call did.
            fake.reset();
            if (row.access == Access::Get)
                fake.setValue(table.outsideProgId, row.name, *outsideValue(row.vt, row.name).get());
            ASSERT_EQ(callSlot(dual, kFirstMemberSlot + index, slotArgs), S_OK) << "slot " << index;
            // Exactly one log line, identical to the IDispatch one: both paths forward the same
            // call.
            EXPECT_EQ(fake.log(), std::vector<std::string>{expectedCall}) << "slot " << index;
            if (row.access == Access::Get) {
                slotValue.vt = row.vt;
                expectMemberValue(slotValue, row.vt, row.name);
                if (row.vt == VT_BSTR)
                    SysFreeString(slotValue.bstrVal);
            }
        }
    }
}

// The type information the carried type library gives, against the written-out lists.
TEST_F(LantorObjects, TypeInformationTellsEveryMemberInInterfaceOrder)
{
    for (const ClassRows &table : kClasses) {
        SCOPED_TRACE(table.interfaceName);
        ComPtr<IDispatch> object = create(table.progId);
        ASSERT_TRUE(object);
        UINT count = 0;
        // Exactly one type information is offered. Index 1 gives DISP_E_BADINDEX and leaves info
        // null.
        EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(object->GetTypeInfo(1, 0, info.out()), DISP_E_BADINDEX);
        EXPECT_FALSE(info);
        ASSERT_EQ(object->GetTypeInfo(0, 0, info.out()), S_OK);

        TYPEATTR *attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, table.iid);
        EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
        // cFuncs must equal the number of rows, so a list that lacked a member would fail here.
        EXPECT_EQ(attr->cFuncs, table.rows.size());
        EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
        EXPECT_EQ(attr->wMajorVerNum, 1);
        EXPECT_EQ(attr->wMinorVerNum, 0);
        info->ReleaseTypeAttr(attr);
        WideText typeName, typeHelp;
        // MEMBERID_NIL asks for the documentation of the interface itself rather than of a member.
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, typeName.out(), typeHelp.out(), nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(typeName.utf8(), table.interfaceName);
        EXPECT_EQ(typeHelp.utf8(), table.helpString);

        for (size_t index = 0; index < table.rows.size(); ++index) {
            const ExpectedMember &row = table.rows[index];
            SCOPED_TRACE(row.name);
            FUNCDESC *desc = nullptr;
            ASSERT_EQ(info->GetFuncDesc(UINT(index), &desc), S_OK);
            EXPECT_EQ(desc->memid, row.id);
            EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
            // oVft is the byte offset of the member's slot. On a 64-bit build the first member, at
            // index 0, gives 7 * 8 = 56.
            EXPECT_EQ(desc->oVft, SHORT((kFirstMemberSlot + index) * sizeof(void *)));
            std::vector<VARTYPE> params;
            for (SHORT i = 0; i < desc->cParams; ++i)
                params.push_back(desc->lprgelemdescParam[i].tdesc.vt);
            std::vector<VARTYPE> expectedParams;
            for (const auto &p : row.params)
                expectedParams.push_back(p.vt);
            // A getter returns the property type and takes no parameters. A setter takes only the
            // property type. A method returns VT_VOID and takes its parameters in the listed
            // order.
            switch (row.access) {
            case Access::Get:
                EXPECT_EQ(desc->invkind, INVOKE_PROPERTYGET);
                EXPECT_EQ(desc->elemdescFunc.tdesc.vt, row.vt);
                EXPECT_TRUE(params.empty());
                break;
            case Access::Put:
                EXPECT_EQ(desc->invkind, INVOKE_PROPERTYPUT);
                EXPECT_EQ(params, std::vector<VARTYPE>{row.vt});
                break;
            case Access::Method:
                EXPECT_EQ(desc->invkind, INVOKE_FUNC);
                EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_VOID);
                EXPECT_EQ(params, expectedParams);
                break;
            }
            info->ReleaseFuncDesc(desc);

            // A getter or setter reports only its own name, even though a setter has a value
            // parameter. A method also reports each parameter name in order.
            BSTR names[8] = {};
            UINT named = 0;
            ASSERT_EQ(info->GetNames(row.id, names, 8, &named), S_OK);
            std::vector<std::string> got;
            for (UINT i = 0; i < named; ++i) {
                got.push_back(toUtf8(wideView(names[i])));
                SysFreeString(names[i]);
            }
            std::vector<std::string> expectedNames{row.name};
            if (row.access == Access::Method) {
                for (const auto &p : row.params)
                    expectedNames.push_back(p.name);
            }
            EXPECT_EQ(got, expectedNames);
            WideText help;
            ASSERT_EQ(info->GetDocumentation(row.id, nullptr, help.out(), nullptr, nullptr), S_OK);
            EXPECT_EQ(help.utf8(), row.help);
        }
        // The index one past the last member must give TYPE_E_ELEMENTNOTFOUND.
        FUNCDESC *beyond = nullptr;
        EXPECT_EQ(info->GetFuncDesc(UINT(table.rows.size()), &beyond), TYPE_E_ELEMENTNOTFOUND);
    }

    // Names map to DISPIDs and parameter places, and a member is invoked through the type
    // information on the object.
    auto invoice = dual<ISBInvoice>(create(u"RepInterFace.SBInvoice"), IID_ISBInvoice);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(invoice->GetTypeInfo(0, 0, info.out()), S_OK);
    // The mixed case of "decrypt" and "INVNO" requires the name lookup to ignore case.
    std::u16string decrypt = u"decrypt", check = u"Check", invNo = u"INVNO", nope = u"Nope";
    OLECHAR *names[] = {decrypt.data(), check.data(), invNo.data()};
    MEMBERID ids[3] = {};
    EXPECT_EQ(info->GetIDsOfNames(names, 3, ids), S_OK);
    EXPECT_EQ(std::vector<MEMBERID>(ids, ids + 3), (std::vector<MEMBERID>{89, 3, 1}));
    // With one unknown name among the names asked for, the whole call fails with
    // DISP_E_UNKNOWNNAME.
    names[1] = nope.data();
    EXPECT_EQ(info->GetIDsOfNames(names, 2, ids), DISP_E_UNKNOWNNAME);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant count;
    // Invoke on the type information calls through the object's own slots. Reading DISPID 4 with
    // no arguments gives I4 2.
    ASSERT_EQ(info->Invoke(invoice.get(), 4, DISPATCH_PROPERTYGET, &none, count.get(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(count->vt, VT_I4);
    EXPECT_EQ(count->lVal, 2);
}

// Created inside an outer object, the object's interfaces count on the outer object and
// answer for it, and its own unknown keeps it alive; any other first request is refused.
TEST_F(LantorObjects, AnOuterObjectAggregatesEitherClass)
{
    // A minimal controlling unknown that lives on the stack. Its counts are only tracked, never
    // used to delete it. It answers IUnknown itself and hands every other request to the inner
    // object's own unknown.
    struct Outer final : IUnknown
    {
        HRESULT QueryInterface(const IID &riid, void **object) noexcept override
        {
            if (riid == IID_IUnknown) {
                *object = static_cast<IUnknown *>(this);
                AddRef();
                return S_OK;
            }
            return inner->QueryInterface(riid, object);
        }
        ULONG AddRef() noexcept override { return ++refs; }
        ULONG Release() noexcept override { return --refs; }
        // Starts at 1 for the stack owner.
        ULONG refs = 1;
        ComPtr<IUnknown> inner;
    };
    const std::pair<const CLSID *, const ClassRows *> classes[] = {
        {&halvex::lantor::CLSID_SBInvoice, &kClasses[0]}, {&halvex::lantor::CLSID_RepSegment, &kClasses[1]}};
    for (const auto &[clsid, table] : classes) {
        SCOPED_TRACE(table->interfaceName);
        Outer outer;
        // An outer object with a first request other than IUnknown must be refused with
        // CLASS_E_NOAGGREGATION. The refusal must leave no pointer, no live object on the fake and
        // no change in HalvexCoInitializeCount.
        const ULONG initialised = HalvexCoInitializeCount();
        ComPtr<IUnknown> refused;
        EXPECT_EQ(CoCreateInstance(*clsid, &outer, table->iid, refused.outVoid()), CLASS_E_NOAGGREGATION);
        EXPECT_FALSE(refused);
        EXPECT_EQ(HalvexCoInitializeCount(), initialised);
        EXPECT_EQ(fake.liveObjects(), 0);

        // outer.refs stays at 1, so the inner object holds no reference to its outer object.
        ASSERT_EQ(CoCreateInstance(*clsid, &outer, IID_IUnknown, outer.inner.outVoid()), S_OK);
        EXPECT_EQ(outer.refs, 1u);
        ComPtr<IDispatch> itf;
        // Going through the outer object reaches the inner object's interface, and that interface
        // counts on the outer object, which makes refs 2.
        ASSERT_EQ(outer.QueryInterface(table->iid, itf.outVoid()), S_OK);
        EXPECT_EQ(outer.refs, 2u);
        ComPtr<IUnknown> identity;
        // Asking the interface for IUnknown returns the outer object, and refs rises to 3.
        ASSERT_EQ(itf->QueryInterface(IID_IUnknown, identity.outVoid()), S_OK);
        EXPECT_EQ(identity.get(), static_cast<IUnknown *>(&outer));
        EXPECT_EQ(outer.refs, 3u);
        identity.reset();
        ComPtr<ISupportErrorInfo> support;
        // After identity.reset() refs is back at 2, and the ISupportErrorInfo request adds one,
        // giving 3 again.
        ASSERT_EQ(itf->QueryInterface(IID_ISupportErrorInfo, support.outVoid()), S_OK);
        EXPECT_EQ(outer.refs, 3u);
        support.reset();

        Variant value;
        EXPECT_EQ(invokeByName(itf.get(), u"Count", DISPATCH_PROPERTYGET, {}, value.get(), nullptr), S_OK);
        // The two fixtures give a Count of 2 for the invoice and 1 for the segment.
        EXPECT_EQ(value->lVal, std::string(table->outsideProgId) == "Dravel.SBInvoice" ? 2 : 1);
        // Releasing the interface only lowers the outer count. The outside object stays live until
        // the inner unknown itself is released.
        itf.reset();
        EXPECT_EQ(outer.refs, 1u);
        EXPECT_EQ(fake.liveObjects(), 1);
        outer.inner.reset();
        EXPECT_EQ(fake.liveObjects(), 0);
    }
}

TEST_F(LantorObjects, TypedReadsConvertTheFixtureValues)
{
    // Each value read through the typed interface is a fixture answer converted to the member's
    // type.
    auto invoice = dual<ISBInvoice>(create(u"RepInterFace.SBInvoice"), IID_ISBInvoice);
    LONG count = 0;
    SHORT taxRate = 0;
    double amount = 0;
    DATE date = 0;
    WideText invNo, buyer;
    EXPECT_EQ(invoice->get_Count(&count), S_OK);
    EXPECT_EQ(invoice->get_TaxRate(&taxRate), S_OK);
    EXPECT_EQ(invoice->get_Amount(&amount), S_OK);
    EXPECT_EQ(invoice->get_InvDate(&date), S_OK);
    EXPECT_EQ(invoice->get_InvNo(invNo.out()), S_OK);
    EXPECT_EQ(invoice->get_Buyer(buyer.out()), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(taxRate, 17);
    EXPECT_DOUBLE_EQ(amount, 1170.5);
    EXPECT_DOUBLE_EQ(date, 46356);
    EXPECT_EQ(invNo.utf8(), "03145926");
    EXPECT_EQ(buyer.utf8(), "华东商贸有限公司");

    auto segment = dual<IRepSegment>(create(u"RepInterFace.RepSegment"), IID_IRepSegment);
    LONG numbers = 0;
    WideText startNo;
    EXPECT_EQ(segment->get_Numbers(&numbers), S_OK);
    EXPECT_EQ(segment->get_StartNo(startNo.out()), S_OK);
    EXPECT_EQ(numbers, 250);
    EXPECT_EQ(startNo.utf8(), "00012001");
}

TEST_F(LantorObjects, LocalMembersAnswerWithoutTheOutsideServer)
{
    auto invoice = dual<ISBInvoice>(create(u"RepInterFace.SBInvoice"), IID_ISBInvoice);
    // InvKind's put is forwarded, but its get is answered locally with -1 whatever was written.
    EXPECT_EQ(invoice->put_InvKind(5), S_OK);
    EXPECT_EQ(lastCall(), "Dravel.SBInvoice put InvKind(I2 5)");
    SHORT kind = 99;
    EXPECT_EQ(invoice->get_InvKind(&kind), S_OK);
    EXPECT_EQ(kind, -1); // even after the write
    LONG listCount = 1234;
    // get_ListCount succeeds without writing, so 1234 stays in the caller's variable.
    EXPECT_EQ(invoice->get_ListCount(&listCount), S_OK);
    EXPECT_EQ(listCount, 1234); // the caller's own value stays
    EXPECT_EQ(invoice->GetLists(3), S_OK);

    auto segment = dual<IRepSegment>(create(u"RepInterFace.RepSegment"), IID_IRepSegment);
    // The segment's InvKind read also leaves the caller's value untouched.
    SHORT segmentKind = 42;
    EXPECT_EQ(segment->get_InvKind(&segmentKind), S_OK);
    EXPECT_EQ(segmentKind, 42);
    // The one put is the only line logged, so none of the local reads or GetLists reached the
    // fake.
    EXPECT_EQ(fake.log(), std::vector<std::string>{"Dravel.SBInvoice put InvKind(I2 5)"});
}

TEST_F(LantorObjects, ConnectKPPassesTheStoredPasswordThatNoOtherCallCarries)
{
    struct Case
    {
        const char16_t *progId;
        const char *outside;
    };
    for (const Case &c : {Case{u"RepInterFace.SBInvoice", "Dravel.SBInvoice"},
                          Case{u"RepInterFace.RepSegment", "Dravel.TRepSegment"}}) {
        SCOPED_TRACE(c.outside);
        fake.reset();
        ComPtr<IDispatch> object = create(c.progId);
        EXPECT_EQ(invokeByName(object.get(), u"ConnectKP", DISPATCH_METHOD, {}, nullptr, nullptr), S_OK);
        // No password has been stored yet, so ConnectKP carries empty text.
        EXPECT_EQ(lastCall(), std::string(c.outside) + " call ConnectKP(BSTR \"\")"); // empty until set

        Variant password = Variant::fromUtf8("证书pw1");
        EXPECT_EQ(invokeByName(object.get(), u"CertPassword", DISPATCH_PROPERTYPUT,
                               std::span(password.get(), 1), nullptr, nullptr),
                  S_OK);
        Variant read;
        EXPECT_EQ(invokeByName(object.get(), u"CertPassword", DISPATCH_PROPERTYGET, {}, read.get(), nullptr),
                  S_OK);
        EXPECT_EQ(toUtf8(wideView(read->bstrVal)), "证书pw1");
        EXPECT_EQ(invokeByName(object.get(), u"ConnectKP", DISPATCH_METHOD, {}, nullptr, nullptr), S_OK);
        // Only the two ConnectKP calls are logged: writing and reading CertPassword stay in the
        // server.
        EXPECT_EQ(fake.log(),
                  (std::vector<std::string>{std::string(c.outside) + " call ConnectKP(BSTR \"\")",
                                            std::string(c.outside) + " call ConnectKP(BSTR \"证书pw1\")"}));
    }

    // Kept in the 8-bit code page: a password it cannot carry whole is refused, and the one
    // stored before stays.
    fake.reset();
    auto invoice = dual<ISBInvoice>(create(u"RepInterFace.SBInvoice"), IID_ISBInvoice);
    // The € sign in this password is accepted by the code page check.
    WideText held("密码€1"), read;
    ASSERT_EQ(invoice->put_CertPassword(held.get()), S_OK);
    // Each of these texts is refused with DISP_E_EXCEPTION and the GBK message. The password
    // stored before remains, and ConnectKP still sends it.
    for (const char *refused : {"密码😀", "비밀", "\u20a9"}) {
        SCOPED_TRACE(refused);
        WideText text(refused);
        EXPECT_EQ(invoice->put_CertPassword(text.get()), DISP_E_EXCEPTION);
        EXPECT_EQ(errorDescription(),
                  "The certificate password has characters the GBK code page cannot carry");
    }
    EXPECT_EQ(invoice->get_CertPassword(read.out()), S_OK);
    EXPECT_EQ(read.utf8(), "密码€1");
    EXPECT_EQ(invoice->ConnectKP(), S_OK);
    EXPECT_EQ(lastCall(), "Dravel.SBInvoice call ConnectKP(BSTR \"密码€1\")");
}

TEST_F(LantorObjects, FailedPropertiesReportTheMessageAndFailedMethodsOnlySFalse)
{
    auto invoice = dual<ISBInvoice>(create(u"RepInterFace.SBInvoice"), IID_ISBInvoice);
    // Count gets text that is no number, and TaxRate gets 70000, which exceeds the 16-bit range of
    // 32767. Both reads must fail in conversion.
    fake.setValue("Dravel.SBInvoice", "Count", *Variant::fromUtf8("abc").get());
    fake.setValue("Dravel.SBInvoice", "TaxRate", *Variant::fromUtf8("70000").get());
    fake.fail("Dravel.SBInvoice", "Month", "税控设备未连接");
    fake.fail("Dravel.SBInvoice", "MoveToPos", "越界");
    fake.fail("Dravel.SBInvoice", "ConnectKP", "密码错误");

    LONG count = 7;
    // A failed read returns DISP_E_EXCEPTION and sets an error object. That object carries the
    // conversion message, the interface's IID as GUID and the class ProgID as source.
    EXPECT_EQ(invoice->get_Count(&count), DISP_E_EXCEPTION);
    GUID guid{};
    std::string source;
    EXPECT_EQ(errorDescription(&guid, &source), conversionMessage(VT_BSTR, VT_I4));
    EXPECT_EQ(guid, IID_ISBInvoice);
    EXPECT_EQ(source, "RepInterFace.SBInvoice");
    SHORT taxRate = 0;
    EXPECT_EQ(invoice->get_TaxRate(&taxRate), DISP_E_EXCEPTION);
    EXPECT_EQ(errorDescription(), conversionMessage(VT_BSTR, VT_I2));
    // A put the fake fails passes the fake's message through unchanged.
    EXPECT_EQ(invoice->put_Month(3), DISP_E_EXCEPTION);
    EXPECT_EQ(errorDescription(), "税控设备未连接");

    // Late-bound, the message arrives in the exception information.
    std::string message;
    Variant result;
    // Through IDispatch the same failure arrives as the message invokeByName gives back.
    EXPECT_EQ(invokeByName(invoice.get(), u"Count", DISPATCH_PROPERTYGET, {}, result.get(), &message),
              DISP_E_EXCEPTION);
    EXPECT_EQ(message, conversionMessage(VT_BSTR, VT_I4));

    // A method the fake fails returns S_FALSE and sets no error object.
    EXPECT_EQ(invoice->MoveToPos(9), S_FALSE);
    EXPECT_EQ(errorDescription(), "<none>");
    EXPECT_EQ(invoice->ConnectKP(), S_FALSE);
    EXPECT_EQ(errorDescription(), "<none>");

    WideText invNo; // the object stays usable
    EXPECT_EQ(invoice->get_InvNo(invNo.out()), S_OK);
    EXPECT_EQ(invNo.utf8(), "03145926");

    auto segment = dual<IRepSegment>(create(u"RepInterFace.RepSegment"), IID_IRepSegment);
    // The segment reports failures the same way, with its own IID and ProgID, and says through
    // ISupportErrorInfo that IRepSegment supports error information.
    fake.fail("Dravel.TRepSegment", "Machine", "无此号段");
    SHORT machine = 0;
    EXPECT_EQ(segment->get_Machine(&machine), DISP_E_EXCEPTION);
    EXPECT_EQ(errorDescription(&guid, &source), "无此号段");
    EXPECT_EQ(guid, IID_IRepSegment);
    EXPECT_EQ(source, "RepInterFace.RepSegment");
    ComPtr<ISupportErrorInfo> supports;
    ASSERT_EQ(segment->QueryInterface(IID_ISupportErrorInfo, supports.outVoid()), S_OK);
    EXPECT_EQ(supports->InterfaceSupportsErrorInfo(IID_IRepSegment), S_OK);
}

TEST_F(LantorObjects, MissingOutsideClassFailsCreationWithoutAnObject)
{
    // Only the fake is unregistered, and creating either class then fails with CO_E_CLASSSTRING
    // and no object.
    ASSERT_EQ(halvex::test::runRegistrationTool({"/u", fakePath}), 0);
    const ULONG before = HalvexCoInitializeCount();
    for (const char16_t *progId : {u"RepInterFace.SBInvoice", u"RepInterFace.RepSegment"}) {
        ComPtr<IDispatch> object;
        EXPECT_EQ(CreateObject(progId, object.out()), CO_E_CLASSSTRING);
        EXPECT_FALSE(object);
    }
    EXPECT_EQ(HalvexCoInitializeCount(), before);
    // RTLD_NOLOAD returns a handle only when the library is already loaded and never loads it.
    // DllCanUnloadNow giving S_OK shows the failed creations left no object or lock. The dlclose
    // balances the handle that RTLD_NOLOAD added.
    void *lantor =
        ::dlopen(halvex::test::realPath(halvex::test::kLantorLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lantor, nullptr);
    EXPECT_EQ(reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(lantor, "DllCanUnloadNow"))(), S_OK);
    ::dlclose(lantor);
}

TEST_F(LantorObjects, ManyObjectsLeaveTheThreadAndTheLibrariesAsTheyWere)
{
    const ULONG before = HalvexCoInitializeCount();
    // 2000 creations, each object released at the end of its iteration. Afterwards no fake object
    // may remain live and HalvexCoInitializeCount must be back where it was.
    for (int i = 0; i < 1000; ++i) {
        for (const char16_t *progId : {u"RepInterFace.SBInvoice", u"RepInterFace.RepSegment"}) {
            ComPtr<IDispatch> object;
            ASSERT_EQ(CreateObject(progId, object.out()), S_OK);
        }
    }
    EXPECT_EQ(HalvexCoInitializeCount(), before);
    EXPECT_EQ(fake.liveObjects(), 0);
}

TEST_F(LantorObjects, TheLibraryStaysLoadedWhileAnObjectOfItLives)
{
    const std::string lantorPath = halvex::test::realPath(halvex::test::kLantorLibrary);
    // The probe closes its handle at once, so probing never itself keeps the library loaded.
    auto loaded = [&] {
        void *handle = ::dlopen(lantorPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            ::dlclose(handle);
        return handle != nullptr;
    };
    // Once a thread used the text codec inside the library, its per-thread state pins the
    // library until that thread ends; CTest runs each test in a process of its own.
    if (loaded())
        GTEST_SKIP() << "the library was loaded by an earlier test of this process";
    auto invoice = dual<ISBInvoice>(create(u"RepInterFace.SBInvoice"), IID_ISBInvoice);
    // While an object lives, CoFreeUnusedLibraries must not unload the library.
    CoFreeUnusedLibraries();
    ASSERT_TRUE(loaded());
    LONG count = 0;
    EXPECT_EQ(invoice->get_Count(&count), S_OK);
    // Once the last object is released, the next CoFreeUnusedLibraries unloads it.
    invoice.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(loaded());
}
