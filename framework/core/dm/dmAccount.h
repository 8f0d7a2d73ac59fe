#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmCustom.h"
#include "framework/core/dm/dmHalvex.h"

#include <QString>
#include <map>
#include <memory>

// The SQL of the taxpayer accounts: the accounts, their typed properties, the property
// definitions and the links between local users and accounts. Every value is bound; the data
// sets a method returns belong to the caller.
class HALVEX_CORE_EXPORT TAccountDM : public TCustomDM
{
public:
    // The lookup data sets of the account windows: qUserAccount / qAccountPropByAccType hold the
    // user's accounts, tabAccount the Account row of the lookup's first ID (closed when none).
    int PrepareUserAccountLookup(int UserID);
    // AccountType below 0: every type; else only the accounts of that type (as text).
    int PrepareUserAccountLookup(int UserID, int AccountType);
    int RefreshUserAccountLookup();
    int RefreshUserHalvexAccountLookup();
    void ReleaseUserAccountLookup();
    THalvexDataSet *qUserAccount() const { return FUserAccount.get(); }
    THalvexDataSet *qAccountPropByAccType() const { return FAccountPropByAccType.get(); }
    THalvexDataSet *tabAccount() const { return FTabAccount.get(); }

    // The ID of the row just inserted (-1 when nothing was inserted).
    int InsertAccount(const QString &FullName, const QString &TaxPayerID, const QString &TaxPayerPWD,
                      const QString &TaxPayerLoginName, const QString &AccountType);
    int UpdateAccount(int AccountID, const QString &FullName, const QString &TaxPayerID,
                      const QString &TaxPayerPWD, const QString &TaxPayerLoginName,
                      const QString &AccountType);
    int UpdateAccountPassword(int AccountID, const QString &TaxPayerPWD);
    int UpdateWtdzAccount(int AccountID, const QString &TaxPayerID, const QString &TaxpayerLoginName,
                          const QString &TaxpayerPWD);
    // One column of the account's row: FullName, TaxPayerID, TaxPayerPWD, TaxPayerLoginName,
    // LudraLoginName, LudraPWD or AccountType (any other name raises); empty when no such account.
    QString QueryAccountString(int AccountID, const QString &Column);
    QString QueryAccountFullName(int AccountID)
    {
        return QueryAccountString(AccountID, QStringLiteral("FullName"));
    }
    QString QueryAccountTaxPayerID(int AccountID)
    {
        return QueryAccountString(AccountID, QStringLiteral("TaxPayerID"));
    }
    QString QueryAccountTaxPayerLoginName(int AccountID)
    {
        return QueryAccountString(AccountID, QStringLiteral("TaxPayerLoginName"));
    }
    QString QueryAccountTaxPayerPWD(int AccountID)
    {
        return QueryAccountString(AccountID, QStringLiteral("TaxPayerPWD"));
    }
    QString QueryAccountLudraLoginName(int AccountID)
    {
        return QueryAccountString(AccountID, QStringLiteral("LudraLoginName"));
    }
    QString QueryAccountLudraPWD(int AccountID)
    {
        return QueryAccountString(AccountID, QStringLiteral("LudraPWD"));
    }
    QString QueryAccountAccountType(int AccountID)
    {
        return QueryAccountString(AccountID, QStringLiteral("AccountType"));
    }
    // The ID of the first matching account, -1 when none.
    int QueryAccountIDByTPID(const QString &TaxPayerID);
    int QueryAccountIDByFullName(const QString &FullName);
    int QueryAccountIDByTLoginName(const QString &LoginName, const QString &AccountType);
    // Every account ("select * from Account").
    std::unique_ptr<THalvexDataSet> AllAccounts();
    std::unique_ptr<THalvexDataSet> QeuryAccountByUidUType(int UserID, const QString &AccountType);
    // Removes the current user's link to the account, the account and its properties. With
    // InTransaction in one transaction (nested when one is open) that a failure rolls back
    // before the error passes on.
    void DeleteAccount(int AccountID, bool InTransaction);

    // The visible definitions of the category and sub-category with the account's values.
    std::unique_ptr<THalvexDataSet> AccountProp(int AccountID, const QString &Category,
                                                const QString &SubCategory);
    // Code to label, filtered by the comma list Filter when it is not empty.
    std::map<QString, QString> AccountPropCategory(const QString &Filter);
    std::map<QString, QString> AccountPropSubCategory(const QString &Category, const QString &Filter);
    void InsertAccountProp(int AccountID, const QString &Category, const QString &SubCategory,
                           const QString &Name, const QString &Value);
    int UpdateAccountProp(int AccountID, const QString &Category, const QString &SubCategory,
                          const QString &Name, const QString &Value);
    QString QueryPropValueByACSN(int AccountID, const QString &Category, const QString &SubCategory,
                                 const QString &Name);
    std::unique_ptr<THalvexDataSet> QueryAccountPropDef();
    std::unique_ptr<THalvexDataSet> QueryAllPropsByID(int AccountID);
    // Deletes the account's properties; InTransaction as for DeleteAccount.
    void DeleteAccountProp(int AccountID, bool InTransaction);

    void LinkUserAccount(int UserID, int AccountID);
    void UnlinkUserAccount(int UserID, int AccountID);
    // The number of link rows of the pair.
    int QuerylinkUserAccount(int UserID, int AccountID);
    std::unique_ptr<THalvexDataSet> QueryLinkAccountIDsByUserID(int UserID);
    // The UserID of the first link of the account, -1 when none.
    int QueryUserIDByAccountID(int AccountID);
    // The IDs of the accounts not linked to the user.
    std::unique_ptr<THalvexDataSet> UnLinkAccounts(int UserID);

    // The open local database; throws EDatabaseError when there is none.
    static THalvexDM &Database();
    // Runs body, with Use inside a transaction (nested when one is open) that a failure rolls
    // back before the error passes on.
    template <class Body> static void RunInTransaction(bool Use, Body body)
    {
        if (!Use) {
            body();
            return;
        }
        THalvexTransaction transaction(Database());
        body();
        transaction.Commit();
    }

private:
    int firstId(const QString &sql, const QVariantList &params);
    // Positions tabAccount on the lookup's first row; the lookup's row count.
    int syncAccountTable(THalvexDataSet &lookup);

    std::unique_ptr<THalvexDataSet> FUserAccount;
    std::unique_ptr<THalvexDataSet> FAccountPropByAccType;
    std::unique_ptr<THalvexDataSet> FTabAccount;
    int FLookupUser = 0;
    int FLookupType = -1;
};

// Created by the core package's start-up, freed by its end.
extern HALVEX_CORE_EXPORT TAccountDM *AccountDM;
