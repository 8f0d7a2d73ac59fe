// Lantor as a library: its exports, registration through the real tool in a child process,
// and the class objects it hands out.
#include "lantor/RepInterFace.h"
#include "platform/IniFile.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/ComPtr.h"
#include "platform/automation/ComRuntime.h"
#include "tests/lantor/LantorTestSupport.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace halvex::automation;
using halvex::lantor::CLSID_RepSegment;
using halvex::lantor::CLSID_SBInvoice;
using halvex::platform::IniFile;
using halvex::test::RegistryScope;

namespace {

// The type library ID as the tests compare it textually, braces included. It is expected under the
// TypeLib keys, under each class's Typelib key and under the IRepSegment interface key.
const std::string kLibId = "{FCE0AE80-836F-11D6-9C69-00E04C103A76}";
// The class keys are written as section names of the registry file. Their "CLSID\\" prefix is six
// characters long, which the registration test relies on in substr(6).
const std::string kSBInvoiceClass = "CLSID\\{FCE0AE83-836F-11D6-9C69-00E04C103A76}";
const std::string kRepSegmentClass = "CLSID\\{FCE0AE87-836F-11D6-9C69-00E04C103A76}";

// A copy of the built library in a folder whose name has a blank.
class LantorCopy : public ::testing::Test
{
protected:
    // Each test gets a new RegistryScope and a copy of the library in a folder whose name contains
    // a blank. This lets the registration test check that the path is written exactly as given.
    void SetUp() override
    {
        // copy_file does not create parent folders, so the subfolder has to exist first.
        std::filesystem::create_directories(registry.dir().path() / "lantor libs");
        // Installed as in bin/: the library beside the automation runtime it needs.
        const std::filesystem::path built = std::filesystem::path(halvex::test::kLantorLibrary).parent_path();
        // copy_file throws if the target already exists, so this relies on the RegistryScope
        // folder being new for each test.
        std::filesystem::copy_file(halvex::test::kLantorLibrary, library);
        // The automation runtime is taken from the build folder of the original library and placed
        // next to the copy.
        std::filesystem::copy_file(built / "libhalvex_automation_rt.so",
                                   registry.dir().path() / "lantor libs" / "libhalvex_automation_rt.so");
    }

    // Each call loads a new IniFile, so it reads what the child tool last wrote. "@" names a key's
    // default value. An absent value reads as "<missing>", so a failed check can tell an absent
    // value from an empty one.
    std::string readValue(const std::string &key, const std::string &name = "@") const
    {
        IniFile ini;
        ini.load(registry.file());
        return ini.valueExists(key, name) ? ini.readString(key, name) : "<missing>";
    }

    RegistryScope registry;
    // This path is built from registry, so it depends on registry being declared, and therefore
    // constructed, before it.
    const std::string library = (registry.dir().path() / "lantor libs" / "libLantor.so").string();
};

} // namespace

// nm lists the library's defined dynamic symbols in POSIX format, where each line starts with the
// symbol's name and is followed by its type and value.
TEST(LantorLibrary, ExportsExactlyTheFourServerFunctions)
{
    int exitCode = -1;
    const std::string out = halvex::test::captureOutput(
        {"/usr/bin/nm", "-D", "--defined-only", "--format=posix", halvex::test::kLantorLibrary}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    std::set<std::string> names;
    std::istringstream lines(out);
    // The first word of each line is kept as the name and getline discards the rest. The loop
    // stops at the first read that fails, which is the end of the output.
    for (std::string name, rest; lines >> name && std::getline(lines, rest);)
        names.insert(name);
    // Comparing sets means order does not matter, but any fifth exported symbol makes the test
    // fail.
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                            "DllUnregisterServer"}));
}

TEST_F(LantorCopy, RegistersBothClassesAndTheTypeLibraryWithThePathAsItIs)
{
    // The tool runs as a child process and finds the registry file through the environment
    // variable that RegistryScope set.
    ASSERT_EQ(halvex::test::runRegistrationTool({library}), 0);

    struct Row
    {
        std::string key;
        std::string name;
        std::string value;
    };
    // The win32 path is expected to be the library path as given, blank and all, with no quoting.
    std::vector<Row> expected = {
        {"TypeLib\\" + kLibId + "\\1.0", "@", "RepInterFace Library"},
        {"TypeLib\\" + kLibId + "\\1.0\\0\\win32", "@", library},
        {"TypeLib\\" + kLibId + "\\1.0\\FLAGS", "@", "0"},
        {"Interface\\{FCE0AE81-836F-11D6-9C69-00E04C103A76}", "@", "ISBInvoice"},
        {"Interface\\{FCE0AE85-836F-11D6-9C69-00E04C103A76}", "@", "IRepSegment"},
        {"Interface\\{FCE0AE85-836F-11D6-9C69-00E04C103A76}\\TypeLib", "@", kLibId},
    };
    struct Class
    {
        std::string key;
        std::string progId;
        std::string description;
    };
    // Each class adds eight rows: its description, its InprocServer32 path and threading model,
    // its ProgID with a CLSID back-reference, and its ProgID, Version and Typelib subkeys.
    for (const Class &c : {Class{kSBInvoiceClass, "RepInterFace.SBInvoice", "SBInvoice Object"},
                           Class{kRepSegmentClass, "RepInterFace.RepSegment", "RepSegment Object"}}) {
        // substr(6) drops "CLSID\\" and leaves the bare braced ID, for example the one ending in
        // 3A76} for SBInvoice.
        const std::string clsid = c.key.substr(6);
        expected.insert(expected.end(), {
                                            {c.key, "@", c.description},
                                            {c.key + "\\InprocServer32", "@", library},
                                            {c.key + "\\InprocServer32", "ThreadingModel", "Single"},
                                            {c.progId, "@", c.description},
                                            {c.progId + "\\CLSID", "@", clsid},
                                            {c.key + "\\ProgID", "@", c.progId},
                                            {c.key + "\\Version", "@", "1.0"},
                                            {c.key + "\\Typelib", "@", kLibId},
                                        });
    }
    // SCOPED_TRACE names the key and value name, so a failing row can be identified among the
    // rest.
    for (const Row &row : expected) {
        SCOPED_TRACE(row.key + " " + row.name);
        EXPECT_EQ(readValue(row.key, row.name), row.value);
    }
}

TEST_F(LantorCopy, UnregisteringRemovesBothClassesAndKeepsTheTypeLibrary)
{
    // A versioned ProgID is planted before registering. This shows that unregistering removes the
    // plain ProgID keys but not another key whose name starts with the same text.
    ASSERT_TRUE(halvex::platform::updateIniFile(registry.file(), [](IniFile &ini, bool) {
        ini.writeString("RepInterFace.SBInvoice.1", "@", "a versioned ProgID of another registration");
        return true;
    }));
    ASSERT_EQ(halvex::test::runRegistrationTool({library}), 0);
    // "/u" makes the tool unregister. It is given the same library path that was registered.
    ASSERT_EQ(halvex::test::runRegistrationTool({"/u", library}), 0);

    IniFile ini;
    ini.load(registry.file());
    // Every section left in the file is checked. None may be a class key or one of its subkeys,
    // nor a plain ProgID or a subkey of one.
    for (const std::string &section : ini.sections()) {
        SCOPED_TRACE(section);
        EXPECT_FALSE(section.starts_with(kSBInvoiceClass) || section.starts_with(kRepSegmentClass));
        EXPECT_FALSE(section == "RepInterFace.SBInvoice" || section == "RepInterFace.RepSegment");
        // The trailing backslash keeps "RepInterFace.SBInvoice.1" from matching, since that name
        // shares the prefix without being a subkey.
        EXPECT_FALSE(section.starts_with("RepInterFace.SBInvoice\\") ||
                     section.starts_with("RepInterFace.RepSegment\\"));
    }
    EXPECT_EQ(readValue("TypeLib\\" + kLibId + "\\1.0"), "RepInterFace Library");
    EXPECT_EQ(readValue("TypeLib\\" + kLibId + "\\1.0\\0\\win32"), library);
    EXPECT_EQ(readValue("RepInterFace.SBInvoice.1"), "a versioned ProgID of another registration");
}

TEST_F(LantorCopy, RegistrationToolReportsEachFailureByItsExitCode)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        std::string registryFile;
        int exitCode;
    };
    // A plain file is used as a folder in the last case, so the registry file under it cannot be
    // created.
    const std::string blocked = registry.dir().str() + "/a file";
    halvex::test::writeFile(blocked, "not a folder");
    // The runtime library can be loaded but does not export the registration entry, which is why
    // its case expects exit code 4.
    const std::string runtimeLibrary =
        (std::filesystem::path(halvex::test::kLantorLibrary).parent_path() / "libhalvex_automation_rt.so")
            .string();
    // The expected codes are 1 for no argument, 3 for a library that cannot be loaded, 4 for a
    // library without the entry and 5 for a registry file that cannot be written.
    const Case cases[] = {
        {"no library", {}, registry.file(), 1},
        {"no such library", {registry.dir().str() + "/missing.so"}, registry.file(), 3},
        {"a library without the entry", {runtimeLibrary}, registry.file(), 4},
        {"the registration file cannot be written", {library}, blocked + "/HKCR.ini", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv(kAutomationRegistryVariable, c.registryFile.c_str(), 1);
        // The variable set just above stays set after the loop ends. RegistryScope's destructor
        // unsets it at the end of the test.
        EXPECT_EQ(halvex::test::runRegistrationTool(c.args), c.exitCode);
    }
}

TEST_F(LantorCopy, HandsOutOneFactoryPerClassAndRefusesToUnloadWhileUsed)
{
    // Only the fake invoicing server is registered. Lantor itself is loaded directly with dlopen
    // and called through the symbols it exports.
    ASSERT_EQ(halvex::test::runRegistrationTool({halvex::test::realPath(halvex::test::kFakeDravelLibrary)}),
              0);
    // RTLD_LOCAL keeps Lantor's symbols out of the global namespace, so they are reached only
    // through dlsym on this handle.
    void *handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));

    // This class ID matches neither of the two registered class IDs, so looking up its factory has
    // to fail.
    const CLSID unknown = {0xFCE0AE84, 0x836F, 0x11D6, {0x9C, 0x69, 0x00, 0xE0, 0x4C, 0x10, 0x3A, 0x76}};
    // object starts out pointing at itself, a non-null value, so the check below shows that a
    // failed call resets the out pointer to null.
    void *object = &object;
    EXPECT_EQ(getClassObject(&unknown, &IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // A null out pointer is refused with E_POINTER even when the class is known.
    EXPECT_EQ(getClassObject(&CLSID_SBInvoice, &IID_IClassFactory, nullptr), E_POINTER);

    ComPtr<IClassFactory> first, second, other;
    ASSERT_EQ(getClassObject(&CLSID_SBInvoice, &IID_IClassFactory, first.outVoid()), S_OK);
    ASSERT_EQ(getClassObject(&CLSID_SBInvoice, &IID_IClassFactory, second.outVoid()), S_OK);
    ASSERT_EQ(getClassObject(&CLSID_RepSegment, &IID_IClassFactory, other.outVoid()), S_OK);
    // Two requests for SBInvoice return the same factory object, while RepSegment gets a different
    // one.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), other.get());
    EXPECT_EQ(canUnloadNow(), S_OK); // a factory reference alone does not hold the library

    // LockServer(1) alone holds the library until LockServer(0) releases it, as the S_FALSE and
    // S_OK results show.
    EXPECT_EQ(first->LockServer(1), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(first->LockServer(0), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);

    // An apartment is entered before any object is created. CoUninitialize at the end of the test
    // balances this call.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ComPtr<IUnknown> outer, aggregated, invoice;
    // A RepSegment instance stands in for an outer object when the test tries to aggregate an
    // SBInvoice.
    ASSERT_EQ(other->CreateInstance(nullptr, IID_IUnknown, outer.outVoid()), S_OK);
    // SBInvoice refuses to be aggregated and leaves the out pointer empty.
    EXPECT_EQ(first->CreateInstance(outer.get(), halvex::lantor::IID_ISBInvoice, aggregated.outVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);
    ASSERT_EQ(first->CreateInstance(nullptr, halvex::lantor::IID_ISBInvoice, invoice.outVoid()), S_OK);
    // A live SBInvoice holds the library. The check stays S_FALSE after outer is released, because
    // the invoice still exists, and turns S_OK only after the invoice is released too.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    outer.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    invoice.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    CoUninitialize();

    // The factories are released before dlclose, because their Release code lives in the library
    // being closed.
    first.reset(), second.reset(), other.reset();
    ::dlclose(handle);
}
