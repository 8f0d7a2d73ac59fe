/*
 * Runs the base data module's statements on HalvexDM's connection. Each helper takes the shared
 * database lock, prepares the SQL with its values bound by position, then buffers the rows,
 * streams them or runs a script. Finding the connection throws when HalvexDM is absent, so a
 * helper fails with EDatabaseError instead of reaching a null pointer.
 */
#include "framework/core/dm/dmCustom.h"

#include "framework/core/dm/dmHalvex.h"

#include <mutex>

TCustomDM *CustomDM = nullptr;

namespace {

halvex::db::Connection &mainConnection()
{
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("The local database is not open"));
    return HalvexDM->Connection();
}

// The statement of a select with its positional parameters bound (types derived from the values).
halvex::db::Statement boundSelect(const QString &sql, const QVariantList &params)
{
    halvex::db::Statement statement(mainConnection(), sql);
    // Values beyond the count are ignored and too few raise; with ?1 and ?2 and three values
    // given, the first two are bound.
    const int count = statement.ParameterCount();
    if (count > params.size())
        throw EDatabaseError(QStringLiteral("The statement needs %1 parameter values, %2 were given: %3")
                                 .arg(count)
                                 .arg(params.size())
                                 .arg(sql.simplified()));
    for (int i = 0; i < count; ++i)
        statement.Bind(i, params.at(i), halvex::db::DeriveFieldType(params.at(i)));
    return statement;
}

} // namespace

TCustomDM::TCustomDM() = default;
TCustomDM::~TCustomDM() = default;

bool TCustomDM::ExistsTable(const QString &TableName) const
{
    // Checked first because SelectRows would throw when the database is not open.
    if (!HalvexDM || !HalvexDM->Connected())
        return false;
    const auto rows = SelectRows(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"),
        {TableName});
    return !rows->IsEmpty();
}

std::unique_ptr<THalvexDataSet> TCustomDM::SelectRows(const QString &sql, const QVariantList &params) const
{
    // The statement is declared after the lock, so it is destroyed while the lock is still held.
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    halvex::db::Statement statement = boundSelect(sql, params);
    auto rows = std::make_unique<THalvexDataSet>();
    rows->OpenFrom(statement);
    return rows;
}

void TCustomDM::ReadRows(const QString &sql, const QVariantList &params,
                         const std::function<void(THalvexDataSet &)> &read) const
{
    // The read callback runs under the lock, so it must not wait on another thread that needs the
    // database.
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    halvex::db::Statement statement = boundSelect(sql, params);
    THalvexDataSet::ReadForward(statement, read);
}

int TCustomDM::ExecuteRows(const QString &sql, const QVariantList &params) const
{
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    // The values go straight to ExecuteScript; the parameter count check of boundSelect does not
    // apply here.
    return mainConnection().ExecuteScript(sql, params);
}
