#pragma once

#include "framework/core/ui/dlgHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

class QLineEdit;

// "修改用户密码": the password change of the profile window as a small dialog. It closes with OK once the
// password changed and with Cancel when the change was refused or failed; a failed check or service
// call keeps it open.
class HALVEX_MAIN_EXPORT TChangePasswordDialog : public THalvexCustomDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TChangePasswordDialog(QWidget *AOwner = nullptr);

    virtual bool ModifyUserPwdInServer(const QString &LoginName, const QString &OldDigest,
                                       const QString &NewDigest);
    virtual bool DoBeforeChangePassword(const QString &LoginName, const QString &OldPassword,
                                        const QString &NewPassword);

    QLineEdit *edtOldPassword = nullptr;
    QLineEdit *edtPassword1 = nullptr;
    QLineEdit *edtPassword2 = nullptr;

protected:
    void btnOKClick() override;
    void showEvent(QShowEvent *event) override;
};
