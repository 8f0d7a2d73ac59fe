// SBInvoice and RepSegment created through CreateObject and the registration file, with the
// real Lantor and the fake invoicing server both loaded by dlopen.
#include "lantor/RepInterFace.h"
#include "platform/automation/ComPtr.h"
#include "platform/automation/ComRuntime.h"
#include "platform/automation/CreateObject.h"
#include "tests/lantor/LantorTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace halvex::automation;
using halvex::lantor::IID_IRepSegment;
using halvex::lantor::IID_ISBInvoice;
using halvex::lantor::IRepSegment;
using halvex::lantor::ISBInvoice;

namespace {

struct MemberRow
{
    const char *name;
    DISPID id;
    Access access;
    VARTYPE vt;                // the value's type (reads and writes)
    std::vector<VARTYPE> args; // the argument types (methods)
    bool local;
};

template <typename C, typename... A> std::vector<VARTYPE> argumentTypes(HRESULT (C::*)(A...) noexcept)
{
    return {detail::vtOf<A>()...};
}

#define ROW_GET(Name, Id, How, Type, Help)                                                                   \
    {#Name, Id, Access::Get, Type::vt, {}, std::string_view(#How) == "Local"},
#define ROW_PUT(Name, Id, How, Type, Help)                                                                   \
    {#Name, Id, Access::Put, Type::vt, {}, std::string_view(#How) == "Local"},
#define ROW_METHOD(Name, Id, How, Params, Args, Help)                                                        \
    {#Name, Id, Access::Method, VT_EMPTY, argumentTypes(&Itf::Name), std::string_view(#How) == "Local"},

struct ClassRows
{
    const char16_t *progId;
    const char *outsideProgId;
    std::vector<MemberRow> rows;
};

const std::vector<ClassRows> &memberTables()
{
    static const std::vector<ClassRows> tables = [] {
        std::vector<ClassRows> t;
        {
            using Itf = ISBInvoice;
            t.push_back({u"RepInterFace.SBInvoice",
                         "Dravel.SBInvoice",
                         {LANTOR_SBINVOICE_MEMBERS(ROW_GET, ROW_PUT, ROW_METHOD)}});
        }
        {
            using Itf = IRepSegment;
            t.push_back({u"RepInterFace.RepSegment",
                         "Dravel.TRepSegment",
                         {LANTOR_REPSEGMENT_MEMBERS(ROW_GET, ROW_PUT, ROW_METHOD)}});
        }
        return t;
    }();
    return tables;
}

// What the fake answers for a read of each type (in another representation, so the server
// must convert), and the value the member then gives.
Variant outsideValue(VARTYPE vt, const std::string &name)
{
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

class LantorObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(halvex::test::runRegistrationTool({halvex::test::kLantorLibrary}), 0);
        ASSERT_EQ(halvex::test::runRegistrationTool({fakePath}), 0);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ComPtr<IErrorInfo> stale;
        GetErrorInfo(0, stale.out());
    }
    void TearDown() override { CoUninitialize(); }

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

    halvex::test::RegistryScope registry;
    const std::string fakePath = halvex::test::realPath(halvex::test::kFakeDravelLibrary);
    halvex::test::FakeDravel fake;
};

} // namespace

TEST_F(LantorObjects, EveryMemberIsReachableByNameAndDispidAndForwardedByName)
{
    for (const ClassRows &table : memberTables()) {
        ComPtr<IDispatch> object = create(table.progId);
        ASSERT_TRUE(object);
        for (const MemberRow &row : table.rows) {
            SCOPED_TRACE(std::string(table.outsideProgId) + " " + row.name);
            std::u16string name = toUtf16(row.name);
            OLECHAR *names[] = {name.data()};
            DISPID id = 0;
            ASSERT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
            EXPECT_EQ(id, row.id);
            if (row.local)
                continue;

            std::vector<Variant> args;
            std::string expectedCall = std::string(table.outsideProgId);
            WORD flags = DISPATCH_METHOD;
            if (row.access == Access::Get) {
                fake.setValue(table.outsideProgId, row.name, *outsideValue(row.vt, row.name).get());
                flags = DISPATCH_PROPERTYGET;
                expectedCall += std::string(" get ") + row.name;
            } else if (row.access == Access::Put) {
                args.push_back(row.vt == VT_I2 ? Variant::fromShort(3) : Variant::fromUtf8("写入值"));
                flags = DISPATCH_PROPERTYPUT;
                expectedCall +=
                    std::string(" put ") + row.name + (row.vt == VT_I2 ? "(I2 3)" : "(BSTR \"写入值\")");
            } else {
                expectedCall += std::string(" call ") + row.name + "(";
                for (size_t i = 0; i < row.args.size(); ++i) {
                    // 32-bit arguments are passed as text: the server converts them to the member's type.
                    const bool number = row.args[i] == VT_I4;
                    args.push_back(number ? Variant::fromUtf8("70000")
                                          : Variant::fromUtf8("参数" + std::to_string(i)));
                    expectedCall += (i ? ", " : "") + (number ? std::string("I4 70000")
                                                              : "BSTR \"参数" + std::to_string(i) + "\"");
                }
                expectedCall += ")";
            }
            std::vector<VARIANT> reversed;
            for (auto a = args.rbegin(); a != args.rend(); ++a)
                reversed.push_back(*a->get());
            DISPID putName = DISPID_PROPERTYPUT;
            DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &putName : nullptr,
                              static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
            Variant result;
            EXCEPINFO excep{};
            ASSERT_EQ(object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.get(), &excep,
                                     nullptr),
                      S_OK);
            EXPECT_EQ(lastCall(), expectedCall);
            if (row.access == Access::Get)
                expectMemberValue(*result.get(), row.vt, row.name);
        }
    }
}

TEST_F(LantorObjects, TypedReadsConvertTheFixtureValues)
{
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
    EXPECT_EQ(invoice->put_InvKind(5), S_OK);
    EXPECT_EQ(lastCall(), "Dravel.SBInvoice put InvKind(I2 5)");
    SHORT kind = 99;
    EXPECT_EQ(invoice->get_InvKind(&kind), S_OK);
    EXPECT_EQ(kind, -1); // even after the write
    LONG listCount = 1234;
    EXPECT_EQ(invoice->get_ListCount(&listCount), S_OK);
    EXPECT_EQ(listCount, 1234); // the caller's own value stays
    EXPECT_EQ(invoice->GetLists(3), S_OK);

    auto segment = dual<IRepSegment>(create(u"RepInterFace.RepSegment"), IID_IRepSegment);
    SHORT segmentKind = 42;
    EXPECT_EQ(segment->get_InvKind(&segmentKind), S_OK);
    EXPECT_EQ(segmentKind, 42);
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
        EXPECT_EQ(fake.log(),
                  (std::vector<std::string>{std::string(c.outside) + " call ConnectKP(BSTR \"\")",
                                            std::string(c.outside) + " call ConnectKP(BSTR \"证书pw1\")"}));
    }

    // Stored in the 8-bit code page: what it cannot hold reads back as "?".
    auto invoice = dual<ISBInvoice>(create(u"RepInterFace.SBInvoice"), IID_ISBInvoice);
    WideText text("密码😀"), read;
    EXPECT_EQ(invoice->put_CertPassword(text.get()), S_OK);
    EXPECT_EQ(invoice->get_CertPassword(read.out()), S_OK);
    EXPECT_EQ(read.utf8(), "密码?");
}

TEST_F(LantorObjects, FailedPropertiesReportTheMessageAndFailedMethodsOnlySFalse)
{
    auto invoice = dual<ISBInvoice>(create(u"RepInterFace.SBInvoice"), IID_ISBInvoice);
    fake.setValue("Dravel.SBInvoice", "Count", *Variant::fromUtf8("abc").get());
    fake.setValue("Dravel.SBInvoice", "TaxRate", *Variant::fromUtf8("70000").get());
    fake.fail("Dravel.SBInvoice", "Month", "税控设备未连接");
    fake.fail("Dravel.SBInvoice", "MoveToPos", "越界");
    fake.fail("Dravel.SBInvoice", "ConnectKP", "密码错误");

    LONG count = 7;
    EXPECT_EQ(invoice->get_Count(&count), DISP_E_EXCEPTION);
    GUID guid{};
    std::string source;
    EXPECT_EQ(errorDescription(&guid, &source), conversionMessage(VT_BSTR, VT_I4));
    EXPECT_EQ(guid, IID_ISBInvoice);
    EXPECT_EQ(source, "RepInterFace.SBInvoice");
    SHORT taxRate = 0;
    EXPECT_EQ(invoice->get_TaxRate(&taxRate), DISP_E_EXCEPTION);
    EXPECT_EQ(errorDescription(), conversionMessage(VT_BSTR, VT_I2));
    EXPECT_EQ(invoice->put_Month(3), DISP_E_EXCEPTION);
    EXPECT_EQ(errorDescription(), "税控设备未连接");

    // Late-bound, the message arrives in the exception information.
    std::string message;
    Variant result;
    EXPECT_EQ(invokeByName(invoice.get(), u"Count", DISPATCH_PROPERTYGET, {}, result.get(), &message),
              DISP_E_EXCEPTION);
    EXPECT_EQ(message, conversionMessage(VT_BSTR, VT_I4));

    EXPECT_EQ(invoice->MoveToPos(9), S_FALSE);
    EXPECT_EQ(errorDescription(), "<none>");
    EXPECT_EQ(invoice->ConnectKP(), S_FALSE);
    EXPECT_EQ(errorDescription(), "<none>");

    WideText invNo; // the object stays usable
    EXPECT_EQ(invoice->get_InvNo(invNo.out()), S_OK);
    EXPECT_EQ(invNo.utf8(), "03145926");

    auto segment = dual<IRepSegment>(create(u"RepInterFace.RepSegment"), IID_IRepSegment);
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
    ASSERT_EQ(halvex::test::runRegistrationTool({"/u", fakePath}), 0);
    const ULONG before = HalvexCoInitializeCount();
    for (const char16_t *progId : {u"RepInterFace.SBInvoice", u"RepInterFace.RepSegment"}) {
        ComPtr<IDispatch> object;
        EXPECT_EQ(CreateObject(progId, object.out()), CO_E_CLASSSTRING);
        EXPECT_FALSE(object);
    }
    EXPECT_EQ(HalvexCoInitializeCount(), before);
    void *lantor =
        ::dlopen(halvex::test::realPath(halvex::test::kLantorLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lantor, nullptr);
    EXPECT_EQ(reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(lantor, "DllCanUnloadNow"))(), S_OK);
    ::dlclose(lantor);
}

TEST_F(LantorObjects, ManyObjectsLeaveTheThreadAndTheLibrariesAsTheyWere)
{
    const ULONG before = HalvexCoInitializeCount();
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
    CoFreeUnusedLibraries();
    ASSERT_TRUE(loaded());
    LONG count = 0;
    EXPECT_EQ(invoice->get_Count(&count), S_OK);
    invoice.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(loaded());
}
