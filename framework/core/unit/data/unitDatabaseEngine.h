#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

// The SQLCipher engine under the local database: one encrypted connection, its statements and
// the one recursive database lock. Only the data-module base and the query layer use this unit
// directly; everything else goes through them.

// Field types of parameters and columns: the data-set field types the system uses.
enum TFieldType
{
    ftUnknown,
    ftString,
    ftInteger,
    ftBoolean,
    ftFloat,
    ftDateTime,
    ftVariant
};

// An error of the database engine; the message names the file or the statement.
class HALVEX_CORE_EXPORT EDatabaseError : public EHalvexError
{
public:
    explicit EDatabaseError(const QString &message, int errorCode = 0);
    const char *ClassName() const override { return "EDatabaseError"; }

    int ErrorCode = 0; // SQLite primary result code (0 when the error is our own)
};

namespace halvex::db {

class Statement;

// Dates are stored as this text.
inline constexpr char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// The parameter type a value gets when the caller names none: small, short and plain integers
// give ftInteger; float, double and 64-bit integers ftFloat; dates ftDateTime; Booleans
// ftBoolean; QString ftString; every other kind (unsigned, bytes, null, ...) ftVariant.
HALVEX_CORE_EXPORT TFieldType DeriveFieldType(const QVariant &value);

// True for values of an integer kind (signed or unsigned, any width).
HALVEX_CORE_EXPORT bool IsIntegralValue(const QVariant &value);

// The field type of a column from its declared SQL type ("BOOLEAN", "DATETIME", "INTEGER",
// "TEXT", "REAL", ...); an expression without a declared type gives ftVariant.
HALVEX_CORE_EXPORT TFieldType FieldTypeOfDeclaration(const QString &declaredType);

// The one process-wide database lock, re-entrant within a thread.
//
// Lock rule: every operation on the connection holds it while it runs (a query while it binds,
// steps and buffers; a data-module operation for its statements), and a transaction holds it
// from StartTransaction to Commit or Rollback. Query objects do NOT hold it between operations:
// their result sets are buffered, so a worker that keeps a query object blocks nobody. A thread
// must never wait for the main thread (a blocking queued call, a condition the main thread
// signals) while it holds the lock, i.e. inside a transaction: the main thread may be waiting
// for the lock. AssertNotHeld() checks this in debug builds; call it before such waits.
class HALVEX_CORE_EXPORT DatabaseLock
{
public:
    void lock();
    void unlock();
    bool try_lock();

    // True when the calling thread holds the lock.
    bool HeldByCurrentThread() const;
    // Threads waiting for the lock right now (diagnostics and tests).
    int Waiters() const { return m_waiters.load(); }
    // Debug builds: aborts with a message when the calling thread holds the lock.
    void AssertNotHeld(const char *where) const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    std::atomic<int> m_waiters{0};
    int m_depth = 0; // touched only by the owner
};

HALVEX_CORE_EXPORT DatabaseLock &HalvexDBLock();

// One SQLCipher connection. Opening checks the file at once: a missing or empty file, a plain
// (unencrypted) SQLite file, a wrong key, a locked database and an engine without encryption are
// each an EDatabaseError naming the file; nothing is created on those paths.
class HALVEX_CORE_EXPORT Connection
{
public:
    enum class OpenMode
    {
        Existing,
        CreateNew
    };

    // The key is the raw passphrase (never logged, never put into SQL text).
    Connection(const QString &fileName, const QByteArray &key, OpenMode mode = OpenMode::Existing);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const QString &FileName() const { return m_fileName; }
    sqlite3 *Handle() const { return m_db; }

    // Runs SQL text without parameters or results (several statements allowed).
    void ExecuteDirect(const QString &sql);
    // Runs every statement of a text with positional parameters (each statement takes the next
    // ones; too few values is an error); returns the rows changed by the statements that write.
    // A statement that returns columns is handed to readRows when given (which steps it).
    int ExecuteScript(const QString &sql, const QVariantList &params = {},
                      const std::function<void(Statement &)> &readRows = {});

    bool InTransaction() const;
    // Transactions that nest: the outer level begins with BEGIN IMMEDIATE and ends with COMMIT or
    // ROLLBACK; each inner level is a savepoint, released by CommitLevel and rolled back to (and
    // released) by RollbackLevel, so an inner rollback undoes only its own work and the outer
    // rollback undoes everything, committed inner levels included. A failed outer COMMIT (busy)
    // leaves the level open for a rollback.
    void BeginLevel();
    void CommitLevel();
    void RollbackLevel();
    // Levels open now (0: no transaction of ours).
    int TransactionDepth() const { return m_depth; }
    qint64 LastInsertRowId() const;
    // Rows changed since the connection opened, and by the last writing statement (which stays
    // the count of an earlier statement when the last one wrote nothing: compare TotalChanges).
    qint64 TotalChanges() const;
    int LastChanges() const;
    void SetBusyTimeout(int milliseconds);
    int BusyTimeout() const { return m_busyTimeout; }

    // An EDatabaseError from the connection's last error, prefixed with what failed.
    [[noreturn]] void RaiseLastError(const QString &what, int code) const;
    // The same with the message of the failed call, taken before any other call could replace it.
    [[noreturn]] void RaiseError(const QString &what, int code, QString reason) const;

private:
    QString m_fileName;
    sqlite3 *m_db = nullptr;
    int m_busyTimeout = 0;
    int m_depth = 0;
};

// While it lives, statements prepared on the connection may not ATTACH or DETACH, and run only the
// pragmas of a short list (schema questions, checks, the user version): SQL from the update server
// runs under it, so a script can neither change the key or the cipher nor leave the database
// locked, read-only or kept otherwise. A refused statement fails to prepare (an EDatabaseError of
// the caller's statement).
class HALVEX_CORE_EXPORT UpdateScriptAuthorizer
{
public:
    explicit UpdateScriptAuthorizer(Connection &connection);
    ~UpdateScriptAuthorizer();
    UpdateScriptAuthorizer(const UpdateScriptAuthorizer &) = delete;
    UpdateScriptAuthorizer &operator=(const UpdateScriptAuthorizer &) = delete;

private:
    Connection &m_connection;
};

// One prepared statement (the first statement of a text).
class HALVEX_CORE_EXPORT Statement
{
public:
    Statement(Connection &connection, const QString &sql);
    // Prepares the statement of utf8 that starts at offset and moves offset past it; Valid() is
    // false when only blanks or comments were left.
    Statement(Connection &connection, const QByteArray &utf8, qsizetype &offset);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Valid() const { return m_stmt != nullptr; }
    sqlite3_stmt *Handle() const { return m_stmt; }
    QString Sql() const;
    bool ReadOnly() const;

    int ParameterCount() const;
    // 0-based index of a named parameter (":name"), -1 when the statement has none of that name.
    int ParameterIndex(const QString &name) const;
    // Binds parameter index (0-based) with the given type; ftUnknown and ftVariant bind by the
    // value's own kind. An invalid (null) value binds NULL.
    void Bind(int index, const QVariant &value, TFieldType type);
    void ClearBindings();

    // Steps once: true when a row is ready, false when done; throws on error.
    bool Step();
    void Reset();

    int ColumnCount() const;
    QString ColumnName(int column) const;
    TFieldType ColumnType(int column) const;
    // The current row's value converted to the field type (ftVariant: the stored kind).
    QVariant ColumnValue(int column, TFieldType type) const;
    // The current row's cell as the engine's UTF-8 text, valid until the next step or reset; false
    // for NULL (an empty blob gives an empty text), as ColumnValue of ftString reads it.
    bool ColumnUtf8(int column, std::string_view *utf8) const;

private:
    Connection &m_connection;
    sqlite3_stmt *m_stmt = nullptr;
};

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
