// The update handlers writing announced categories and modules into the local module catalogue, in
// one transaction.

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "support/TestDatabase.h"
#include "update/unitHalvexUpdateHandler.h"

#include <gtest/gtest.h>

using halvex::test::TestDatabase;

namespace {

// Builds a wire category with fixed field values so tests can check them after storage; only the
// name and deleted flag vary, and displayName comes from the name, e.g. "C1" gives "C1-label".
std::unique_ptr<HalvexCategory> category(const QString &name, bool deleted = false)
{
    auto c = std::make_unique<HalvexCategory>();
    c->categoryName = name;
    c->categoryType = 1;
    c->level = 1;
    c->index = 3;
    c->displayName = name + "-label";
    // Kept different from the module helper's version 12, so a stored version shows which record
    // it came from.
    c->version = 11;
    c->desktopMenuIndex = 4;
    c->deleted = deleted;
    return c;
}

std::unique_ptr<HalvexModule> module(const QString &name, const QString &categoryName, bool deleted = false)
{
    auto m = std::make_unique<HalvexModule>();
    m->moduleName = name;
    m->category = categoryName;
    m->displayName = name + "-label";
    m->moduleType = 1;
    m->url = "https://example.invalid/" + name;
    m->version = 12;
    m->active = true;
    m->deleted = deleted;
    return m;
}

// A handler that fails after the module handler has written its rows.
struct FailingHandler : THalvexUpdateHandler
{
    // Throwing on every call lets the failure test check that the other handlers' writes are
    // undone and that no transaction is left open.
    void DoUpdtae(const UpdateEntity &) override { throw EHalvexError("handler failed"); }
};

class UpdateHandlers : public ::testing::Test
{
protected:
    // Each test starts with both tables empty, so counts of 0 or 1 reflect only that test's own
    // updates.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        db->exec("delete from Module");
        db->exec("delete from Category");
    }

    // Table and column are put into the SQL text with arg, while the key is bound as a parameter,
    // so callers pass only fixed names here.
    int count(const char *table, const char *keyColumn, const QString &key) const
    {
        return db->scalar(QStringLiteral("select count(*) from %1 where %2 = ?").arg(table, keyColumn), {key})
            .toInt();
    }

    std::unique_ptr<TestDatabase> db;
};

} // namespace

// One entity passes through three announcements: the first inserts, the second updates in place,
// and the third deletes.
TEST_F(UpdateHandlers, NewCategoryAndItsModuleAreAddedThenUpdatedThenDeleted)
{
    UpdateEntity entity;
    entity.moduleVersions.push_back(module("M1", "C1"));
    entity.categoryVersions.push_back(category("C1"));
    // The global manager runs every registered handler over both lists in one call.
    HalvexUpdateHandlerManager->DoUpdtae(entity);
    EXPECT_EQ(count("Category", "Category", "C1"), 1);
    EXPECT_EQ(db->scalar("select Category from Module where ModuleName = 'M1'").toString(), "C1");
    EXPECT_EQ(db->scalar("select Version from Module where ModuleName = 'M1'").toLongLong(), 12);
    EXPECT_EQ(db->scalar("select Version from Category where Category = 'C1'").toLongLong(), 11);
    // Saved so the second pass can show the row was rewritten in place rather than deleted and
    // inserted again.
    const int id = db->scalar("select ID from Module where ModuleName = 'M1'").toInt();

    // A second announcement rewrites the rows it names and keeps the module's id.
    entity.moduleVersions[0]->displayName = "renamed";
    entity.categoryVersions[0]->index = 9;
    HalvexUpdateHandlerManager->DoUpdtae(entity);
    EXPECT_EQ(db->scalar("select DisplayName from Module where ModuleName = 'M1'").toString(), "renamed");
    EXPECT_EQ(db->scalar("select ID from Module where ModuleName = 'M1'").toInt(), id);
    EXPECT_EQ(db->scalar("select \"Index\" from Category where Category = 'C1'").toInt(), 9);
    // Still one row, so announcing the same module twice does not duplicate it.
    EXPECT_EQ(count("Module", "ModuleName", "M1"), 1);

    entity.moduleVersions[0]->deleted = true;
    entity.categoryVersions[0]->deleted = true;
    // A deleted record for a category that was never stored must go through without error and
    // leave nothing behind.
    entity.categoryVersions.push_back(category("never-stored", true));
    HalvexUpdateHandlerManager->DoUpdtae(entity);
    EXPECT_EQ(count("Module", "ModuleName", "M1"), 0);
    EXPECT_EQ(count("Category", "Category", "C1"), 0);
    EXPECT_EQ(count("Category", "Category", "never-stored"), 0);
}

TEST_F(UpdateHandlers, AFailureLeavesTheCatalogueAsItWas)
{
    UpdateEntity entity;
    entity.categoryVersions.push_back(category("C1"));
    entity.moduleVersions.push_back(module("M1", "C1"));
    // The manager is global and keeps its handlers across tests, so this handler must be removed
    // again below.
    HalvexUpdateHandlerManager->RegisterHandler(std::make_unique<FailingHandler>());
    EXPECT_THROW(HalvexUpdateHandlerManager->DoUpdtae(entity), EHalvexError);
    // A separate instance is used for removal because the registered one was moved into the
    // manager; the non-null result is the removed handler.
    FailingHandler probe;
    EXPECT_NE(HalvexUpdateHandlerManager->UnRegisterHandler(probe), nullptr);
    // Neither row is present and no transaction is open, so the failure undid every handler's
    // writes.
    EXPECT_EQ(count("Category", "Category", "C1"), 0);
    EXPECT_EQ(count("Module", "ModuleName", "M1"), 0);
    EXPECT_FALSE(db->dm().InTransaction());
}

TEST_F(UpdateHandlers, InsideAnOpenTransactionTheWorkNests)
{
    UpdateEntity entity;
    entity.categoryVersions.push_back(category("C1"));
    entity.moduleVersions.push_back(module("M1", "C1"));
    db->dm().StartTransaction();
    HalvexUpdateHandlerManager->DoUpdtae(entity);
    // The manager must leave the caller's transaction open and not commit it.
    ASSERT_TRUE(db->dm().InTransaction());
    EXPECT_EQ(count("Module", "ModuleName", "M1"), 1);
    db->dm().Rollback();
    EXPECT_EQ(count("Module", "ModuleName", "M1"), 0) << "the caller's rollback takes the handler's rows too";
    EXPECT_EQ(count("Category", "Category", "C1"), 0);
}

TEST_F(UpdateHandlers, AnUnregisteredModuleHandlerChangesNothing)
{
    // Removes the built-in module handler using a separate instance; a second removal finds
    // nothing and returns null.
    THalvexModuleUpdateHandler probe;
    std::unique_ptr<THalvexUpdateHandler> removed = HalvexUpdateHandlerManager->UnRegisterHandler(probe);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(HalvexUpdateHandlerManager->UnRegisterHandler(probe), nullptr);
    UpdateEntity entity;
    entity.categoryVersions.push_back(category("C1"));
    // With the module handler gone, even the category is not stored, so the test expects that
    // handler to write categories as well.
    HalvexUpdateHandlerManager->DoUpdtae(entity);
    EXPECT_EQ(count("Category", "Category", "C1"), 0);
    // Puts the handler back so later tests that share the global manager see the full set.
    HalvexUpdateHandlerManager->RegisterHandler(std::move(removed));
}

TEST(UpdateConversion, WireRecordsBecomeCatalogueObjects)
{
    auto c = category("C");
    c->parentCategory = "P";
    c->enableFilter = "E";
    // The test expects the local category to stay inactive even though the wire record is active.
    c->active = true; // not taken
    std::unique_ptr<THalvexCategory> local = RemoteCategoryTypeToLocalType(*c);
    EXPECT_EQ(local->Category, "C");
    EXPECT_EQ(local->Parent, "P");
    EXPECT_EQ(local->EnabledFilter, "E");
    // 2^33 + 1 = 8589934593 does not fit in 32 bits, so a truncating conversion would fail this
    // check.
    c->version = (qint64(1) << 33) + 1;
    EXPECT_EQ(RemoteCategoryTypeToLocalType(*c)->Version, (qint64(1) << 33) + 1);
    EXPECT_EQ(local->DesktopMenuIndex, 4);
    EXPECT_FALSE(local->Active());

    auto m = module("M", "C");
    m->enableFilter = "F";
    m->frameCanShare = true;
    m->moduleId = 5; // not taken
    auto target = std::make_unique<THalvexModule>();
    target->ModuleID = 1234;
    // The converter fills the given target and returns it; fields the wire record lacks, like
    // ModuleID 1234, stay, and the wire moduleId 5 is ignored.
    std::unique_ptr<THalvexModule> converted = RemoteModuleTypeToLocalType(*m, std::move(target));
    EXPECT_EQ(converted->ModuleID, 1234) << "the target keeps what the wire does not carry";
    EXPECT_EQ(converted->DisplayName(), "M-label");
    EXPECT_EQ(converted->URL, "https://example.invalid/M");
    EXPECT_EQ(converted->EnabledFilter, "F");
    EXPECT_TRUE(converted->FrameCanShare);
    EXPECT_TRUE(converted->Active());
    EXPECT_EQ(converted->Version, 12);
}

// A new category takes the reply's active (shown when the reply has none); a stored one keeps its
// own. Versions keep all 64 bits.
TEST_F(UpdateHandlers, NewCategoriesTakeTheRepliesActiveAndVersionsKeep64Bits)
{
    // 2^40 + 7 = 1099511627783, well beyond the 32-bit range, used for both a category and a
    // module version.
    const qint64 wide = (qint64(1) << 40) + 7;
    UpdateEntity entity;
    entity.categoryVersions.push_back(category("SHOWN"));
    entity.categoryVersions.push_back(category("HIDDEN"));
    // SHOWN leaves active at the record's default and is expected stored as 1; HIDDEN is sent
    // inactive.
    entity.categoryVersions.back()->active = false;
    entity.categoryVersions.back()->version = wide;
    entity.moduleVersions.push_back(module("M1", "SHOWN"));
    entity.moduleVersions.back()->version = wide;
    HalvexUpdateHandlerManager->DoUpdtae(entity);
    EXPECT_EQ(db->scalar("select Active from Category where Category = 'SHOWN'").toInt(), 1);
    EXPECT_EQ(db->scalar("select Active from Category where Category = 'HIDDEN'").toInt(), 0);
    EXPECT_EQ(db->scalar("select Version from Category where Category = 'HIDDEN'").toLongLong(), wide);
    EXPECT_EQ(db->scalar("select Version from Module where ModuleName = 'M1'").toLongLong(), wide);
    // Reading back through the module helper checks that the catalogue's own read path keeps all
    // 64 bits too, not just raw SQL.
    EXPECT_EQ(HalvexModuleHelper->ReadCategoryByName("HIDDEN")->Version, wide);

    entity.moduleVersions.clear();
    // The second pass sends only HIDDEN, now active; since it is already stored, its stored Active
    // is expected to stay 0.
    entity.categoryVersions.erase(entity.categoryVersions.begin());
    entity.categoryVersions.front()->active = true;
    HalvexUpdateHandlerManager->DoUpdtae(entity);
    EXPECT_EQ(db->scalar("select Active from Category where Category = 'HIDDEN'").toInt(), 0)
        << "a stored row keeps its own";
}
