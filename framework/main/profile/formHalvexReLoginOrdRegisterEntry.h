#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

class QLabel;

// The window "登录注册" for modules that need a logged-in user: log in again, or register.
class HALVEX_MAIN_EXPORT THalvexReLoginOrdRegisterEntryForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexReLoginOrdRegisterEntryForm(QWidget *AOwner = nullptr);

    void ReLoginClick();
    void RegisterClick();

    QLabel *lblNote = nullptr;
    QLabel *lblReLogin = nullptr;
    QLabel *lblRegister = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
