/*
 * Reads and changes accounts, their properties and the links between users and accounts in the
 * local database that HalvexDM holds. Reads go through SelectRows, which hands the caller its own
 * dataset, and changes go through ExecuteRows, whose count InsertAccount treats as the rows
 * changed. The user-account lookups keep state between calls: a Prepare call stores its arguments
 * for the matching Refresh call, keeps the matched rows, and loads the first matched account into
 * FTabAccount. Single-id queries answer -1 when nothing matches.
 */
#include "framework/core/dm/dmAccount.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/dm/dmMisc.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"

#include <mutex>

TAccountDM *AccountDM = nullptr;

namespace {

// Shared head of the user-account lookups: the accounts joined to one user through UserAccount,
// with the user id bound to its one placeholder. Callers append their own type condition or
// ordering.
const QString kUserAccountSelect = QStringLiteral(
    "select Account.ID,Account.TaxpayerID,Account.FullName,Account.TaxpayerLoginName, Account.AccountType\n"
    "from \"User\",Account,UserAccount\n"
    "where \"User\".ID=UserAccount.UserID and Account.ID=UserAccount.AccountID and \"User\".ID=?");

// The columns QueryAccountString may read.
const QStringList kAccountColumns = {
    QStringLiteral("FullName"),          QStringLiteral("TaxPayerID"),     QStringLiteral("TaxPayerPWD"),
    QStringLiteral("TaxPayerLoginName"), QStringLiteral("LudraLoginName"), QStringLiteral("LudraPWD"),
    QStringLiteral("AccountType"),
};

// Maps each row's code to its Description. A non-empty filter is first applied to the buffered
// rows through PrepareCategoryFilter and stays set on them; an empty filter keeps every row. A
// code met twice keeps the later row's label.
std::map<QString, QString> codeLabels(THalvexDataSet &rows, const QString &codeField, const QString &filter)
{
    if (!filter.isEmpty()) {
        rows.SetFilter(TMiscDM::PrepareCategoryFilter(filter, codeField));
        rows.SetFiltered(true);
    }
    std::map<QString, QString> labels;
    for (rows.First(); !rows.Eof(); rows.Next())
        labels[rows.FieldByName(codeField)->AsString()] =
            rows.FieldByName(QStringLiteral("Description"))->AsString();
    return labels;
}

} // namespace

// Throws EDatabaseError when HalvexDM is null, so callers get an exception instead of a null
// dereference.
THalvexDM &TAccountDM::Database()
{
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("The local database is not open"));
    return *HalvexDM;
}

// Drops the old FTabAccount first, so an empty lookup leaves it null and returns 0. Otherwise it
// reads the lookup's first row (the lowest TaxpayerID, by the lookups' ordering) and loads that
// account's ID, name, taxpayer id and password. It returns the lookup's record count.
int TAccountDM::syncAccountTable(THalvexDataSet &lookup)
{
    FTabAccount.reset();
    if (lookup.IsEmpty())
        return 0;
    lookup.First();
    FTabAccount =
        SelectRows(QStringLiteral("select ID, FullName, TaxpayerID, TaxpayerPWD from Account where ID = ?"),
                   {lookup.FieldByName(QStringLiteral("ID"))->AsInteger()});
    return lookup.RecordCount();
}

// Only accounts whose AccountType equals the text "0" are matched. The user is stored for
// RefreshUserAccountLookup; FLookupType is left as it was.
int TAccountDM::PrepareUserAccountLookup(int UserID)
{
    FLookupUser = UserID;
    FUserAccount = SelectRows(kUserAccountSelect +
                                  QStringLiteral(" and Account.AccountType=? order by Account.TaxpayerID"),
                              {UserID, QStringLiteral("0")});
    return syncAccountTable(*FUserAccount);
}

// Loads every account linked to the user and narrows by type with a dataset filter, not in SQL. A
// negative type, such as -1, keeps all linked accounts. Both arguments are stored for
// RefreshUserHalvexAccountLookup.
int TAccountDM::PrepareUserAccountLookup(int UserID, int AccountType)
{
    FLookupUser = UserID;
    FLookupType = AccountType;
    FAccountPropByAccType =
        SelectRows(kUserAccountSelect + QStringLiteral(" order by Account.TaxpayerID"), {UserID});
    if (AccountType >= 0) {
        // A filter on the buffered rows; the type is a number, so the text needs no quoting rule.
        FAccountPropByAccType->SetFilter(QStringLiteral("AccountType = '%1'").arg(AccountType));
        FAccountPropByAccType->SetFiltered(true);
    }
    return syncAccountTable(*FAccountPropByAccType);
}

// Reruns the single-argument lookup for the last stored user, replacing FUserAccount and
// FTabAccount.
int TAccountDM::RefreshUserAccountLookup()
{
    return PrepareUserAccountLookup(FLookupUser);
}

// Reruns the typed lookup with the last stored user and type.
int TAccountDM::RefreshUserHalvexAccountLookup()
{
    return PrepareUserAccountLookup(FLookupUser, FLookupType);
}

// Drops the single-argument lookup's rows and the account read from them.
void TAccountDM::ReleaseUserAccountLookup()
{
    FUserAccount.reset();
    FTabAccount.reset();
}

// Returns the first column of the first row as an integer, or -1 on no rows. Callers order by ID
// or rowid, so among several matches the lowest one wins.
int TAccountDM::firstId(const QString &sql, const QVariantList &params)
{
    auto rows = SelectRows(sql, params);
    return rows->Eof() ? -1 : rows->Fields(0)->AsInteger();
}

// Returns the new account's row id, or -1 when the insert changed no row.
int TAccountDM::InsertAccount(const QString &FullName, const QString &TaxPayerID, const QString &TaxPayerPWD,
                              const QString &TaxPayerLoginName, const QString &AccountType)
{
    // The insert and the read of its row id under one hold of the lock, so no other insert
    // comes between.
    std::scoped_lock lock(halvex::db::HalvexDBLock());
    const int rows = ExecuteRows(QStringLiteral("insert into Account(FullName, TaxPayerID, TaxPayerPWD, "
                                                "TaxPayerLoginName, AccountType)values(?, ?, ?, ?, ?)"),
                                 {FullName, TaxPayerID, TaxPayerPWD, TaxPayerLoginName, AccountType});
    if (rows <= 0)
        return -1;
    return static_cast<int>(TAccountDM::Database().Connection().LastInsertRowId());
}

// Overwrites all five columns. It returns the count from ExecuteRows, so 0 means no account has
// AccountID.
int TAccountDM::UpdateAccount(int AccountID, const QString &FullName, const QString &TaxPayerID,
                              const QString &TaxPayerPWD, const QString &TaxPayerLoginName,
                              const QString &AccountType)
{
    return ExecuteRows(QStringLiteral("update Account set FullName=?, TaxPayerID=?, TaxPayerPWD=?, "
                                      "TaxPayerLoginName=?, AccountType=? where ID=?"),
                       {FullName, TaxPayerID, TaxPayerPWD, TaxPayerLoginName, AccountType, AccountID});
}

int TAccountDM::UpdateAccountPassword(int AccountID, const QString &TaxPayerPWD)
{
    return ExecuteRows(QStringLiteral("update Account set TaxPayerPWD=? where ID=?"),
                       {TaxPayerPWD, AccountID});
}

// Changes only the taxpayer id, login name and password; FullName and AccountType keep their
// values.
int TAccountDM::UpdateWtdzAccount(int AccountID, const QString &TaxPayerID, const QString &TaxpayerLoginName,
                                  const QString &TaxpayerPWD)
{
    return ExecuteRows(
        QStringLiteral("update Account set TaxPayerID =?,TaxpayerLoginName =?,TaxpayerPWD =? where ID =?"),
        {TaxPayerID, TaxpayerLoginName, TaxpayerPWD, AccountID});
}

// Column is checked case-insensitively against kAccountColumns before any query, so a name outside
// the select throws instead of reaching FieldByName. A missing account gives an empty QString.
QString TAccountDM::QueryAccountString(int AccountID, const QString &Column)
{
    if (!kAccountColumns.contains(Column, Qt::CaseInsensitive))
        throw EDatabaseError(QStringLiteral("Account has no column %1").arg(Column));
    auto rows = SelectRows(
        QStringLiteral("select FullName, TaxPayerID, TaxPayerPWD, TaxPayerLoginName, LudraLoginName, "
                       "LudraPWD, AccountType from Account where ID=?"),
        {AccountID});
    return rows->Eof() ? QString() : rows->FieldByName(Column)->AsString();
}

// With duplicate taxpayer ids the lowest account ID is returned; -1 when there is none.
int TAccountDM::QueryAccountIDByTPID(const QString &TaxPayerID)
{
    return firstId(QStringLiteral("select ID from Account where TaxpayerID = ? order by ID"), {TaxPayerID});
}

int TAccountDM::QueryAccountIDByFullName(const QString &FullName)
{
    return firstId(QStringLiteral("select ID from Account where FullName=? order by ID"), {FullName});
}

// Both the login name and the type must match; the type is bound as text.
int TAccountDM::QueryAccountIDByTLoginName(const QString &LoginName, const QString &AccountType)
{
    return firstId(
        QStringLiteral("select ID from Account where TaxpayerLoginName=? and AccountType=? order by ID"),
        {LoginName, AccountType});
}

std::unique_ptr<THalvexDataSet> TAccountDM::AllAccounts()
{
    return SelectRows(QStringLiteral("select * from Account order by ID"));
}

// Ids of the user's accounts of one type, in ID order. Joining "User" drops links whose user row
// is gone.
std::unique_ptr<THalvexDataSet> TAccountDM::QeuryAccountByUidUType(int UserID, const QString &AccountType)
{
    return SelectRows(
        QStringLiteral("select a.ID from Account a,\"User\" u ,UserAccount ua where UserID = ? and "
                       "a.AccountType = ? and ua.UserID = u.ID and a.ID = ua.AccountID order by a.ID"),
        {UserID, AccountType});
}

// The whole delete runs through RunInTransaction, with InTransaction passed on. Only the current
// user's link is removed, and only when HalvexGlobals exists with a user id above 0. The account
// row and its properties follow.
void TAccountDM::DeleteAccount(int AccountID, bool InTransaction)
{
    RunInTransaction(InTransaction, [&] {
        const int user = HalvexGlobals ? HalvexGlobals->CurrentUser : 0;
        if (user > 0)
            UnlinkUserAccount(user, AccountID);
        ExecuteRows(QStringLiteral("delete from Account where ID=?"), {AccountID});
        ExecuteRows(QStringLiteral("delete from AccountProp where AccountID=?"), {AccountID});
    });
}

// Every visible property definition of the category and subcategory, with this account's value
// joined in. The left outer join keeps definitions the account has no value for; their Value is
// null. Rows are in definition order.
std::unique_ptr<THalvexDataSet> TAccountDM::AccountProp(int AccountID, const QString &Category,
                                                        const QString &SubCategory)
{
    return SelectRows(
        QStringLiteral("select apd.*,ap.Value from AccountPropDef apd left outer join AccountProp ap\n"
                       "on ap.Category=apd.Category and ap.SubCategory=apd.SubCategory and "
                       "ap.Name=apd.Name and ap.AccountID=?\n"
                       "where apd.Category=? and apd.SubCategory=? and apd.Visible=1 order by apd.ID"),
        {AccountID, Category, SubCategory});
}

// Categories paired with their CodeTable description, where the code row is named "CAT." plus the
// category. For example, category "TAX" matches the row "CAT.TAX". The filter is applied in
// codeLabels.
std::map<QString, QString> TAccountDM::AccountPropCategory(const QString &Filter)
{
    auto rows =
        SelectRows(QStringLiteral("select distinct apd.Category, c.Description from AccountPropDef apd, "
                                  "CodeTable c where 'CAT.' || apd.Category=c.Name order by apd.Category"));
    return codeLabels(*rows, QStringLiteral("Category"), Filter);
}

// The subcategories of one category, looked up under the same "CAT." prefix as categories.
std::map<QString, QString> TAccountDM::AccountPropSubCategory(const QString &Category, const QString &Filter)
{
    auto rows =
        SelectRows(QStringLiteral("select distinct apd.SubCategory, c.Description from AccountPropDef apd, "
                                  "CodeTable c where 'CAT.' || apd.SubCategory=c.Name and apd.Category=? "
                                  "order by apd.SubCategory"),
                   {Category});
    return codeLabels(*rows, QStringLiteral("SubCategory"), Filter);
}

// Adds a row without checking for an existing one with the same keys; the result of ExecuteRows is
// dropped.
void TAccountDM::InsertAccountProp(int AccountID, const QString &Category, const QString &SubCategory,
                                   const QString &Name, const QString &Value)
{
    ExecuteRows(QStringLiteral(
                    "insert into AccountProp(AccountID, Category, SubCategory, Name, Value)Values(?, ?, ?, "
                    "?, ?)"),
                {AccountID, Category, SubCategory, Name, Value});
}

// Returns 0 when no property row matches, since it never inserts one.
int TAccountDM::UpdateAccountProp(int AccountID, const QString &Category, const QString &SubCategory,
                                  const QString &Name, const QString &Value)
{
    return ExecuteRows(
        QStringLiteral(
            "update AccountProp set Value=? where AccountID=? and Category=? and SubCategory=? and Name=?"),
        {Value, AccountID, Category, SubCategory, Name});
}

// With several matching rows the one with the lowest ID wins; empty QString when there is none.
QString TAccountDM::QueryPropValueByACSN(int AccountID, const QString &Category, const QString &SubCategory,
                                         const QString &Name)
{
    auto rows =
        SelectRows(QStringLiteral("select Value from AccountProp where AccountID=? and Category=? and "
                                  "SubCategory=? and Name=? order by ID"),
                   {AccountID, Category, SubCategory, Name});
    return rows->Eof() ? QString() : rows->Fields(0)->AsString();
}

// Only definitions that carry a default value.
std::unique_ptr<THalvexDataSet> TAccountDM::QueryAccountPropDef()
{
    return SelectRows(
        QStringLiteral("select * from AccountPropDef where DefaultValue is not null order by ID"));
}

std::unique_ptr<THalvexDataSet> TAccountDM::QueryAllPropsByID(int AccountID)
{
    return SelectRows(
        QStringLiteral(
            "select Category,SubCategory,Name,Value from AccountProp where AccountID=? order by ID"),
        {AccountID});
}

// Removes all of the account's properties, run through RunInTransaction as InTransaction asks.
void TAccountDM::DeleteAccountProp(int AccountID, bool InTransaction)
{
    RunInTransaction(InTransaction, [&] {
        ExecuteRows(QStringLiteral("delete from AccountProp where AccountID=?"), {AccountID});
    });
}

// Inserts without checking for an existing link; QuerylinkUserAccount counts the links already
// there.
void TAccountDM::LinkUserAccount(int UserID, int AccountID)
{
    ExecuteRows(QStringLiteral("insert into UserAccount(UserID, AccountID) values(?, ?)"),
                {UserID, AccountID});
}

void TAccountDM::UnlinkUserAccount(int UserID, int AccountID)
{
    ExecuteRows(QStringLiteral("delete from UserAccount where UserID=? and AccountID=?"),
                {UserID, AccountID});
}

// Counts matching link rows: 0 when not linked, above 1 when linked more than once.
int TAccountDM::QuerylinkUserAccount(int UserID, int AccountID)
{
    return SelectRows(QStringLiteral("select * from UserAccount where UserID = ? and AccountID = ?"),
                      {UserID, AccountID})
        ->RecordCount();
}

std::unique_ptr<THalvexDataSet> TAccountDM::QueryLinkAccountIDsByUserID(int UserID)
{
    return SelectRows(QStringLiteral("select AccountID from UserAccount where UserID =? order by rowid"),
                      {UserID});
}

// The first linking user by rowid, or -1 when the account has no link.
int TAccountDM::QueryUserIDByAccountID(int AccountID)
{
    return firstId(QStringLiteral("select UserID from UserAccount where AccountID =? order by rowid"),
                   {AccountID});
}

// The subquery excludes null AccountIDs because in SQL, NOT IN over a set holding a null is never
// true, so one null link would return no accounts at all.
std::unique_ptr<THalvexDataSet> TAccountDM::UnLinkAccounts(int UserID)
{
    return SelectRows(
        QStringLiteral("select ID from Account where ID not in (select AccountID from UserAccount "
                       "where UserID = ? and AccountID is not null) order by ID"),
        {UserID});
}
