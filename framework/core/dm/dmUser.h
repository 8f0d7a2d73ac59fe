#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmCustom.h"

#include <QString>
#include <functional>
#include <optional>

class THalvexUserProfile;
class UserEntity;

// The SQL of the local user table "User". Every value is bound; column names come from the
// fixed tables of this unit. Passwords are stored as upper-case hexadecimal MD5 of the GBK bytes.
class HALVEX_CORE_EXPORT TUserDM : public TCustomDM
{
public:
    // The stored (MD5) form of a password.
    static QString EncryptPassword(const QString &Password);
    // The legacy stored form of older installations: DES string form under the deployment's
    // legacy password key. Empty when no deployment settings are loaded.
    static QString EncryptPasswordLMD(const QString &Password);
    // The column a login type searches: 0 UserName, 1 Email, 2 MobilePhone, 3 TaxPayerID,
    // any other NtaxPayerID.
    static QString LoginColumn(int LoginType);

    // The first row whose login column equals LoginName: its ID and stored password.
    struct TLogonRow
    {
        int ID = 0;
        QString Password;
    };
    std::optional<TLogonRow> LogonRow(const QString &LoginName, int LoginType) const;
    void ChangePassword(int UserID, const QString &StoredPassword) const;

    // Inserts a user and runs InTransaction with the new id inside the same write transaction (the
    // user helper copies user 1's configuration rows there). Returns the id the insert made (ids
    // are never reused).
    int InsertUser(const QList<QPair<QString, QVariant>> &Row,
                   const std::function<void(int NewID)> &InTransaction = {}) const;

    void UpdateUserColumns(int UserID, const QList<QPair<QString, QVariant>> &Row) const;
    void UpdateUser(int UserID, bool RegInServ, const UserEntity &Entity) const;

    // "select * from User" rows.
    std::unique_ptr<THalvexDataSet> UserById(int UserID) const;
    std::unique_ptr<THalvexDataSet> UserByLogin(const QString &Login, int LoginType) const;
    std::unique_ptr<THalvexDataSet> UserByTaxPayerID(const QString &TaxPayerID) const;
    // A user whose UserName matches the name as a "like" pattern in which "%" and "_" are
    // ordinary characters (so only the engine's comparison rule remains).
    bool UserExists(const QString &UserName) const;
    // The largest id; 0 for an empty table; -1 when it cannot be read.
    int QueryMaxUserID() const;
};

// Created by the core package's start-up, freed by its end.
extern HALVEX_CORE_EXPORT TUserDM *UserDM;
