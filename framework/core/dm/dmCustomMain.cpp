/*
 * Implements TCustomMainDM, the owner of one database file's connection, and THalvexTransaction, a
 * scoped guard over its transaction levels. Every operation takes the shared recursive database
 * lock. Each transaction level keeps one extra hold on that lock from StartTransaction until its
 * Commit or Rollback, counted in m_lockLevels, so other threads wait while a transaction is open.
 * Commit and Rollback must come from the thread that started the level. The guard starts a level
 * when built and rolls it back when destroyed unless Commit or Rollback ended it first.
 */
#include "framework/core/dm/dmCustomMain.h"

#include "framework/core/unit/config/unitDeployment.h"
#include "platform/PlatformLog.h"

#include <mutex>

TCustomMainDM *CustomMainDM = nullptr;

// Only stores the name; the file is opened by OpenDB.
TCustomMainDM::TCustomMainDM(const QString &fileName) : m_fileName(fileName) {}

TCustomMainDM::~TCustomMainDM()
{
    // Errors are logged rather than thrown, since an exception escaping a destructor ends the
    // program.
    try {
        CloseDB();
    } catch (const std::exception &e) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                     std::string("Closing the database failed: ") + e.what());
    }
}

void TCustomMainDM::OpenDB()
{
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    // A second OpenDB leaves the open connection as it is, so m_generation grows only when a
    // connection is actually created.
    if (dbMain)
        return;
    dbMain = std::make_unique<halvex::db::Connection>(m_fileName, HalvexDeployment().DatabaseKey());
    ++m_generation;
}

bool TCustomMainDM::ExistsTable(const QString &TableName) const
{
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    if (!dbMain)
        return false;
    halvex::db::Statement statement(
        *dbMain,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
    statement.Bind(0, TableName, halvex::db::DeriveFieldType(TableName));
    THalvexDataSet rows;
    rows.OpenFrom(statement);
    return !rows.IsEmpty();
}

void TCustomMainDM::CloseDB()
{
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    if (!dbMain)
        return;
    // Each Rollback gives up one level and its lock hold; with two levels open the count goes 2,
    // 1, 0 before the connection is dropped.
    while (m_lockLevels > 0)
        Rollback();
    dbMain.reset();
}

halvex::db::Connection &TCustomMainDM::Connection() const
{
    // Takes no lock itself; the callers shown already hold it.
    if (!dbMain)
        throw EDatabaseError(QStringLiteral("The database is not open: %1").arg(m_fileName));
    return *dbMain;
}

bool TCustomMainDM::InTransaction() const
{
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    // Both the level count and the engine's own state must report a transaction.
    return dbMain && dbMain->TransactionDepth() > 0 && dbMain->InTransaction();
}

void TCustomMainDM::StartTransaction(const QStringList *Tables)
{
    (void)Tables; // SQLite's transactions always span the whole file
    halvex::db::DatabaseLock &dbLock = halvex::db::HalvexDBLock();
    // If BeginLevel throws, the unique_lock's destructor still releases the hold and no level is
    // counted.
    std::unique_lock lock(dbLock);
    Connection().BeginLevel();
    // Each level keeps one hold of the (recursive) lock until its Commit or Rollback.
    lock.release();
    ++m_lockLevels;
}

void TCustomMainDM::Commit(bool ForceFlush)
{
    (void)ForceFlush; // synchronous=FULL flushes every commit
    // Checked before waiting: the thread that owns the transaction holds the lock until it ends.
    if (m_lockLevels > 0 && !halvex::db::HalvexDBLock().HeldByCurrentThread())
        throw EDatabaseError(QStringLiteral("The transaction belongs to another thread: %1").arg(m_fileName));
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    Connection().CommitLevel();
    // A failed COMMIT (busy) leaves the level open for Rollback, with its lock.
    if (m_lockLevels > 0) {
        --m_lockLevels;
        // Gives up the level's hold; the scoped_lock's own hold ends when the function returns.
        halvex::db::HalvexDBLock().unlock();
    }
}

void TCustomMainDM::Rollback()
{
    if (m_lockLevels > 0 && !halvex::db::HalvexDBLock().HeldByCurrentThread())
        throw EDatabaseError(QStringLiteral("The transaction belongs to another thread: %1").arg(m_fileName));
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    const bool held = m_lockLevels > 0;
    if (held)
        --m_lockLevels;
    // Level and hold are given up before RollbackLevel runs, and this destructor unlocks even when
    // RollbackLevel throws.
    struct Release
    {
        bool Held;
        ~Release()
        {
            if (Held)
                halvex::db::HalvexDBLock().unlock();
        }
    } release{held};
    // With no connection, only the count and the lock hold are released.
    if (dbMain)
        dbMain->RollbackLevel();
}

int TCustomMainDM::Execute(const QString &SQL, const QVariantList &Params, THalvexDataSet *Result)
{
    // Blank SQL returns 0 without taking the lock or needing an open connection.
    if (SQL.trimmed().isEmpty())
        return 0;
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    if (!Result)
        return Connection().ExecuteScript(SQL, Params);
    return Connection().ExecuteScript(
        SQL, Params, [Result](halvex::db::Statement &statement) { Result->OpenFrom(statement); });
}

THalvexTransaction::THalvexTransaction(TCustomMainDM &DM) : m_dm(DM)
{
    // If this throws, the constructor fails and the destructor never runs, so no level that was
    // never started gets rolled back.
    m_dm.StartTransaction();
}

THalvexTransaction::~THalvexTransaction()
{
    if (!m_open)
        return;
    try {
        // Every exception is caught here, since one leaving a destructor during unwinding ends the
        // program.
        m_dm.Rollback();
    } catch (const std::exception &e) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                     std::string("Rollback of an unfinished transaction failed: ") +
                                         e.what());
    } catch (...) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                     "Rollback of an unfinished transaction failed");
    }
}

void THalvexTransaction::checkOpen(const char *what) const
{
    if (!m_open)
        throw EDatabaseError(
            QStringLiteral("%1 of a transaction that was already %2: %3")
                .arg(QLatin1String(what),
                     m_committed ? QStringLiteral("committed") : QStringLiteral("rolled back"),
                     m_dm.FileName()));
}

void THalvexTransaction::Commit()
{
    checkOpen("Commit");
    m_dm.Commit();
    // Set only after the commit returns: a failed commit leaves the guard open, so its destructor
    // rolls that level back.
    m_open = false;
    m_committed = true;
}

void THalvexTransaction::Rollback()
{
    checkOpen("Rollback");
    // Ended before it runs: a rollback that fails has still given its level up (the lock and the
    // level count are released first), so a second try would reach the outer level.
    m_open = false;
    m_dm.Rollback();
}
