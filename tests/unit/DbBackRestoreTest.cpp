// Backup and restore of the local database on real encrypted files: the engine's keyed snapshot
// and attach, both forms of the backup, and restores that must change nothing when they fail.
#include "framework/core/unit/catalogue/unitHalvexDBBackRestore.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/data/unitDatabaseFiles.h"
#include "framework/core/unit/data/unitDatabaseStatement.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/ArchiveExtract.h"
#include "support/ErrorMessage.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"
#include "support/ZipBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using halvex::test::TempDir;
using halvex::test::TestDatabase;
namespace db = halvex::db;

namespace {

// Reads up to count bytes from the start of file. A missing or unreadable file gives an empty
// array, which never equals an expected header.
QByteArray firstBytes(const QString &file, int count)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(count) : QByteArray();
}

// Replaces the file's contents. An ASSERT inside a void helper returns only from the helper, so
// the calling test goes on after a failed open.
void writeFile(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Opens file with the deployment key and lists its tables by name, leaving out the engine's own
// tables whose names start with sqlite.
QStringList tablesOfFile(const QString &file)
{
    db::Connection connection(file, TestDatabase::deployment().DatabaseKey());
    db::Statement statement(connection,
                            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                           "name NOT LIKE 'sqlite%' ORDER BY name"));
    QStringList names;
    while (statement.Step())
        names << statement.ColumnValue(0, ftString).toString();
    return names;
}

// Returns the first row of the engine's integrity check, which is "ok" for a sound file, or an
// empty string when the check yields no row.
QString integrityOf(const QString &file)
{
    db::Connection connection(file, TestDatabase::deployment().DatabaseKey());
    db::Statement check(connection, QStringLiteral("PRAGMA integrity_check"));
    return check.Step() ? check.ColumnValue(0, ftString).toString() : QString();
}

// Builds a table list in which each name carries the value "0"; GetString later reads such a value
// back per name.
std::unique_ptr<THalvexList> listOf(std::initializer_list<const char *> names)
{
    auto list = std::make_unique<THalvexList>();
    for (const char *name : names)
        list->AddString(QString::fromLatin1(name), QStringLiteral("0"));
    return list;
}

// Each test gets a fresh core package, a fresh TestDatabase and an empty backups folder. The key
// and registry folders are redirected through environment variables for the life of the fixture.
class DbBackRestore : public ::testing::Test
{
protected:
    // The core package is built before the database, and the global config is loaded once the
    // database exists. dataDir and program are joined to rootPath without a separator, so the root
    // path is expected to end in one.
    void SetUp() override
    {
        core.emplace();
        database = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        dataDir = database->rootPath() + QStringLiteral("data/");
        out = QString::fromStdString(backups.str()) + QLatin1Char('/');
        program = database->rootPath() + QStringLiteral("bin/Halvex");
    }
    // The database is released before the core package, the reverse of the order in SetUp.
    void TearDown() override
    {
        database.reset();
        core.reset();
    }

    void addCategory(const QString &name) const
    {
        database->exec(QStringLiteral("INSERT INTO Category (Category, Label) VALUES (?, ?)"), {name, name});
    }
    void addUser(const QString &name) const
    {
        database->exec(QStringLiteral("INSERT INTO \"User\" (UserName) VALUES (?)"), {name});
    }
    int count(const QString &sql, const QVariantList &params = {}) const
    {
        return database->scalar(sql, params).toInt();
    }
    // What a failed restore must leave as it was.
    QString liveState() const
    {
        // Joins the sorted categories, the users in ID order, and the row counts of SystemConfig
        // and CodeTable with '/', for example "A,B/u1,u2/3/0". Adding or removing a category, a
        // user, or a row of either counted table changes the string.
        return database
            ->scalar(QStringLiteral(
                "SELECT (SELECT group_concat(Category) FROM (SELECT Category FROM Category ORDER BY "
                "Category)) "
                "|| '/' || (SELECT group_concat(UserName) FROM (SELECT UserName FROM \"User\" ORDER BY ID)) "
                "|| '/' || (SELECT count(*) FROM SystemConfig) || '/' || (SELECT count(*) FROM CodeTable)"))
            .toString();
    }
    // A program in the root's bin/, and second paths to live places: links to the database, the
    // data folder and the root, and hard links to the database and the deployment file in the
    // folder it returns.
    QString makeOtherPaths()
    {
        const QString root = database->rootPath();
        writeFile(program, "the program");
        EXPECT_TRUE(QFile::link(database->databaseFile(), out + QStringLiteral("link-to-live.db")));
        EXPECT_TRUE(QFile::link(dataDir, out + QStringLiteral("link-to-data")));
        EXPECT_TRUE(QFile::link(root, out + QStringLiteral("link-to-root")));
        const QString elsewhere = root + QStringLiteral("elsewhere/");
        EXPECT_TRUE(QDir().mkpath(elsewhere));
        // A hard link is a second name for the same file, so a check of path spellings alone would
        // not see these as the live files.
        const auto hardLink = [](const QString &from, const QString &to) {
            EXPECT_EQ(::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
                << to.toStdString();
        };
        hardLink(database->databaseFile(), elsewhere + QStringLiteral("live-hard-link.db"));
        hardLink(database->deploymentFile(), elsewhere + QStringLiteral("deploy-hard-link"));
        // The folder is returned with a trailing slash, so callers can append file names directly.
        return elsewhere;
    }
    // Lists files, folders and hidden entries sorted by name, so a leftover temporary folder or
    // dot file shows up when two listings are compared.
    QStringList filesOf(const QString &dir) const
    {
        return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                   QDir::Name);
    }

    halvex::test::TempDir keys;
    // Declared after keys because members are built in declaration order, and these two use keys'
    // path.
    halvex::test::ScopedEnv keyHome{"XDG_CONFIG_HOME", keys.str() + "/config"};
    halvex::test::ScopedEnv registryDir{"HALVEX_REGISTRY_DIR", keys.str() + "/registry"};
    // Held in an optional so SetUp can build it fresh and TearDown can destroy it after the
    // database.
    std::optional<halvex::test::CorePackage> core;
    std::unique_ptr<TestDatabase> database;
    TempDir backups;
    QString dataDir;
    QString out;
    QString program;
    ThalvexDBBackRestore backRestore;
};

TEST_F(DbBackRestore, EngineSnapshotIsKeyedAndTheAttachChecksItsKey)
{
    addCategory(QStringLiteral("SNAPPED"));
    const QString snapshot = out + QStringLiteral("snap.db");
    // The snapshot is written keyed, so its first 16 bytes must differ from the plain engine
    // header.
    db::BackupDatabase(database->dm().Connection(), snapshot, TestDatabase::deployment().DatabaseKey());
    EXPECT_NE(firstBytes(snapshot, 16), QByteArray("SQLite format 3\0", 16)) << "never written unkeyed";
    EXPECT_EQ(integrityOf(snapshot), QStringLiteral("ok"));
    EXPECT_THROW(
        db::BackupDatabase(database->dm().Connection(), snapshot, TestDatabase::deployment().DatabaseKey()),
        EDatabaseError)
        << "an existing file is never overwritten";
    EXPECT_EQ(integrityOf(snapshot), QStringLiteral("ok")) << "nor removed";

    db::Connection &live = database->dm().Connection();
    {
        // While snap exists the snapshot is attached under the schema name snap, so live queries
        // can read snap.Category; leaving the block detaches it.
        db::AttachedSnapshot snap(live, snapshot, TestDatabase::deployment().DatabaseKey());
        EXPECT_EQ(snap.IntegrityCheck(), QStringLiteral("ok"));
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM snap.Category WHERE Category = 'SNAPPED'")), 1);
    }
    // Probes for the attachment by querying snap.sqlite_master; an EDatabaseError means nothing
    // named snap is attached.
    const auto attached = [this] {
        try {
            count(QStringLiteral("SELECT count(*) FROM snap.sqlite_master"));
            return true;
        } catch (const EDatabaseError &) {
            return false;
        }
    };
    EXPECT_FALSE(attached()) << "detached at the end";

    // A wrong key, a missing file and an open transaction must each make the constructor throw;
    // the temporary object is never kept.
    EXPECT_THROW(db::AttachedSnapshot(live, snapshot, "another key"), EDatabaseError);
    EXPECT_FALSE(attached()) << "a refused attach leaves nothing attached";
    EXPECT_THROW(db::AttachedSnapshot(live, out + "missing.db", TestDatabase::deployment().DatabaseKey()),
                 EDatabaseError);
    EXPECT_FALSE(QFile::exists(out + "missing.db")) << "attaching creates no file";
    // The engine refuses to attach within a transaction. The rollback afterwards closes the
    // transaction so the fixture tears down cleanly.
    database->dm().StartTransaction();
    EXPECT_THROW(db::AttachedSnapshot(live, snapshot, TestDatabase::deployment().DatabaseKey()),
                 EDatabaseError);
    database->dm().Rollback();
}

// With CodeTable skipped, the zip form must return 1 and drive the progress callback to 100. Its
// archive must hold exactly one keyed, sound HalvexDB.db without CodeTable, and no temporary
// folder may stay next to the archive.
TEST_F(DbBackRestore, ZipBackupHoldsOneKeyedSnapshotWithoutTheSkippedTables)
{
    const QStringList before = filesOf(dataDir);
    // The nested folder does not exist yet, so BackUpDB has to create it.
    const QString zip = out + QStringLiteral("nested/backup.zip");
    // The skip list is written in lower case while the table is CodeTable, so names match without
    // regard to case.
    const auto skip = listOf({"codetable"});
    // Starts at -1 so a callback that never fires is caught.
    int meter = -1;
    EXPECT_EQ(backRestore.BackUpDB(dataDir, zip, skip.get(), false, [&](int percent) { meter = percent; }),
              1);
    EXPECT_EQ(meter, 100);
    EXPECT_EQ(halvex::platform::archives::archiveEntryNames(zip.toStdString(),
                                                            halvex::platform::archives::Format::Zip),
              std::vector<std::string>{"HalvexDB.db"});
    EXPECT_EQ(filesOf(dataDir), before) << "the data folder is left as it was";
    EXPECT_EQ(filesOf(out + "nested"), QStringList{QStringLiteral("backup.zip")})
        << "no temporary folder stays";

    const QString unpacked = out + QStringLiteral("unpacked");
    UnZipfile(zip, unpacked, {});
    const QString snapshot = unpacked + QStringLiteral("/HalvexDB.db");
    EXPECT_NE(firstBytes(snapshot, 16), QByteArray("SQLite format 3\0", 16));
    const QStringList tables = tablesOfFile(snapshot);
    EXPECT_FALSE(tables.contains(QStringLiteral("CodeTable")));
    EXPECT_TRUE(tables.contains(QStringLiteral("User")));
    EXPECT_TRUE(tables.contains(QStringLiteral("SystemConfig")));
    EXPECT_EQ(integrityOf(snapshot), QStringLiteral("ok"));

    const QString message = backRestore.GetLastBackupMessage();
    // The message is a fixed label, the archive path, a second label and then a time. It must
    // therefore be longer than the labels and path alone.
    EXPECT_TRUE(message.startsWith(QStringLiteral("最近备份文件：") + zip + QStringLiteral("； 时间：")))
        << message.toStdString();
    EXPECT_GT(message.size(), (QStringLiteral("最近备份文件：") + zip + QStringLiteral("； 时间：")).size());
}

// Backs up, changes Category and User, then restores with User skipped. Category returns to its
// backed-up rows, while User keeps the live ones.
TEST_F(DbBackRestore, ZipRestoreRefillsTheArchiveTablesAndKeepsTheSkippedOnes)
{
    addCategory(QStringLiteral("BACKED"));
    addUser(QStringLiteral("backed-user"));
    const QString zip = out + QStringLiteral("backup.zip");
    ASSERT_EQ(backRestore.BackUpDB(dataDir, zip, nullptr, false), 1);

    // The listing is taken after the backup, so only files the restore leaves behind would differ.
    const QStringList files = filesOf(dataDir);
    addCategory(QStringLiteral("LATER"));
    addUser(QStringLiteral("live-user"));
    database->exec(QStringLiteral("DELETE FROM Category WHERE Category = 'BACKED'"));

    const auto skip = listOf({"User"});
    EXPECT_EQ(backRestore.RestoreDB(dataDir, zip, skip.get(), false), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'BACKED'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'LATER'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM \"User\" WHERE UserName = 'live-user'")), 1)
        << "the skipped table keeps the live users";
    EXPECT_EQ(filesOf(dataDir), files) << "no temporary folder stays";
}

// Each bad archive must make RestoreDB throw and make RestoreDbByDBISAM return false. In both
// forms, liveState and the data folder's listing must stay unchanged, and nothing may appear
// beside out.
TEST_F(DbBackRestore, AFailedRestoreChangesNothing)
{
    addCategory(QStringLiteral("BACKED"));
    const QString good = out + QStringLiteral("good.zip");
    ASSERT_EQ(backRestore.BackUpDB(dataDir, good, nullptr, false), 1);
    const QString goodSnapshotDir = out + QStringLiteral("good");
    UnZipfile(good, goodSnapshotDir, {});
    QFile snapshotFile(goodSnapshotDir + QStringLiteral("/HalvexDB.db"));
    ASSERT_TRUE(snapshotFile.open(QIODevice::ReadOnly));
    // The bytes of a good snapshot, taken from a real backup, are the base for the damaged and
    // repacked archives below.
    const std::string snapshot = snapshotFile.readAll().toStdString();

    const QString otherKeyDb = out + QStringLiteral("other/HalvexDB.db");
    QDir().mkpath(out + QStringLiteral("other"));
    // Same schema and seed as the live database but another key, so only the key is wrong.
    db::CreateDatabase(otherKeyDb, "a different key", TestDatabase::schemaSql(), TestDatabase::seedSql());
    QFile otherFile(otherKeyDb);
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));

    // A snapshot whose pages were damaged past its first one.
    std::string damaged = snapshot;
    // Flips one byte in each 4096-byte stride starting at offset 4196, leaving the first 4096
    // bytes intact. For a 12288-byte file, bytes 4196 and 8292 change.
    for (size_t i = 4096 + 100; i < damaged.size(); i += 4096)
        damaged[i] = char(damaged[i] ^ 0x5a);

    struct Case
    {
        const char *what;
        std::string archive;
    };
    const Case cases[] = {
        {"garbage, not an archive", std::string(4000, 'x')},
        {"a snapshot keyed with another key",
         halvex::test::zipBytes({{"HalvexDB.db", otherFile.readAll().toStdString()}})},
        {"an extra member", halvex::test::zipBytes({{"HalvexDB.db", snapshot}, {"notes.txt", "hello"}})},
        {"a climbing member", halvex::test::zipBytes({{"../HalvexDB.db", snapshot}})},
        {"the member in a folder", halvex::test::zipBytes({{"data/HalvexDB.db", snapshot}})},
        {"damaged pages", halvex::test::zipBytes({{"HalvexDB.db", damaged}})},
    };

    addCategory(QStringLiteral("LIVE"));
    addUser(QStringLiteral("live-user"));
    // The state and listing are taken once, before the loop, because no case may change them.
    const QString state = liveState();
    const QStringList files = filesOf(dataDir);
    for (const Case &c : cases) {
        const QString zip = out + QStringLiteral("bad.zip");
        writeFile(zip, QByteArray::fromStdString(c.archive));
        EXPECT_THROW(backRestore.RestoreDB(dataDir, zip, nullptr, false), EHalvexError) << c.what;
        EXPECT_EQ(liveState(), state) << c.what;
        EXPECT_EQ(filesOf(dataDir), files) << c.what;
        // The climbing member ../HalvexDB.db would land beside out if the extraction followed its
        // path.
        EXPECT_FALSE(QFile::exists(out + QStringLiteral("../HalvexDB.db"))) << c.what;
        auto all = std::make_unique<THalvexList>();
        const QString file = out + QStringLiteral("bad.db");
        QFile::remove(file);
        // The same bytes are offered to the engine form as a plain file, so each case also
        // exercises RestoreDbByDBISAM's own checks.
        writeFile(file, QByteArray::fromStdString(c.archive));
        EXPECT_FALSE(backRestore.RestoreDbByDBISAM(file, all.get())) << c.what;
        EXPECT_EQ(liveState(), state) << c.what;
    }
}

// Both forms refuse every target the running system lives on, whatever its spelling or the path
// that reaches it, create nothing in the data folder, and leave the session able to write.
TEST_F(DbBackRestore, ABackupNeverReplacesAFileTheSystemLivesOn)
{
    const QString live = database->databaseFile();
    const QString deploy = database->deploymentFile();
    const QString elsewhere = makeOtherPaths();
    // The targets reach the live database, its journal and WAL names, the deployment file, the
    // data folder, the program and bin/. They do so by direct path, through a .. detour, through
    // symlinks and through hard links.
    const QString targets[] = {
        live,
        live + QStringLiteral("-journal"),
        live + QStringLiteral("-wal"),
        deploy,
        dataDir + QStringLiteral("backup.zip"),
        dataDir + QStringLiteral("new/folder/backup.zip"),
        dataDir + QStringLiteral("../data/HalvexDB.db"),
        out + QStringLiteral("link-to-live.db"),
        out + QStringLiteral("link-to-data/backup.zip"),
        out + QStringLiteral("link-to-root/data/HalvexDB.db"),
        elsewhere + QStringLiteral("live-hard-link.db"),
        elsewhere + QStringLiteral("deploy-hard-link"),
        program,
        database->rootPath() + QStringLiteral("bin/new/backup.zip"),
        out + QStringLiteral("link-to-root/bin/Halvex"),
    };
    // Up to 1 MiB of the deployment file, compared after each attempt to show it was not
    // rewritten.
    const QByteArray deployBytes = firstBytes(deploy, 1 << 20);
    const QStringList files = filesOf(dataDir);
    int written = 0;
    for (const QString &target : targets) {
        const std::string what = target.toStdString();
        // errorOf runs the call and yields its error text; the zip form's text must start with the
        // refusal prefix.
        const QString zipError =
            halvex::test::errorOf([&] { backRestore.BackUpDB(dataDir, target, nullptr, false); });
        EXPECT_TRUE(zipError.startsWith(QStringLiteral("Backup refused: ")))
            << what << ": " << zipError.toStdString();
        // An empty list, which the engine form fills with every table.
        auto all = std::make_unique<THalvexList>();
        EXPECT_FALSE(backRestore.BackUpByDBISAM(target, all.get())) << what;
        EXPECT_THROW(backRestore.Zip(dataDir, target), EHalvexError) << what;

        EXPECT_EQ(firstBytes(deploy, 1 << 20), deployBytes) << what;
        EXPECT_EQ(firstBytes(program, 100), QByteArray("the program")) << what;
        EXPECT_FALSE(QFileInfo::exists(database->rootPath() + QStringLiteral("bin/new"))) << what;
        // A zip header "PK" at the live path would mean an archive had been written over the
        // database.
        EXPECT_NE(firstBytes(live, 2), QByteArray("PK")) << what << ": an archive where the database was";
        EXPECT_EQ(database->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"))
            << what;
        EXPECT_EQ(filesOf(dataDir), files) << what;
        // Adding a row after each attempt shows the session can still write, and counts the
        // attempts for the final check.
        EXPECT_NO_THROW(addCategory(QStringLiteral("AFTER%1").arg(++written))) << what;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Category WHERE Category LIKE 'AFTER%'")), written);
    // A target outside the live places must still succeed after all the refusals.
    EXPECT_EQ(backRestore.BackUpDB(dataDir, out + QStringLiteral("fine.zip"), nullptr, false), 1)
        << "a target outside the data folder still works";
}

// An archive unpacked where the system lives is refused whole when any member would land on a live
// file or inside data/ or bin/, judged by where it lands: other spellings, links to the root or the
// data folder and hard links count; a spelling that lands elsewhere, and other members, unpack.
TEST_F(DbBackRestore, UnZipRefusesMembersThatLandWhereTheSystemLives)
{
    const QString root = database->rootPath();
    const QString elsewhere = makeOtherPaths();
    // On a case-blind file system "DATA" is the data folder.
    const bool caseBlind = QFileInfo::exists(root + QStringLiteral("DATA"));
    struct Case
    {
        const char *what;
        QString dest;
        const char *member;
        const char *refusal; // in the message; null: unpacked
    };
    // refusal is a word expected in the message, or null when the member must unpack. For "another
    // case" it depends on whether DATA resolves to data/ on this file system.
    const Case cases[] = {
        {"the database", root, "data/HalvexDB.db", "open database"},
        {"the deployment file", root, "data/halvex.deploy", "deployment file"},
        {"a detour through ..", root, "./data/../data/HalvexDB.db", "open database"},
        {"backslashes", root, "data\\HalvexDB.db", "open database"},
        {"a journal not there yet", root, "data/HalvexDB.db-journal", "open database"},
        {"a new file in data/", root, "data/notes.txt", "data folder"},
        {"another case", root, "DATA/halvexdb.db", caseBlind ? "open database" : nullptr},
        {"the program", root, "bin/Halvex", "program folder"},
        {"a new library", root, "bin/libextra.so", "program folder"},
        {"the install journal", root, "update/install.journal", "update folder"},
        {"a staged program", root, "update/staging-0123456789AB.backup/Halvex", "update folder"},
        {"the pending script", root, "update/dbupdate.sql", "update folder"},
        {"a link to the root", out + QStringLiteral("link-to-root"), "data/HalvexDB.db", "open database"},
        {"a link to data/", out + QStringLiteral("link-to-data"), "HalvexDB.db", "data folder"},
        {"a folder inside data/", dataDir + QStringLiteral("sub"), "notes.txt", "data folder"},
        {"a hard link to the database", elsewhere, "live-hard-link.db", "open database"},
        {"a hard link to the deployment file", elsewhere, "deploy-hard-link", "deployment file"},
        {"a folder of its own", root, "restored/HalvexDB.db", nullptr},
        {"a file of the root", root, "notes.txt", nullptr},
    };
    addCategory(QStringLiteral("LIVE"));
    const QString state = liveState();
    const QByteArray deployBytes = firstBytes(database->deploymentFile(), 1 << 20);
    const QStringList files = filesOf(dataDir);
    int n = 0;
    for (const Case &c : cases) {
        // Every archive also carries a harmless companion member, numbered per case. A refusal is
        // then shown to unpack nothing at all, not merely skip the bad member.
        const std::string companion = "companion-" + std::to_string(++n) + ".txt";
        const QString zip = out + QStringLiteral("case.zip");
        // The previous case's archive is removed so each archive is written from scratch.
        QFile::remove(zip);
        writeFile(zip, QByteArray::fromStdString(
                           halvex::test::zipBytes({{companion, "unpacked"}, {c.member, "not a database"}})));
        const QString error = halvex::test::errorOf([&] { backRestore.UnZip(zip, c.dest); });
        // Members expected to unpack must produce no error and land at dest joined with the member
        // path.
        if (!c.refusal) {
            EXPECT_EQ(error, QString()) << c.what;
            EXPECT_EQ(firstBytes(c.dest + QLatin1Char('/') + QLatin1String(c.member), 100),
                      QByteArray("not a database"))
                << c.what;
            continue;
        }
        EXPECT_TRUE(error.startsWith(QStringLiteral("Extraction refused: ")))
            << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << c.what << ": " << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.dest + QLatin1Char('/') + QString::fromStdString(companion)))
            << c.what << ": nothing is unpacked";
        EXPECT_EQ(liveState(), state) << c.what;
        EXPECT_EQ(database->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"))
            << c.what;
        EXPECT_EQ(firstBytes(database->deploymentFile(), 1 << 20), deployBytes) << c.what;
        EXPECT_EQ(firstBytes(program, 100), QByteArray("the program")) << c.what;
        EXPECT_EQ(filesOf(dataDir), files) << c.what;
        // bin/ must hold only the Halvex file makeOtherPaths wrote, and update/ must stay empty.
        EXPECT_EQ(filesOf(root + QStringLiteral("bin")), QStringList{QStringLiteral("Halvex")}) << c.what;
        EXPECT_EQ(filesOf(root + QStringLiteral("update")), QStringList()) << c.what;
    }
    EXPECT_NO_THROW(addCategory(QStringLiteral("AFTER")));
}

// An archive that would plant an install for the loader's next start (its journal, the staged program
// the journal names and a pending database script) is refused whole: nothing lands in update/.
TEST_F(DbBackRestore, AnArchiveThatPlantsAnInstallIsRefused)
{
    const QString root = database->rootPath();
    writeFile(program, "the program");
    const std::string staging = "update/staging-0123456789AB";
    // The journal names the staging folder, its backup folder and bin/ under this root, and lists
    // Halvex. This matches the staged member written below, so each planted piece points at the
    // others.
    const std::string journal = "HALVEX-INSTALL 1\nstate placing\nstaging " + root.toStdString() + staging +
                                "/\nbackup " + root.toStdString() + staging + ".backup/\ndest " +
                                root.toStdString() + "bin/\nfile 1 Halvex\n";
    const QString zip = out + QStringLiteral("plant.zip");
    // The staged program is stored with mode 0755; the third field of an entry sets its mode.
    writeFile(zip, QByteArray::fromStdString(halvex::test::zipOfEntries(
                       {{"update/install.journal", journal},
                        {staging + ".backup/Halvex", "#!/bin/sh\necho planted\n", 0755},
                        {"update/dbupdate.sql", "DELETE FROM SystemConfig"}})));
    const QString error = halvex::test::errorOf([&] { backRestore.UnZip(zip, root); });
    EXPECT_TRUE(error.contains(QStringLiteral("update folder"))) << error.toStdString();
    EXPECT_EQ(filesOf(root + QStringLiteral("update")), QStringList());
    EXPECT_EQ(firstBytes(program, 100), QByteArray("the program"));
    // SystemConfig still has rows, so the planted script that deletes them did not take effect.
    EXPECT_GT(count(QStringLiteral("SELECT count(*) FROM SystemConfig")), 0);
}

// Restores that would restore nothing are refused in both forms and change nothing; a backup of
// another installation is named as such.
TEST_F(DbBackRestore, ARestoreOfNothingOrOfAnotherInstallationIsRefused)
{
    const QByteArray key = TestDatabase::deployment().DatabaseKey();
    const QString otherTables = out + QStringLiteral("other-tables.db");
    // Keyed like the live database but holding only a table the live schema lacks.
    db::CreateDatabase(otherTables, key, QStringLiteral("CREATE TABLE Unrelated (ID INTEGER);"), QString());
    const QString userOnly = out + QStringLiteral("user-only.bak");
    const auto users = listOf({"User"});
    // A backup of User alone; restoring only Category from it matches no table.
    ASSERT_TRUE(backRestore.BackUpByDBISAM(userOnly, users.get()));
    const QString otherKey = out + QStringLiteral("other-key.db");
    db::CreateDatabase(otherKey, "the key of another installation", TestDatabase::schemaSql(),
                       TestDatabase::seedSql());
    // Returns the whole file, or an empty string when the file cannot be opened.
    const auto bytesOf = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };

    struct Case
    {
        const char *what;
        std::string archive;              // the zip form's archive (empty: none)
        QString file;                     // the engine form's file
        std::vector<const char *> tables; // the engine form's list (empty: every table)
        const char *message;              // in the refusal, after the source's name
    };
    // An empty message always satisfies contains, so the link case checks only that the zip is
    // named and nothing changed. Its empty file skips the engine form.
    const Case cases[] = {
        {"an empty snapshot",
         halvex::test::zipBytes({{"HalvexDB.db", ""}}),
         out + QStringLiteral("empty.bak"),
         {},
         "is empty"},
        {"a link as the only member",
         halvex::test::zipOfHardLink("HalvexDB.db", "elsewhere.db"),
         QString(),
         {},
         ""},
        {"no table of the live schema",
         halvex::test::zipBytes({{"HalvexDB.db", bytesOf(otherTables)}}),
         otherTables,
         {},
         "none of the tables"},
        {"not the listed tables", {}, userOnly, {"Category"}, "none of the tables"},
        {"another installation",
         halvex::test::zipBytes({{"HalvexDB.db", bytesOf(otherKey)}}),
         otherKey,
         {},
         "another installation"},
    };
    // empty.bak exists with no bytes, for the first case's engine form.
    writeFile(out + QStringLiteral("empty.bak"), QByteArray());
    addCategory(QStringLiteral("LIVE"));
    int written = 0;
    for (const Case &c : cases) {
        // Taken inside the loop because each pass ends by adding a user.
        const QString state = liveState();
        if (!c.archive.empty()) {
            const QString zip = out + QStringLiteral("case.zip");
            writeFile(zip, QByteArray::fromStdString(c.archive));
            const QString error =
                halvex::test::errorOf([&] { backRestore.RestoreDB(dataDir, zip, nullptr, false); });
            EXPECT_TRUE(error.contains(zip)) << c.what << ": " << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(c.message))) << c.what << ": " << error.toStdString();
            EXPECT_FALSE(error.contains(database->databaseFile())) << c.what << ": " << error.toStdString();
            EXPECT_EQ(liveState(), state) << c.what;
        }
        if (!c.file.isEmpty()) {
            auto tables = std::make_unique<THalvexList>();
            for (const char *table : c.tables)
                tables->Add(QString::fromLatin1(table));
            EXPECT_FALSE(backRestore.RestoreDbByDBISAM(c.file, tables.get())) << c.what;
            EXPECT_EQ(liveState(), state) << c.what;
        }
        EXPECT_NO_THROW(addUser(QStringLiteral("after-%1").arg(++written))) << c.what;
        // A refused restore must leave no transaction open, or later writes would join it.
        EXPECT_FALSE(database->dm().InTransaction()) << c.what;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM \"User\" WHERE UserName LIKE 'after-%'")), written);

    // A list naming only a table that does not exist makes the backup refuse and write no file.
    const auto nothing = listOf({"NoSuchTable"});
    EXPECT_FALSE(backRestore.BackUpByDBISAM(out + QStringLiteral("nothing.bak"), nothing.get()))
        << "a backup of no table is refused too";
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("nothing.bak")));
}

TEST_F(DbBackRestore, AnErrorHalfWayRollsEveryTableBack)
{
    // Two extra tables, each with one row, are included in the engine backup below.
    database->exec(QStringLiteral("CREATE TABLE HalfA (ID INTEGER); CREATE TABLE HalfB (ID INTEGER)"));
    database->exec(QStringLiteral("INSERT INTO HalfA VALUES (1); INSERT INTO HalfB VALUES (1)"));
    const QString file = out + QStringLiteral("engine.bak");
    auto all = std::make_unique<THalvexList>();
    ASSERT_TRUE(backRestore.BackUpByDBISAM(file, all.get()));

    // HalfA is refilled first; HalfB's live form then refuses the snapshot's rows.
    database->exec(QStringLiteral("INSERT INTO HalfA VALUES (2)"));
    // HalfB is rebuilt with a NOT NULL column that the snapshot's rows lack, so its refill fails
    // after HalfA's.
    database->exec(QStringLiteral("DROP TABLE HalfB; CREATE TABLE HalfB (ID INTEGER, Extra TEXT NOT NULL)"));
    const auto tables = listOf({"HalfA", "HalfB"});
    EXPECT_FALSE(backRestore.RestoreDbByDBISAM(file, tables.get()));
    // Two rows means HalfA is back to its live state, including the row added after the backup. A
    // kept refill would have left one row.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM HalfA")), 2) << "HalfA's refill was rolled back";
    EXPECT_FALSE(database->dm().InTransaction());
}

TEST_F(DbBackRestore, EngineFormIncludesTheListedTablesAndRefusesInsideATransaction)
{
    addCategory(QStringLiteral("BACKED"));
    const QString file = out + QStringLiteral("engine.bak");
    // A null list is refused and writes no file, unlike an empty list, which stands for every
    // table.
    EXPECT_FALSE(backRestore.BackUpByDBISAM(file, nullptr));
    EXPECT_FALSE(QFile::exists(file));
    // The file ends with only Category and User: "user" matches User regardless of case, and
    // BackupLog is not among the file's tables.
    const auto included = listOf({"Category", "user", "BackupLog"});
    QList<int> progress;
    ASSERT_TRUE(
        backRestore.BackUpByDBISAM(file, included.get(), [&](const QString &, int p) { progress << p; }));
    EXPECT_EQ(progress.last(), 100);
    EXPECT_EQ(tablesOfFile(file), QStringList({"Category", "User"}));
    EXPECT_NE(firstBytes(file, 16), QByteArray("SQLite format 3\0", 16));
    EXPECT_TRUE(backRestore.GetLastBackupMessage().contains(file));

    auto all = std::make_unique<THalvexList>();
    const QString full = out + QStringLiteral("full.bak");
    ASSERT_TRUE(backRestore.BackUpByDBISAM(full, all.get()));
    // The call fills the empty list in place, so afterwards its names match the file's tables.
    EXPECT_TRUE(all->HasItem(QStringLiteral("SystemConfig"))) << "an empty list is filled with every table";
    EXPECT_EQ(tablesOfFile(full), all->Names());

    database->exec(QStringLiteral("DELETE FROM Category"));
    addUser(QStringLiteral("live-user"));
    // A null list is refused, and so is any list while a transaction is open; Category is still
    // empty after both attempts.
    EXPECT_FALSE(backRestore.RestoreDbByDBISAM(file, nullptr));
    database->dm().StartTransaction();
    EXPECT_FALSE(backRestore.RestoreDbByDBISAM(file, included.get()));
    database->dm().Rollback();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Category")), 0);

    const auto onlyCategory = listOf({"Category"});
    // Restoring Category alone brings back BACKED and leaves the live User rows as they were.
    EXPECT_TRUE(backRestore.RestoreDbByDBISAM(file, onlyCategory.get()));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'BACKED'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM \"User\" WHERE UserName = 'live-user'")), 1);
}

TEST_F(DbBackRestore, ABackupWhileAnotherThreadWritesIsConsistent)
{
    database->exec(QStringLiteral("CREATE TABLE Busy (ID INTEGER PRIMARY KEY, Pad TEXT)"));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Each pass commits two rows in one transaction, so a consistent snapshot always holds an even
    // number of rows.
    std::thread writer([&] {
        while (!stop) {
            database->dm().StartTransaction();
            database->exec(QStringLiteral("INSERT INTO Busy (Pad) VALUES (hex(randomblob(200)))"));
            database->exec(QStringLiteral("INSERT INTO Busy (Pad) VALUES (hex(randomblob(200)))"));
            database->dm().Commit();
            ++written;
        }
    });
    // Waits for 20 committed pairs, at least 40 rows, so the writer is busy before the backup
    // starts.
    while (written < 20)
        std::this_thread::yield();
    auto all = std::make_unique<THalvexList>();
    const QString file = out + QStringLiteral("busy.bak");
    const bool made = backRestore.BackUpByDBISAM(file, all.get());
    // The writer is stopped only after the backup returns, so it writes throughout the backup.
    stop = true;
    writer.join();
    ASSERT_TRUE(made);
    EXPECT_EQ(integrityOf(file), QStringLiteral("ok"));
    db::Connection snapshot(file, TestDatabase::deployment().DatabaseKey());
    db::Statement rows(snapshot, QStringLiteral("SELECT count(*) FROM Busy"));
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.ColumnValue(0, ftInteger).toInt() % 2, 0) << "no half of a transaction";
}

TEST_F(DbBackRestore, DefaultTablesAndRestartFlags)
{
    // Before any rows are added under this name, the built-in list of 14 tables is returned.
    const auto defaults = backRestore.GetBackupTables(QStringLiteral("HALVEX.BAKSYSTABLE"));
    EXPECT_EQ(defaults->Names(), QStringList({"Account", "AccountProp", "AccountPropDef", "BackupLog",
                                              "Category", "CodeTable", "Form", "FormType", "IMLogs", "Module",
                                              "PackageVersion", "SystemConfig", "UserAccount", "User"}));
    EXPECT_EQ(defaults->GetString(QStringLiteral("CodeTable")), QStringLiteral("0"));
    // The default list needs a restart, while a list of only BackupLog and CodeTable does not, and
    // neither does a null list.
    EXPECT_TRUE(ThalvexDBBackRestore::RestoreTablesNeedRestart(defaults.get()));
    const auto noRestart = listOf({"BackupLog", "CodeTable"});
    EXPECT_FALSE(ThalvexDBBackRestore::RestoreTablesNeedRestart(noRestart.get()));
    EXPECT_FALSE(ThalvexDBBackRestore::RestoreTablesNeedRestart(nullptr));
    EXPECT_EQ(backRestore.GetBackupTables(QStringLiteral("OTHER.LIST"))->Count(), 0)
        << "the default list is only for its own name";

    // Rows whose Name is the list's name replace the built-in list: each Code becomes a table name
    // and its Description that table's value.
    database->exec(
        QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES "
                       "('HALVEX.BAKSYSTABLE', 'Module', '1'), ('HALVEX.BAKSYSTABLE', 'BackupLog', '0')"));
    const auto coded = backRestore.GetBackupTables(QStringLiteral("HALVEX.BAKSYSTABLE"));
    EXPECT_EQ(coded->Count(), 2) << "rows of the code table replace the default list";
    EXPECT_EQ(coded->GetString(QStringLiteral("Module")), QStringLiteral("1"));

    // The default list restores what the schema has and skips the tables it lacks.
    addCategory(QStringLiteral("BACKED"));
    const QString file = out + QStringLiteral("defaults.bak");
    // The built-in list is used here even though CodeTable rows now exist under its name; the rows
    // only affect GetBackupTables.
    ASSERT_TRUE(backRestore.BackUpByDBISAM(file, defaults.get()));
    database->exec(QStringLiteral("DELETE FROM Category"));
    EXPECT_TRUE(backRestore.RestoreDbByDBISAM(file, defaults.get()));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'BACKED'")), 1);
}

TEST_F(DbBackRestore, SettingsReadTheirKeysAsStored)
{
    struct Case
    {
        const char *stored;
        bool autoBack;
        THalvexDBBakupType type;
    };
    // One stored string feeds both settings. Only the exact lower-case "true" turns auto backup
    // on, and only the exact "zip" picks the zip form; every other spelling gives off and the
    // engine form.
    const Case cases[] = {
        {"true", true, nativeDBISAM}, {"TRUE", false, nativeDBISAM}, {"True", false, nativeDBISAM},
        {"zip", false, simpleZip},    {"ZIP", false, nativeDBISAM},
    };
    for (const Case &c : cases) {
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.AUTOBACKDATA"),
                                           QString::fromLatin1(c.stored));
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.HALVEXDBBAKTYPE"),
                                           QString::fromLatin1(c.stored));
        EXPECT_EQ(backRestore.GetAutoBack(), c.autoBack) << c.stored;
        EXPECT_EQ(backRestore.GetHalvexDBBakupType(), c.type) << c.stored;
    }
    // SetAutoBack stores "true" as the global row with UserID 0 in the SYSTEM category.
    backRestore.SetAutoBack(true);
    EXPECT_TRUE(backRestore.GetAutoBack());
    EXPECT_EQ(database
                  ->scalar(QStringLiteral("SELECT Value FROM SystemConfig WHERE UserID = 0 AND "
                                          "Category = 'SYSTEM' AND Name = 'AUTOBACKDATA'"))
                  .toString(),
              QStringLiteral("true"));
    // The value nil with surrounding spaces reads back as no folder at all.
    backRestore.SetAutoBackDir(QStringLiteral(" nil "));
    EXPECT_EQ(backRestore.GetAutoBackDir(), QString());
    backRestore.SetAutoBackDir(QStringLiteral("/backups/halvex"));
    EXPECT_EQ(backRestore.GetAutoBackDir(), QStringLiteral("/backups/halvex"));
}

TEST_F(DbBackRestore, FilterDirectoryDeletesTheSkippedTableFilesAndNoLinks)
{
    const QString dir = out + QStringLiteral("tables/");
    const QString outside = out + QStringLiteral("outside/");
    QDir().mkpath(dir);
    QDir().mkpath(outside);
    for (const char *name : {"Module.dat", "Module.idx", "Module.blb", "User.dat", "Linked.txt"})
        writeFile(dir + QLatin1String(name), "x");
    writeFile(outside + "Target.dat", "keep");
    ASSERT_TRUE(QFile::link(outside + "Target.dat", dir + "Target.dat"));
    ASSERT_TRUE(QFile::link(outside + "Target.dat", dir + "Linked.dat"));

    // The skip list uses "module" for the Module files, so this again tests matching without
    // regard to case.
    const auto skip = listOf({"module", "Linked", "Target"});
    backRestore.FilterDirectory(dir, skip.get());
    EXPECT_EQ(filesOf(dir), QStringList({"Linked.dat", "Linked.txt", "Target.dat", "User.dat"}));
    EXPECT_TRUE(QFile::exists(outside + "Target.dat"));
}

} // namespace
