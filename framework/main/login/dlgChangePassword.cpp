/*
 * Builds the password-change dialog with three password boxes. It hands the checking and the
 * server call to RunPasswordChange and maps its result to the dialog's modal result.
 */
#include "framework/main/login/dlgChangePassword.h"

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/main/login/unitUserWindows.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QShowEvent>

namespace {

// Registers the dialog under its class name so it can be created by that name.
THalvexClassRegistrar<TChangePasswordDialog> g_registerChangePasswordDialog("TChangePasswordDialog");

} // namespace

TChangePasswordDialog::TChangePasswordDialog(QWidget *AOwner) : THalvexCustomDialog(AOwner)
{
    setWindowTitle(QStringLiteral("修改用户密码"));
    auto *form = new QFormLayout(pnlClient);
    edtOldPassword = UserLineEdit(pnlClient, "edtOldPassword", 20, true);
    edtPassword1 = UserLineEdit(pnlClient, "edtPassword1", 20, true);
    edtPassword2 = UserLineEdit(pnlClient, "edtPassword2", 20, true);
    form->addRow(QStringLiteral("旧 密 码："), edtOldPassword);
    form->addRow(QStringLiteral("新 密 码："), edtPassword1);
    form->addRow(QStringLiteral("确认密码："), edtPassword2);
}

void TChangePasswordDialog::showEvent(QShowEvent *event)
{
    THalvexCustomDialog::showEvent(event);
    // A show requested by the program is not spontaneous, so every opening clears the three boxes.
    if (event->spontaneous())
        return; // restored from a minimise: what was typed stays
    for (QLineEdit *edit : {edtOldPassword, edtPassword1, edtPassword2})
        edit->clear();
}

bool TChangePasswordDialog::ModifyUserPwdInServer(const QString &LoginName, const QString &OldDigest,
                                                  const QString &NewDigest)
{
    // Virtual, so a subclass can replace the server call; this version forwards to
    // ModifyPasswordInServer with this dialog and an error caption.
    return ModifyPasswordInServer(this, QStringLiteral("修改用户密码出错"), LoginName, OldDigest, NewDigest);
}

bool TChangePasswordDialog::DoBeforeChangePassword(const QString &, const QString &, const QString &)
{
    // The default accepts every change.
    return true;
}

void TChangePasswordDialog::btnOKClick()
{
    TPasswordChange change = PasswordChangeOf(*this, edtOldPassword, edtPassword1, edtPassword2);
    // The shared flow's style is adjusted for this dialog before it runs.
    change.Style.AskForEmptyOld = false;
    change.Style.FocusNewOnInvalid = true;
    switch (RunPasswordChange(this, change)) {
    case TPasswordChangeResult::Changed:
        SetModalResult(mrOk);
        break;
    case TPasswordChangeResult::Refused:
    case TPasswordChangeResult::Failed:
        // The caller learns that the password stayed as it was.
        SetModalResult(mrCancel);
        break;
    // Invalid input and a failed server call leave the modal result unset, so the dialog stays
    // open for another try.
    case TPasswordChangeResult::Invalid:
    case TPasswordChangeResult::ServerFailed:
        break;
    }
}
