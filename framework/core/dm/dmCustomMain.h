#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"

#include <QStringList>
#include <atomic>
#include <memory>

// The main database of a program: the one connection (dbMain) with its transactions.
//
// Transactions: StartTransaction takes the database lock and begins a write transaction
// (BEGIN IMMEDIATE, so another process's writer makes it wait up to the busy time-out rather than
// fail later); Commit or Rollback ends it and releases the lock, on the same thread. A
// StartTransaction inside an open transaction begins a nested level (a savepoint): its Commit
// keeps its work for the outer level to commit or roll back, its Rollback undoes only its own
// work. The lock is held from the outer begin to the outer end. SQLite locks the whole file, so
// the table list of StartTransaction restricts nothing.
//
// It is not a data module itself (TCustomDM): data modules run on the connection of HalvexDM, and
// this class is what they run on.
class HALVEX_CORE_EXPORT TCustomMainDM
{
public:
    // A closed database on the file.
    explicit TCustomMainDM(const QString &fileName);
    virtual ~TCustomMainDM();
    TCustomMainDM(const TCustomMainDM &) = delete;
    TCustomMainDM &operator=(const TCustomMainDM &) = delete;

    // Opens the file with the key of the deployment settings; throws EDatabaseError (naming the
    // file) when it is missing, not encrypted, keyed differently or locked. Nothing when open.
    void OpenDB();
    // Closes the connection (an open transaction is rolled back and its lock released).
    void CloseDB();
    bool Connected() const { return dbMain != nullptr; }
    // Whether this database has a table of that name (names compare without case); false while
    // it is closed.
    bool ExistsTable(const QString &TableName) const;
    const QString &FileName() const { return m_fileName; }

    bool InTransaction() const;
    void StartTransaction(const QStringList *Tables = nullptr);
    // Commits; the file is always flushed (synchronous=FULL), whatever ForceFlush says.
    void Commit(bool ForceFlush = true);
    void Rollback();

    // Runs SQL (one or more statements): 0 when it is blank; otherwise the rows changed by the
    // statements that write. Params are positional over the statements in order; the rows of
    // the last statement that returns rows go into Result when given.
    int Execute(const QString &SQL, const QVariantList &Params = {}, THalvexDataSet *Result = nullptr);

    // The open connection; throws EDatabaseError when the database is closed.
    halvex::db::Connection &Connection() const;
    // Changes each time the database is opened, so cached statements know they are stale.
    quint64 Generation() const { return m_generation; }

private:
    QString m_fileName;
    std::unique_ptr<halvex::db::Connection> dbMain;
    quint64 m_generation = 0;
    std::atomic<int> m_lockLevels{0}; // levels begun here, each holding the lock once
};

// One write transaction of a main database for the life of a scope: begins in the constructor,
// Commit() or Rollback() ends it, and leaving the scope without either rolls it back. It only calls
// the public StartTransaction / Commit / Rollback, so it nests the way they do. A rollback that fails
// in the destructor is logged, never thrown.
//
// Once ended, a second Commit or Rollback raises EDatabaseError and touches nothing: inside an outer
// transaction it would otherwise end the outer level. A Commit that fails (the file is busy) leaves
// the guard open, so Rollback (or the end of the scope) still undoes its work.
//
//   THalvexTransaction transaction(*HalvexDM);
//   ... statements ...
//   transaction.Commit();
class HALVEX_CORE_EXPORT THalvexTransaction
{
public:
    explicit THalvexTransaction(TCustomMainDM &DM);
    ~THalvexTransaction();
    THalvexTransaction(const THalvexTransaction &) = delete;
    THalvexTransaction &operator=(const THalvexTransaction &) = delete;

    void Commit();
    void Rollback();

private:
    void checkOpen(const char *what) const;

    TCustomMainDM &m_dm;
    bool m_open = true;
    bool m_committed = false;
};

// Not filled by the core (kept for programs that name it).
extern HALVEX_CORE_EXPORT TCustomMainDM *CustomMainDM;
