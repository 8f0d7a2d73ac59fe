// The automation layer on its own: variants, wide text, the per-thread runtime state, the
// module object, and how creation fails before any server library runs.
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/ComModule.h"
#include "platform/automation/ComPtr.h"
#include "platform/automation/ComRuntime.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/Variant.h"
#include "platform/automation/WideText.h"
#include "tests/lantor/LantorTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace halvex::automation;

namespace {

// One VariantChangeType case: a fresh source from "from", the target type, the HRESULT expected,
// and the value to compare, a number or a text depending on the target.
struct ConversionCase
{
    const char *name;
    // A plain function pointer, so the capture-less lambdas in the table convert to it and each
    // run gets a new source.
    Variant (*from)();
    VARTYPE to;
    HRESULT result;
    double number;    // the value expected for a numeric target
    const char *text; // the value expected for a text target
};

// Fractions round half to even: 2.5 gives 2 and 3.5 gives 4. 70000 exceeds the 16-bit maximum of
// 32767 and 3000000000 the 32-bit maximum of 2147483647, so both report overflow. Text that is not
// wholly a number, empty text included, is a type mismatch, while an empty variant converts to 0
// or to empty text.
const ConversionCase kConversions[] = {
    {"text to 16-bit integer", [] { return Variant::fromUtf8(" 17 "); }, VT_I2, S_OK, 17, nullptr},
    {"text with a fraction rounds half to even", [] { return Variant::fromUtf8("2.5"); }, VT_I4, S_OK, 2,
     nullptr},
    {"3.5 rounds up to even", [] { return Variant::fromDouble(3.5); }, VT_I2, S_OK, 4, nullptr},
    {"negative text", [] { return Variant::fromUtf8("-1170.25"); }, VT_R8, S_OK, -1170.25, nullptr},
    {"text that is no number", [] { return Variant::fromUtf8("abc"); }, VT_I4, DISP_E_TYPEMISMATCH, 0,
     nullptr},
    {"empty text is no number", [] { return Variant::fromUtf8(""); }, VT_R8, DISP_E_TYPEMISMATCH, 0, nullptr},
    {"a number with trailing text", [] { return Variant::fromUtf8("12abc"); }, VT_I2, DISP_E_TYPEMISMATCH, 0,
     nullptr},
    {"16-bit overflow", [] { return Variant::fromLong(70000); }, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
    {"32-bit overflow from text", [] { return Variant::fromUtf8("3000000000"); }, VT_I4, DISP_E_OVERFLOW, 0,
     nullptr},
    {"empty to number", [] { return Variant(); }, VT_I4, S_OK, 0, nullptr},
    {"empty to text", [] { return Variant(); }, VT_BSTR, S_OK, 0, ""},
    {"date text", [] { return Variant::fromUtf8("2026-11-30 12:00"); }, VT_DATE, S_OK, 46356.5, nullptr},
    {"31 February is no date", [] { return Variant::fromUtf8("2026-02-31"); }, VT_DATE, DISP_E_TYPEMISMATCH,
     0, nullptr},
    {"date to text", [] { return Variant::fromDate(46356.75); }, VT_BSTR, S_OK, 0, "2026-11-30 18:00:00"},
    {"double to text", [] { return Variant::fromDouble(1170.5); }, VT_BSTR, S_OK, 0, "1170.5"},
    {"integer to text", [] { return Variant::fromShort(-17); }, VT_BSTR, S_OK, 0, "-17"},
};

// Reads the union member that matches vt; any other type, here VT_R8 and VT_DATE, is read through
// dblVal.
double numberOf(const VARIANT &v)
{
    switch (v.vt) {
    case VT_I2:
        return v.iVal;
    case VT_I4:
        return v.lVal;
    default:
        return v.dblVal;
    }
}

} // namespace

TEST(AutomationVariant, ConvertsBetweenMemberTypes)
{
    for (const ConversionCase &c : kConversions) {
        SCOPED_TRACE(c.name);
        Variant from = c.from();
        Variant to;
        EXPECT_EQ(VariantChangeType(to.get(), from.get(), 0, c.to), c.result);
        // A failed conversion must leave the target VT_EMPTY, so there is no value to compare.
        if (FAILED(c.result)) {
            EXPECT_EQ(to->vt, VT_EMPTY);
            continue;
        }
        // ASSERT, not EXPECT: with a wrong type the member read below would be the wrong one.
        ASSERT_EQ(to->vt, c.to);
        if (c.to == VT_BSTR)
            EXPECT_EQ(toUtf8(wideView(to->bstrVal)), c.text);
        else
            EXPECT_DOUBLE_EQ(numberOf(*to.get()), c.number);
    }
}

TEST(AutomationVariant, ConvertsInPlaceAndCopiesText)
{
    Variant v = Variant::fromUtf8("42");
    // Source and target are the same variant, so the text is replaced by the number in place.
    ASSERT_EQ(VariantChangeType(v.get(), v.get(), 0, VT_I4), S_OK);
    EXPECT_EQ(v->vt, VT_I4);
    EXPECT_EQ(v->lVal, 42);

    Variant text = Variant::fromUtf8("发票");
    Variant copy;
    // VariantCopy allocates a new text block instead of sharing the pointer.
    ASSERT_EQ(VariantCopy(copy.get(), text.get()), S_OK);
    EXPECT_NE(copy->bstrVal, text->bstrVal); // its own block: both are freed
    EXPECT_EQ(toUtf8(wideView(copy->bstrVal)), "发票");
}

TEST(AutomationWideText, IsOneLengthPrefixedBlock)
{
    // "𝄞" takes two UTF-16 units, so the text is five units with a zero inside it.
    const std::u16string withZero(u"a\0b𝄞", 5);
    BSTR text = SysAllocString(withZero);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    uint32_t prefix;
    // The prefix sits in the four bytes before the returned pointer; five units of two bytes give
    // 10.
    std::memcpy(&prefix, reinterpret_cast<unsigned char *>(text) - 4, 4);
    EXPECT_EQ(prefix, 10u); // the byte length in front of the text
    // A terminating zero follows the counted units, and the zero inside does not cut the length.
    EXPECT_EQ(text[5], u'\0');
    EXPECT_EQ(wideView(text), withZero);
    SysFreeString(text);
    // A null text is accepted by SysFreeString and has length 0.
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);

    EXPECT_EQ(toUtf8(toUtf16("税号 𝄞")), "税号 𝄞");
    // Text that cannot be converted becomes the replacement character in either direction, as the
    // next line shows for invalid UTF-8 input.
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD"); // a lone surrogate
    EXPECT_EQ(toUtf16("\xC3"), u"\uFFFD");
}

TEST(AutomationRuntime, CountsInitialisationsPerThread)
{
    const ULONG before = HalvexCoInitializeCount();
    // The first initialisation on a thread answers S_OK and later ones S_FALSE. Asking for the
    // other model answers RPC_E_CHANGED_MODE and is not counted, so the count rises by 2, not 3.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), before == 0 ? S_OK : S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(HalvexCoInitializeCount(), before + 2);
    // The count belongs to the thread: a new thread starts at 0.
    std::thread([] { EXPECT_EQ(HalvexCoInitializeCount(), 0u); }).join();
    // One CoUninitialize per counted initialisation brings the count back to where it was.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(HalvexCoInitializeCount(), before);
}

TEST(AutomationRuntime, ErrorInformationIsHandedOverOnce)
{
    ComPtr<IErrorInfo> none;
    // With nothing set, GetErrorInfo answers S_FALSE and leaves the pointer null.
    EXPECT_EQ(GetErrorInfo(0, none.out()), S_FALSE);
    EXPECT_FALSE(none);

    ComPtr<IErrorInfo> made;
    ASSERT_EQ(HalvexCreateErrorInfo(&IID_IDispatch, u"Source.Class", u"出错了", made.out()), S_OK);
    SetErrorInfo(0, made.get());
    ComPtr<IErrorInfo> taken;
    // GetErrorInfo takes the object away, so the last call below finds nothing again.
    ASSERT_EQ(GetErrorInfo(0, taken.out()), S_OK);
    WideText description, source;
    GUID guid;
    taken->GetDescription(description.out());
    taken->GetSource(source.out());
    taken->GetGUID(&guid);
    EXPECT_EQ(description.utf8(), "出错了");
    EXPECT_EQ(source.utf8(), "Source.Class");
    EXPECT_EQ(guid, IID_IDispatch);
    EXPECT_EQ(GetErrorInfo(0, none.out()), S_FALSE);
}

TEST(AutomationCreateObject, FailsWithTheRightResultBeforeAnyServerRuns)
{
    halvex::test::RegistryScope registry;
    const CLSID relative = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    const CLSID missingFile = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    const CLSID noServer = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
    // Three classes whose library entry fails in a different way: a relative path, an absolute
    // path to a file that does not exist, and no path at all.
    ASSERT_EQ(registerClass({relative, "Test.Relative", "", "Single", std::nullopt, {}}, "bin/libx.so"),
              S_OK);
    ASSERT_EQ(registerClass({missingFile, "Test.Missing", "", "Single", std::nullopt, {}},
                            registry.dir().str() + "/no such.so"),
              S_OK);
    ASSERT_EQ(registerClass({noServer, "Test.NoServer", "", "Single", std::nullopt, {}}, ""), S_OK);

    ComPtr<IDispatch> object;
    // Without CoInitializeEx on this thread, CreateObject answers CO_E_NOTINITIALIZED.
    EXPECT_EQ(CreateObject(u"Test.Missing", object.out()), CO_E_NOTINITIALIZED);

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    struct Case
    {
        const char16_t *progId;
        HRESULT expected;
    };
    const Case cases[] = {
        {u"Test.Relative", CO_E_DLLNOTFOUND},    // a library path must be absolute
        {u"Test.Missing", CO_E_DLLNOTFOUND},     // the file is not there
        {u"Test.NoServer", REGDB_E_CLASSNOTREG}, // no InprocServer32 value
        {u"Test.Unknown", CO_E_CLASSSTRING},     // not registered
        {u"CLSID\\Test", CO_E_CLASSSTRING},      // no ProgID: it would name another key
        {u"", CO_E_CLASSSTRING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toUtf8(c.progId));
        EXPECT_EQ(CreateObject(c.progId, object.out()), c.expected);
        // Each failure must also leave the out pointer null.
        EXPECT_FALSE(object);
    }
    // Balances the CoInitializeEx above.
    CoUninitialize();
}

namespace {

// A class object that counts its references.
class CountedFactory final : public IClassFactory
{
public:
    HRESULT QueryInterface(const IID &riid, void **object) noexcept override
    {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return ++refs; }
    // Release never deletes, because the factories live on the stack; refs only shows how many
    // references the module holds.
    ULONG Release() noexcept override { return --refs; }
    HRESULT CreateInstance(IUnknown *, const IID &, void **) noexcept override { return E_NOTIMPL; }
    HRESULT LockServer(int32_t) noexcept override { return S_OK; }
    ULONG refs = 0;
};

} // namespace

TEST(AutomationModule, HoldsClassObjectsByClsidAndProgId)
{
    const CLSID clsid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    CountedFactory factory, replacement;
    {
        ComModule module;
        // A null class object is refused with E_POINTER.
        EXPECT_EQ(module.registerClassObject(clsid, "Vennor.Thing", nullptr), E_POINTER);
        ASSERT_EQ(module.registerClassObject(clsid, "Vennor.Thing", &factory), S_OK);
        // A successful registration takes one reference on the class object.
        EXPECT_EQ(factory.refs, 1u) << "the module keeps a reference";

        CLSID found{};
        // ProgID lookup ignores case.
        EXPECT_EQ(module.clsidFromProgId("vennor.thing", &found), S_OK);
        EXPECT_TRUE(found == clsid);
        EXPECT_EQ(module.clsidFromProgId("Vennor.Other", &found), CO_E_CLASSSTRING);

        void *object = nullptr;
        ASSERT_EQ(module.getClassObject(clsid, IID_IClassFactory, &object), S_OK);
        EXPECT_EQ(object, static_cast<IClassFactory *>(&factory));
        // getClassObject handed out a counted reference; dropping it leaves only the module's,
        // which the replacement below must release to reach 0.
        factory.Release();
        const CLSID unknown = {1, 2, 3, {0}};
        EXPECT_EQ(module.getClassObject(unknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);

        ASSERT_EQ(module.registerClassObject(clsid, "Vennor.Thing", &replacement), S_OK);
        EXPECT_EQ(factory.refs, 0u) << "a second registration of the CLSID replaces the first";
        // lock and unlock return the new lock count.
        EXPECT_EQ(module.lock(), 1u);
        EXPECT_EQ(module.unlock(), 0u);
    }
    EXPECT_EQ(replacement.refs, 0u) << "released when the module goes";
}
