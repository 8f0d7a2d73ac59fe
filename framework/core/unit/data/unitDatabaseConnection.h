#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

// The SQLCipher engine under the local database: one encrypted connection and the one recursive
// database lock. Statements are in unitDatabaseStatement.h, whole files (create, check, snapshot,
// attach) in unitDatabaseFiles.h, the guard of server scripts in unitDatabaseAuthorizer.h. Only the
// data-module base and the query layer use these units directly; everything else goes through them.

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

    // A file that is no database of ours or is damaged (the engine's CORRUPT or NOTADB).
    bool Damaged() const;

    int ErrorCode = 0; // SQLite primary result code (0 when the error is our own)
};

namespace halvex::db {

class Statement;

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
    // Neither copied nor moved: statements, snapshots and authorizers keep a reference to it.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const QString &FileName() const { return m_fileName; }
    sqlite3 *Handle() const { return m_db; }

    // Runs SQL text without parameters or results (several statements allowed).
    void ExecuteDirect(const QString &sql);
    // Runs every statement of a text with positional parameters (each statement takes the next
    // ones; too few values is an error); returns the rows changed by the statements that write.
    // A statement that returns columns is handed to readRows when given (which steps it). Defined
    // with the statements (unitDatabaseStatement.cpp), which it steps.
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
    // True while one of the three above runs its own statement (an authorizer lets those through).
    bool RunningLevelStatement() const { return m_levelStatement; }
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
    bool m_levelStatement = false;
};

// True when the file's first bytes are those of a plain (unencrypted) SQLite database.
HALVEX_CORE_EXPORT bool IsPlainSqliteFile(const QString &fileName);

} // namespace halvex::db
