/*
 * Decides what happens to the local users when an online login or a registration brings a user.
 * When the configuration is not single-user, the user is simply created. Otherwise the highest
 * existing id is overwritten in place, possibly after a question. SYSTEM.ISUSERSHARERELATEDDATA,
 * read on each call, keeps the old user's related data and suppresses the questions.
 */
#include "framework/main/login/unitLoginReplace.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/unitLoginView.h"

#include <memory>

namespace {

// Both texts of the single-user questions, as the two places word them.
const QString kReplaceOnLogin =
    QStringLiteral("您的系统中已经存在用户数据，而您目前使用的软件版本只能使用单一用户。\r\n\r\n如果您有使用"
                   "多个用户的需求请与客户服务人员"
                   "联系。\r\n\r\n如果选择继续，您原先的用户数据将被新建的用户数据替换。是否继续？");
const QString kReplaceOnRegister =
    QStringLiteral("您的系统中已经存在用户数据，而您目前使用的软件版本只能使用单一用户。\r\n\r\n如果您有使用"
                   "多个用户的需求请与客户服务人员"
                   "联系。如果选择继续，系统原先\r\n\r\n的用户数据将被删除。是否继续？");

} // namespace

bool TSingleUserReplacement::IsUserShareRelatedInfo()
{
    return HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.ISUSERSHARERELATEDDATA")) ==
           QLatin1String("1");
}

bool TSingleUserReplacement::CreateOrUpdateUser(THalvexUserProfile &Profile, IHalvexLoginView *View)
{
    // maxId stands for the single local user; with none (0 or less), the profile is created.
    // Otherwise its related data is deleted unless shared, then its profile and password are
    // replaced.
    if (!HalvexSystemConfig->SingleUser()) {
        HalvexUserHelper->CreateUser(Profile);
        return true;
    }
    const int maxId = HalvexUserHelper->QueryMaxUserID();
    const bool share = IsUserShareRelatedInfo();
    // The question comes only on the session's first login, when the configuration asks for it and
    // the HALVEXANLG startup parameter is not "True"; any answer but Yes declines.
    if (!share && HalvexSystemConfig->QueryWhenReplaceUser() && maxId > 0 &&
        GetStartupParam(QStringLiteral("HALVEXANLG")) != QLatin1String("True") &&
        HalvexGlobals->LoginTimes == 0 && LoginWarn(View, kReplaceOnLogin, mbsYesNo) != mrYes)
        return false;
    if (maxId <= 0) {
        HalvexUserHelper->CreateUser(Profile);
        return true;
    }
    if (!share)
        HalvexUserHelper->DeleteUserRelatedInfo(maxId, true);
    HalvexUserHelper->UpdateUserProfile(maxId, Profile);
    HalvexUserHelper->ChangePassword(maxId, Profile.password, false);
    return true;
}

int TSingleUserReplacement::QueryReplaceUserID(IHalvexLoginView *View)
{
    if (!HalvexSystemConfig->SingleUser())
        return -1;
    const int maxId = HalvexUserHelper->QueryMaxUserID();
    if (maxId <= 0)
        return -1;
    std::unique_ptr<THalvexUserProfile> last = HalvexUserHelper->GetUserProfile(maxId);
    // A local user never registered with the service is replaced without asking. A registered one
    // is asked about only when data is not shared and the configuration wants the question.
    if (!last || !last->RegInServ)
        return maxId;
    if (IsUserShareRelatedInfo() || !HalvexSystemConfig->QueryWhenReplaceUser())
        return maxId;
    const int answer = PresentMessage(TMessageKind::Warning, QStringLiteral("系统提示"), kReplaceOnRegister,
                                      mbsYesNo, LoginMessageOwner(View));
    return answer == mrYes ? maxId : -1;
}
