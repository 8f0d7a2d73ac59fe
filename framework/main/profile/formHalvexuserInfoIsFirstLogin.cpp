/*
 * Registers the first-login confirmation form by class name. On each showing with a current user,
 * it narrows the window to the confirm button and shows a notice. The notice asks the user to
 * check the profile, give a valid e-mail address and replace a default password.
 */
#include "framework/main/profile/formHalvexuserInfoIsFirstLogin.h"

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"

namespace {
THalvexClassRegistrar<THalvexuserInfoIsFirstLoginForm> firstLoginRegistrar("THalvexuserInfoIsFirstLoginForm");
} // namespace

THalvexuserInfoIsFirstLoginForm::THalvexuserInfoIsFirstLoginForm(QWidget *AOwner)
    : THalvexUserInfoForm(AOwner)
{
    setWindowTitle(QStringLiteral("用户信息确认"));
    ShowConfirmOnly();
}

void THalvexuserInfoIsFirstLoginForm::FormShow()
{
    THalvexUserInfoForm::FormShow();
    if (HalvexGlobals->CurrentUser == -1)
        return;
    ShowConfirmOnly();
    ShowInfo(
        QStringLiteral(
            "尊敬的用户，为了确保您获得更好的服务，请确认您的用户资料正确无误。\r注意：\r电子邮箱可用于在遗忘"
            "密码的时候取回密码，请填写有效的电子邮箱。\r如果您是使用默认密码登录，请修改默认的密码，以"
            "保证用户信息安全。"),
        this);
}
