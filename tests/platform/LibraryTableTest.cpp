#include "platform/LibraryTable.h"

#include <gtest/gtest.h>

#include <cstring>

using halvex::platform::LibraryTable;

namespace {

// zlib stands in for any library: every test program has it, and it has no entry point named below.
using VersionFn = const char *();

} // namespace

// A library that is missing, or lacks one of the names, leaves the table incomplete with the text the
// callers raise: the library, and the first missing entry point.
TEST(LibraryTable, NamesTheLibraryAndTheFirstMissingEntryPoint)
{
    struct Case
    {
        const char *what;
        const char *soname;
        bool opens;
        bool extraNames;
        const char *errorStart;
    } cases[] = {
        {"all names found", "libz.so.1", true, false, ""},
        {"library missing", "libhalvex-absent.so.0", false, false, "Cannot load libhalvex-absent.so.0: "},
        {"names missing", "libz.so.1", true, true, "libz.so.1 has no halvexFirstAbsent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LibraryTable lib(c.soname);
        VersionFn *version = nullptr;
        lib.bind(version, "zlibVersion");
        if (c.extraNames) {
            VersionFn *absent = nullptr;
            lib.bind(absent, "halvexFirstAbsent");
            EXPECT_EQ(absent, nullptr);
            lib.bind(absent, "halvexSecondAbsent");
        }
        EXPECT_EQ(lib.complete(), std::strlen(c.errorStart) == 0);
        EXPECT_EQ(lib.error().rfind(c.errorStart, 0), 0u) << lib.error();
        if (c.opens) {
            ASSERT_NE(version, nullptr);
            EXPECT_STRNE(version(), "");
        } else {
            EXPECT_EQ(version, nullptr);
            EXPECT_GT(lib.error().size(), std::strlen(c.errorStart)) << "the loader's reason follows";
        }
    }
}
