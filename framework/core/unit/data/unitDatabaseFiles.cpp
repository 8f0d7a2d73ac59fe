/*
 * Creates, copies, attaches and checks encrypted database files on top of the Connection and
 * Statement wrappers. CreateDatabase and BackupDatabase refuse an existing target and remove what
 * they made when anything throws. BackupDatabase and the snapshot methods hold HalvexDBLock()
 * while they touch the shared connection. AttachedSnapshot attaches the "snap" schema in its
 * constructor and detaches it in its destructor. CheckDatabase records an EHalvexError as a
 * problem line instead of letting it escape.
 */
#include "framework/core/unit/data/unitDatabaseFiles.h"

#include "framework/core/unit/data/unitDatabaseStatement.h"
#include "platform/PlatformLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlcipher/sqlite3.h>

#include <memory>

namespace halvex::db {

void CreateDatabase(const QString &fileName, const QByteArray &key, const QString &schemaSql,
                    const QString &seedSql)
{
    // The check runs before the try so the clean-up below never removes a file that existed before
    // the call.
    if (QFileInfo::exists(fileName))
        throw EDatabaseError(QStringLiteral("Database file already exists: %1").arg(fileName),
                             SQLITE_CANTOPEN);
    try {
        Connection connection(fileName, key, Connection::OpenMode::CreateNew);
        // Schema and seed run in one explicit transaction, so a failure in either rolls both back
        // before the file is removed.
        connection.ExecuteDirect(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            connection.ExecuteScript(schemaSql);
            connection.ExecuteScript(seedSql);
            connection.ExecuteDirect(QStringLiteral("COMMIT"));
        } catch (...) {
            // If ROLLBACK itself throws, that exception reaches the outer handler instead, which
            // still removes the file.
            connection.ExecuteDirect(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (...) {
        // Leave no half-made database behind.
        QFile::remove(fileName);
        throw;
    }
}

namespace {

// Deleter that lets unique_ptr finish the backup on any early exit, such as a RaiseLastError
// throw.
struct BackupFinish
{
    void operator()(sqlite3_backup *backup) const { sqlite3_backup_finish(backup); }
};

// Removes the copy and its rollback journal, whose name is the database name with "-journal"
// appended.
void removeDatabaseFiles(const QString &fileName)
{
    QFile::remove(fileName);
    QFile::remove(fileName + QStringLiteral("-journal"));
}

} // namespace

void BackupDatabase(Connection &source, const QString &destFile, const QByteArray &key)
{
    // Refused before the clean-up below could remove a file that is not ours.
    if (QFileInfo::exists(destFile))
        throw EDatabaseError(QStringLiteral("Database file already exists: %1").arg(destFile),
                             SQLITE_CANTOPEN);
    // The lock is held across the whole copy, so other threads of this process cannot write the
    // source mid-copy.
    std::scoped_lock lock(HalvexDBLock());
    try {
        {
            // The inner scope closes dest before the plaintext check reads the file from disk.
            Connection dest(destFile, key, Connection::OpenMode::CreateNew);
            std::unique_ptr<sqlite3_backup, BackupFinish> backup(
                sqlite3_backup_init(dest.Handle(), "main", source.Handle(), "main"));
            if (!backup)
                dest.RaiseLastError(QStringLiteral("Backup cannot start"), sqlite3_errcode(dest.Handle()));
            // Another process may hold its write lock for a moment: wait as long as a statement would.
            QElapsedTimer waited;
            waited.start();
            int rc;
            // A step of -1 copies all remaining pages at once; BUSY and LOCKED are retried every
            // 20 ms until more than the source's busy timeout has passed, e.g. a 5000 ms timeout
            // allows about 250 tries.
            while ((rc = sqlite3_backup_step(backup.get(), -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (waited.elapsed() > source.BusyTimeout())
                    break;
                sqlite3_sleep(20);
            }
            if (rc != SQLITE_DONE)
                source.RaiseError(QStringLiteral("Backup failed"), rc, QString::fromUtf8(sqlite3_errstr(rc)));
            // release() hands the pointer over so the deleter does not finish it a second time;
            // finish can report an error the steps did not.
            const int finished = sqlite3_backup_finish(backup.release());
            if (finished != SQLITE_OK)
                dest.RaiseLastError(QStringLiteral("Backup failed"), finished);
        }
        // An unkeyed destination would hold plain SQLite pages; this detects that from the file,
        // and the catch below removes it.
        if (IsPlainSqliteFile(destFile))
            throw EDatabaseError(
                QStringLiteral("The backup was written without encryption and was removed: %1").arg(destFile),
                SQLITE_MISUSE);
    } catch (...) {
        removeDatabaseFiles(destFile);
        throw;
    }
}

AttachedSnapshot::AttachedSnapshot(Connection &connection, const QString &fileName, const QByteArray &key)
    : m_connection(connection)
{
    std::scoped_lock lock(HalvexDBLock());
    if (connection.InTransaction())
        throw EDatabaseError(
            QStringLiteral("A database cannot be attached inside a transaction: %1").arg(fileName));
    // Checked here because ATTACH would otherwise create a new empty file under that name.
    if (!QFileInfo(fileName).isFile())
        throw EDatabaseError(QStringLiteral("Database file not found: %1").arg(fileName), SQLITE_CANTOPEN);
    if (key.isEmpty())
        throw EDatabaseError(QStringLiteral("No key for the database file %1").arg(fileName), SQLITE_MISUSE);
    {
        // File name and key are bound as parameters, which keeps the key out of the SQL text.
        Statement attach(connection, QStringLiteral("ATTACH ?1 AS snap KEY ?2"));
        attach.Bind(0, fileName, ftString);
        // ftVariant binds the key by its own kind rather than converting it to text.
        attach.Bind(1, key, ftVariant);
        attach.Step();
    }
    try {
        // The key is only tried by the first read.
        Statement check(connection, QStringLiteral("SELECT count(*) FROM snap.sqlite_master"));
        check.Step();
    } catch (const EDatabaseError &e) {
        try {
            connection.ExecuteDirect(QStringLiteral("DETACH snap"));
        } catch (const std::exception &detach) {
            halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                         std::string("Detaching a refused snapshot failed: ") +
                                             detach.what());
        }
        throw EDatabaseError(
            QStringLiteral("Database file cannot be opened with the key, or is not a database "
                           "(%1): %2")
                .arg(fileName, e.Message()),
            e.ErrorCode);
    }
}

AttachedSnapshot::~AttachedSnapshot()
{
    // A destructor must not throw, so failures to lock or detach are logged and swallowed.
    try {
        std::scoped_lock lock(HalvexDBLock());
        m_connection.ExecuteDirect(QStringLiteral("DETACH snap"));
    } catch (const std::exception &e) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                     std::string("Detaching a snapshot failed: ") + e.what());
    }
}

QString AttachedSnapshot::IntegrityCheck()
{
    std::scoped_lock lock(HalvexDBLock());
    Statement check(m_connection, QStringLiteral("PRAGMA snap.integrity_check"));
    // Only the first row is read; a statement that returns no row gives an empty string.
    return check.Step() ? check.ColumnValue(0, ftString).toString() : QString();
}

QString QuotedIdentifier(const QString &name)
{
    QString quoted = name;
    // Example: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

CheckReport CheckDatabase(const QString &fileName, const QByteArray &key, int expectedVersion)
{
    CheckReport report;
    try {
        // Opens in Existing mode, so a missing file becomes a problem line rather than a new file.
        Connection connection(fileName, key);
        {
            Statement cipher(connection, QStringLiteral("PRAGMA cipher_version"));
            if (cipher.Step())
                report.CipherVersion = cipher.ColumnValue(0, ftString).toString();
        }
        {
            Statement version(connection, QStringLiteral("PRAGMA user_version"));
            if (version.Step())
                report.SchemaVersion = version.ColumnValue(0, ftInteger).toInt();
        }
        Statement integrity(connection, QStringLiteral("PRAGMA integrity_check"));
        while (integrity.Step()) {
            const QString line = integrity.ColumnValue(0, ftString).toString();
            if (line != QLatin1String("ok"))
                report.Problems << QStringLiteral("integrity: %1").arg(line);
        }
        // A negative expectedVersion skips the comparison.
        if (expectedVersion >= 0 && report.SchemaVersion != expectedVersion)
            report.Problems << QStringLiteral("schema version is %1, expected %2")
                                   .arg(report.SchemaVersion)
                                   .arg(expectedVersion);
    } catch (const EHalvexError &e) {
        report.Problems << e.Message();
    }
    // Ok follows only from Problems, so a failed open also gives false.
    report.Ok = report.Problems.isEmpty();
    return report;
}

int SchemaVersionOf(const QString &schemaSql)
{
    static const QRegularExpression pattern(QStringLiteral("PRAGMA\\s+user_version\\s*=\\s*(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(schemaSql);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace halvex::db
