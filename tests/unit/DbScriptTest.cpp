// Database scripts of the misc facade on a real encrypted database: the two translations of the
// old engine's forms, one transaction per script, the update script kept when it fails, and the
// loader replaced by one rename.

#include "framework/core/unit/app/unitHalvexPackage.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using halvex::test::readFile;
using halvex::test::TestDatabase;
using halvex::test::writeFile;

namespace {

// Each test gets a fresh TestDatabase. The helper under test is given no database, so the database
// must be in place before any helper call.
class DbScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Globals that already exist are reused and left alone, and ownGlobals records that only
        // those created here are deleted in TearDown.
        if (!HalvexGlobals) {
            HalvexGlobals = new THalvexGlobals(QStringLiteral("/nonexistent/"));
            ownGlobals = true;
        }
        db = std::make_unique<TestDatabase>();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse of SetUp's order: the database goes first, then any globals
        // this fixture created.
        db.reset();
        if (ownGlobals) {
            delete HalvexGlobals;
            HalvexGlobals = nullptr;
        }
    }

    // The name is bound as a parameter; a count of zero shows a rolled-back insert left no row.
    int codeRows(const QString &name) const
    {
        return db->scalar("select count(*) from CodeTable where Name = ?", {name}).toInt();
    }
    // The update script and the loader are looked for under the test database's root directory.
    std::filesystem::path rootFile(const char *name) const
    {
        return std::filesystem::path(db->rootPath().toStdString()) / name;
    }

    THalvexMiscHelper misc;
    std::unique_ptr<TestDatabase> db;
    bool ownGlobals = false;
};

// The blank middle line changes no rows, so the script's count is 1 from the insert plus 1 from
// the update, giving 2.
const QStringList kInsertBlankUpdate = {
    "insert into CodeTable (Name, Code, Description) values ('S', '1', 'a')",
    "   ",
    "update CodeTable set Description = 'b' where Name = 'S'",
};

} // namespace

// EMPTY TABLE becomes DELETE FROM, and TRUE and FALSE become 1 and 0, in any case and only as
// whole words. Text inside single or double quotes is left alone, and so is everything after an
// unclosed quote.
TEST(DbScriptTranslation, OldEngineFormsOutsideQuotedText)
{
    struct Case
    {
        const char *line;
        const char *expected;
    } cases[] = {
        {"EMPTY TABLE Foo", "DELETE FROM Foo"},
        {"empty  table t;", "DELETE FROM t;"},
        {"update t set a = TRUE where b = false", "update t set a = 1 where b = 0"},
        {"insert into t values ('TRUE', \"FALSE\", 'it''s true', 'EMPTY TABLE x')",
         "insert into t values ('TRUE', \"FALSE\", 'it''s true', 'EMPTY TABLE x')"},
        {"select TRUEISH, x_true, empty from t", "select TRUEISH, x_true, empty from t"},
        {"select 'open quote TRUE", "select 'open quote TRUE"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslateDBScriptLine(c.line), QString::fromUtf8(c.expected)) << c.line;
}

TEST_F(DbScripts, InsertBlankAndUpdateSumTheirRows)
{
    // The result sums the rows each line changed, and no transaction stays open afterwards.
    EXPECT_EQ(misc.TryExecuteDBScript(kInsertBlankUpdate), 2);
    EXPECT_EQ(db->scalar("select Description from CodeTable where Name = 'S'").toString(), "b");
    EXPECT_FALSE(db->dm().InTransaction());
    // No row changed is not a failure.
    EXPECT_EQ(misc.TryExecuteDBScript({"update CodeTable set Description = 'x' where Name = 'none'"}), 0);
    // An empty script gives 0, not nullopt.
    EXPECT_EQ(misc.TryExecuteDBScript({}), 0);
}

TEST_F(DbScripts, AFailingLineUndoesTheWholeScript)
{
    const QStringList script = {"insert into CodeTable (Name, Code, Description) values ('S', '1', 'a')",
                                "insert into NoSuchTable values (1)"};
    // TryExecuteDBScript reports the failure as nullopt, while ExecuteDBScript returns 0; in both
    // runs the first insert is undone.
    EXPECT_EQ(misc.TryExecuteDBScript(script), std::nullopt);
    EXPECT_EQ(misc.ExecuteDBScript(script), 0);
    EXPECT_EQ(codeRows("S"), 0);
    EXPECT_FALSE(db->dm().InTransaction());
}

TEST_F(DbScripts, InsideAnOpenTransactionAScriptNests)
{
    // A script run inside an open transaction nests in it. On success its INNER row stays in the
    // outer transaction; on failure only its LOST row is undone, and OUTER and INNER survive the
    // commit.
    db->dm().StartTransaction();
    db->exec("insert into CodeTable (Name, Code, Description) values ('OUTER', '1', 'a')");
    EXPECT_EQ(misc.TryExecuteDBScript(
                  {"insert into CodeTable (Name, Code, Description) values ('INNER', '1', 'a')"}),
              1);
    EXPECT_EQ(
        misc.TryExecuteDBScript({"insert into CodeTable (Name, Code, Description) values ('LOST', '1', 'a')",
                                 "insert into NoSuchTable values (1)"}),
        std::nullopt);
    ASSERT_TRUE(db->dm().InTransaction()) << "a failing script undoes only its own work";
    db->dm().Commit();
    EXPECT_EQ(codeRows("OUTER"), 1);
    EXPECT_EQ(codeRows("INNER"), 1);
    EXPECT_EQ(codeRows("LOST"), 0);
}

TEST_F(DbScripts, UpdateScriptRunsOnceOrIsKeptWhenItFails)
{
    const auto script = rootFile("dbupdate.sql");
    const auto failed = rootFile("dbupdate.sql.failed");
    // With no dbupdate.sql at the root, the result is NoScript.
    EXPECT_EQ(misc.ExecuteDBScriptUpdate(), TDBScriptUpdateResult::NoScript);

    // CRLF line ends and a blank line are accepted, and TRUE is translated to 1, so Description
    // reads "1".
    writeFile(script, "insert into CodeTable (Name, Code, Description) values ('U', '1', 'a')\r\n"
                      "\r\n"
                      "update CodeTable set Description = TRUE where Name = 'U'\r\n");
    EXPECT_EQ(misc.ExecuteDBScriptUpdate(), TDBScriptUpdateResult::Done);
    EXPECT_FALSE(std::filesystem::exists(script));
    EXPECT_EQ(db->scalar("select Description from CodeTable where Name = 'U'").toString(), "1");

    const std::string bad = "insert into CodeTable (Name, Code, Description) values ('V', '1', 'a')\n"
                            "insert into NoSuchTable values (1)\n";
    writeFile(script, bad);
    // The failing script disappears under its own name, reappears byte for byte as
    // dbupdate.sql.failed, and its insert is undone.
    EXPECT_EQ(misc.ExecuteDBScriptUpdate(), TDBScriptUpdateResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(script));
    EXPECT_EQ(readFile(failed), bad);
    EXPECT_EQ(codeRows("V"), 0);
}

TEST_F(DbScripts, LoaderIsReplacedByOneRename)
{
    const auto loader = rootFile("bin/HalvexLoader");
    const auto newCopy = rootFile("bin/HalvexLoader_new");
    writeFile(loader, "old");
    std::filesystem::permissions(loader, std::filesystem::perms::owner_all);
    // With no HalvexLoader_new present, the update reports false and the old loader is untouched.
    EXPECT_FALSE(misc.UpdateHalvexLoader());
    EXPECT_EQ(readFile(loader), "old");

    writeFile(newCopy, "new");
    // The new copy takes the loader's name, leaves no copy behind, and the replaced loader is
    // executable by its owner.
    EXPECT_TRUE(misc.UpdateHalvexLoader());
    EXPECT_EQ(readFile(loader), "new");
    EXPECT_FALSE(std::filesystem::exists(newCopy));
    EXPECT_TRUE((std::filesystem::status(loader).permissions() & std::filesystem::perms::owner_exec) !=
                std::filesystem::perms::none);
}

TEST_F(DbScripts, PackageLoadingStopsAtTheFirstPackageThatDoesNotLoad)
{
    // An empty list loads nothing and does not raise. With two missing packages, the error names
    // only the first, which shows loading stopped there.
    EXPECT_NO_THROW(misc.LoadBplPackages(""));
    try {
        misc.LoadBplPackages("nosuchfirst.bpl,nosuchsecond.bpl");
        ADD_FAILURE() << "a missing package must raise";
    } catch (const EPackageError &e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains("nosuchfirst")) << e.what();
        EXPECT_FALSE(message.contains("nosuchsecond")) << e.what();
    }
}
