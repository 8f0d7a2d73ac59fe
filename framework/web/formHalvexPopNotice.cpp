/*
 * A notice pop-up that reads its modal mode, its address, its size and its position from the
 * global configuration when it is built. SetNoticeUrl shows the new address at once, but only
 * after that configuration has been read.
 */
#include "framework/web/formHalvexPopNotice.h"

#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"

namespace {

QString setting(const THalvexConfigKeyName &Key)
{
    // Without a system configuration every setting is empty, so the sizes fall back to their
    // defaults and the notice is modal.
    return HalvexSystemConfig ? HalvexSystemConfig->GetGlobalValue(Key) : QString();
}

int number(const THalvexConfigKeyName &Key, int Default)
{
    bool ok = false;
    // Surrounding spaces are removed, so " 640 " gives 640, while "abc" or an empty value gives
    // Default.
    const int value = setting(Key).trimmed().toInt(&ok);
    return ok ? value : Default;
}

} // namespace

THalvexPopNoticeForm::THalvexPopNoticeForm(QWidget *AOwner) : THalvexBrowserForm(AOwner)
{
    FInited = false;
    IniConfig();
}

bool THalvexPopNoticeForm::CanShowNoticeUrl(const QString &Url)
{
    return (Url.startsWith(QLatin1String("http://")) || Url.startsWith(QLatin1String("https://"))) &&
           isHttpUrl(Url);
}

void THalvexPopNoticeForm::IniConfig()
{
    // Any value other than exactly "false", including an empty one, makes the notice modal.
    FIsShowModal = setting(ConfigKeyName("SYSTEM.POPUPNOTICESHOMMODAL")) != QLatin1String("false");
    FNoticeUrl = setting(ConfigKeyName("SYSTEM.POPUPNOTICURL"));
    SetSize();
    FInited = true;
}

void THalvexPopNoticeForm::SetSize()
{
    resize(number(ConfigKeyName("SYSTEM.BULLETINWIDTH"), 502),
           number(ConfigKeyName("SYSTEM.BULLETINHEIGHT"), 400));
    const int top = number(ConfigKeyName("SYSTEM.BULLETINTOP"), 0);
    const int left = number(ConfigKeyName("SYSTEM.BULLETINLEFT"), 0);
    // When both top and left are 0, the window stays where it was placed.
    if (top != 0 || left != 0)
        move(left, top);
}

void THalvexPopNoticeForm::SetNoticeUrl(const QString &Url)
{
    FNoticeUrl = Url;
    // Before IniConfig finishes, the address is only stored.
    if (FInited)
        ShowNotice();
}

void THalvexPopNoticeForm::ShowNotice()
{
    if (CanShowNotice())
        Show(FNoticeUrl, FIsShowModal);
}
