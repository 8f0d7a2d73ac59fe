/*
 * Password prompt on the OK/Cancel dialog: a label and a masked edit fill the client panel. The
 * overridden handlers keep the entered text in FPassword, which Password() reads after the modal
 * loop.
 */
#include "framework/core/ui/dlgPerndGetPassword.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<TPerndGetPasswordDialog> PerndGetPasswordDialog;

namespace {
THalvexClassRegistrar<TPerndGetPasswordDialog> g_registerPasswordDialog("TPerndGetPasswordDialog");
} // namespace

TPerndGetPasswordDialog::TPerndGetPasswordDialog(QWidget *AOwner) : THalvexCustomDialog(AOwner)
{
    setWindowTitle(QStringLiteral("服务密码"));
    resize(346, 95);
    auto *layout = new QVBoxLayout(pnlClient);
    lblPassword = new QLabel(QStringLiteral("请输入您的在线服务密码："), pnlClient);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    edtPassword = new QLineEdit(pnlClient);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(lblPassword);
    layout->addWidget(edtPassword);
    layout->addStretch(1);
}

void TPerndGetPasswordDialog::btnOKClick()
{
    // Returning without a result keeps the modal loop running, so the dialog stays open.
    if (edtPassword->text().isEmpty())
        return;
    FPassword = edtPassword->text();
    SetModalResult(mrOk);
}

void TPerndGetPasswordDialog::btnCancelClick()
{
    // Cleared so that a reused dialog which is cancelled never hands out the previous password.
    FPassword.clear();
    SetModalResult(mrCancel);
}
