// The force-update flag of package versions: kept in FORCE_UPDATE by the loader's engine variant
// only, and only when the table has that column (a package script may add it).
#include "loader/unitHalvexLoaderEngineVariant.h"
#include "support/TestDatabase.h"
#include "update/dmHalxPackageVersion.h"

#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

TEST(ForceUpdate, StoredByTheLoaderWhenTheTableHasTheColumn)
{
    struct Case
    {
        const char *name;
        bool column, loader;
    };
    const Case cases[] = {
        {"loader, column", true, true},
        {"loader, no column", false, true},
        {"main program, column", true, false},
    };
    THalvexLoaderEngineVariant loader;
    THalvexUpdateEngineVariant plain;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase db;
        if (c.column)
            db.exec("ALTER TABLE PackageVersion ADD COLUMN FORCE_UPDATE BOOLEAN");
        THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(c.loader ? &loader : &plain);
        const bool kept = c.column && c.loader;

        PackageVersion v;
        v.packageName = QStringLiteral("core");
        v.versionId = 3;
        v.forceUpdate = true;
        HalxPackageVersionDM->AddPackageVersion(v);
        EXPECT_EQ(HalxPackageVersionDM->GetPackageVersionByName(v.packageName)->forceUpdate, kept);
        if (c.column) {
            EXPECT_EQ(db.scalar("SELECT FORCE_UPDATE FROM PackageVersion").toBool(), kept);
        }

        // A newer announcement without the flag clears it.
        v.forceUpdate = false;
        v.versionId = 4;
        if (kept)
            db.exec("UPDATE PackageVersion SET FORCE_UPDATE = 1");
        HalxPackageVersionDM->UpdatePackageVersion(v);
        const auto stored = HalxPackageVersionDM->GetPackageVersionByName(v.packageName);
        EXPECT_EQ(stored->versionId, 4);
        EXPECT_FALSE(stored->forceUpdate);
        if (c.column) {
            EXPECT_FALSE(db.scalar("SELECT FORCE_UPDATE FROM PackageVersion").toBool());
        }
        HalvexUpdateEngine->SetVariant(previous);
    }
}

} // namespace
