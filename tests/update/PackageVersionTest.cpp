// The update wire types and the package-version store on a real encrypted database.

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"
#include "support/TestDatabase.h"
#include "update/dmHalxPackageVersion.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateType.h"
#include "update/unitHalvexVersionControl.h"

#include <functional>
#include <gtest/gtest.h>

using halvex::test::TestDatabase;

namespace {

// Builds an announced package from a name alone: every field but versionId is fixed or derived
// from the name, so two calls with one name differ only in versionId, as the re-announcing case
// relies on.
PackageVersion package(const QString &name, qint64 versionId = 7)
{
    PackageVersion v;
    v.packageName = name;
    v.versionId = versionId;
    v.displayName = name + "-shown";
    v.fileName = name + ".zip";
    v.compressMode = "ZIP";
    v.fileMD5 = "0123456789ABCDEF0123456789ABCDEF";
    v.needRestart = true;
    return v;
}

// Each test gets its own TestDatabase and starts from an empty PackageVersion table, so every
// expected listing counts only rows the test itself adds.
class PackageVersions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        db->exec("delete from PackageVersion");
    }

    // name:installed:downloaded of every row, in table order.
    QStringList rows() const
    {
        // Takes the names and table order from the store, but reads each row's flags straight from
        // the columns, so the flags are checked as stored; "b:0:1" means b is not installed but
        // downloaded.
        ArrayOfPackageVersion all;
        HalvexPackageVersionHelper->GetAllPackageVersions(all);
        QStringList out;
        for (const auto &v : all) {
            const int installed =
                db->scalar("select INSTALLED from PackageVersion where PACKAGE_NAME = ?", {v->packageName})
                    .toInt();
            const int downloaded =
                db->scalar("select DOWNLOADED from PackageVersion where PACKAGE_NAME = ?", {v->packageName})
                    .toInt();
            out << QStringLiteral("%1:%2:%3").arg(v->packageName).arg(installed).arg(downloaded);
        }
        return out;
    }

    std::unique_ptr<TestDatabase> db;
};

} // namespace

// Each case runs its steps on a table emptied again at the start of the loop and compares the
// whole rows() listing, so a stray extra row fails as surely as a wrong flag.
TEST_F(PackageVersions, AnnouncementsAndStateFlags)
{
    THalvexPackageVersionHelper &store = *HalvexPackageVersionHelper;
    struct Case
    {
        const char *what;
        std::function<void()> steps;
        QStringList expected;
    } cases[] = {
        {"a new package starts neither downloaded nor installed",
         [&] { store.AddPackageVersion(package("a")); },
         {"a:0:0"}},
        {"re-announcing resets both flags",
         [&] {
             store.AddPackageVersion(package("a"));
             store.SetPackageVersionDownloaded("a", true);
             store.SetPackageVersionInstalled("a", true);
             // An update of an existing row, here to versionId 8, is expected to clear both flags
             // that the two calls above had just set.
             store.UpdatePackageVersion(package("a", 8));
         },
         {"a:0:0"}},
        {"a deleted announcement removes the row, a later one adds it anew",
         [&] {
             store.AddPackageVersion(package("a"));
             store.AddPackageVersion(package("b"));
             PackageVersion gone = package("a");
             gone.deleted = true;
             // An announcement marked deleted removes row "a"; re-adding it puts it after "b" in
             // table order, hence the expected {"b:0:0", "a:0:0"}.
             store.UpdatePackageVersion(gone);
             store.AddPackageVersion(package("a"));
         },
         {"b:0:0", "a:0:0"}},
        {"an update without a row changes nothing",
         [&] { store.UpdatePackageVersion(package("missing")); },
         {}},
        {"a quote in the name is only a character",
         [&] {
             // If a quote ended the literal, this delete would match every row; the expected
             // single row "O'Brien:1:0" shows it matched only its own name and that the flag
             // reached "O'Brien".
             store.AddPackageVersion(package("x' or '1'='1"));
             store.AddPackageVersion(package("O'Brien"));
             store.SetPackageVersionInstalled("O'Brien", true);
             store.DeletePackageVersion("x' or '1'='1");
         },
         {"O'Brien:1:0"}},
        {"flags of one package leave the others alone",
         [&] {
             store.AddPackageVersion(package("a"));
             store.AddPackageVersion(package("b"));
             store.SetPackageVersionDownloaded("b", true);
         },
         {"a:0:0", "b:0:1"}},
    };
    for (const Case &c : cases) {
        db->exec("delete from PackageVersion");
        c.steps();
        EXPECT_EQ(rows(), c.expected) << c.what;
    }
}

TEST_F(PackageVersions, ListsNeverInheritAFilter)
{
    THalvexPackageVersionHelper &store = *HalvexPackageVersionHelper;
    ArrayOfPackageVersion list;
    // The list is filled with one default object before the call, so an empty result proves the
    // call clears the array rather than appending to it.
    list.push_back(std::make_unique<PackageVersion>());
    store.GetUnInstalledPackageVersions(list);
    EXPECT_TRUE(list.empty()) << "an empty table gives an empty array";

    store.AddPackageVersion(package("a"));
    store.AddPackageVersion(package("b"));
    store.AddPackageVersion(package("c"));
    store.SetPackageVersionInstalled("a", true);
    store.SetPackageVersionDownloaded("b", true);
    auto names = [](const ArrayOfPackageVersion &l) {
        QStringList out;
        for (const auto &v : l)
            out << v->packageName;
        return out;
    };
    ASSERT_NE(store.GetPackageVersionByName("b"), nullptr);
    store.GetAllPackageVersions(list);
    EXPECT_EQ(names(list), QStringList({"a", "b", "c"}));
    store.GetUnInstalledPackageVersions(list);
    EXPECT_EQ(names(list), QStringList({"b", "c"}));
    store.GetUnDownloadedPackageVersions(list);
    EXPECT_EQ(names(list), QStringList({"a", "c"}));
    // The full listing after two filtered calls shows that no filter stays on the store between
    // calls.
    store.GetAllPackageVersions(list);
    EXPECT_EQ(names(list), QStringList({"a", "b", "c"}));
}

TEST_F(PackageVersions, SixtyFourBitValuesAndEveryColumnRoundTrip)
{
    // versionId (1 << 32) + 5 = 4294967301 needs more than 32 bits; fileSize 3000000000 passes the
    // signed 32-bit maximum; dependVersion is -(1 << 40) and version is the qint64 maximum.
    PackageVersion v = package("big", (qint64(1) << 32) + 5);
    v.fileSize = 3000000000LL;
    v.dependVersion = -(qint64(1) << 40);
    v.version = std::numeric_limits<qint64>::max();
    v.mainVersion = "标准版";
    v.packageType = "BPL";
    v.versionNo = "2.1";
    v.buildNo = "457";
    v.fileUrl = "https://example.invalid/big.zip";
    v.localPath = "bin/";
    v.downloadMode = 1;
    v.summary = "说明";
    v.shellCommand = "a,b";
    v.sqlCommand = "update x set y = 1";
    HalvexPackageVersionHelper->AddPackageVersion(v);
    // Read from the column itself, so a store that cut the value to 32 bits would give 5 here.
    EXPECT_EQ(db->scalar("select VERSION_ID from PackageVersion").toLongLong(), (qint64(1) << 32) + 5);

    std::unique_ptr<PackageVersion> back = HalvexPackageVersionHelper->GetPackageVersionByName("big");
    ASSERT_TRUE(back);
    const TRemotableClassInfo &cls = PackageVersion::StaticClassInfo();
    // Compares the text of every registered property, so a property added to the class later is
    // checked without changing this test unless it joins the skipped names.
    for (const TRemotableProperty *p : cls.Properties()) {
        // Not stored: the two wire dates and the two announcement flags.
        if (p->Name == "createDate" || p->Name == "deployDate" || p->Name == "deleted" ||
            p->Name == "updateOnly")
            continue;
        EXPECT_EQ(p->GetText(*back), p->GetText(v)) << p->Name.toStdString();
    }
}

// Each wire class must be found under the "urn:HalvexService" namespace, and the PackageVersion
// array type must point at PackageVersion's own class info.
TEST(UpdateWireTypes, RegisteredWithTheirArraysAndSixtyFourBitsOnTheBridge)
{
    for (const char *name :
         {"HalvexModule", "HalvexCategory", "PackageContentEntity", "PackageVersion", "UpdateEntity"})
        EXPECT_NE(FindRemotableClassByXmlType("urn:HalvexService", name), nullptr) << name;
    ASSERT_NE(FindRemotableArrayType("ArrayOf_tns2_PackageVersion"), nullptr);
    EXPECT_EQ(FindRemotableArrayType("ArrayOf_tns2_PackageVersion")->ItemClass,
              &PackageVersion::StaticClassInfo());
    EXPECT_NE(FindRemotableArrayType("ArrayOf_tns1_HalvexModule"), nullptr);
    EXPECT_EQ(FindRemotableArrayType("ArrayOfHalvexCategory"), nullptr) << "declared, not registered";
    EXPECT_EQ(PackageVersion::StaticClassInfo().FindProperty("versionId")->WireType, "xsd:long");

    // Text set into versionId: spaces around the number are dropped, "12.9" is cut to 12,
    // 9223372036854775808 (one past the qint64 maximum) and "1e30" raise ERangeError, and "abc"
    // raises EConvertError.
    struct Case
    {
        const char *text;
        qint64 expected; // ignored when an error is expected
        bool rangeError;
        bool convertError;
    } cases[] = {
        {"4294967301", 4294967301LL, false, false},
        {"-8589934592", -8589934592LL, false, false},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), false, false},
        {" 12 ", 12, false, false},
        {"12.9", 12, false, false},
        {"9223372036854775808", 0, true, false},
        {"1e30", 0, true, false},
        {"abc", 0, false, true},
    };
    for (const Case &c : cases) {
        PackageVersion v;
        v.versionId = 77;
        if (c.rangeError) {
            EXPECT_THROW(TItem::SetHalvexPropValue(&v, "versionId", c.text), ERangeError) << c.text;
        } else if (c.convertError) {
            EXPECT_THROW(TItem::SetHalvexPropValue(&v, "versionId", c.text), EConvertError) << c.text;
        } else {
            TItem::SetHalvexPropValue(&v, "versionId", c.text);
            EXPECT_EQ(v.versionId, c.expected) << c.text;
        }
    }
}

// The main program's record comes from HalvexGlobals->Version and the "SYSTEM.HALVEXMAINAPPID"
// setting: the build is the fourth dotted part ("1.0.0.1.9" gives "1"), empty when there are only
// three parts; the id " 7 " gives module 7, an empty one gives 88.
TEST_F(PackageVersions, MainProgramRecordOfVersionControl)
{
    struct Case
    {
        const char *version;
        const char *mainAppId;
        const char *build;
        int moduleId;
    } cases[] = {
        {"2.1.3.457", "", "457", 88},
        {"2.1.3", "12", "", 12},
        {"1.0.0.1.9", " 7 ", "1", 7},
    };
    const QString savedVersion = HalvexGlobals->Version;
    for (const Case &c : cases) {
        HalvexGlobals->Version = c.version;
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.HALVEXMAINAPPID"), c.mainAppId);
        // Reloaded after the setting is written, so that Init below reads the id this case set.
        HalvexSystemConfig->LoadGlobalConfig();
        THalvexVersionControl control;
        control.Init();
        EXPECT_TRUE(control.IsInit());
        EXPECT_EQ(control.MainVersion().moduleType, "APPLICATION");
        EXPECT_EQ(control.MainVersion().version, c.version);
        EXPECT_EQ(control.MainVersion().build, c.build) << c.version;
        EXPECT_EQ(control.MainVersion().moduleID, c.moduleId) << c.mainAppId;
        EXPECT_TRUE(control.TemplateVersions().empty());
    }
    HalvexGlobals->Version = savedVersion;
}
