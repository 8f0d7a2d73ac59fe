/*
 * Builds the new-user dialog. On OK it validates the input through HalvexUserHelper, then either
 * creates a user or, in single-user mode with a known user, rewrites that user. After success it
 * logs the login view out and closes with OK.
 */
#include "framework/main/login/dlgNewUser.h"

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/main/login/unitLoginLogic.h"

#include "framework/main/login/unitUserWindows.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

#include <functional>
#include <utility>

namespace {

// Registers the dialog under its class name for lookup by that name.
THalvexClassRegistrar<TNewUserDialog> g_registerNewUserDialog("TNewUserDialog");

} // namespace

TNewUserDialog::TNewUserDialog(QWidget *AOwner) : THalvexCustomDialog(AOwner)
{
    setWindowTitle(QStringLiteral("新建用户"));
    auto *form = new QFormLayout(pnlClient);
    edtUserName = UserLineEdit(pnlClient, "edtUserName", 0);
    edtPassword = UserLineEdit(pnlClient, "edtPassword", 0, true);
    edtPassword2 = UserLineEdit(pnlClient, "edtPassword2", 0, true);
    edtName = UserLineEdit(pnlClient, "edtName", 0);
    edtEmail = UserLineEdit(pnlClient, "edtEmail", 0);
    form->addRow(QStringLiteral("用 户 名："), edtUserName);
    form->addRow(QStringLiteral("密　　码："), edtPassword);
    form->addRow(QStringLiteral("确认密码："), edtPassword2);
    form->addRow(QStringLiteral("姓　　名："), edtName);
    form->addRow(QStringLiteral("电子邮箱："), edtEmail);
    auto *note =
        new QLabel(QStringLiteral("请设置一个至少六位的密码，并填写有效的电子邮箱地址。"), pnlClient);
    note->setWordWrap(true);
    form->addRow(note);
}

void TNewUserDialog::showEvent(QShowEvent *event)
{
    THalvexCustomDialog::showEvent(event);
    if (event->spontaneous())
        return; // restored from a minimise: what was typed stays
    // Every show that is not spontaneous clears all five boxes.
    for (QLineEdit *edit : {edtUserName, edtPassword, edtPassword2, edtName, edtEmail})
        edit->clear();
}

void TNewUserDialog::btnOKClick()
{
    const QString userName = edtUserName->text();
    const QString password = edtPassword->text();
    const QString name = edtName->text();
    const QString email = edtEmail->text();
    // In order; the first that fails shows its message and focuses its box.
    const std::pair<std::function<bool()>, QLineEdit *> checks[] = {
        {[&] { return HalvexUserHelper->UserNameValid(userName); }, edtUserName},
        {[&] { return HalvexUserHelper->PasswordValid(password, edtPassword2->text()); }, edtPassword},
        {[&] { return HalvexUserHelper->NameValid(name); }, edtName},
        {[&] { return HalvexUserHelper->EmailValid(email); }, edtEmail}};
    // The password check also takes the confirmation box, so a mismatch is reported on the
    // password box. The error text comes from the helper's ErrorMessage after the failed check.
    for (const auto &[valid, focus] : checks)
        if (!valid()) {
            PresentMessage(TMessageKind::Error, QStringLiteral("设置密码"), HalvexUserHelper->ErrorMessage(),
                           mbsOK, this);
            focus->setFocus();
            return;
        }
    // In single-user mode with a positive UserID, the existing user is overwritten and its related
    // information deleted, instead of a second user being created.
    if (HalvexSystemConfig->SingleUser() && UserID > 0) {
        HalvexUserHelper->UpdateUserSAM(UserID, userName, password, name, email);
        HalvexUserHelper->DeleteUserRelatedInfo(UserID, true);
    } else {
        HalvexUserHelper->CreateUser(userName, password, name, email);
    }
    PresentMessage(TMessageKind::Info, QStringLiteral("新建用户"),
                   QStringLiteral("新用户创建成功，现在您可以用该用户登录系统。"), mbsOK, this);
    // A login view, when one exists, is logged out after the success message and before the dialog
    // closes.
    if (IHalvexLoginView *view = HalvexLoginView())
        view->LogOutFromWindow();
    SetModalResult(mrOk);
}
