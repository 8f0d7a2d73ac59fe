#pragma once

// What the registration and profile windows share: the reading of the security service's replies,
// the region list, and the password change of the profile window and the password dialog.

#include "framework/main/HalvexMainExport.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;
class RegionEntity;
class THalvexCommonXmlBean;

// Reply code "0".
HALVEX_MAIN_EXPORT bool ReplySucceeded(const THalvexCommonXmlBean *Reply);
// The reply's message, else Fallback.
HALVEX_MAIN_EXPORT QString ReplyFailureText(const THalvexCommonXmlBean *Reply, const QString &Fallback);

// The regions under a root region; empty when the service gave none or failed.
HALVEX_MAIN_EXPORT std::vector<std::unique_ptr<RegionEntity>> ReadRegions(const QString &RootRegionId);
// A region as listed: its name after one "-" for each character of its code beyond the third.
HALVEX_MAIN_EXPORT QString RegionListText(const RegionEntity &Region);

// How a window runs a password change.
struct TPasswordChangeStyle
{
    bool AskForEmptyOld = true;     // "请输入旧密码" before the stored password is checked
    bool FocusNewOnInvalid = false; // a refused new password focuses its box (else the repetition)
};

enum class TPasswordChangeResult
{
    Changed,
    Invalid,      // a check failed; nothing changed
    ServerFailed, // the service refused; nothing changed
    Refused,      // the hook refused; the service's password was set back
    Failed        // an error; reported
};

struct TPasswordChange
{
    QLineEdit *Old = nullptr;
    QLineEdit *New = nullptr;
    QLineEdit *Repeat = nullptr;
    TPasswordChangeStyle Style;
    // The service call with the login name and both digests; true when it took the change.
    std::function<bool(const QString &LoginName, const QString &OldDigest, const QString &NewDigest)>
        ModifyInServer;
    // The hook asked before the local password changes.
    std::function<bool(const QString &LoginName, const QString &Old, const QString &New)> BeforeChange;
};

// ModifyPassword with two digests; a refusal or no answer is shown (the reply's message, else
// "修改用户密码出错!") and gives false.
HALVEX_MAIN_EXPORT bool ModifyPasswordInServer(QWidget *Owner, const QString &Caption,
                                               const QString &LoginName, const QString &OldDigest,
                                               const QString &NewDigest);

// The password change of a window that has ModifyUserPwdInServer and DoBeforeChangePassword.
template <class TWindow>
TPasswordChange PasswordChangeOf(TWindow &Window, QLineEdit *Old, QLineEdit *New, QLineEdit *Repeat)
{
    TPasswordChange change;
    change.Old = Old;
    change.New = New;
    change.Repeat = Repeat;
    change.ModifyInServer = [&Window](const QString &Name, const QString &OldDigest,
                                      const QString &NewDigest) {
        return Window.ModifyUserPwdInServer(Name, OldDigest, NewDigest);
    };
    change.BeforeChange = [&Window](const QString &Name, const QString &OldPassword,
                                    const QString &NewPassword) {
        return Window.DoBeforeChangePassword(Name, OldPassword, NewPassword);
    };
    return change;
}

// A line edit of the user windows: object name, length limit, hidden input for passwords.
HALVEX_MAIN_EXPORT QLineEdit *UserLineEdit(QWidget *Parent, const char *Name, int MaxLength,
                                           bool Password = false);

// Checks, asks the service for a user registered there (behind the wait window), changes the local
// password and the remembered one. Every outcome is shown to the user.
HALVEX_MAIN_EXPORT TPasswordChangeResult RunPasswordChange(QWidget *Owner, const TPasswordChange &Change);
