#pragma once

#include "framework/main/profile/formHalvexUserInfo.h"

// "用户信息确认": the profile window with only the confirm button, shown once after a first login.
class HALVEX_MAIN_EXPORT THalvexuserInfoIsFirstLoginForm : public THalvexUserInfoForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexuserInfoIsFirstLoginForm(QWidget *AOwner = nullptr);

protected:
    void FormShow() override;
};
