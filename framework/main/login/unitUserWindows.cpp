/*
 * Reads the security service's replies, lists regions and runs the password change shared by the
 * profile window and the password dialog. RunPasswordChange checks the typed passwords against the
 * stored one, then, for a user registered at the service, sends digests through ModifyInServer
 * behind the wait window, asks BeforeChange, and changes the local and the remembered password; a
 * refused hook sends the digests back in reverse order.
 */
#include "framework/main/login/unitUserWindows.h"

#include "framework/core/service/unitHalvexOnlineUser.h"
#include "framework/core/ui/formWait.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/login/unitLoginLogic.h"
#include "platform/PlatformLog.h"

#include <QLineEdit>

bool ReplySucceeded(const THalvexCommonXmlBean *Reply)
{
    // A null reply or one without a service head counts as a failure; the code is trimmed, so " 0"
    // succeeds.
    return Reply && Reply->Service() && Reply->Service()->ReplyCode.trimmed() == QLatin1String("0");
}

QString ReplyFailureText(const THalvexCommonXmlBean *Reply, const QString &Fallback)
{
    const QString message = Reply && Reply->Service() ? Reply->Service()->ReplyMessage : QString();
    return message.isEmpty() ? Fallback : message;
}

std::vector<std::unique_ptr<RegionEntity>> ReadRegions(const QString &RootRegionId)
{
    if (!HalvexOnlineUserHelper)
        return {};
    try {
        // With no helper, or when the call throws, the list is empty, so callers cannot tell a
        // failure from a root without regions.
        return HalvexOnlineUserHelper->getRegion(RootRegionId);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("reading the region list"), e);
        return {};
    }
}

QString RegionListText(const RegionEntity &Region)
{
    // Example: code "110101" has six characters, so three dashes precede the name; codes of three
    // characters or fewer get none.
    return QString(std::max<qsizetype>(0, Region.CODE.size() - 3), QLatin1Char('-')) + Region.NAME;
}

bool ModifyPasswordInServer(QWidget *Owner, const QString &Caption, const QString &LoginName,
                            const QString &OldDigest, const QString &NewDigest)
{
    std::unique_ptr<THalvexCommonXmlBean> reply =
        HalvexOnlineUserHelper ? HalvexOnlineUserHelper->ModifyPassword(LoginName, OldDigest, NewDigest)
                               : nullptr;
    if (ReplySucceeded(reply.get()))
        return true;
    const QString text = ReplyFailureText(reply.get(), QStringLiteral("修改用户密码出错!"));
    // An empty caption uses ShowError's own presentation; with no helper the reply is null and the
    // fallback text is shown.
    if (Caption.isEmpty())
        ShowError(text, Owner);
    else
        PresentMessage(TMessageKind::Error, Caption, text, mbsOK, Owner);
    return false;
}

QLineEdit *UserLineEdit(QWidget *Parent, const char *Name, int MaxLength, bool Password)
{
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(QLatin1String(Name));
    // Zero or negative keeps the edit's default length limit.
    if (MaxLength > 0)
        edit->setMaxLength(MaxLength);
    if (Password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

namespace {

const QString kChangePasswordCaption = QStringLiteral("修改密码");

void fail(QWidget *Owner, const QString &Text, QLineEdit *Focus)
{
    PresentMessage(TMessageKind::Error, kChangePasswordCaption, Text, mbsOK, Owner);
    if (Focus)
        Focus->setFocus();
}

} // namespace

TPasswordChangeResult RunPasswordChange(QWidget *Owner, const TPasswordChange &Change)
{
    try {
        // All three boxes are read trimmed, so surrounding spaces are neither checked nor stored.
        const QString oldPassword = Change.Old->text().trimmed();
        const QString newPassword = Change.New->text().trimmed();
        const QString repeat = Change.Repeat->text().trimmed();
        // With AskForEmptyOld off, an empty old password goes to CheckPassword and its own message
        // is shown.
        if (Change.Style.AskForEmptyOld && oldPassword.isEmpty()) {
            fail(Owner, QStringLiteral("请输入旧密码"), Change.Old);
            return TPasswordChangeResult::Invalid;
        }
        const int user = HalvexGlobals->CurrentUser;
        if (!HalvexUserHelper->CheckPassword(user, oldPassword)) {
            fail(Owner, HalvexUserHelper->ErrorMessage(), Change.Old);
            return TPasswordChangeResult::Invalid;
        }
        // A refused new password focuses the new box when the style asks for it or when that box
        // is empty, else the repetition box.
        if (!HalvexUserHelper->PasswordValid(newPassword, repeat)) {
            fail(Owner, HalvexUserHelper->ErrorMessage(),
                 Change.Style.FocusNewOnInvalid || newPassword.isEmpty() ? Change.New : Change.Repeat);
            return TPasswordChangeResult::Invalid;
        }
        const std::shared_ptr<THalvexUserProfile> profile = HalvexUserHelper->GetCurrentUserProfile();
        const QString loginName = profile ? profile->userName : QString();
        // Only digests go to the service.
        const QString oldDigest = THalvexUserHelper::EncryptPassword(oldPassword);
        const QString newDigest = THalvexUserHelper::EncryptPassword(newPassword);
        bool changedInServer = false;
        // Only a profile registered at the service goes there; the others change locally only, so
        // changedInServer stays false.
        if (profile && profile->RegInServ) {
            ShowFormWait(Owner, QStringLiteral("正在修改密码，请稍候..."), true);
            bool taken = false;
            // The wait window is hidden before a throwing call leaves, and the outer catch reports
            // it as Failed; a missing ModifyInServer counts as refused.
            try {
                taken = Change.ModifyInServer && Change.ModifyInServer(loginName, oldDigest, newDigest);
            } catch (...) {
                HideFormWait();
                throw;
            }
            HideFormWait();
            if (!taken) {
                if (Change.New)
                    Change.New->setFocus();
                return TPasswordChangeResult::ServerFailed;
            }
            changedInServer = true;
        }
        if (Change.BeforeChange && !Change.BeforeChange(loginName, oldPassword, newPassword)) {
            // The service must not keep a password the local store refused; a failed set-back has
            // been shown by the call and is logged.
            if (changedInServer &&
                !(Change.ModifyInServer && Change.ModifyInServer(loginName, newDigest, oldDigest)))
                halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                             "Password change: the service's password could not be set back");
            return TPasswordChangeResult::Refused;
        }
        HalvexUserHelper->ChangePassword(user, newPassword, false);
        // Clearing the current profile and reading it again takes the global password from the
        // profile returned after the change; when none comes back the global password keeps its
        // old value.
        HalvexUserHelper->SetCurrentUserProfile(nullptr);
        if (const std::shared_ptr<THalvexUserProfile> changed = HalvexUserHelper->GetCurrentUserProfile())
            HalvexGlobals->CurrentUserPassword = changed->password;
        PresentMessage(TMessageKind::Info, kChangePasswordCaption,
                       QStringLiteral("密码修改成功，请小心保管新密码！"), mbsOK, Owner);
        // The change is already done here, so a failure to remember the new password is only
        // logged and the result stays Changed.
        if (HalvexSystemConfig->RemenberPassword()) {
            try {
                HalvexSystemConfig->SetLoginPassword(newPassword);
                if (IHalvexLoginView *view = HalvexLoginView())
                    view->SetPasswordText(newPassword);
            } catch (const std::exception &e) {
                LogCaughtException(QStringLiteral("remembering the changed password"), e);
            }
        }
        return TPasswordChangeResult::Changed;
    } catch (const std::exception &e) {
        // Any exception from the steps above ends with one generic message, no focus move and
        // Failed.
        LogCaughtException(QStringLiteral("changing the password"), e);
        fail(Owner, QStringLiteral("密码修改失败！"), nullptr);
        return TPasswordChangeResult::Failed;
    }
}
