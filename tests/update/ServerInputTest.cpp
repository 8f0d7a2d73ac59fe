// What the update server sends, handled as an attacker or a slow line would send it: a package that
// arrives slowly but steadily through the service, and server SQL that tries to commit part of itself or
// to run one statement past the scripts' time limit.

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/catalogue/unitHalvexDBBackRestore.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/data/unitDatabaseAuthorizer.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/system/unitSystem.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace halvex::test;
namespace fs = std::filesystem;

namespace {

class ServerInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"));
        root = QFile::encodeName(db->rootPath()).toStdString();
    }
    void TearDown() override
    {
        HalvexUpdateEngine->Installer().ScriptTimeLimit = halvex::db::kUpdateScriptTimeLimit;
        server.reset();
        db.reset();
    }

    static std::string md5(const std::string &bytes)
    {
        return EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
    }

    // Installs a plain package "f.txt" whose sqlCommand is Sql.
    TPackageInstallResult installWithSql(const QString &Sql)
    {
        const std::string bytes = "x";
        writeFile(root / "update" / "in.bin", bytes);
        PackageVersion v;
        v.packageName = "core";
        v.fileName = "f.txt";
        v.localPath = "app";
        v.fileMD5 = QString::fromStdString(md5(bytes));
        v.sqlCommand = Sql;
        return HalvexUpdateEngine->InstallPackageFile(
            v, QString::fromStdString((root / "update" / "in.bin").string()));
    }
    int serverRows() const
    {
        return db->scalar(QStringLiteral("SELECT count(*) FROM CodeTable WHERE Name = 'SRV'")).toInt();
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    fs::path root;
    ScriptedPresenter presenter;
};

} // namespace

// A package fetched through the service (download mode 0) that keeps arriving for longer than the
// limit on time without data (shortened here) is saved whole: no limit lies on the whole call.
TEST_F(ServerInput, APackageThatArrivesSlowlyThroughTheServiceIsSaved)
{
    const int previous = SetServiceReadTimeoutMs(2000);
    // Bytes that do not compress, so the encoded reply stays as large as the package.
    std::string bytes(6000, '\0');
    unsigned seed = 7;
    for (char &b : bytes)
        b = char((seed = seed * 1103515245u + 12345u) >> 16);
    FakeReply content;
    content.bodyXml = "<response><items><packageMD5>" + md5(bytes) + "</packageMD5><packageContent>" +
                      QByteArray::fromStdString(bytes).toBase64().toStdString() +
                      "</packageContent></items></response>";
    content.paceBytes = 500;
    content.paceEvery = std::chrono::milliseconds(250);
    server->script("halvex.updateService", "getPackageContent", content);
    PackageVersion v;
    v.packageName = "core";
    v.fileName = "core.bin";
    v.localPath = "app";
    v.fileMD5 = QString::fromStdString(md5(bytes));
    v.versionId = 42;
    v.downloadMode = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
    EXPECT_EQ(readFile(root / "update" / "42_core_core.bin"), bytes);
    EXPECT_TRUE(presenter.shown().empty());
    SetServiceReadTimeoutMs(previous);
}

// Server SQL runs inside the install's transaction, whole or not at all: a statement that would end,
// split or nest that transaction fails the script, and nothing of it stays, also what came before it.
// A script without them still runs in its transaction.
TEST_F(ServerInput, TransactionStatementsInServerSqlAreRefused)
{
    for (const char *statement : {"COMMIT", "END TRANSACTION", "ROLLBACK", "BEGIN", "SAVEPOINT s",
                                  "RELEASE halvex_level_1", "ROLLBACK TO halvex_level_1"}) {
        SCOPED_TRACE(statement);
        const QString sql =
            QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES ('SRV', '1', 'x')\n"
                           "%1\n"
                           "INSERT INTO CodeTable (Name, Code, Description) VALUES ('SRV', '2', 'y')\n"
                           "INSERT INTO NoSuchTable VALUES (1)")
                .arg(QLatin1String(statement));
        EXPECT_EQ(installWithSql(sql), TPackageInstallResult::InstalledScriptFailed);
        EXPECT_EQ(serverRows(), 0);
        EXPECT_FALSE(HalvexDM->Connection().InTransaction());
        EXPECT_TRUE(fs::exists(root / "update" / "core_sqlCommand.sql.failed"));
        fs::remove(root / "update" / "core_sqlCommand.sql.failed");
    }
    EXPECT_EQ(installWithSql(
                  QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES ('SRV', '3', 'z')")),
              TPackageInstallResult::Installed);
    EXPECT_EQ(serverRows(), 1);
    // The program's own transactions work as before once the script is done.
    EXPECT_NO_THROW(db->exec(QStringLiteral("SAVEPOINT mine; RELEASE mine")));
}

// A LIKE the engine would backtrack on for minutes (50,000 letters against twelve runs) answers at once
// and rightly; one whose plain work outlasts the time limit (shortened here) is stopped at it, and the
// script's writes are rolled back.
TEST_F(ServerInput, OneBacktrackingStatementKeepsToTheTimeLimit)
{
    const QString hostile =
        QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) SELECT 'SRV', '1', 'x' "
                       "WHERE replace(hex(zeroblob(25000)), '0', 'a') "
                       "NOT LIKE '%a%a%a%a%a%a%a%a%a%a%a%a%b' "
                       "AND replace(hex(zeroblob(25000)), '0', 'a') GLOB '*a*a*a*a*a*a*a*a*a*a*a*a*'");
    EXPECT_EQ(installWithSql(hostile), TPackageInstallResult::Installed);
    EXPECT_EQ(serverRows(), 1);

    HalvexUpdateEngine->Installer().ScriptTimeLimit = std::chrono::milliseconds(300);
    const QString endless =
        QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES ('SRV', '2', 'y')\n"
                       "SELECT replace(hex(zeroblob(1000000)), '0', 'a') LIKE "
                       "'%' || replace(hex(zeroblob(10000)), '0', 'a') || 'b'");
    EXPECT_EQ(installWithSql(endless), TPackageInstallResult::InstalledScriptFailed);
    EXPECT_EQ(serverRows(), 1);
    EXPECT_FALSE(halvex::db::HalvexDBLock().HeldByCurrentThread());
    EXPECT_NO_THROW(
        db->exec(QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES ('UPD', '1', 'x')")));
}

// An index on LIKE or GLOB (an expression or a partial index's WHERE) made by a server script would make
// the schema unreadable on the program's connection, where LIKE and GLOB are not deterministic, once
// another connection changes the schema: such a script fails and leaves nothing. The program's connection
// still works after that change, and a backup made then restores.
TEST_F(ServerInput, AScriptCannotIndexOnLikeOrGlob)
{
    const char *const indexes[] = {
        "CREATE INDEX SrvLike ON CodeTable (Description LIKE 'a%')",
        "CREATE INDEX SrvGlob ON CodeTable (Description GLOB 'a*')",
        "CREATE INDEX SrvEscape ON CodeTable (like('a!%', Description, '!'))",
        "CREATE INDEX SrvLike ON CodeTable (Code) WHERE Description LIKE 'a%'",
        "CREATE INDEX SrvGlob ON CodeTable (Code) WHERE Description GLOB 'a*'",
    };
    for (const char *index : indexes) {
        SCOPED_TRACE(index);
        EXPECT_EQ(installWithSql(QString::fromLatin1(index)), TPackageInstallResult::InstalledScriptFailed);
        EXPECT_EQ(
            db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'Srv%'")).toInt(),
            0);
        fs::remove(root / "update" / "core_sqlCommand.sql.failed");
    }
    // LIKE and GLOB elsewhere in a script's schema (a trigger, a view) stay allowed.
    EXPECT_EQ(installWithSql(QStringLiteral(
                  "CREATE VIEW SrvView AS SELECT Code FROM CodeTable WHERE Description GLOB 'a*'\n"
                  "CREATE TRIGGER SrvTrigger AFTER INSERT ON CodeTable WHEN NEW.Description LIKE 's%' "
                  "BEGIN UPDATE CodeTable SET Code = 'T' WHERE rowid = NEW.rowid; END\n"
                  "INSERT INTO CodeTable (Name, Code, Description) VALUES ('SRV', '1', 'srv')")),
              TPackageInstallResult::Installed);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Code FROM CodeTable WHERE Name = 'SRV'")).toString(),
              QStringLiteral("T"));

    {
        halvex::db::Connection other(db->databaseFile(), TestDatabase::deployment().DatabaseKey());
        other.ExecuteDirect(QStringLiteral("CREATE TABLE SrvOther (x)"));
    }
    EXPECT_NO_THROW(db->exec(
        QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES ('SRV', '2', 'abc')")));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM SrvView")).toInt(), 1);

    const QString dataDir = db->rootPath() + QStringLiteral("data/");
    const QString zip = db->rootPath() + QStringLiteral("backup.zip");
    ThalvexDBBackRestore backRestore;
    ASSERT_EQ(backRestore.BackUpDB(dataDir, zip, nullptr, false), 1);
    db->exec(QStringLiteral("DELETE FROM CodeTable WHERE Name = 'SRV'"));
    EXPECT_EQ(backRestore.RestoreDB(dataDir, zip, nullptr, false), 1);
    EXPECT_EQ(serverRows(), 2);
    EXPECT_EQ(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// Under the guard LIKE and GLOB answer what the engine's own answer on this connection (case-sensitive
// LIKE, ESCAPE, GLOB classes, NULL, other scripts), and the engine's own are back once the guard ends.
TEST_F(ServerInput, TheGuardsLikeAndGlobAnswerAsTheEngines)
{
    const char *const expressions[] = {
        "'abc' LIKE 'a%'",
        "'abc' LIKE 'A%'",
        "'abc' LIKE '_b_'",
        "'abc' LIKE '_b'",
        "'' LIKE '%'",
        "'' LIKE '_'",
        "'ab' LIKE 'a%%b'",
        "'aXb' LIKE 'a%_b'",
        "'ab' LIKE 'a%_b'",
        "'mississippi' LIKE '%iss%pi'",
        "'mississippi' LIKE '%iss%ipi'",
        "'a%c' LIKE 'a\\%c' ESCAPE '\\'",
        "'abc' LIKE 'a\\%c' ESCAPE '\\'",
        "'a_c' LIKE 'a!_c' ESCAPE '!'",
        "'abc' LIKE 'abc!' ESCAPE '!'",
        "'中文字' LIKE '中_字'",
        "'中文字' LIKE '%字'",
        "10 LIKE '1%'",
        "NULL LIKE 'a'",
        "'a' LIKE NULL",
        "'abc' GLOB 'a*'",
        "'abc' GLOB 'A*'",
        "'abc' GLOB 'a?c'",
        "'b' GLOB '[a-c]'",
        "'d' GLOB '[a-c]'",
        "'d' GLOB '[^a-c]'",
        "']' GLOB '[]]'",
        "']' GLOB '[^]]'",
        "'-' GLOB '[a-]'",
        "'-' GLOB '[-a]'",
        "'x' GLOB '[a'",
        "'abc' GLOB '*[bc]'",
        "'a-c' GLOB 'a[-]c'",
        "'文' GLOB '[一-龥]'",
        "'a*c' GLOB 'a[*]c'",
        "'abc' GLOB 'a%'",
        "'abcabd' GLOB '*ab?'",
    };
    halvex::db::Connection &connection = HalvexDM->Connection();
    for (const char *expression : expressions) {
        SCOPED_TRACE(expression);
        const QString sql = QStringLiteral("SELECT ") + QString::fromUtf8(expression);
        const QVariant engine = db->scalar(sql);
        std::optional<QVariant> guarded;
        {
            halvex::db::UpdateScriptAuthorizer guard(connection);
            guarded = db->scalar(sql);
        }
        EXPECT_EQ(guarded->isNull(), engine.isNull());
        EXPECT_EQ(guarded->toInt(), engine.toInt());
    }
    {
        halvex::db::UpdateScriptAuthorizer guard(connection);
        EXPECT_THROW(db->scalar(QStringLiteral("SELECT 'a' LIKE 'a' ESCAPE 'xy'")), EDatabaseError);
    }
    EXPECT_THROW(db->scalar(QStringLiteral("SELECT 'a' LIKE 'a' ESCAPE 'xy'")), EDatabaseError);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT 'abc' LIKE 'ABC'")).toInt(), 0) << "still case-sensitive";
}

// An overlong '%' in a script's pattern is no wildcard, as in the engine's own LIKE: the script deletes
// nothing (it used to delete every row).
TEST_F(ServerInput, AnOverlongPercentInAScriptIsNoWildcard)
{
    const int rows = db->scalar(QStringLiteral("SELECT count(*) FROM CodeTable")).toInt();
    ASSERT_GT(rows, 0);
    EXPECT_EQ(installWithSql(QStringLiteral("DELETE FROM CodeTable WHERE Name LIKE CAST(x'c0a5' AS TEXT)")),
              TPackageInstallResult::Installed);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM CodeTable")).toInt(), rows);
}
