#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class THalvexDataSet;

// The profile of a local user: the service's user record plus the two local flags.
class HALVEX_CORE_EXPORT THalvexUserProfile : public HalvexUser
{
public:
    THalvexUserProfile();
    // Copies the user's identity and contact fields; the flags start False.
    explicit THalvexUserProfile(const HalvexUser &User);

    bool Supervisor = false;
    bool RegInServ = false;
};

// The "UI" macro prefix of the configuration store: columns of the current user's row. The
// Password column is never given out.
class HALVEX_CORE_EXPORT THalvexUserInfoProvider : public THalvexConfigProvider
{
public:
    QString GetConfig(const QString &Name) override;
};

// The rules about local users that the windows call. Validation and the password check leave
// their message in ErrorMessage. Writing operations and Login run in the main thread; the
// reading ones may run in workers (the database lock serialises them).
class HALVEX_CORE_EXPORT THalvexUserHelper
{
public:
    THalvexUserHelper();
    ~THalvexUserHelper();
    THalvexUserHelper(const THalvexUserHelper &) = delete;
    THalvexUserHelper &operator=(const THalvexUserHelper &) = delete;

    const QString &ErrorMessage() const { return FErrorMessage; }

    bool UserNameValid(const QString &UserName);
    bool LoginNameValid(const QString &LoginName);
    bool PasswordValid(const QString &Password, const QString &Confirm);
    bool NameValid(const QString &Name);
    bool EmailValid(const QString &Email);
    bool MobileValid(const QString &Mobile);

    // Checks a login by type (see TUserDM::LoginColumn). An empty stored password never
    // verifies; a legacy stored form that verifies is replaced by the MD5 form.
    bool Login(const QString &LoginName, const QString &Password, int &UserID,
               bool PasswordIsEncrypted = false, int LoginType = 0);
    bool CheckPassword(int UserID, const QString &Password);
    // The stored form of a password, which the security service also takes as the login's digest.
    static QString EncryptPassword(const QString &Password);
    void ChangePassword(int UserID, const QString &Password, bool IsEncrypted = false);

    int CreateUser(const QString &UserName, const QString &Password, const QString &Name,
                   const QString &Email);
    int CreateUser(const THalvexUserProfile &Profile);
    int CreateUser(const QString &UserName, const QString &Password, const QString &Name,
                   const QString &Email, const QString &Phone, const QString &Company);
    void UpdateUserSAM(int UserID, const QString &UserName, const QString &Password, const QString &Name,
                       const QString &Email);
    void UpdateUserProfile(int UserID, const THalvexUserProfile &Profile);

    bool UserExists(const QString &UserName);
    bool UserIsSupervisor(int UserID);
    int QueryMaxUserID();
    QString QueryUserName(int UserID);
    // A column of the user's row; empty when there is no row; an unknown column raises.
    QString QueryUserString(int UserID, const QString &Column);

    std::unique_ptr<THalvexUserProfile> GetUserProfile(int UserID);
    std::unique_ptr<THalvexUserProfile> GetUserInfo(const QString &Login, int LoginType);
    std::unique_ptr<THalvexUserProfile> GetUserInfoByTaxPayerID(const QString &TaxPayerID);
    std::unique_ptr<THalvexUserProfile> GetDefaultUserProfile();

    // The profile of HalvexGlobals->CurrentUser, loaded again after the current user changed;
    // with nobody logged in and no row, the offline profile ("离线用户", userId -1). Readers in
    // other threads hold the profile they got even when it is replaced meanwhile.
    std::shared_ptr<THalvexUserProfile> GetCurrentUserProfile();
    void SetCurrentUserProfile(std::unique_ptr<THalvexUserProfile> Profile);

    void DeleteUserRelatedInfo(int UserID, bool Flag);
    std::function<void(int UserID, bool Flag)> OnUserDeleted;

    // A profile from the current row of a "select * from User" data set.
    static std::unique_ptr<THalvexUserProfile> ProfileFromRow(const THalvexDataSet &Row);

private:
    bool fail(const QString &message);

    QString FErrorMessage;
    std::mutex FProfileLock;
    std::shared_ptr<THalvexUserProfile> FCurrentUserProfile;
};

extern HALVEX_CORE_EXPORT THalvexUserHelper *HalvexUserHelper;
