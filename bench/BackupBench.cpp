// The engine form of backup and restore on a database of about 100 MB, against the raw SQLCipher
// calls doing the same copy in the same program: sqlite3_backup_step(-1) into a keyed file, and a
// keyed ATTACH with DELETE and INSERT ... SELECT per table in one transaction.
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include "bench/BenchPairs.h"
#include "framework/core/unit/catalogue/unitHalvexDBBackRestore.h"

#include <QFile>
#include <sqlcipher/sqlite3.h>

#include <cstdlib>
#include <memory>

namespace {

using halvex::bench::registerPair;

// Both the size of the filled database and the pair's size, so the RATIO line gives MB per second.
constexpr long long kMegabytes = 100;
constexpr int kRowBytes = 1000;

// Declared in this order, the members are destroyed in reverse: the output folder first, then the
// database, then the core package.
struct Fixture
{
    halvex::test::CorePackage core;
    halvex::test::TestDatabase database;
    halvex::test::TempDir out;
    QString backup;

    // Fills BenchRows in one transaction, then writes one backup with the engine itself, so the
    // restore sides have a source file before any of them runs. A failed backup ends the process.
    Fixture()
    {
        database.exec(QStringLiteral("CREATE TABLE BenchRows (ID INTEGER PRIMARY KEY, Pad BLOB)"));
        database.dm().StartTransaction();
        // 100 * 1024 * 1024 / 1000 = 104857 rows (integer division), each with 1000 random bytes,
        // so about 100 MB of table data.
        database.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO BenchRows (ID, Pad) SELECT i, randomblob(?) FROM n"),
            {int(kMegabytes * 1024 * 1024 / kRowBytes), kRowBytes});
        database.dm().Commit();
        backup = QString::fromStdString(out.str()) + QStringLiteral("/restore-source.db");
        auto all = std::make_unique<THalvexList>();
        if (!ThalvexDBBackRestore().BackUpByDBISAM(backup, all.get()))
            std::abort();
    }
    // Both backup sides write here and delete the file again after each iteration.
    QString target() const { return QString::fromStdString(out.str()) + QStringLiteral("/target.db"); }
};

// Made on first use, freed (database, backup and their folders) at the end of main.
std::unique_ptr<Fixture> g_fixture;

// Built lazily, so registration and a --help run never make the database.
Fixture &fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// The fixture connection's raw handle, so the raw sides copy from and into the same database the
// engine uses.
sqlite3 *live()
{
    return fixture().database.dm().Connection().Handle();
}

const QByteArray &key()
{
    static const QByteArray k = halvex::test::TestDatabase::deployment().DatabaseKey();
    return k;
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
}

// The delete is outside the timed part, so every timed backup writes a file that does not yet
// exist.
void oursBackup(benchmark::State &state)
{
    const QString target = fixture().target();
    ThalvexDBBackRestore backRestore;
    for (auto _ : state) {
        auto all = std::make_unique<THalvexList>();
        if (!backRestore.BackUpByDBISAM(target, all.get()))
            std::abort();
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
}

// The destination is keyed before any page is copied, so the copy is encrypted. Step -1 copies
// every page in one call and must end with SQLITE_DONE.
void rawBackup(benchmark::State &state)
{
    const QByteArray target = QFile::encodeName(fixture().target());
    for (auto _ : state) {
        sqlite3 *dest = nullptr;
        sqlite3_open_v2(target.constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_key_v2(dest, "main", key().constData(), int(key().size()));
        sqlite3_backup *backup = sqlite3_backup_init(dest, "main", live(), "main");
        if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE)
            std::abort();
        sqlite3_backup_finish(backup);
        sqlite3_close_v2(dest);
        state.PauseTiming();
        QFile::remove(QString::fromUtf8(target));
        state.ResumeTiming();
    }
}

void oursRestore(benchmark::State &state)
{
    // Builds the fixture before timing starts, so the first iteration does not pay for filling 100
    // MB.
    fixture();
    ThalvexDBBackRestore backRestore;
    for (auto _ : state) {
        auto all = std::make_unique<THalvexList>();
        if (!backRestore.RestoreDbByDBISAM(fixture().backup, all.get()))
            std::abort();
    }
}

void rawRestore(benchmark::State &state)
{
    // The table names are read once, outside timing, leaving out SQLite's own tables.
    sqlite3 *db = live();
    const QByteArray file = QFile::encodeName(fixture().backup);
    QStringList tables;
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'",
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    for (auto _ : state) {
        sqlite3_stmt *attach = nullptr;
        // SQLITE_STATIC is enough because the file name and key outlive the statement.
        sqlite3_prepare_v2(db, "ATTACH ?1 AS snap KEY ?2", -1, &attach, nullptr);
        sqlite3_bind_text(attach, 1, file.constData(), int(file.size()), SQLITE_STATIC);
        sqlite3_bind_blob(attach, 2, key().constData(), int(key().size()), SQLITE_STATIC);
        if (sqlite3_step(attach) != SQLITE_DONE)
            std::abort();
        sqlite3_finalize(attach);
        // IMMEDIATE takes the write lock at once. Every table's delete and copy then commit
        // together.
        exec(db, "BEGIN IMMEDIATE");
        for (const QString &table : tables) {
            exec(db, QStringLiteral("DELETE FROM main.\"%1\"").arg(table).toUtf8().constData());
            exec(db, QStringLiteral("INSERT INTO main.\"%1\" SELECT * FROM snap.\"%1\"")
                         .arg(table)
                         .toUtf8()
                         .constData());
        }
        exec(db, "COMMIT");
        // Detaching lets the next iteration attach under the same name again.
        exec(db, "DETACH snap");
    }
}

// Registered while statics are initialised. The minimum time is 0.1 s because each iteration
// copies about 100 MB.
const bool registered = [] {
    registerPair("db-backup", kMegabytes, "MB", oursBackup, rawBackup, 0.1);
    registerPair("db-restore", kMegabytes, "MB", oursRestore, rawRestore, 0.1);
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    const int rc = halvex::bench::runPairs(argc, argv);
    g_fixture.reset();
    return rc;
}
