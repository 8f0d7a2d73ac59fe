/*
 * Checks the registry and INI routines against files in a temporary folder. HALVEX_REGISTRY_DIR
 * points the registry at that folder for each test, and the current user's hive is stored there as
 * HKCU.ini.
 */
#include "framework/core/unit/system/unitSystem.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

class SystemRegistry : public ::testing::Test
{
protected:
    void SetUp() override { ::setenv("HALVEX_REGISTRY_DIR", dir.str().c_str(), 1); }
    void TearDown() override { ::unsetenv("HALVEX_REGISTRY_DIR"); }
    TempDir dir;
};

TEST_F(SystemRegistry, RootTextChoosesTheHive)
{
    WriteRegKeyValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\X", "Path", "/opt/lm");
    WriteRegKeyValue("HKEY_CURRENT_USER", "SOFTWARE\\X", "Path", "/home/cu");
    // Root text must match exactly. An unknown root, such as the lower-cased one or "other", or no
    // root at all, falls back to the current user, while key and value names match in any case.
    EXPECT_EQ(ReadRegKeyValue("HKEY_LOCAL_MACHINE,SOFTWARE\\X,Path"), "/opt/lm");
    EXPECT_EQ(ReadRegKeyValue("hkey_local_machine,SOFTWARE\\X,Path"), "/home/cu")
        << "the root text counts case";
    EXPECT_EQ(ReadRegKeyValue("software\\x,PATH"), "/home/cu");
    // Text with only one part, or with four parts, gives an empty value.
    EXPECT_EQ(ReadRegKeyValue("SOFTWARE\\X"), "");
    EXPECT_EQ(ReadRegKeyValue("a,b,c,d"), "");

    EXPECT_EQ(ReadRegKey("Software\\New", "v"), "");
    EXPECT_EQ(ReadRegKeyValue("", "Software\\New", "v"), "");
    EXPECT_NE(readFile(dir.path() / "HKCU.ini").find("[Software\\New]"), std::string::npos)
        << "ReadRegKey creates the key";

    DeleteRegKeyOrValue("HKEY_CURRENT_USER", "SOFTWARE\\X", "path");
    EXPECT_EQ(ReadRegKeyValue("SOFTWARE\\X,Path"), "");
    WriteRegKeyValue("other", "SOFTWARE\\X\\Sub", "a", "1");
    // An empty value name deletes the whole key together with its subkeys, while the local
    // machine's copy of the key stays.
    DeleteRegKeyOrValue("x", "software\\x", "");
    EXPECT_EQ(ReadRegKeyValue("SOFTWARE\\X\\Sub,a"), "");
    EXPECT_EQ(ReadRegKeyValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\X", "Path"), "/opt/lm");
}

TEST_F(SystemRegistry, IniRoutinesKeepTheFileAndFindItIgnoringCase)
{
    // The file's bytes are in the encoding that ReadIniFile decodes. The file is found through an
    // all-lower-case path even though its real folder and file names differ in case.
    writeFile(dir.path() / "Conf/Setup.INI", "; \xD7\xA2\xCA\xCD\r\n[Main]\r\nTitle=\xCB\xB0\xCE\xF1\r\n");
    const QString lower = QString::fromStdString(dir.str()) + "/conf/setup.ini";
    EXPECT_EQ(ReadIniFile(lower, "main", "title", "d"), QStringLiteral("税务"));
    EXPECT_EQ(ReadIniFile(lower, "main", "none", "d"), "d");
    EXPECT_EQ(ReadIniFile(lower + ".missing", "main", "title", "d"), "d");
    // Writing appends the new key inside its section and leaves the other bytes and the CRLF line
    // ends unchanged.
    WriteIniFile(lower, "Main", "Count", "3");
    EXPECT_EQ(readFile(dir.path() / "Conf/Setup.INI"),
              "; \xD7\xA2\xCA\xCD\r\n[Main]\r\nTitle=\xCB\xB0\xCE\xF1\r\nCount=3\r\n");
    const QString fresh = QString::fromStdString(dir.str()) + "/new.ini";
    WriteIniFile(fresh, "节", "键", "值");
    EXPECT_EQ(ReadIniFile(fresh, "节", "键", ""), QStringLiteral("值"));
}

} // namespace
