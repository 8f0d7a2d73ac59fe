/*
 * Runs the SQL on the "User" table: logon lookups by a column chosen from the login type, inserts
 * and updates built from column/value lists, and the two stored password forms. Column names are
 * double-quoted and values are bound. InsertUser runs its insert and the caller's follow-up in one
 * HalvexDM transaction, so both are kept or neither; QueryMaxUserID retries a failed read with
 * growing pauses before answering -1.
 */
#include "framework/core/dm/dmUser.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QThread>
#include <mutex>

TUserDM *UserDM = nullptr;

namespace {

void retryWait(int ms)
{
    // Blocks the calling thread for the whole wait.
    QThread::msleep(ulong(ms));
}

QString quotedColumn(const QString &column)
{
    // Inner double quotes are not doubled, so a name passed here must not contain one.
    return QLatin1Char('"') + column + QLatin1Char('"');
}

// "%", "_" and the escape character itself stand for themselves.
QString literalLikePattern(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Example: "a_b%" becomes "a\_b\%", which UserExists matches with escape '\' so the
        // wildcards stand only for themselves.
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace

QString TUserDM::EncryptPassword(const QString &Password)
{
    // The password is turned into GBK bytes before hashing, so the stored form depends on that
    // encoding.
    return EncryptWithMD5(GbkEncode(Password));
}

QString TUserDM::EncryptPasswordLMD(const QString &Password)
{
    // Without loaded deployment settings there is no key, so the result is empty instead of an
    // error.
    if (!HalvexDeploymentLoaded())
        return QString();
    return QString::fromLatin1(OSDesEncode(HalvexDeployment().LegacyPasswordKey, GbkEncode(Password)));
}

QString TUserDM::LoginColumn(int LoginType)
{
    switch (LoginType) {
    case 0:
        return QStringLiteral("UserName");
    case 1:
        return QStringLiteral("Email");
    case 2:
        return QStringLiteral("MobilePhone");
    case 3:
        return QStringLiteral("TaxPayerID");
    // Any other type, negative included, selects NtaxPayerID.
    default:
        return QStringLiteral("NtaxPayerID");
    }
}

std::optional<TUserDM::TLogonRow> TUserDM::LogonRow(const QString &LoginName, int LoginType) const
{
    // Of several users with the same login the lowest ID wins; only the value is bound, the column
    // comes from LoginColumn's fixed names.
    auto rows = SelectRows(QStringLiteral("select ID, Password from \"User\" where %1 = ? order by ID")
                               .arg(quotedColumn(LoginColumn(LoginType))),
                           {LoginName});
    if (rows->Eof())
        return std::nullopt;
    return TLogonRow{rows->FieldByName(QStringLiteral("ID"))->AsInteger(),
                     rows->FieldByName(QStringLiteral("Password"))->AsString()};
}

void TUserDM::ChangePassword(int UserID, const QString &StoredPassword) const
{
    ExecuteRows(QStringLiteral("update \"User\" set Password = ? where ID = ?"), {StoredPassword, UserID});
}

int TUserDM::InsertUser(const QList<QPair<QString, QVariant>> &Row,
                        const std::function<void(int NewID)> &InTransaction) const
{
    QStringList columns, marks;
    QVariantList params;
    for (const auto &[column, value] : Row) {
        columns << quotedColumn(column);
        marks << QStringLiteral("?");
        params << value;
    }
    // The column list is built first, but nothing is written until the transaction has begun.
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("database not open"));
    THalvexTransaction transaction(*HalvexDM);
    ExecuteRows(QStringLiteral("insert into \"User\" (%1) values (%2)")
                    .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                params);
    // Read right after the insert, before the callback runs statements that could change the
    // connection's last row id.
    const int id = int(HalvexDM->Connection().LastInsertRowId());
    // The callback runs inside the same transaction; if it throws, Commit is skipped and the guard
    // rolls back the insert too.
    if (InTransaction)
        InTransaction(id);
    transaction.Commit();
    return id;
}

void TUserDM::UpdateUserColumns(int UserID, const QList<QPair<QString, QVariant>> &Row) const
{
    QStringList sets;
    QVariantList params;
    for (const auto &[column, value] : Row) {
        sets << quotedColumn(column) + QStringLiteral("=?");
        params << value;
    }
    // UserID binds the final mark, after the SET values in row order.
    params << UserID;
    ExecuteRows(QStringLiteral("update \"User\" set %1 where ID = ?").arg(sets.join(QLatin1Char(','))),
                params);
}

void TUserDM::UpdateUser(int UserID, bool RegInServ, const UserEntity &Entity) const
{
    // Every listed column is written, blank fields included; Password is stored as EncryptPassword
    // of the entity's text, so the entity must carry the plain password.
    UpdateUserColumns(UserID, {{"Name", Entity.name},
                               {"Email", Entity.email},
                               {"WorkPhone", Entity.workPhone},
                               {"MobilePhone", Entity.mobile},
                               {"Address", Entity.address},
                               {"Region", Entity.region},
                               {"Fax", Entity.fax},
                               {"Industry", Entity.industry},
                               {"PostCode", Entity.postCode},
                               {"RegInServ", RegInServ},
                               {"Password", EncryptPassword(Entity.password)},
                               {"UserName", Entity.userName}});
}

std::unique_ptr<THalvexDataSet> TUserDM::UserById(int UserID) const
{
    return SelectRows(QStringLiteral("select * from \"User\" where ID = ?"), {UserID});
}

std::unique_ptr<THalvexDataSet> TUserDM::UserByLogin(const QString &Login, int LoginType) const
{
    return SelectRows(QStringLiteral("select * from \"User\" where %1 = ? order by ID")
                          .arg(quotedColumn(LoginColumn(LoginType))),
                      {Login});
}

std::unique_ptr<THalvexDataSet> TUserDM::UserByTaxPayerID(const QString &TaxPayerID) const
{
    return SelectRows(QStringLiteral("select * from \"User\" where TaxPayerID = ? order by ID"),
                      {TaxPayerID});
}

bool TUserDM::UserExists(const QString &UserName) const
{
    auto rows = SelectRows(QStringLiteral("select ID from \"User\" where UserName like ? escape '\\'"),
                           {literalLikePattern(UserName)});
    return !rows->Eof();
}

int TUserDM::QueryMaxUserID() const
{
    // Six tries with waits of 100, 200, 300, 400 and 500 ms between them, about 1.5 s before
    // giving up.
    static constexpr int kRuns = 6;
    for (int run = 1;; ++run) {
        try {
            auto rows = SelectRows(QStringLiteral("select MAX(ID) as MaxID from \"User\""));
            if (rows->Eof())
                return -1;
            return rows->FieldByName(QStringLiteral("MaxID"))->AsInteger();
        } catch (const std::exception &e) {
            if (run >= kRuns) {
                LogCaughtException(QStringLiteral("Reading the highest user id"), e);
                // After the last failure the error is logged and -1 returned, the same value a
                // result with no row gives.
                return -1;
            }
            retryWait(100 * run); // a busy database: wait a little longer each time
        }
    }
}
