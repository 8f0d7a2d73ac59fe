/*
 * Implements TBackupDM over the open local database's connection: listing tables, trimming a
 * snapshot file before it is kept, and restoring tables from a snapshot attached to the live
 * connection. A restore runs in this order: attach, integrity check, pick the tables both sides
 * have that Choose accepts, then one transaction that empties and refills each chosen table over
 * the columns both sides share. The helpers read table names from a schema's sqlite_master and
 * column names from the shape of a prepared SELECT *. Every refusal is raised before the
 * transaction starts, so the live tables are untouched by it.
 */
#include "framework/core/dm/dmBackup.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/data/unitDatabaseFiles.h"
#include "framework/core/unit/data/unitDatabaseStatement.h"

#include <QFileInfo>

#include <mutex>

namespace db = halvex::db;

namespace {

// The schema name of the connection's own file, as opposed to the schema the snapshot is attached
// under.
const char kMain[] = "main";

// Throws instead of returning when HalvexDM is null, so callers use the reference without a check.
THalvexDM &backupSourceDM()
{
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("The local database is not open"));
    return *HalvexDM;
}

QStringList tablesOf(db::Connection &connection, const char *schema)
{
    // RestoreTables already holds this lock when it calls here; the lock is recursive, so this
    // second hold does not block.
    std::scoped_lock lock(db::HalvexDBLock());
    // With the ESCAPE clause the underscore is literal, so only names that begin with "sqlite_"
    // (the engine's own tables) are skipped; a bare underscore would match any character.
    db::Statement statement(connection,
                            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' AND "
                                           "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")
                                .arg(QLatin1String(schema)));
    QStringList names;
    while (statement.Step())
        names.append(statement.ColumnValue(0, ftString).toString());
    return names;
}

QStringList columnsOf(db::Connection &connection, const char *schema, const QString &table)
{
    // No row is ever stepped: the prepared statement alone gives the count and names, so an empty
    // table still reports its columns.
    db::Statement statement(
        connection,
        QStringLiteral("SELECT * FROM %1.%2").arg(QLatin1String(schema), db::QuotedIdentifier(table)));
    QStringList columns;
    for (int i = 0; i < statement.ColumnCount(); ++i)
        columns.append(statement.ColumnName(i));
    return columns;
}

// Empties the live table and copies the snapshot's rows over the columns both sides have.
void refillTable(db::Connection &connection, const QString &table)
{
    // Names compare without case, as SQL identifiers do; the snapshot's spelling is the one
    // copied. Example: live (ID, Name, Note) and snapshot (id, Name) copy "id","Name", and Note
    // takes its default or NULL.
    const QStringList live = columnsOf(connection, kMain, table);
    QStringList shared;
    for (const QString &column : columnsOf(connection, db::AttachedSnapshot::kSchema, table))
        if (live.contains(column, Qt::CaseInsensitive))
            shared.append(db::QuotedIdentifier(column));
    const QString name = db::QuotedIdentifier(table);
    // The live rows are deleted even when no column is shared, and in that case no rows are copied
    // back.
    connection.ExecuteDirect(QStringLiteral("DELETE FROM main.%1").arg(name));
    if (!shared.isEmpty())
        connection.ExecuteDirect(
            QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3.%1")
                .arg(name, shared.join(QLatin1Char(',')), QLatin1String(db::AttachedSnapshot::kSchema)));
}

// The snapshot attached for a restore; any failure to read it with the key is told as the user
// sees it: the file they chose was made by another installation (or is no backup at all).
std::unique_ptr<db::AttachedSnapshot> attachBackup(db::Connection &connection, const QString &Snapshot,
                                                   const QString &Source, const QByteArray &Key)
{
    // These checks run before attaching so a missing or zero-byte file gets its own message, not
    // the key message below.
    if (!QFileInfo(Snapshot).isFile())
        throw EHalvexError(QStringLiteral("The backup %1 was not found").arg(Source));
    if (QFileInfo(Snapshot).size() == 0)
        throw EHalvexError(QStringLiteral("The backup %1 is empty: it holds no database").arg(Source));
    try {
        return std::make_unique<db::AttachedSnapshot>(connection, Snapshot, Key);
    } catch (const EDatabaseError &e) {
        LogCaughtException(QStringLiteral("Opening the backup %1").arg(Source), e);
        throw EHalvexError(
            QStringLiteral(
                "The backup %1 cannot be opened with this installation's database key: it was made "
                "by another installation (a backup restores only where its deployment key is), or "
                "it is not a backup of the local database")
                .arg(Source));
    }
}

} // namespace

QString TBackupDM::StoredGlobalValue(const THalvexConfigKeyName &Key) const
{
    // With duplicate rows for one key, rowid order makes the earliest inserted row the one
    // returned.
    const auto rows = SelectRows(
        QStringLiteral("SELECT Value FROM SystemConfig WHERE Category = ? AND Name = ? ORDER BY rowid"),
        {Key.Category(), Key.Name()});
    return rows->IsEmpty() ? QString() : rows->Fields(0)->AsString();
}

QStringList TBackupDM::Tables() const
{
    return tablesOf(backupSourceDM().Connection(), kMain);
}

QStringList TBackupDM::KeepTables(const QString &Snapshot, const QByteArray &Key, const TTableFilter &Keep)
{
    // The snapshot is opened on its own connection, apart from the open database, and closes when
    // this object leaves scope.
    db::Connection snapshot(Snapshot, Key);
    QStringList kept;
    bool dropped = false;
    for (const QString &table : tablesOf(snapshot, kMain)) {
        if (Keep(table)) {
            kept.append(table);
            continue;
        }
        // The loop walks a list already read, so dropping tables does not disturb it.
        snapshot.ExecuteDirect(QStringLiteral("DROP TABLE main.%1").arg(db::QuotedIdentifier(table)));
        dropped = true;
    }
    // When Keep rejects every table, all of them were already dropped from the file before this
    // refusal.
    if (kept.isEmpty())
        throw EHalvexError(QStringLiteral("None of the tables chosen for the backup is in the database"));
    // VACUUM rewrites the whole file, so it runs only when a drop left free pages behind.
    if (dropped)
        snapshot.ExecuteDirect(QStringLiteral("VACUUM"));
    return kept;
}

QStringList TBackupDM::RestoreTables(const QString &Snapshot, const QString &Source, const QByteArray &Key,
                                     const TTableFilter &Choose, const TTableProgress &OnProgress) const
{
    THalvexDM &dm = backupSourceDM();
    // Held for the whole restore so no other thread's statement runs between attaching, checking
    // and refilling.
    std::scoped_lock lock(db::HalvexDBLock());
    if (dm.InTransaction())
        throw EHalvexError(QStringLiteral("The database cannot be restored inside a transaction"));
    db::Connection &connection = dm.Connection();
    // Kept alive to the end of the function so the snapshot schema stays reachable through the
    // refill.
    const std::unique_ptr<db::AttachedSnapshot> attached = attachBackup(connection, Snapshot, Source, Key);
    const QString integrity = attached->IntegrityCheck();
    // Any result other than the exact text ok counts as damage, and that text is quoted in the
    // message.
    if (integrity != QLatin1String("ok"))
        throw EHalvexError(QStringLiteral("The backup %1 is damaged: %2").arg(Source, integrity));

    const QStringList snapshotTables = tablesOf(connection, db::AttachedSnapshot::kSchema);
    QStringList chosen;
    // Walking the live tables keeps the live spelling and name order; the match is case-blind, so
    // a live Account is chosen when the snapshot has account.
    for (const QString &table : tablesOf(connection, kMain))
        if (snapshotTables.contains(table, Qt::CaseInsensitive) && Choose(table))
            chosen.append(table);
    if (chosen.isEmpty())
        throw EHalvexError(QStringLiteral("The backup %1 holds none of the tables to restore (it holds: %2)")
                               .arg(Source, snapshotTables.isEmpty()
                                                ? QStringLiteral("no table")
                                                : snapshotTables.join(QStringLiteral(", "))));

    // If a refill throws, the guard's destructor rolls back every table refilled so far.
    THalvexTransaction transaction(dm);
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        if (OnProgress)
            OnProgress(chosen.at(i), int(100 * i / chosen.size()));
        refillTable(connection, chosen.at(i));
    }
    transaction.Commit();
    if (OnProgress)
        OnProgress(QString(), 100);
    return chosen;
}
