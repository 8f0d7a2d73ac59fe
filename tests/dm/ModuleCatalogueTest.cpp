/*
 * Tests THalvexModuleHelper's catalogue of modules and categories against a test database whose
 * Module, Category and ModuleProps tables are emptied before each test. The fixture writes rows
 * through SQL, and Init loads them into the helper's Modules and Categories lists. Later calls
 * look those items up, change, save and delete them, and an IHalvexCatalogueObserver set on the
 * helper is told of each change. Further cases cover tables without the optional columns, ID
 * assignment for new modules, URL macros, ExtProps parsing, ModuleProps rows, the row copy
 * routines, frames made by registered class name and image indexes read from the configuration.
 */
#include "framework/core/dm/dmModule.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <QFrame>
#include <QMap>
#include <gtest/gtest.h>

#include <optional>

using halvex::test::TestDatabase;

namespace {

// The package's globals and a real database with an empty catalogue.
class Catalogue : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { core.emplace(); }
    static void TearDownTestSuite() { core.reset(); }
    static inline std::optional<halvex::test::CorePackage> core;

    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        // Emptying the three tables leaves only the rows each test inserts.
        db->exec("delete from Module");
        db->exec("delete from Category");
        db->exec("delete from ModuleProps");
        // A new helper per test, since a helper loads only on its first Init.
        helper = std::make_unique<THalvexModuleHelper>();
    }
    void TearDown() override
    {
        // The helper goes before the database it reads.
        helper.reset();
        db.reset();
    }

    // DisplayName is the module name plus "-label", which the DisplayName checks rely on.
    void module(int id, const QString &category, const QString &name, int index, int moduleType = 1,
                const QString &url = {}, const QString &extProps = {})
    {
        db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, URL, "
                 "ExtProps) "
                 "values (?, ?, ?, ?, ?, ?, ?, ?)",
                 {id, category, name, name + "-label", index, moduleType, url, extProps});
    }
    void category(const QString &key, int catType, int level, int index, int visibleMark = 1,
                  const QString &parent = {})
    {
        // Label is the key plus "-label".
        db->exec("insert into Category (Category, CatType, Level, \"Index\", visibleMark, Parent, Label) "
                 "values (?, ?, ?, ?, ?, ?, ?)",
                 {key, catType, level, index, visibleMark, parent, key + "-label"});
    }
    // Module names in the order Init placed them in Modules.
    QStringList loadedModules() const
    {
        QStringList names;
        for (const auto &m : helper->Modules)
            names << m->ModuleName;
        return names;
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<THalvexModuleHelper> helper;
};

// Records the name and the kind of change of every notice, in order.
struct Recorder : IHalvexCatalogueObserver
{
    void ModuleChanged(THalvexModule &m, TCatalogueChange c) override
    {
        modules.push_back({m.ModuleName, c});
    }
    void CategoryChanged(THalvexCategory &c, TCatalogueChange ch) override
    {
        categories.push_back({c.Category, ch});
    }
    std::vector<std::pair<QString, TCatalogueChange>> modules, categories;
};

} // namespace

TEST_F(Catalogue, LoadsInOrderAndSkipsRowsThatAreNotShown)
{
    // Init orders modules by category and then by Index, giving a1 (A, 9) before b1 (B, 1) and b2
    // (B, 2).
    module(5, "B", "b2", 2);
    module(6, "B", "b1", 1);
    module(7, "A", "a1", 9);
    module(8, "A", "hidden", 1, 0); // ModuleType 0: not loaded
    category("L2", 1, 2, 1);
    category("L1b", 1, 1, 2);
    category("L1a", 1, 1, 1);
    // The last three categories are left out: visibleMark 0, Level 0 and CatType 0.
    category("NoMark", 1, 1, 0, 0);
    category("Level0", 1, 0, 0);
    category("Type0", 0, 1, 0);
    helper->Init();

    EXPECT_EQ(loadedModules(), QStringList({"a1", "b1", "b2"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(helper->Modules[size_t(i)]->ArrayIndex, i);
    QStringList categories;
    for (const auto &c : helper->Categories)
        categories << c->Category;
    // Categories are ordered by Level and then by Index: L1a (1,1), L1b (1,2), L2 (2,1).
    EXPECT_EQ(categories, QStringList({"L1a", "L1b", "L2"}));

    // Lookup by name ignores letter case, for modules and categories alike.
    const THalvexModule *b1 = helper->GetModuleByName("B1");
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->ModuleID, 6);
    EXPECT_EQ(b1->DisplayName(), "b1-label");
    EXPECT_TRUE(b1->Visible() && b1->Enabled() && b1->Active());
    // UIPageID starts at -1 for a loaded module.
    EXPECT_EQ(b1->UIPageID, -1);
    EXPECT_EQ(helper->GetCategoryByName("l1B")->DisplayName, "L1b-label");
    // A ModuleType 0 row is not in the list, so the plain lookup misses it.
    EXPECT_EQ(helper->GetModuleByName("hidden"), nullptr);
    EXPECT_EQ(helper->GetModuleByName("nosuch"), nullptr);
    // With true the table is read as well; a name the table lacks still gives null.
    EXPECT_EQ(helper->GetModuleByName("nosuch", true), nullptr);
    // The module read from the table is a new object that the caller owns.
    std::unique_ptr<THalvexModule> fromDb(helper->GetModuleByName("hidden", true));
    ASSERT_NE(fromDb, nullptr); // the table still has it
    EXPECT_EQ(fromDb->ModuleType, 0);
    EXPECT_NE(fromDb.get(), helper->GetModuleByName("b1"));

    // A second Init does not reload.
    module(9, "A", "late", 1);
    // The row added after the first Init is not picked up.
    helper->Init();
    EXPECT_EQ(helper->Modules.size(), 3u);
}

TEST_F(Catalogue, WithoutTheOptionalColumnsAndTable)
{
    // The tables are rebuilt from the listed columns only, so Module lacks Dynamic, Category lacks
    // DesktopMenuIndex, Dynamic and Expanded, and ModuleProps is gone.
    db->exec("drop table ModuleProps");
    db->exec(
        "create table M2 as select ID, Category, ModuleName, DisplayName, Description, FormTypeID, URL, "
        "Active, "
        "StartupIndex, ModuleType, ExtProps, BizCategory, \"Index\", ImageIndex, ToolBarIndex, \"Group\", "
        "VisibleFilter, EnabledFilter, ActionType, ActionName, FrameCanShare, FrameClassName, Version from "
        "Module");
    db->exec("drop table Module");
    db->exec("alter table M2 rename to Module");
    db->exec("create table C2 as select Category, CatType, Level, \"Index\", Parent, Label, Description, "
             "ImageIndex, "
             "ImageIndex2, MenuIndex, MenuLevel, MenuCaption, VisibleFilter, EnabledFilter, Version, Active, "
             "visibleMark from Category");
    db->exec("drop table Category");
    db->exec("alter table C2 rename to Category");
    module(1000, "A", "m", 1);
    category("A", 1, 1, 1);
    helper->Init();
    ASSERT_EQ(helper->Modules.size(), 1u);
    // Absent columns give the defaults: Dynamic false, DesktopMenuIndex -1, Expanded true, and no
    // ExtModuleProps.
    EXPECT_FALSE(helper->Modules[0]->Dynamic);
    ASSERT_EQ(helper->Categories.size(), 1u);
    EXPECT_EQ(helper->Categories[0]->DesktopMenuIndex, -1);
    EXPECT_TRUE(helper->Categories[0]->Expanded);
    EXPECT_FALSE(helper->ExtModuleProps);

    auto added = std::make_unique<THalvexModule>();
    added->Dynamic = true; // the table has no column for it
    // The new module takes the ID after the 1000 already present, and the insert succeeds without
    // a Dynamic column.
    EXPECT_EQ(helper->AddNewModule(std::move(added))->ModuleID, 1001);
    auto category = std::make_unique<THalvexCategory>();
    category->Category = "B";
    helper->AddNewCategory(std::move(category));
    // The category row is inserted without the optional columns too.
    EXPECT_EQ(db->scalar("select count(*) from Category").toInt(), 2);
}

TEST_F(Catalogue, OptionalColumnsAreReadWhenPresent)
{
    module(1000, "A", "m", 1);
    db->exec("update Module set Dynamic = 1");
    category("A", 1, 1, 1);
    db->exec("update Category set DesktopMenuIndex = 3, Dynamic = 1, Expanded = 0");
    helper->Init();
    EXPECT_TRUE(helper->Modules[0]->Dynamic);
    EXPECT_EQ(helper->Categories[0]->DesktopMenuIndex, 3);
    EXPECT_TRUE(helper->Categories[0]->Dynamic);
    EXPECT_FALSE(helper->Categories[0]->Expanded);
    ASSERT_TRUE(helper->ExtModuleProps); // the table exists, even when empty
    EXPECT_EQ(helper->ExtModuleProps->Count(), 0);
}

TEST_F(Catalogue, AddsWithTheCataloguesIdRule)
{
    // The observer is set before Init, so the Added notice below reaches it.
    Recorder observer;
    helper->SetObserver(&observer);
    helper->Init();

    auto first = std::make_unique<THalvexModule>();
    THalvexModule *added = helper->AddNewModule(std::move(first));
    // On an empty table the first ID is 1000; the name is built from it, Index takes the same
    // number, and the module becomes the first item in Modules.
    EXPECT_EQ(added->ModuleID, 1000);
    EXPECT_EQ(added->ModuleName, "USER_MODULE_1000");
    EXPECT_EQ(added->Index, 1000);
    EXPECT_EQ(added->ArrayIndex, 0);
    EXPECT_EQ(helper->GetModuleByName("user_module_1000"), added);
    EXPECT_EQ(db->scalar("select ModuleName from Module where ID = 1000").toString(), "USER_MODULE_1000");
    ASSERT_FALSE(observer.modules.empty());
    EXPECT_EQ(observer.modules.back(), std::make_pair(QString("USER_MODULE_1000"), TCatalogueChange::Added));

    // This row goes straight into the table without being loaded, yet the next ID is 1501, so IDs
    // follow the table's largest ID rather than the loaded list.
    module(1500, "A", "big", 1);
    THalvexModule outside;
    outside.ModuleName = "kept";
    outside.Index = 7;
    // With true the caller's object is written and returned as is, keeping its name and Index 7,
    // but it is not taken into Modules.
    EXPECT_EQ(helper->AddNewModule(&outside, true), &outside);
    EXPECT_EQ(outside.ModuleID, 1501);
    EXPECT_EQ(outside.Index, 7);
    EXPECT_EQ(helper->GetModuleByName("kept"), nullptr); // not in the list

    // A taken name fails in the database and leaves nothing behind.
    THalvexModule clash;
    clash.ModuleName = "big";
    // The duplicate name throws, and the table still holds only 1000, 1500 and 1501.
    EXPECT_ANY_THROW(helper->AddNewModule(&clash, true));
    EXPECT_EQ(db->scalar("select count(*) from Module").toInt(), 3);
}

TEST_F(Catalogue, DeleteHidesButTheNameStillFindsIt)
{
    module(1000, "A", "gone", 1);
    module(1001, "A", "other", 2);
    Recorder observer;
    helper->SetObserver(&observer);
    helper->Init();
    // The name matches regardless of letter case.
    EXPECT_TRUE(helper->DeleteModule("GONE"));
    THalvexModule *gone = helper->GetModuleByName("gone");
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->Visible());
    EXPECT_FALSE(gone->NavItemVisible());
    // The deleted module stays in Modules, hidden and with ArrayIndex -1, which is why lookup by
    // name still returns it.
    EXPECT_EQ(gone->ArrayIndex, -1);
    EXPECT_EQ(helper->Modules.size(), 2u);
    EXPECT_EQ(db->scalar("select count(*) from Module where ModuleName = 'gone'").toInt(), 0);
    EXPECT_FALSE(helper->IsModuleAvailable("gone"));
    EXPECT_TRUE(helper->IsModuleAvailable("other"));
    EXPECT_EQ(observer.modules.back(), std::make_pair(QString("gone"), TCatalogueChange::Deleted));

    // A name that is not loaded is deleted from the table all the same.
    module(1002, "A", "unloaded", 3);
    // A name that was never loaded is removed from the table as well, leaving only other.
    EXPECT_TRUE(helper->DeleteModule("unloaded"));
    EXPECT_EQ(db->scalar("select count(*) from Module").toInt(), 1);
}

TEST_F(Catalogue, UpdateKeepsTheRowsMacros)
{
    module(1000, "A", "web", 1, 1, "<EV:ROOTPATH>web/index.html");
    helper->Init();
    THalvexModule *web = helper->GetModuleByName("web");
    ASSERT_NE(web, nullptr);
    // The <EV:ROOTPATH> macro is expanded to RootPath on load.
    EXPECT_EQ(web->URL, HalvexGlobals->RootPath + "web/index.html");
    web->SetDisplayName("新名称");
    // With the URL unchanged the update writes the row's macro text back, not the expanded path,
    // while the new display name is stored.
    helper->UpdateModule(web);
    EXPECT_EQ(db->scalar("select URL from Module where ID = 1000").toString(), "<EV:ROOTPATH>web/index.html");
    EXPECT_EQ(db->scalar("select DisplayName from Module where ID = 1000").toString(), "新名称");

    web->URL = "https://example.org/";
    // A changed URL is written exactly as set.
    helper->UpdateModule(web);
    EXPECT_EQ(db->scalar("select URL from Module where ID = 1000").toString(), "https://example.org/");

    THalvexModule stranger;
    stranger.ModuleName = "nobody";
    helper->UpdateModule(&stranger); // no row of that name: nothing happens
    EXPECT_EQ(db->scalar("select count(*) from Module").toInt(), 1);
}

TEST_F(Catalogue, ExtPropsGiveTheSecondImageIndex)
{
    struct Case
    {
        const char *extProps;
        int imageIndex2;
    };
    // ImageIndex2 is the text before the first ';' when it is an integer, else -1: 12;x;y gives
    // 12, 7 gives 7, and word;3, an empty or blank text and ;5 give -1.
    const Case cases[] = {{"12;x;y", 12}, {"7", 7}, {"word;3", -1}, {"", -1}, {"   ", -1}, {";5", -1}};
    int id = 1000;
    for (const Case &c : cases) {
        // Index equals the ID, so Modules holds the modules in the order of cases.
        module(id, "A", QString("m%1").arg(id), id, 1, {}, c.extProps);
        ++id;
    }
    helper->Init();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(helper->Modules[i]->ImageIndex2, cases[i].imageIndex2) << cases[i].extProps;

    THalvexModule m;
    // GetExtProp splits on commas and counts from 0; an index past the end gives an empty string.
    m.ExtProps = "first,second";
    EXPECT_EQ(m.GetExtProp(1), "second");
    EXPECT_EQ(m.GetExtProp(2), "");
}

// Rows that repeat, change and return to a text each read their own; an empty text stays apart from a
// NULL; of two modules whose names differ only in case the first loaded is the one found by name.
TEST_F(Catalogue, RepeatedTextsAndNamesReadRowByRow)
{
    struct Case
    {
        const char *category, *name, *extProps;
        bool nullExtProps;
    };
    const Case cases[] = {{"A", "m1", "1;x", false}, {"A", "m2", "1;x", false}, {"A", "m3", "", false},
                          {"A", "m4", "1;x", false}, {"A", "m5", "", true},     {"A", "dup", "2", false},
                          {"B", "DUP", "2", false},  {"B", "m6", "1;x", false}};
    int id = 1000;
    for (const Case &c : cases) {
        module(id, c.category, c.name, id, 1, {}, c.extProps);
        // The fixture always binds a text, so the NULL is set afterwards by its own update.
        if (c.nullExtProps)
            db->exec("update Module set ExtProps = NULL where ID = ?", {id});
        ++id;
    }
    helper->Init();
    ASSERT_EQ(helper->Modules.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const THalvexModule &m = *helper->Modules[i];
        EXPECT_EQ(m.Category, cases[i].category) << cases[i].name;
        EXPECT_EQ(m.ModuleName, cases[i].name);
        EXPECT_EQ(m.ExtProps, cases[i].extProps) << cases[i].name;
        EXPECT_EQ(m.ExtProps.isNull(), cases[i].nullExtProps) << cases[i].name;
    }
    // Dup matches dup and DUP; dup is loaded first, in category A, so its ID 1005 is returned.
    EXPECT_EQ(helper->GetModuleByName("Dup")->ModuleID, 1005);
}

TEST_F(Catalogue, ModulePropsByExactRowNames)
{
    module(1000, "A", "web", 1);
    module(1001, "A", "plain", 2);
    const char *sql = "insert into ModuleProps (ModuleName, Name, Value) values (?, ?, ?)";
    db->exec(sql, {"web", "LoginURL", "https://a/login"});
    db->exec(sql, {"web", "YZMMark", "mark"});
    // Property names match letter for letter, so this row is ignored.
    db->exec(sql, {"web", "loginurl", "ignored: other letter case"});
    db->exec(sql, {"web", "LoginURL", "https://b/login"}); // a later row wins
    helper->Init();
    ASSERT_TRUE(helper->ExtModuleProps);
    // Only web has properties, so there is one entry.
    EXPECT_EQ(helper->ExtModuleProps->Count(), 1);
    // Lookup by module name ignores letter case, while the stored name keeps the row's spelling.
    auto *props = dynamic_cast<TModuleProps *>(helper->ExtModuleProps->GetObject("WEB"));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->Modulename, "web");
    EXPECT_EQ(props->LoginURL, "https://b/login");
    EXPECT_EQ(props->YZmMark, "mark");
}

// The copy routines write what the table has: a module's ImageIndex2 never, the optional columns only
// when present, a required column the table lacks as a missing field; a ModuleProps row through the
// catalogue.
TEST_F(Catalogue, CopyRoutinesWriteRowsAndAModulePropsRow)
{
    // Collects the values the copy routine wrote, keyed by column name.
    const auto values = [](const TModuleDM::TTableRow &row) {
        QMap<QString, QVariant> byName;
        for (const auto &[column, value] : row.Values)
            byName.insert(column, value);
        return byName;
    };
    TModuleDM dm;
    THalvexModule web;
    web.ModuleID = 1000;
    web.ModuleName = "web";
    web.Description = "网页登录";
    web.ExtProps = "12;x";
    web.ImageIndex2 = 12;
    web.Dynamic = true;
    // A Version above 32 bits checks that the full 64-bit value is written.
    web.Version = qint64(5) << 32;
    // NewRow takes its column list from the table.
    TModuleDM::TTableRow row = dm.NewRow("Module");
    THalvexModuleHelper::ModuleToDataSet(row, web);
    QMap<QString, QVariant> written = values(row);
    EXPECT_EQ(written.size(), row.Columns.size() - 1) << "every column but ImageIndex2";
    EXPECT_FALSE(written.contains("ImageIndex2"));
    EXPECT_EQ(written.value("Dynamic"), true);
    EXPECT_EQ(written.value("Version").toLongLong(), qint64(5) << 32);

    // Same columns, no values, with an optional column removed next.
    TModuleDM::TTableRow noOptional{row.Columns, {}};
    noOptional.Columns.removeAll("Dynamic");
    THalvexModuleHelper::ModuleToDataSet(noOptional, web);
    EXPECT_FALSE(values(noOptional).contains("Dynamic"));
    TModuleDM::TTableRow noName{row.Columns, {}};
    noName.Columns.removeAll("ModuleName");
    // A required column the row lacks is a missing field and throws EDatabaseError.
    EXPECT_THROW(THalvexModuleHelper::ModuleToDataSet(noName, web), EDatabaseError);

    THalvexCategory category;
    category.Category = "A";
    category.DisplayName = "甲";
    TModuleDM::TTableRow categoryRow = dm.NewRow("Category");
    // Removing the optional columns shows CategoryToDataSet writes only what the row has.
    for (const char *optional : {"DesktopMenuIndex", "Dynamic", "Expanded"})
        categoryRow.Columns.removeAll(optional);
    THalvexModuleHelper::CategoryToDataSet(categoryRow, category);
    written = values(categoryRow);
    EXPECT_EQ(written.value("Label"), "甲");
    EXPECT_FALSE(written.contains("Expanded") || written.contains("Dynamic") ||
                 written.contains("DesktopMenuIndex"));

    // The ModuleProps row takes ModuleID, ModuleName, the module name as Name, ExtProps as Value
    // and Description.
    helper->AddNewModuleProps(web);
    EXPECT_EQ(db->scalar("select ModuleID || '|' || ModuleName || '|' || Name || '|' || Value || '|' || "
                         "Description from ModuleProps")
                  .toString(),
              "1000|web|web|12;x|网页登录");
    db->exec("drop table ModuleProps");
    EXPECT_THROW(helper->AddNewModuleProps(web), EDatabaseError);
}

TEST_F(Catalogue, SettersTellTheObserverAndDecideTheItems)
{
    module(1000, "A", "m", 1);
    category("A", 1, 1, 1);
    Recorder observer;
    helper->SetObserver(&observer);
    helper->Init();
    // Notices from Init are dropped so only the setters' notices are compared.
    observer.modules.clear();
    THalvexModule &m = *helper->Modules[0];
    // A hidden module shows neither its nav item nor its buttons; an inactive one hides its nav
    // item.
    m.SetVisible(false);
    EXPECT_FALSE(m.NavItemVisible());
    EXPECT_FALSE(m.ButtonsShown());
    m.SetVisible(true);
    m.SetActive(false);
    EXPECT_FALSE(m.NavItemVisible());
    m.SetDisplayName("m-label"); // unchanged: no notice
    m.SetDisplayName("renamed");
    // Each SetVisible call notifies even when the second restores the first, then SetActive and
    // the changed name follow.
    const std::vector<std::pair<QString, TCatalogueChange>> expected = {{"m", TCatalogueChange::Visible},
                                                                        {"m", TCatalogueChange::Visible},
                                                                        {"m", TCatalogueChange::Active},
                                                                        {"m", TCatalogueChange::DisplayName}};
    EXPECT_EQ(observer.modules, expected);

    // SaveModuleActive addresses the module by array index, sets the flag and writes it to the
    // row.
    helper->SaveModuleActive(0, true);
    EXPECT_TRUE(m.Active());
    EXPECT_EQ(db->scalar("select Active from Module where ID = 1000").toInt(), 1);

    THalvexCategory &c = *helper->Categories[0];
    // An inactive category hides both its tab and its group.
    c.SetActive(false);
    EXPECT_FALSE(c.TabVisible());
    EXPECT_FALSE(c.GroupVisible());
    c.SetVisible(true); // the group follows the last of the two
    EXPECT_TRUE(c.GroupVisible());
    EXPECT_TRUE(c.TabVisible());
    // Disabling makes the group not expandable.
    c.SetEnabled(false);
    EXPECT_FALSE(c.GroupExpandable());
    EXPECT_TRUE(c.MenuItemEnabled()); // disabling leaves the menu item as it was
    // The category's Active column is written as 0.
    helper->SaveCategoryActive(0, false);
    EXPECT_EQ(db->scalar("select Active from Category where Category = 'A'").toInt(), 0);
    EXPECT_FALSE(observer.categories.empty());
}

TEST_F(Catalogue, CategoriesAddUpdateDeleteAndShortCuts)
{
    category("P", 1, 1, 1);
    // A CatType 4 category whose Parent is P serves as P's shortcut category.
    category("S", 4, 2, 1, 1, "P");
    helper->Init();
    EXPECT_EQ(helper->GetShortCutCategory("P")->Category, "S");
    // Unlike name lookup, the shortcut lookup matches the parent's letter case exactly.
    EXPECT_EQ(helper->GetShortCutCategory("p"), nullptr); // case counts

    auto added = std::make_unique<THalvexCategory>();
    added->Category = "N";
    added->CatType = 1;
    added->Level = 1;
    added->DisplayName = "新分类";
    THalvexCategory *n = helper->AddNewCategory(std::move(added));
    // The added category is found by name in any letter case.
    EXPECT_EQ(helper->GetCategoryByName("n"), n);
    n->DisplayName = "改名";
    helper->UpdateCategory(n);
    EXPECT_EQ(db->scalar("select Label from Category where Category = 'N'").toString(), "改名");
    std::unique_ptr<THalvexCategory> fromDb(helper->GetCategoryByName("N", true));
    ASSERT_NE(fromDb, nullptr);
    // Read from the table, the category gives DesktopMenuIndex -1 since none was stored.
    EXPECT_EQ(fromDb->DesktopMenuIndex, -1);
    EXPECT_TRUE(helper->DeleteCategory("N"));
    // After deletion the object is still reachable through n, hidden and with ArrayIndex -1, while
    // its row is gone.
    EXPECT_EQ(n->ArrayIndex, -1);
    EXPECT_FALSE(n->Visible());
    EXPECT_EQ(db->scalar("select count(*) from Category where Category = 'N'").toInt(), 0);
}

TEST_F(Catalogue, FramesAndPopUpsByRegisteredClassName)
{
    // The registrar makes QFrame creatable under this name while it is in scope.
    THalvexClassRegistrar<QFrame> frames("TCatalogueTestFrame");
    module(1000, "A", "shared", 1);
    module(1001, "A", "unknown", 2);
    module(1002, "A", "none", 3);
    // The row's class name in lowercase still matches the registered one, and FrameCanShare marks
    // the frame shareable.
    db->exec("update Module set FrameClassName = 'tcataloguetestframe', FrameCanShare = 1 where ID = 1000");
    db->exec("update Module set FrameClassName = 'TNotRegistered' where ID = 1001");
    helper->Init();

    // GetFrameForModule creates a new frame that the caller owns.
    std::unique_ptr<QWidget> frame(helper->GetFrameForModule(0));
    ASSERT_NE(frame, nullptr);
    // The shareable frame can be found again by its class name.
    EXPECT_EQ(helper->GetModuleFrame("TCatalogueTestFrame"), frame.get());
    EXPECT_EQ(helper->Modules[0]->Frame, nullptr); // returned, not stored
    // An unregistered class name, an empty one and an index outside Modules all give null.
    EXPECT_EQ(helper->GetFrameForModule(1), nullptr);
    EXPECT_EQ(helper->GetFrameForModule(2), nullptr);
    EXPECT_EQ(helper->GetFrameForModule(99), nullptr);

    // The pop-up form is made once per module and returned again on later calls, so the test does
    // not delete it.
    QWidget *form = helper->GetPopUpForm(0);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(helper->GetPopUpForm(0), form); // made once
    EXPECT_EQ(helper->GetPopUpForm(1), nullptr);
}

TEST_F(Catalogue, ImageIndexFromTheConfiguration)
{
    // Without a configured value the image index is 13; once the global setting is 21, modules and
    // categories both read 21.
    EXPECT_EQ(helper->GetModuleImageIndex(), 13);
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.DEFAULTMODULEIMAGEINDEX"), "21");
    EXPECT_EQ(helper->GetModuleImageIndex(), 21);
    EXPECT_EQ(helper->GetCategoryImageIndex(), 21);
}
