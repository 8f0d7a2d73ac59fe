/*
 * Runs queries on the connection of HalvexDM and registers itself as the default query class. The
 * SQL lines live in FSQL and are compiled lazily by statement(), which every caller invokes with
 * the database lock held. Parameter values wait in FParams until bindAll passes them to the
 * statement when the query opens or executes. OpenDataSet buffers the rows into FDataSet.
 * Transactions are passed on to HalvexDM.
 */
#include "framework/core/dm/unitHalvexDBQuerySQLCipherImpl.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/app/unitHalvexClasses.h"

#include <mutex>

namespace {

// Registration happens during static initialisation, under the name CreateInstance falls back to.
const THalvexClassRegistrar<THalvexDBQuerySQLCipherImpl>
    g_registerHalvexDBQuerySQLCipherImpl(kHalvexDBQueryDefaultImpl);

THalvexDM &queryDM()
{
    // Every operation that needs the connection fails with EDatabaseError while no database is
    // open.
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("The local database is not open"));
    return *HalvexDM;
}

} // namespace

THalvexDBQuerySQLCipherImpl::THalvexDBQuerySQLCipherImpl(QObject *AOwner) : THalvexDBQuery(AOwner) {}

THalvexDBQuerySQLCipherImpl::~THalvexDBQuerySQLCipherImpl()
{
    // The statement belongs to the shared connection: finalise it under the lock.
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    FStatement.reset();
}

halvex::db::Statement &THalvexDBQuerySQLCipherImpl::statement()
{
    THalvexDM &dm = queryDM();
    // Lines still shared with the copy kept at the last compile compare in constant time: the text is
    // joined again only after the lines changed.
    if (FStatement && FSQL == FStatementLines && FStatementGeneration == dm.Generation())
        return *FStatement;
    const QString text = FSQL.join(u'\n');
    // The lines are recorded even when the joined text is unchanged, so the next call takes the
    // fast path.
    FStatementLines = FSQL;
    // A reopened database raises the generation; the statement is then compiled again on the new
    // connection even when the text is the same.
    if (!FStatement || FStatementText != text || FStatementGeneration != dm.Generation()) {
        FStatement.reset();
        FStatement = std::make_unique<halvex::db::Statement>(dm.Connection(), text);
        FStatementText = text;
        FStatementGeneration = dm.Generation();
        // Parameter values belong to the text: they survive a re-compile of the same text.
        if (FParamsText != text || FParams.size() != static_cast<size_t>(FStatement->ParameterCount())) {
            FParams.assign(static_cast<size_t>(FStatement->ParameterCount()), Param());
            FParamsText = text;
        }
    }
    return *FStatement;
}

int THalvexDBQuerySQLCipherImpl::GetParamCount()
{
    // Blank text is never compiled and counts as zero parameters.
    if (FSQL.join(u'\n').trimmed().isEmpty())
        return 0;
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    return statement().ParameterCount();
}

void THalvexDBQuerySQLCipherImpl::SetParamValue(const QString &Name, const QVariant &Value,
                                                TFieldType DataType)
{
    int index = -1;
    {
        std::scoped_lock lock(halvex::db::HalvexDBLock());
        // The lock is released before the index overload runs, which takes it again.
        index = statement().ParameterIndex(Name);
    }
    if (index < 0)
        throw EDatabaseError(
            QStringLiteral("Parameter '%1' not found in: %2").arg(Name, FStatementText.simplified()));
    SetParamValue(index, Value, DataType);
}

void THalvexDBQuerySQLCipherImpl::SetParamValue(int Index, const QVariant &Value, TFieldType DataType)
{
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    // Compiles first, so FParams is sized for the current text before the index is checked.
    statement();
    if (Index < 0 || Index >= static_cast<int>(FParams.size()))
        throw EDatabaseError(QStringLiteral("Parameter index %1 out of range (the statement has %2): %3")
                                 .arg(Index)
                                 .arg(FParams.size())
                                 .arg(FStatementText.simplified()));
    FParams[static_cast<size_t>(Index)] = {Value, DataType, true};
}

void THalvexDBQuerySQLCipherImpl::bindAll(halvex::db::Statement &statement)
{
    // Resetting and clearing first drops the previous run's cursor and bindings, and every
    // parameter must have been assigned a value.
    statement.Reset();
    statement.ClearBindings();
    for (size_t i = 0; i < FParams.size(); ++i) {
        if (!FParams[i].Assigned)
            throw EDatabaseError(
                QStringLiteral("No value for parameter %1 of: %2").arg(i).arg(FStatementText.simplified()));
        statement.Bind(static_cast<int>(i), FParams[i].Value, FParams[i].Type);
    }
}

void THalvexDBQuerySQLCipherImpl::OpenDataSet()
{
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    halvex::db::Statement &stmt = statement();
    bindAll(stmt);
    try {
        FDataSet.OpenFrom(stmt);
    } catch (...) {
        // The statement is reset on failure, so it is not left part-way through stepping.
        stmt.Reset();
        throw;
    }
}

int THalvexDBQuerySQLCipherImpl::ExecSQL()
{
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    halvex::db::Statement &stmt = statement();
    bindAll(stmt);
    const halvex::db::Connection &connection = queryDM().Connection();
    // Comparing the totals makes a statement that changes nothing report 0, not the row count of
    // an earlier change on the connection.
    const qint64 before = connection.TotalChanges();
    try {
        while (stmt.Step()) {
        }
    } catch (...) {
        stmt.Reset();
        throw;
    }
    stmt.Reset();
    FRowsAffected = connection.TotalChanges() != before ? connection.LastChanges() : 0;
    return FRowsAffected;
}

void THalvexDBQuerySQLCipherImpl::Prepare()
{
    if (FPrepared)
        return;
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    statement();
}

void THalvexDBQuerySQLCipherImpl::UnPrepare()
{
    // A PrepareSQL statement survives UnPrepare until Close clears FPrepared.
    if (FPrepared)
        return;
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    FStatement.reset();
}

void THalvexDBQuerySQLCipherImpl::StartTransaction(const QStringList *Tables)
{
    queryDM().StartTransaction(Tables);
}

void THalvexDBQuerySQLCipherImpl::Commit(bool ForceFlush)
{
    queryDM().Commit(ForceFlush);
}

void THalvexDBQuerySQLCipherImpl::Rollback()
{
    queryDM().Rollback();
}
