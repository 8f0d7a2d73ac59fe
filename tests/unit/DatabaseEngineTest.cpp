/*
 * Exercises the encrypted SQLite layer. It covers opening with the right or a wrong key and the
 * distinct error for each bad file, and agreement between the passphrase key and the engine's raw
 * key. It also covers creating and checking databases, transactions and the process lock they
 * hold, and statement ownership across moves. Further tests cover row counts of multi-statement
 * Execute, waits on a writer in another process, the deployment settings file, and the
 * update-script guard's LIKE and GLOB. Most tests work on a TestDatabase fixture, and the settings
 * test puts the fixture's deployment back at its end.
 */
#include "support/Guards.h"
#include "support/PeakMemory.h"
#include "support/TestDatabase.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitDatabaseAuthorizer.h"
#include "framework/core/unit/data/unitDatabaseFiles.h"
#include "framework/core/unit/data/unitDatabaseStatement.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sqlcipher/sqlite3.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using halvex::test::TempDir;
using halvex::test::TestDatabase;

namespace {

// The message of the EDatabaseError that f throws (empty when it throws none).
template <class F> QString databaseErrorOf(F &&f)
{
    // Only EDatabaseError is caught; any other exception leaves this helper and fails the test
    // instead of passing as an empty message.
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QString();
}

QStringList filesIn(const QString &folder)
{
    // Regular files only, sorted by name, so two listings of an unchanged folder compare equal.
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// A plain (unencrypted) SQLite file made with the same engine and no key.
void makePlainDatabase(const QString &file)
{
    sqlite3 *db = nullptr;
    // With no key set, the engine opens or creates the file in the standard unencrypted format.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

TEST(DatabaseOpen, RightKeyOpensAndFileIsEncrypted)
{
    TestDatabase db;
    // Reading a seeded row shows that the fixture's key opens the file.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Description FROM CodeTable WHERE Name = ?"), {"SYSCAT.SYSTEM"})
                  .toString(),
              QStringLiteral("系统参数"));
    QFile file(db.databaseFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(16);
    EXPECT_EQ(head.size(), 16);
    // A plain SQLite file starts with this 16-byte header; an encrypted one must not.
    EXPECT_NE(head, QByteArray("SQLite format 3\0", 16));
}

// The file key is PBKDF2-HMAC-SHA1 of the passphrase over the file's salt (its first 16 bytes) with
// 64,000 iterations: a file written with the passphrase opens with that raw key in the engine
// directly, and a file keyed raw by the engine opens with the passphrase through the connection.
TEST(DatabaseOpen, PassphraseKeyIsTheDerivationOfExistingFiles)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.str()) + "/k.db";
    const QByteArray passphrase = "表密码 one";
    {
        // The connection closes at the end of this block, so the file is complete before its salt
        // is read below.
        halvex::db::Connection made(file, passphrase, halvex::db::Connection::OpenMode::CreateNew);
        made.ExecuteDirect(QStringLiteral("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('kept');"));
    }
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray salt = raw.read(16);
    raw.close();
    unsigned char derived[32];
    ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), int(passphrase.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()), 16, 64000,
                                     sizeof derived, derived),
              1);
    // Given as x'...' with 64 hex digits, the engine takes the text as the key itself and skips
    // its own derivation, so the open succeeds only if the derivation above matches the
    // connection's.
    const QByteArray rawKey =
        "x'" + QByteArray(reinterpret_cast<const char *>(derived), sizeof derived).toHex() + "'";

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_key(db, rawKey.constData(), int(rawKey.size())), SQLITE_OK);
    sqlite3_stmt *read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &read, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(read, 0)), "kept");
    sqlite3_finalize(read);
    // This write goes through the raw key, so the passphrase connection below must also read what
    // the raw key wrote.
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES ('raw')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    halvex::db::Connection opened(file, passphrase);
    halvex::db::Statement count(opened, QStringLiteral("SELECT count(*) FROM t"));
    ASSERT_TRUE(count.Step());
    // Two rows: kept, from the passphrase connection, and raw, from the raw key.
    EXPECT_EQ(count.ColumnValue(0, ftInteger).toInt(), 2);
}

TEST(DatabaseOpen, EachBadFileGivesItsOwnErrorAndCreatesNothing)
{
    TestDatabase db(false);
    const QString data = db.rootPath() + QStringLiteral("data");
    const QString file = db.databaseFile();

    struct Case
    {
        const char *name;
        std::function<void()> prepare;
        QByteArray key;
        const char *expected;
    };
    const QByteArray rightKey = TestDatabase::deployment().DatabaseKey();
    // The cases run in order against one file, and each prepare starts from what the last one
    // left: the wrong key meets the intact file, and the later cases remove or overwrite it.
    const Case cases[] = {
        {"wrong key", [] {}, rightKey + "x", "wrong key"},
        {"missing file", [&] { QFile::remove(file); }, rightKey, "not found"},
        {"plain SQLite file",
         [&] {
             QFile::remove(file);
             makePlainDatabase(file);
         },
         rightKey, "not encrypted"},
        {"empty file",
         [&] {
             QFile::remove(file);
             QFile f(file);
             f.open(QIODevice::WriteOnly);
         },
         rightKey, "is empty"},
        {"garbage", [&] { halvex::test::writeFile(file.toStdString(), std::string(4096, 'z')); }, rightKey,
         "not a database"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Listed after prepare, so any file that the failed open creates in the data folder shows
        // up as a difference.
        const QStringList before = filesIn(data);
        const QString message = databaseErrorOf([&] { halvex::db::Connection connection(file, c.key); });
        // Each message must name both its own cause and the path of the file.
        EXPECT_TRUE(message.contains(QLatin1String(c.expected))) << message.toStdString();
        EXPECT_TRUE(message.contains(file)) << message.toStdString();
        EXPECT_EQ(filesIn(data), before);
    }
}

TEST(DatabaseOpen, HalvexDMTakesTheKeyOfTheDeploymentSettings)
{
    TestDatabase db(false);
    THalvexDeployment other = TestDatabase::deployment();
    // Appending one character to TablePassword2 makes the deployment's database key differ, and
    // the open reports that as a wrong key.
    other.TablePassword2 += QStringLiteral("Z");
    {
        const halvex::test::ScopedDeployment wrong(other);
        EXPECT_TRUE(
            databaseErrorOf([&] { THalvexDM dm(db.rootPath()); }).contains(QLatin1String("wrong key")));
    }
    // After the scope, the fixture's settings are in force again and the same root connects.
    THalvexDM dm(db.rootPath());
    EXPECT_TRUE(dm.Connected());
}

TEST(DatabaseCreate, RefusesAnExistingFileAndRemovesAHalfMadeOne)
{
    TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "new.db").string());
    const QByteArray key = "k1k2";
    const QString badSchema = QStringLiteral("CREATE TABLE a (x); CREATE TABLE oops (;");
    // A schema that fails part way must leave no file behind, not a half-made database.
    EXPECT_FALSE(
        databaseErrorOf([&] { halvex::db::CreateDatabase(file, key, badSchema, QString()); }).isEmpty());
    EXPECT_FALSE(QFile::exists(file));

    halvex::db::CreateDatabase(file, key, TestDatabase::schemaSql(), TestDatabase::seedSql());
    const QByteArray before = halvex::test::readFile(file.toStdString()).c_str();
    EXPECT_TRUE(databaseErrorOf([&] {
                    halvex::db::CreateDatabase(file, key, QString(), QString());
                }).contains(QLatin1String("already exists")));
    EXPECT_TRUE(QFile::exists(file));

    const auto report =
        halvex::db::CheckDatabase(file, key, halvex::db::SchemaVersionOf(TestDatabase::schemaSql()));
    EXPECT_TRUE(report.Ok) << report.Problems.join(u'\n').toStdString();
    EXPECT_FALSE(report.CipherVersion.isEmpty());
    EXPECT_GE(report.SchemaVersion, 1);

    // Expecting one version more than the file has is a failure, and a wrong key is reported as
    // the first problem.
    const auto wrongVersion = halvex::db::CheckDatabase(file, key, report.SchemaVersion + 1);
    EXPECT_FALSE(wrongVersion.Ok);
    const auto wrongKey = halvex::db::CheckDatabase(file, "other", -1);
    ASSERT_FALSE(wrongKey.Ok);
    EXPECT_TRUE(wrongKey.Problems.first().contains(QLatin1String("wrong key")));
}

TEST(DatabaseTransactions, RollbackUndoesAndCommitKeeps)
{
    TestDatabase db;
    THalvexDM &dm = db.dm();
    const QString count = QStringLiteral("SELECT count(*) FROM CodeTable WHERE Name = 'T'");

    // StartTransaction takes the process-wide HalvexDBLock for this thread and Rollback gives it
    // back, so the insert is gone and the lock is free.
    dm.StartTransaction();
    EXPECT_TRUE(dm.InTransaction());
    EXPECT_TRUE(halvex::db::HalvexDBLock().HeldByCurrentThread());
    dm.Execute(QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('T', '1')"));
    dm.Rollback();
    EXPECT_FALSE(dm.InTransaction());
    EXPECT_FALSE(halvex::db::HalvexDBLock().HeldByCurrentThread());
    EXPECT_EQ(db.scalar(count).toInt(), 0);

    QStringList tables{QStringLiteral("CodeTable")};
    // This time the transaction names the table it writes; after Commit the row stays and the lock
    // is released again.
    dm.StartTransaction(&tables);
    dm.Execute(QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('T', '1')"));
    dm.Commit(true);
    EXPECT_FALSE(halvex::db::HalvexDBLock().HeldByCurrentThread());
    EXPECT_EQ(db.scalar(count).toInt(), 1);

    // Only the thread that began a transaction ends it; another gets an error at once.
    dm.StartTransaction();
    QString fromOther;
    // Commit from a second thread must fail with a message rather than end the first thread's
    // transaction, which stays open for its owner to roll back.
    std::thread other([&] { fromOther = databaseErrorOf([&] { dm.Commit(); }); });
    other.join();
    EXPECT_TRUE(fromOther.contains(QLatin1String("another thread"))) << fromOther.toStdString();
    dm.Rollback();
    EXPECT_FALSE(dm.InTransaction());
}

// Statements kept in a container move when it grows; every statement is finalised once, by its
// last owner.
TEST(DatabaseStatement, MovedStatementsStepAndAreFinalisedOnce)
{
    TestDatabase db;
    halvex::db::Connection &connection = db.dm().Connection();
    // Counts the statements the engine still holds prepared on this connection by walking
    // sqlite3_next_stmt.
    const auto openStatements = [&] {
        int open = 0;
        for (sqlite3_stmt *s = sqlite3_next_stmt(connection.Handle(), nullptr); s;
             s = sqlite3_next_stmt(connection.Handle(), s))
            ++open;
        return open;
    };
    const int before = openStatements();
    {
        std::vector<halvex::db::Statement> kept;
        // There is no reserve, so growing the vector moves the statements already in it several
        // times.
        for (int i = 0; i < 20; ++i)
            kept.emplace_back(connection, QStringLiteral("SELECT %1").arg(i));
        EXPECT_EQ(openStatements(), before + 20);
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(kept[size_t(i)].Step());
            EXPECT_EQ(kept[size_t(i)].ColumnValue(0, ftInteger).toInt(), i);
        }

        // Moving out keeps all 20 open and leaves kept[0] invalid; after the assignment below, 19
        // remain, kept[1] holds SELECT 2 and kept[2] holds nothing.
        halvex::db::Statement taken = std::move(kept[0]);
        EXPECT_FALSE(kept[0].Valid());
        EXPECT_TRUE(taken.Valid());
        kept[1] = std::move(kept[2]); // finalises what kept[1] held
        EXPECT_EQ(openStatements(), before + 19);
        // The moved statement has already stepped, so it is reset before it is read again.
        kept[1].Reset();
        ASSERT_TRUE(kept[1].Step());
        EXPECT_EQ(kept[1].ColumnValue(0, ftInteger).toInt(), 2);
    }
    // Leaving the block destroys the vector and taken, and the count back at before shows each
    // statement was finalised.
    EXPECT_EQ(openStatements(), before);
}

TEST(DatabaseExecute, CountsRowsOfWritingStatementsOnly)
{
    TestDatabase db;
    THalvexDM &dm = db.dm();
    struct Case
    {
        const char *name;
        QString sql;
        QVariantList params;
        int rows;
    };
    // The cases share one connection and build on each other: case four creates X, which case five
    // fills. Only rows changed by writing statements count, so in case three the UPDATE changes
    // the two E rows and the DELETE one, 2 + 1 = 3, and the SELECT adds none. Parameters are taken
    // in order across statements: X gets 1 and 2, then the UPDATE turns the 1 into 5, three rows
    // in all.
    const Case cases[] = {
        {"blank text runs nothing", QStringLiteral("  \n\t "), {}, 0},
        {"two inserts",
         QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('E', '1');"
                        "INSERT INTO CodeTable (Name, Code) VALUES ('E', '2');"),
         {},
         2},
        {"select between writes adds nothing",
         QStringLiteral("UPDATE CodeTable SET Description = 'd' WHERE Name = 'E'; SELECT * FROM CodeTable;"
                        "DELETE FROM CodeTable WHERE Name = 'E' AND Code = ?"),
         {QStringLiteral("1")},
         3},
        {"DDL and a write that matches nothing",
         QStringLiteral("CREATE TABLE X (a); UPDATE X SET a = 1"),
         {},
         0},
        {"parameters run across statements",
         QStringLiteral("INSERT INTO X VALUES (?); INSERT INTO X VALUES (?); UPDATE X SET a = ? WHERE a = ?"),
         {1, 2, 5, 1},
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dm.Execute(c.sql, c.params), c.rows);
    }
    // Two placeholders with one value is an error rather than a run.
    EXPECT_TRUE(databaseErrorOf([&] {
                    dm.Execute(QStringLiteral("UPDATE X SET a = ? WHERE a = ?"), {1});
                }).contains(QLatin1String("parameter values")));

    THalvexDataSet result;
    // With a result set, the SELECT's rows land in it (2, 5 and 9), while the return value still
    // counts only the insert.
    EXPECT_EQ(dm.Execute(QStringLiteral("INSERT INTO X VALUES (9); SELECT a FROM X ORDER BY a"), {}, &result),
              1);
    EXPECT_EQ(result.RecordCount(), 3);
    // ExistsTable finds X by its lowercase name.
    EXPECT_TRUE(dm.ExistsTable(QStringLiteral("x")));
    EXPECT_FALSE(dm.ExistsTable(QStringLiteral("NoSuchTable")));
}

TEST(DatabaseBusy, AWriterInAnotherProcessMakesAWriteWaitThenFailCleanly)
{
    TestDatabase db;
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    // Path of a helper program, set when the test is built, that holds a write on the database
    // until its input closes.
    const std::string program = HALVEX_DB_LOCK_HOLDER;
    const std::string file = db.databaseFile().toStdString();
    const std::string deploy = db.deploymentFile().toStdString();
    const pid_t pid = fork();
    // In the child the pipes become stdin and stdout; if exec fails, the child exits 127 without
    // writing, so the read below gets nothing and the test stops.
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        execl(program.c_str(), program.c_str(), file.c_str(), deploy.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    // Closing the parent's copy of the child's output end lets the read below end if the child
    // dies without writing.
    close(fromChild[1]);
    char buffer[64] = {};
    const ssize_t n = read(fromChild[0], buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    // The helper writes locked once it holds its write; only then do the writes below meet a busy
    // database.
    ASSERT_EQ(std::string(buffer, 6), "locked") << buffer;

    // A short busy timeout makes each write wait briefly and then fail with a locked error.
    db.dm().Connection().SetBusyTimeout(150);
    const QString insert = QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('MINE', '1')");
    EXPECT_TRUE(databaseErrorOf([&] { db.dm().Execute(insert); }).contains(QLatin1String("locked")));
    EXPECT_TRUE(databaseErrorOf([&] { db.dm().StartTransaction(); }).contains(QLatin1String("locked")));
    // A StartTransaction that cannot begin leaves no transaction open and no lock held.
    EXPECT_FALSE(db.dm().InTransaction());
    EXPECT_FALSE(halvex::db::HalvexDBLock().HeldByCurrentThread());

    close(toChild[1]); // the holder rolls back and ends
    int status = 0;
    waitpid(pid, &status, 0);
    close(fromChild[0]);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(db.dm().Execute(insert), 1);
    // No row named HOLDER is left once the holder has rolled back and ended.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM CodeTable WHERE Name = 'HOLDER'")).toInt(), 0);
}

TEST(DeploymentSettings, LoadsWhatWasSavedAndNamesWhatIsWrong)
{
    TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "halvex.deploy").string());
    const THalvexDeployment saved = RandomHalvexDeployment();
    SaveHalvexDeployment(saved, path);
    struct stat st
    {
    };
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    LoadHalvexDeployment(path);
    EXPECT_EQ(HalvexDeployment().DatabaseKey(), saved.DatabaseKey());
    EXPECT_EQ(HalvexDeployment().LegacyPasswordKey, saved.LegacyPasswordKey);
    // The file cipher key comes back as 8 bytes, the DES key length.
    EXPECT_EQ(HalvexDeployment().FileCipherKey.size(), 8);
    EXPECT_EQ(HalvexDeployment().LogKey, saved.LogKey);

    const std::string good = halvex::test::readFile(path.toStdString());
    // Rebuilds the saved text with the line that starts with key= replaced by line, so an empty
    // line drops that setting.
    auto withLine = [&](const std::string &key, const std::string &line) {
        std::string text;
        std::istringstream in(good);
        for (std::string l; std::getline(in, l);)
            text += (l.rfind(key + "=", 0) == 0 ? line : l) + "\n";
        return text;
    };
    struct Case
    {
        const char *name;
        std::string text;
        const char *expected;
    };
    // Each case breaks one setting, and the error must name that setting (or the missing
    // [Deployment] section) along with the path of the file.
    const Case cases[] = {
        {"missing key", withLine("ServiceKey", ""), "ServiceKey"},
        {"empty value", withLine("TablePassword2", "TablePassword2="), "TablePassword2"},
        {"short DES key", withLine("FileCipherKey", "FileCipherKey=0011"), "FileCipherKey"},
        {"hex digits only", withLine("LegacyPasswordKey", "LegacyPasswordKey=00112233445566ZZ"),
         "LegacyPasswordKey"},
        {"log key of digits", withLine("LogKey", "LogKey=abcdefgh"), "LogKey"},
        {"no section", "ServiceKey=12345678\n", "[Deployment]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        halvex::test::writeFile(path.toStdString(), c.text);
        // Kept at 0600 so these loads are judged on content alone; the looser mode is tested
        // below.
        chmod(path.toLocal8Bit().constData(), 0600);
        QString message;
        try {
            LoadHalvexDeployment(path);
        } catch (const EHalvexError &e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.contains(QLatin1String(c.expected))) << message.toStdString();
        EXPECT_TRUE(message.contains(path));
    }
    // A failed load keeps the settings that were loaded.
    EXPECT_EQ(HalvexDeployment().ServiceKey, saved.ServiceKey);

    // Readable by others: loaded, with a warning.
    halvex::test::writeFile(path.toStdString(), good);
    chmod(path.toLocal8Bit().constData(), 0644);
    testing::internal::CaptureStderr();
    LoadHalvexDeployment(path);
    const std::string warning = testing::internal::GetCapturedStderr();
    // The warning must mention the mode 0600 and must not echo TablePassword1.
    EXPECT_NE(warning.find("0600"), std::string::npos) << warning;
    EXPECT_EQ(warning.find(saved.TablePassword1.toStdString()), std::string::npos);
    // Puts the fixture's deployment back for the tests that follow.
    SetHalvexDeployment(TestDatabase::deployment());
}

TEST(DeploymentSettings, PathComesFromTheRootOrTheEnvironment)
{
    // Without the environment variable, the file is data/halvex.deploy under the root; with it
    // set, its value wins.
    EXPECT_EQ(HalvexDeploymentPath(QStringLiteral("/opt/halvex/")),
              QStringLiteral("/opt/halvex/data/halvex.deploy"));
    const halvex::test::ScopedEnv site("HALVEX_DEPLOYMENT_FILE", "/etc/halvex/site.deploy");
    EXPECT_EQ(HalvexDeploymentPath(QStringLiteral("/opt/halvex/")),
              QStringLiteral("/etc/halvex/site.deploy"));
}

namespace {

// What one SELECT of a single value answers: "null", the number, or "error".
std::string answerOf(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *statement = nullptr;
    std::string answer = "error";
    // A failed prepare or a step with no row gives error; finalising a null statement is a no-op,
    // so one finalise covers both paths.
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        answer = sqlite3_column_type(statement, 0) == SQLITE_NULL
                     ? std::string("null")
                     : std::to_string(sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    return answer;
}

} // namespace

// The update scripts' guard puts its own LIKE and GLOB in place of the engine's (which backtrack without
// bound). They must answer as the engine's own do, on malformed UTF-8 too: the reference is the engine's
// like() and glob() on a connection without the guard (case-sensitive LIKE, as on the program's own).
TEST(UpdateScriptGuard, LikeAndGlobAnswerAsTheEnginesOwnOnMalformedText)
{
    struct Case
    {
        const char *what;
        const char *expression;
    };
    // The last pattern is the hex of a 25001-byte zero blob with each 0 turned into a, 50002
    // characters long, so the guard is also compared on a pattern of that length.
    const Case cases[] = {
        {"an overlong '%' is no wildcard", "CAST(x'616263' AS TEXT) LIKE CAST(x'c0a5' AS TEXT)"},
        {"an overlong '%' is U+FFFD", "CAST(x'efbfbd' AS TEXT) LIKE CAST(x'c0a5' AS TEXT)"},
        {"two overlong forms are the same", "CAST(x'c0af' AS TEXT) LIKE CAST(x'c0a5' AS TEXT)"},
        {"an overlong '_' is no wildcard", "'a' LIKE CAST(x'c19f' AS TEXT)"},
        {"an overlong '*' is no wildcard", "'abc' GLOB CAST(x'c0aa' AS TEXT)"},
        {"an overlong '[' opens no class", "'b' GLOB CAST(x'c19b625d' AS TEXT)"},
        {"a surrogate is U+FFFD", "CAST(x'efbfbd' AS TEXT) LIKE CAST(x'eda080' AS TEXT)"},
        {"U+FFFE is U+FFFD", "CAST(x'efbfbd' AS TEXT) LIKE CAST(x'efbfbe' AS TEXT)"},
        {"a lone continuation byte is itself", "CAST(x'80' AS TEXT) LIKE CAST(x'80' AS TEXT)"},
        {"a lone continuation byte is one character", "CAST(x'80' AS TEXT) LIKE '_'"},
        {"two lone continuation bytes are two", "CAST(x'8080' AS TEXT) LIKE '_'"},
        {"a lead takes every continuation byte", "CAST(x'c3a9a9a9' AS TEXT) LIKE '_'"},
        {"a lead and its extra bytes match themselves",
         "CAST(x'c3a9a9a9' AS TEXT) LIKE CAST(x'c3a9a9a9' AS TEXT)"},
        {"a truncated sequence is one character", "CAST(x'e4b8' AS TEXT) GLOB '?'"},
        {"a truncated sequence at the end", "CAST(x'61e4' AS TEXT) LIKE CAST(x'61e4' AS TEXT)"},
        {"bytes 0xF8 to 0xFF", "CAST(x'6162fe' AS TEXT) LIKE CAST(x'61_ff' AS TEXT)"},
        {"beyond U+10FFFF", "CAST(x'f4908080' AS TEXT) GLOB '?'"},
        {"beyond U+10FFFF is no U+FFFD", "CAST(x'f4908080' AS TEXT) LIKE CAST(x'efbfbd' AS TEXT)"},
        {"a run before malformed text", "CAST(x'61626380c0' AS TEXT) LIKE CAST(x'2580c0' AS TEXT)"},
        {"a NUL ends the text", "CAST(x'610062' AS TEXT) LIKE 'a'"},
        {"a NUL ends the pattern", "'ab' LIKE CAST(x'610062' AS TEXT)"},
        {"a blob is read as text", "x'616263' LIKE 'a%'"},
        {"a malformed escape", "like(CAST(x'61c0a525' AS TEXT), 'a%', CAST(x'c0a5' AS TEXT))"},
        {"an escape of a lone byte", "like(CAST(x'618025' AS TEXT), 'a%', CAST(x'80' AS TEXT))"},
        {"an escape of one lead and its bytes",
         "like(CAST(x'61c3a9a9a95f' AS TEXT), 'a_', CAST(x'c3a9a9a9' AS TEXT))"},
        {"an escape of two lone bytes", "like('a', 'a', CAST(x'8080' AS TEXT))"},
        {"an empty escape", "like('a', 'a', '')"},
        {"a NULL escape", "like('a', 'a', NULL)"},
        {"a NULL pattern with a wrong escape", "like(NULL, 'a', 'xy')"},
        {"a multi-byte escape", "like('a中%b', 'a%b', '中')"},
        {"an escape after a run", "like('%!%', 'xyz%', '!')"},
        {"an escape at the end", "like('a!', 'a', '!')"},
        {"case counts", "'a' LIKE 'A'"},
        {"case counts beyond ASCII", "'é' LIKE 'É'"},
        {"a run and one on empty text", "'' LIKE '%_'"},
        {"a reversed range holds its first", "'z' GLOB '[z-a]'"},
        {"a reversed range holds nothing else", "'m' GLOB '[z-a]'"},
        {"a '-' after a range is itself", "'-' GLOB '[a-c-e]'"},
        {"a '-' after a range starts none", "'d' GLOB '[a-c-e]'"},
        {"a range from '-'", "'.' GLOB '[--0]'"},
        {"a leading ']' and a '-'", "'-' GLOB '[]-a]'"},
        {"a malformed class member", "CAST(x'efbfbd' AS TEXT) GLOB CAST(x'5bc0a55d' AS TEXT)"},
        {"an inverted lone byte", "CAST(x'80' AS TEXT) GLOB CAST(x'5b5e805d' AS TEXT)"},
        {"a class after a run", "'xxb' GLOB '*[ab]'"},
        {"a class that never closes after a run", "'ab' GLOB '*[b'"},
        {"a run and one", "'a' GLOB '*?'"},
        {"a pattern too long", "'a' LIKE replace(hex(zeroblob(25001)), '0', 'a')"},
    };

    // The reference is a plain in-memory connection with no guard, made case-sensitive to match
    // the program's connection.
    sqlite3 *engine = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &engine), SQLITE_OK);
    // Closes the reference connection on every exit, including an ASSERT that returns early.
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closeEngine(engine, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(engine, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr), SQLITE_OK);

    TestDatabase db;
    halvex::db::Connection &connection = db.dm().Connection();
    // The guard stays installed for the whole loop, so every query on the fixture's connection
    // goes through its LIKE and GLOB.
    halvex::db::UpdateScriptAuthorizer guard(connection);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray sql = QByteArray("SELECT ") + c.expression;
        // An engine error on both sides counts as agreement, since each side then answers error.
        const std::string expected = answerOf(engine, sql);
        const std::string guarded = answerOf(connection.Handle(), sql);
        EXPECT_EQ(guarded, expected) << c.expression;
    }
}

// A LIKE on a value of hundreds of megabytes walks it where it lies: it answers, and it needs next to no
// memory beyond the value, which the engine reads in place (it used to copy the text at four bytes a
// character, and a failed copy threw through the engine).
TEST(UpdateScriptGuard, LikeOnAHugeValueAnswersInPlace)
{
    constexpr qsizetype kSize = 300'000'000;
    // 300,000,000 a bytes ending in b: a%b matches only by reaching the last byte, and *c* must
    // scan all of it to answer 0.
    QByteArray value(kSize, 'a');
    value[kSize - 1] = 'b';
    TestDatabase db;
    halvex::db::Connection &connection = db.dm().Connection();
    halvex::db::UpdateScriptAuthorizer guard(connection);
    const auto answer = [&](const char *sql) {
        sqlite3_stmt *statement = nullptr;
        // Returns the engine's error message in place of an answer, so a failed case prints why.
        if (sqlite3_prepare_v2(connection.Handle(), sql, -1, &statement, nullptr) != SQLITE_OK)
            return std::string(sqlite3_errmsg(connection.Handle()));
        // Terminated and static: the engine takes it as it is.
        sqlite3_bind_text(statement, 1, value.constData(), -1, SQLITE_STATIC);
        const int step = sqlite3_step(statement);
        const std::string result = step == SQLITE_ROW ? std::to_string(sqlite3_column_int(statement, 0))
                                                      : std::string(sqlite3_errmsg(connection.Handle()));
        sqlite3_finalize(statement);
        return result;
    };

    // Measured from here, after value already exists, so its own 300 MB is not part of the growth.
    const halvex::test::PeakGrowth peak;
    EXPECT_EQ(answer("SELECT ?1 LIKE 'a%b'"), "1");
    EXPECT_EQ(answer("SELECT ?1 GLOB '*c*'"), "0");
    // The guard's time limit was not reached on either query.
    EXPECT_FALSE(guard.TimedOut());
    const qint64 grownKb = peak.GrownKb();
    std::printf("a LIKE on %lld bytes raised the peak by %lld KiB\n", static_cast<long long>(kSize), grownKb);
    bool peakKnown = peak.Known();
#if defined(__SANITIZE_ADDRESS__)
    peakKnown = false; // its quarantine keeps freed blocks
#endif
    if (peakKnown) {
        // kSize >> 10 is 292968 KiB, the size of the value, and a quarter of that is 73242 KiB;
        // growth beyond that fails.
        EXPECT_LT(grownKb, (kSize >> 10) / 4) << "peak grew by " << grownKb << " KiB";
    }
}
