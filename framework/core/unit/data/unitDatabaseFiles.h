#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Whole encrypted database files: creating one from schema and seed, checking one, the consistent
// keyed snapshot of the open database (the engine's online backup) and attaching a snapshot to read
// it back.

namespace halvex::db {

// Copies the whole database of source into the new file destFile through the engine's online
// backup. The destination is created and keyed with key before the first page is copied (an
// unkeyed copy would be plain text, so a copy whose first bytes read "SQLite format 3" is removed
// and refused), and the copy holds HalvexDBLock(), so it is one consistent snapshot of what this
// process committed. Throws EDatabaseError; a failed copy leaves no file behind.
HALVEX_CORE_EXPORT void BackupDatabase(Connection &source, const QString &destFile, const QByteArray &key);

// Another encrypted database file attached to the connection as schema "snap" while the object
// lives ("ATTACH ? AS snap KEY ?", both values bound), detached at its end. Attaching runs outside
// any transaction (the engine refuses it inside one) and checks the key at once with a read: a
// missing file (the engine would create it), a wrong key or a damaged file is an EDatabaseError and
// nothing stays attached. The caller holds HalvexDBLock() while it uses the schema.
class HALVEX_CORE_EXPORT AttachedSnapshot
{
public:
    static constexpr char kSchema[] = "snap";

    AttachedSnapshot(Connection &connection, const QString &fileName, const QByteArray &key);
    ~AttachedSnapshot();
    AttachedSnapshot(const AttachedSnapshot &) = delete;
    AttachedSnapshot &operator=(const AttachedSnapshot &) = delete;

    // The first line of PRAGMA snap.integrity_check: "ok" for a sound file.
    QString IntegrityCheck();

private:
    Connection &m_connection;
};

// A name quoted as an SQL identifier ("a""b" for a"b), for table and column names the engine
// reported; never for values.
HALVEX_CORE_EXPORT QString QuotedIdentifier(const QString &name);

// Creates a new encrypted database file from schema and seed SQL in one transaction. Throws
// EDatabaseError when the file exists or a statement fails (the half-made file is removed).
HALVEX_CORE_EXPORT void CreateDatabase(const QString &fileName, const QByteArray &key,
                                       const QString &schemaSql, const QString &seedSql);

// The result of CheckDatabase.
struct HALVEX_CORE_EXPORT CheckReport
{
    bool Ok = false;
    int SchemaVersion = 0; // PRAGMA user_version
    QString CipherVersion;
    QStringList Problems; // one line per problem found
};

// Opens the file with the key and runs integrity_check; compares the schema version with
// expectedVersion when it is not negative. Never throws: open failures are problems.
HALVEX_CORE_EXPORT CheckReport CheckDatabase(const QString &fileName, const QByteArray &key,
                                             int expectedVersion = -1);

// The schema version a schema text sets ("PRAGMA user_version = N;"), 0 when it sets none.
HALVEX_CORE_EXPORT int SchemaVersionOf(const QString &schemaSql);

} // namespace halvex::db
