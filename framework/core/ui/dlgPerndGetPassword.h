#pragma once

#include "framework/core/ui/dlgHalvexCustom.h"

#include <QPointer>

class QLabel;
class QLineEdit;

// Asks for the user's online-service password "服务密码". OK with an empty edit does nothing.
class HALVEX_CORE_EXPORT TPerndGetPasswordDialog : public THalvexCustomDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPerndGetPasswordDialog(QWidget *AOwner = nullptr);

    const QString &Password() const { return FPassword; }

    QLabel *lblPassword = nullptr;
    QLineEdit *edtPassword = nullptr;

protected:
    void btnOKClick() override;
    void btnCancelClick() override;

private:
    QString FPassword;
};

// The one dialog the facade keeps (null before its first use and after its owner went).
extern HALVEX_CORE_EXPORT QPointer<TPerndGetPasswordDialog> PerndGetPasswordDialog;
