#pragma once

#include "framework/core/ui/dlgHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

class QLineEdit;

// "新建用户": creates a local user, or in single-user mode overwrites the user UserID names.
class HALVEX_MAIN_EXPORT TNewUserDialog : public THalvexCustomDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TNewUserDialog(QWidget *AOwner = nullptr);

    int UserID = -1;

    QLineEdit *edtUserName = nullptr;
    QLineEdit *edtPassword = nullptr;
    QLineEdit *edtPassword2 = nullptr;
    QLineEdit *edtName = nullptr;
    QLineEdit *edtEmail = nullptr;

protected:
    void btnOKClick() override;
    void showEvent(QShowEvent *event) override;
};
