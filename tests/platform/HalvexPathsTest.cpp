/*
 * Tests the path helpers for data written with Windows conventions. normaliseForeignPath maps a
 * foreign path, relative or absolute, onto an absolute base and refuses anything that leaves it.
 * nativeProgramName turns Windows program and library names into native ones. findPathIgnoringCase
 * finds existing files whatever the case of the request.
 */
#include "platform/HalvexPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace halvex::platform::paths;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

TEST(HalvexPaths, NormaliseForeignPathTable)
{
    // The base ends in a slash; results keep that form, and "." gives the base itself with its
    // slash.
    const std::string base = "/opt/halvex/data/";
    // Containment is by whole path segment: ../data2/x shares the text prefix of the base but is
    // refused; backslashes count as separators before dot segments are resolved.
    const struct
    {
        const char *what;
        std::string input;
        std::optional<std::string> expected;
    } cases[] = {
        {"backslashes become slashes", "sub\\file.txt", "/opt/halvex/data/sub/file.txt"},
        {"trailing separator kept", "update\\", "/opt/halvex/data/update/"},
        {"dot segments resolved inside", "a\\.\\b\\..\\c.db", "/opt/halvex/data/a/c.db"},
        {"the base itself", ".", "/opt/halvex/data/"},
        {"absolute inside the base", "/opt/halvex/data/x", "/opt/halvex/data/x"},
        {"parent of the base refused", "..", std::nullopt},
        {"climbing out refused", "a\\..\\..\\bin\\Halvex", std::nullopt},
        {"sibling with the same prefix refused", "../data2/x", std::nullopt},
        {"absolute outside refused", "/etc/passwd", std::nullopt},
        {"drive letter refused", "C:\\Windows\\x.dll", std::nullopt},
        {"drive-relative refused", "d:x", std::nullopt},
        {"UNC refused", "\\\\server\\share\\x", std::nullopt},
        {"UNC with slashes refused", "//server/share", std::nullopt},
        {"empty refused", "", std::nullopt},
        {"NUL refused", std::string("a\0b", 3), std::nullopt},
        {"too many parents refused", "../../../../../../../x", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(normaliseForeignPath(c.input, base), c.expected);
    }
    // A relative base is refused whatever the input, and a base without its trailing slash still
    // gets one in the join.
    EXPECT_EQ(normaliseForeignPath("x", "relative/base"), std::nullopt);
    EXPECT_EQ(normaliseForeignPath("x", "/opt/halvex"), "/opt/halvex/x") << "base without its slash";
}

TEST(HalvexPaths, ProgramNamesOfTheSystemsData)
{
    EXPECT_EQ(nativeProgramName("Halvex.exe"), "Halvex");
    EXPECT_EQ(nativeProgramName("HalvexLoader.EXE"), "HalvexLoader");
    // Library names gain the lib prefix and .so while keeping any folder part; .exe is dropped in
    // any case; other names pass unchanged.
    EXPECT_EQ(nativeProgramName("halvex_update.bpl"), "libhalvex_update.so");
    EXPECT_EQ(nativeProgramName("plugins/Tool.dll"), "plugins/libTool.so");
    EXPECT_EQ(nativeProgramName("script.sh"), "script.sh");
}

TEST(HalvexPaths, FindsDataFilesIgnoringCase)
{
    TempDir dir;
    writeFile(dir.path() / "images/Skin/Config.INI", "x");
    const std::string root = dir.str() + "/";
    EXPECT_EQ(findPathIgnoringCase(root + "images/Skin/Config.INI"), root + "images/Skin/Config.INI");
    // The result spells each part as it is on disk, keeps a trailing slash, and is empty when any
    // part does not exist.
    EXPECT_EQ(findPathIgnoringCase(root + "images/skin/config.ini"), root + "images/Skin/Config.INI");
    EXPECT_EQ(findPathIgnoringCase(root + "IMAGES/SKIN/"), root + "images/Skin/");
    EXPECT_EQ(findPathIgnoringCase(root + "images/skin/none.ini"), "");
}

} // namespace
