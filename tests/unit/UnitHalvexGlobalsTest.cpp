/*
 * Tests THalvexGlobals and the free functions around it: finding the program root, reading the
 * version and the skin settings under that root, clearing the login, and the per-address session
 * and validation maps. The skin paths and font values are process-wide globals. The constructor
 * and GetSkinConfig fill them and ClearSkinConfig empties them, so each check on them follows the
 * call that last set them. The last test needs the HalvexGlobals pointer unset when it starts, and
 * it leaves the pointer unset.
 */
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "packages/halvex_core/HalvexCorePackage.h"
#include "platform/PlatformLog.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

TEST(HalvexGlobals, AppRootIsTheParentOfTheProgramsFolder)
{
    // The program's file name and its folder are dropped, so "/a/bin/x" gives "/a/"; a root-level
    // path, or one directly under "/bin", falls back to "/".
    EXPECT_EQ(GetAppRootOf("/a/bin/x"), "/a/");
    EXPECT_EQ(GetAppRootOf("/opt/halvex/bin/Halvex"), "/opt/halvex/");
    EXPECT_EQ(GetAppRootOf("/x"), "/");
    EXPECT_EQ(GetAppRootOf("/bin/x"), "/");
    // The test program itself sits in <build>/bin/.
    EXPECT_TRUE(GetAppRoot().endsWith(u'/'));
    EXPECT_FALSE(GetAppRoot().endsWith(QStringLiteral("/bin/")));
}

TEST(HalvexGlobals, VersionAndSkinComeFromTheRoot)
{
    TempDir dir;
    const QString root = QString::fromStdString(dir.str()) + u'/';
    {
        // A root with no main program and no skin file leaves Version and the skin values empty
        // and both id fields at -1.
        THalvexGlobals bare(root);
        EXPECT_EQ(bare.RootPath, root);
        EXPECT_TRUE(bare.Version.isEmpty()) << "no main program";
        EXPECT_TRUE(COMMON_IMAGE_PATH.isEmpty()) << "no skin file";
        EXPECT_TRUE(COMMON_FONT_SIZE.isEmpty());
        EXPECT_TRUE(bare.TempPath.endsWith(u'/'));
        EXPECT_EQ(bare.CurrentUser, -1);
        EXPECT_EQ(bare.LoginMode, -1);
    }

    writeFile(dir.path() / "bin/Halvex", "program");
    writeFile(dir.path() / "bin/Halvex.verinfo", "[080403A8]\nFileVersion=3.2.1.7\n");
    // A skin file written on Windows: GBK font name, no "skin" key.
    writeFile(dir.path() / "images/Skin/config.ini", "[set]\r\nfontname=\xCB\xCE\xCC\xE5\r\nfontsize=9\r\n");
    // The path is given without its trailing separator this time. A skin file with no skin key
    // lands on the blue folders, and the font name is read as GBK.
    THalvexGlobals g(QString::fromStdString(dir.str()));
    EXPECT_EQ(g.RootPath, root) << "trailing separator added";
    EXPECT_EQ(g.Version, "3.2.1.7");
    EXPECT_EQ(COMMON_IMAGE_PATH, root + "images/Skin/blue/common/");
    EXPECT_EQ(GRIDBUTTON_IMAGE_PATH, root + "images/Skin/blue/gridButton/");
    EXPECT_EQ(MAINSKIN_IMAGE_PATH, root + "images/Skin/blue/main/");
    EXPECT_EQ(POPUP_IMAGE_PATH, root + "images/Skin/blue/popup/");
    EXPECT_EQ(COMMON_FONT_NAME, QStringLiteral("宋体"));
    EXPECT_EQ(COMMON_FONT_SIZE, "9");

    writeFile(dir.path() / "images/Skin/config.ini", "[set]\nskin=..\\..\\..\\etc\n");
    // The refusal is logged through the platform hook, and the hook the core uses is the one this
    // program installs (one copy of the platform code, not one in the program and one in the core).
    std::vector<std::string> logged;
    // The sink captures the local vector by reference, so it is removed before any assertion can
    // end the test and leave it pointing at a destroyed vector.
    halvex::platform::setLogSink(
        [&](halvex::platform::LogLevel, const std::string &t) { logged.push_back(t); });
    GetSkinConfig(root);
    halvex::platform::setLogSink({});
    // The "..\\" skin name is refused, and the paths stay on the blue folders.
    EXPECT_EQ(COMMON_IMAGE_PATH, root + "images/Skin/blue/common/")
        << "a skin name cannot leave the skin folder";
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("refused"), std::string::npos);
    writeFile(dir.path() / "images/Skin/config.ini", "[set]\nskin=Green\n");
    GetSkinConfig(root);
    EXPECT_EQ(COMMON_IMAGE_PATH, root + "images/Skin/Green/common/");
    ClearSkinConfig();
    EXPECT_TRUE(COMMON_IMAGE_PATH.isEmpty());
}

TEST(HalvexGlobals, FileTypeCountsCase)
{
    // Only the file name's last suffix counts, and only in lowercase: ".KRV", no suffix, or a
    // ".krv" folder all give "XLS".
    EXPECT_EQ(HalvexFileType("report.krv"), "KRV");
    EXPECT_EQ(HalvexFileType("/d/report.KRV"), "XLS");
    EXPECT_EQ(HalvexFileType("report"), "XLS");
    EXPECT_EQ(HalvexFileType("dir.krv/report"), "XLS");
    EXPECT_EQ(HalvexFileType("x.xls.krv"), "KRV");
}

TEST(HalvexGlobals, ClearMovesTheUserAndWipesPasswords)
{
    THalvexGlobals g(QStringLiteral("/nonexistent/"));
    g.CurrentUser = 5;
    g.CurrentUserName = QStringLiteral("张三");
    g.CurrentUserPassword = QStringLiteral("E1DB6F0379E148A24BE84916D1457BD0");
    g.CurrentUserDecPassword = QStringLiteral("123456");
    g.LoginMode = 2;
    // Clear hands the current name to LastLoginUserName before emptying it, and it does not reset
    // LoginMode.
    g.Clear();
    EXPECT_EQ(g.LastLoginUserName, QStringLiteral("张三"));
    EXPECT_TRUE(g.CurrentUserName.isEmpty());
    EXPECT_EQ(g.CurrentUser, -1);
    EXPECT_TRUE(g.CurrentUserPassword.isEmpty());
    EXPECT_TRUE(g.CurrentUserDecPassword.isEmpty());
    EXPECT_EQ(g.LoginMode, 2) << "the login window resets the mode itself";
}

TEST(HalvexGlobals, PerAddressMapsIgnoreCaseAndReplace)
{
    THalvexGlobals g(QStringLiteral("/nonexistent/"));
    g.SetSessionID("http://Host/a;http://b", "S1");
    // Keys match ignoring case. Setting a key again under another spelling replaces the value, but
    // the list keeps the first spelling, written as key=value.
    EXPECT_EQ(g.GetSessionID("HTTP://host/A;http://B"), "S1");
    g.SetSessionID("http://host/a;http://b", "S2");
    EXPECT_EQ(g.TRESKSessionList(), QStringList{"http://Host/a;http://b=S2"});
    EXPECT_EQ(g.GetSessionID("http://other"), "");
    g.SetValidataUrl("http://x/?a=b", "http://x");
    // A key holding "=" is still found as a whole, while a shorter key is no match.
    EXPECT_EQ(g.GetValidateUrl("http://X/?a=b"), "http://x") << "an address holding = is found";
    EXPECT_EQ(g.GetValidateUrl("http://x/?a"), "");
    EXPECT_TRUE(g.GetSessionID("http://x/?a=b").isEmpty()) << "the two maps are apart";
}

TEST(HalvexGlobals, PerAddressMapsAreSafeUnderTwoThreads)
{
    THalvexGlobals g(QStringLiteral("/nonexistent/"));
    auto worker = [&g](const QString &prefix) {
        for (int i = 0; i < 2000; ++i) {
            const QString url = prefix + QString::number(i % 50);
            g.SetSessionID(url, QString::number(i));
            g.SetValidataUrl(url.toUpper(), url);
            g.GetSessionID(url.toUpper());
            g.SetPreWebServiceURL(url);
            g.LastServiceTimeMillis = i;
        }
    };
    std::thread a(worker, QStringLiteral("http://a/"));
    std::thread b(worker, QStringLiteral("http://b/"));
    a.join();
    b.join();
    // Each thread writes 50 addresses under its own prefix, so 100 distinct entries remain; the
    // last write for "/49" in a loop of 2000 has i = 1999.
    EXPECT_EQ(g.TRESKSessionList().size(), 100);
    EXPECT_EQ(g.WebServiceURlList().size(), 100);
    EXPECT_EQ(g.GetSessionID("HTTP://A/49"), "1999");
}

TEST(HalvexGlobals, PackageStartCreatesAndEndFreesThem)
{
    // No earlier test may have created the global, and finalize must both free it and reset the
    // pointer.
    ASSERT_EQ(HalvexGlobals, nullptr);
    halvex_core_initialize();
    ASSERT_NE(HalvexGlobals, nullptr);
    EXPECT_EQ(HalvexGlobals->RootPath, GetAppRoot());
    halvex_core_finalize();
    EXPECT_EQ(HalvexGlobals, nullptr);
}

} // namespace
