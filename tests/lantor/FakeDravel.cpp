/*
 * A fake in-process automation server, built as a shared library and recorded in the class
 * registry by its own DllRegisterServer. DllGetClassObject picks one of two static FakeFactory
 * objects by CLSID, and each makes FakeObject dispatch objects that know only the member names
 * taken from the expected-member tables. All objects share one State: per-ProgID values stored as
 * type-tagged text and seeded from kFixture when the library loads, member failures set by the
 * test, one log line per Invoke, and counts of live objects and server locks. Tests reset, set
 * values or failures, drive the server, then read the log line by line; the mutex guards maps and
 * log, while the counters are atomic.
 */
#include "tests/lantor/FakeDravel.h"

#include "tests/lantor/ExpectedMembers.h"

#include "platform/Process.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/Variant.h"
#include "platform/automation/WideText.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// extern "C" keeps the names unmangled and the visibility attribute exports them, so a loader can
// find DllGetClassObject and the FakeDravel_ functions by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace halvex::automation;

namespace {

// The two class IDs DllGetClassObject answers and DllRegisterServer records.
constexpr CLSID kSBInvoiceClass = {
    0xD7A0E001, 0x5A1E, 0x4F00, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x01}};
constexpr CLSID kRepSegmentClass = {
    0xD7A0E001, 0x5A1E, 0x4F00, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x02}};

struct FixtureRow
{
    const char *progId;
    const char *member;
    const char *text;
};

// The outside server keeps its values as text; the invoice server converts them.
constexpr FixtureRow kFixture[] = {
    {"Dravel.SBInvoice", "Count", "2"},
    {"Dravel.SBInvoice", "InvNo", "03145926"},
    {"Dravel.SBInvoice", "Buyer", "华东商贸有限公司"},
    {"Dravel.SBInvoice", "Amount", "1170.5"},
    {"Dravel.SBInvoice", "TaxRate", "17"},
    {"Dravel.SBInvoice", "InvDate", "2026-11-30"},
    {"Dravel.TRepSegment", "Count", "1"},
    {"Dravel.TRepSegment", "StartNo", "00012001"},
    {"Dravel.TRepSegment", "Numbers", "250"},
};

// The member names as the invoice interfaces must offer them (reads and methods; every write
// has its read).
std::vector<const char *> namesOf(const std::vector<halvex::test::ExpectedMember> &members)
{
    std::vector<const char *> names;
    for (const auto &m : members) {
        // Put rows are skipped so each property's name enters once; a name's index here becomes
        // its DISPID offset in FakeObject.
        if (m.access != Access::Put)
            names.push_back(m.name);
    }
    return names;
}

// Defined before the factories further down, which keep spans over them, so they are filled first
// during static initialisation.
const std::vector<const char *> kSBInvoiceNames = namesOf(halvex::test::kSBInvoiceMembers);
const std::vector<const char *> kRepSegmentNames = namesOf(halvex::test::kRepSegmentMembers);

struct State
{
    std::mutex mutex;
    std::map<std::string, std::map<std::string, std::string>> failures; // progId -> member -> message
    std::map<std::string, std::map<std::string, std::string>> values;   // "<type>:<text>"
    std::vector<std::string> log;
    // Read without the mutex by DllCanUnloadNow and FakeDravel_LiveObjects, hence atomic.
    std::atomic<int> liveObjects{0};
    std::atomic<int> locks{0};
};

State &state()
{
    // Built on first use, so seedFixture can run during static initialisation without depending on
    // definition order.
    static State s;
    return s;
}

std::string render(const VARIANT &v)
{
    // Room enough for a %g number with its type prefix.
    char buffer[64];
    switch (v.vt) {
    case VT_I2:
        return "I2 " + std::to_string(v.iVal);
    case VT_I4:
        return "I4 " + std::to_string(v.lVal);
    case VT_R8:
        std::snprintf(buffer, sizeof buffer, "R8 %g", v.dblVal);
        return buffer;
    case VT_DATE:
        std::snprintf(buffer, sizeof buffer, "DATE %g", v.date);
        return buffer;
    case VT_BSTR:
        return "BSTR \"" + toUtf8(wideView(v.bstrVal)) + "\"";
    case VT_EMPTY:
        return "EMPTY";
    default:
        return "VT " + std::to_string(v.vt);
    }
}

// A value as the store keeps it: its type, ':' and its text ("I2:3"), so the store owns no
// wide text.
std::string tagged(const VARIANT &v)
{
    static const std::map<VARTYPE, std::string> tags = {
        {VT_I2, "I2"}, {VT_I4, "I4"}, {VT_R8, "R8"}, {VT_DATE, "DATE"}};
    Variant text;
    // A value that cannot become text is stored as empty text.
    if (FAILED(VariantChangeType(text.get(), &v, 0, VT_BSTR)))
        return "BSTR:";
    const auto tag = tags.find(v.vt);
    // Types outside the table, text included, are tagged BSTR; a VT_I2 of 3, for example, gives
    // "I2:3".
    return (tag == tags.end() ? std::string("BSTR") : tag->second) + ":" + toUtf8(wideView(text->bstrVal));
}

// Clears values, failures and the log but not the live-object and lock counts, which track real
// objects.
void resetState()
{
    State &s = state();
    std::scoped_lock lock(s.mutex);
    s.failures.clear();
    s.values.clear();
    s.log.clear();
}

class FakeObject final : public IDispatch
{
public:
    // The span refers to a name vector with static lifetime; the names are not copied.
    FakeObject(std::string progId, std::span<const char *const> names)
        : m_progId(std::move(progId)), m_names(names)
    {
        ++state().liveObjects;
    }
    ~FakeObject() { --state().liveObjects; }

    HRESULT QueryInterface(const IID &riid, void **object) noexcept override
    {
        if (!object)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IDispatch) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return ++m_refs; }
    // Deletes itself when the last reference goes, and the destructor lowers liveObjects.
    ULONG Release() noexcept override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT *count) noexcept override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **) noexcept override { return E_NOTIMPL; }

    // The fake's own DISPIDs (1000 + the name's place), so callers must go by name.
    HRESULT GetIDsOfNames(const IID &, OLECHAR **names, UINT count, LCID, DISPID *ids) noexcept override
    {
        // One name per call only: named arguments are not supported.
        if (count != 1)
            return DISP_E_UNKNOWNNAME;
        const std::string asked = toUtf8(names[0] ? std::u16string_view(names[0]) : std::u16string_view());
        for (size_t i = 0; i < m_names.size(); ++i) {
            // Exact, case-sensitive match; in kSBInvoiceNames "Count" sits at index 2, so it gets
            // 1002.
            if (asked == m_names[i]) {
                ids[0] = static_cast<DISPID>(1000 + i);
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT Invoke(DISPID id, const IID &, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                   EXCEPINFO *excepInfo, UINT *) noexcept override
    {
        // The id < 1000 test comes first, so id - 1000 is never negative when converted to size_t.
        if (id < 1000 || static_cast<size_t>(id - 1000) >= m_names.size())
            return DISP_E_MEMBERNOTFOUND;
        const std::string member = m_names[id - 1000];
        State &s = state();
        std::scoped_lock lock(s.mutex);
        // Lines read like "<progId> get Count", "<progId> put Month(I2 3)" or "<progId> call
        // MoveToPos(I4 1)".
        std::string line = m_progId;
        if (flags & DISPATCH_PROPERTYPUT)
            line += " put " + member + "(";
        else if (flags & DISPATCH_METHOD)
            line += " call " + member + "(";
        else
            line += " get " + member;
        for (UINT i = 0; params && i < params->cArgs; ++i)
            line += (i ? ", " : "") + render(params->rgvarg[params->cArgs - 1 - i]);
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_METHOD))
            line += ")";
        s.log.push_back(line);

        // The failure check comes after logging, so a failed call still shows in the log.
        const auto failing = s.failures[m_progId].find(member);
        if (failing != s.failures[m_progId].end()) {
            // The two texts allocated into EXCEPINFO belong to the caller.
            if (excepInfo) {
                *excepInfo = EXCEPINFO{};
                excepInfo->scode = E_FAIL;
                excepInfo->bstrSource = SysAllocString(toUtf16(m_progId));
                excepInfo->bstrDescription = SysAllocString(toUtf16(failing->second));
            }
            return DISP_E_EXCEPTION;
        }
        if (flags & DISPATCH_PROPERTYPUT) {
            // A put needs exactly one argument; its value is stored tagged, so a later get returns
            // the same type.
            if (!params || params->cArgs != 1)
                return DISP_E_BADPARAMCOUNT;
            s.values[m_progId][member] = tagged(params->rgvarg[0]);
            return S_OK;
        }
        // Only a pure property get fills result: a get with no stored value leaves it VT_EMPTY
        // with S_OK, and a method call leaves result untouched.
        if (result && (flags & DISPATCH_PROPERTYGET) && !(flags & DISPATCH_METHOD)) {
            VariantInit(result);
            const auto &values = s.values[m_progId];
            const auto found = values.find(member);
            if (found != values.end())
                return loadValue(found->second, result);
        }
        return S_OK;
    }

private:
    static HRESULT loadValue(const std::string &tagged, VARIANT *result)
    {
        // Splits at the first colon, which tagged and seedFixture always write; "R8:1170.5"
        // becomes the text "1170.5" converted to VT_R8, and a failed conversion's HRESULT is
        // returned unchanged.
        const size_t colon = tagged.find(':');
        const std::string type = tagged.substr(0, colon);
        const std::string text = tagged.substr(colon + 1);
        Variant value = Variant::fromUtf8(text);
        const VARTYPE vt = type == "I2"     ? VT_I2
                           : type == "I4"   ? VT_I4
                           : type == "R8"   ? VT_R8
                           : type == "DATE" ? VT_DATE
                                            : VT_BSTR;
        return VariantChangeType(result, value.get(), 0, vt);
    }

    // Starts at 1 for the creator: CreateInstance's QueryInterface adds one and its Release drops
    // the creator's, leaving the caller as the only holder.
    std::atomic<ULONG> m_refs{1};
    std::string m_progId;
    std::span<const char *const> m_names;
};

// Used only as static objects, so AddRef and Release count nothing and return fixed values, and
// Release never deletes.
class FakeFactory final : public IClassFactory
{
public:
    FakeFactory(const char *progId, std::span<const char *const> names) : m_progId(progId), m_names(names) {}

    HRESULT QueryInterface(const IID &riid, void **object) noexcept override
    {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory *>(this);
        // No AddRef here, matching the fixed counts.
        return S_OK;
    }
    ULONG AddRef() noexcept override { return 2; }
    ULONG Release() noexcept override { return 1; }
    HRESULT CreateInstance(IUnknown *outer, const IID &riid, void **object) noexcept override
    {
        *object = nullptr;
        // Aggregation is refused with CLASS_E_NOAGGREGATION.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto *created = new FakeObject(m_progId, m_names);
        // If QueryInterface fails, the Release below deletes the new object and *object stays
        // null.
        const HRESULT hr = created->QueryInterface(riid, object);
        created->Release();
        return hr;
    }
    HRESULT LockServer(int32_t lock) noexcept override
    {
        // LockServer(true) adds a lock and false removes one; DllCanUnloadNow reads the total.
        state().locks += lock ? 1 : -1;
        return S_OK;
    }

private:
    const char *m_progId;
    std::span<const char *const> m_names;
};

FakeFactory g_sbInvoice("Dravel.SBInvoice", kSBInvoiceNames);
FakeFactory g_repSegment("Dravel.TRepSegment", kRepSegmentNames);

void seedFixture()
{
    State &s = state();
    std::scoped_lock lock(s.mutex);
    for (const FixtureRow &row : kFixture) {
        // Overwrites values under the fixture's keys and leaves other stored values as they are.
        s.values[row.progId][row.member] = std::string("BSTR:") + row.text;
    }
}

// Forces seeding when the library is loaded, before any export is called.
const bool g_seeded = (seedFixture(), true);

} // namespace

FAKE_EXPORT HRESULT DllGetClassObject(const CLSID *clsid, const IID *riid, void **object)
{
    *object = nullptr;
    if (*clsid == kSBInvoiceClass)
        return g_sbInvoice.QueryInterface(*riid, object);
    if (*clsid == kRepSegmentClass)
        return g_repSegment.QueryInterface(*riid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

FAKE_EXPORT HRESULT DllCanUnloadNow()
{
    // S_OK only with no live objects and no locks.
    return state().liveObjects == 0 && state().locks == 0 ? S_OK : S_FALSE;
}

FAKE_EXPORT HRESULT DllRegisterServer()
{
    // The library's own path, found from the address of this function, is what gets registered.
    const std::string path =
        halvex::platform::modulePathOf(reinterpret_cast<const void *>(&DllRegisterServer));
    for (const auto &[clsid, progId] : {std::pair{kSBInvoiceClass, "Dravel.SBInvoice"},
                                        std::pair{kRepSegmentClass, "Dravel.TRepSegment"}}) {
        // Stops at the first failure, which then leaves the second class unregistered.
        if (HRESULT hr = registerClass({clsid, progId, progId, "Apartment", std::nullopt, {}}, path);
            FAILED(hr))
            return hr;
    }
    return S_OK;
}

FAKE_EXPORT HRESULT DllUnregisterServer()
{
    unregisterClass(kSBInvoiceClass, "Dravel.SBInvoice");
    return unregisterClass(kRepSegmentClass, "Dravel.TRepSegment");
}

FAKE_EXPORT void FakeDravel_Reset()
{
    // Returns to the seeded fixture, with no failures and an empty log.
    resetState();
    seedFixture();
}

FAKE_EXPORT void FakeDravel_SetValue(const char *progId, const char *member, const VARIANT *value)
{
    // Converted to tagged text before the lock is taken.
    const std::string stored = tagged(*value);
    State &s = state();
    std::scoped_lock lock(s.mutex);
    s.values[progId][member] = stored;
}

FAKE_EXPORT void FakeDravel_Fail(const char *progId, const char *member, const char *message)
{
    State &s = state();
    std::scoped_lock lock(s.mutex);
    // From now on every call to this member answers DISP_E_EXCEPTION with this message, until
    // FakeDravel_Reset.
    s.failures[progId][member] = message;
}

FAKE_EXPORT size_t FakeDravel_LogSize()
{
    State &s = state();
    std::scoped_lock lock(s.mutex);
    return s.log.size();
}

FAKE_EXPORT const char *FakeDravel_LogLine(size_t index)
{
    State &s = state();
    std::scoped_lock lock(s.mutex);
    // The pointer stays valid only until the log changes; an index past the end gives null.
    return index < s.log.size() ? s.log[index].c_str() : nullptr;
}

FAKE_EXPORT int FakeDravel_LiveObjects()
{
    return state().liveObjects;
}
