/*
 * Builds the fetch-password dialog. On OK it asks the online-user service for a new password and
 * reports failure or success with a message box; only success closes the dialog.
 */
#include "framework/main/login/dlgFetchPwd.h"

#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/main/login/unitUserWindows.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QShowEvent>

namespace {

THalvexClassRegistrar<TFetchPwdDialog> g_registerFetchPwdDialog("TFetchPwdDialog");

const QString kFetchPwdCaption = QStringLiteral("取回密码");

} // namespace

TFetchPwdDialog::TFetchPwdDialog(QWidget *AOwner) : THalvexCustomDialog(AOwner)
{
    setWindowTitle(kFetchPwdCaption);
    auto *form = new QFormLayout(pnlClient);
    edtEmail = new QLineEdit(pnlClient);
    edtEmail->setObjectName(QStringLiteral("edtEmail"));
    edtMobile = new QLineEdit(pnlClient);
    edtMobile->setObjectName(QStringLiteral("edtMobile"));
    // The mobile box accepts up to 11 digits but starts hidden.
    edtMobile->setMaxLength(11);
    edtMobile->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtMobile));
    edtMobile->hide();
    form->addRow(QStringLiteral("电子邮箱："), edtEmail);
    form->addRow(edtMobile);
}

TFetchPwdDialog::~TFetchPwdDialog() = default;

void TFetchPwdDialog::showEvent(QShowEvent *event)
{
    THalvexCustomDialog::showEvent(event);
    if (event->spontaneous())
        return; // restored from a minimise: what was typed stays
    edtEmail->clear();
    edtMobile->clear();
    edtEmail->setFocus();
}

void TFetchPwdDialog::btnOKClick()
{
    const QString email = edtEmail->text().trimmed();
    const QString mobile = edtMobile->text().trimmed();
    // The request is sent when either box is non-empty after trimming.
    if (email.isEmpty() && mobile.isEmpty()) {
        PresentMessage(TMessageKind::Warning, kFetchPwdCaption,
                       QStringLiteral("电子邮箱地址不能为空，请填写。"), mbsOK, this);
        return;
    }
    // Each OK replaces the kept reply. Without the service helper the reply becomes null, and that
    // null is handed as is to the success test and the failure text.
    FRespXmlBean = HalvexOnlineUserHelper ? HalvexOnlineUserHelper->FetchPassword(email, mobile) : nullptr;
    if (!ReplySucceeded(FRespXmlBean.get())) {
        PresentMessage(TMessageKind::Error, kFetchPwdCaption,
                       ReplyFailureText(FRespXmlBean.get(), QStringLiteral("取回密码失败！")), mbsOK, this);
        // A failure keeps the dialog open with its input.
        return;
    }
    PresentMessage(TMessageKind::Info, kFetchPwdCaption,
                   QStringLiteral("新的密码已经发送到您的电子邮箱，请注意查收邮件。"), mbsOK, this);
    SetModalResult(mrOk);
}
