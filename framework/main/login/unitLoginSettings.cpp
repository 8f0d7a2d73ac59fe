/*
 * Reads the login-type list from its "value,description,image,caption" text and writes what a
 * login leaves behind into the system configuration. Save takes one of two roads: the compact
 * window stores the remember flag and, when both a name and a password are given, the login and
 * its type; the login window stores the listed type, both check boxes, the remembered login and,
 * when given, the presence.
 */
#include "framework/main/login/unitLoginSettings.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"

#include <QStringList>

TLoginTypeList TLoginTypeList::Parse(const QString &Text)
{
    TLoginTypeList list;
    // Example: "2,Mobile,1,Phone;99,Local;" gives value "2" with image 1 and caption "Phone", then
    // value "99", which sets HidesOfflineLogin; the trailing empty entry is skipped.
    for (const QString &entry : Text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList fields = entry.split(u',');
        if (fields.size() < 2)
            continue;
        TLoginTypeItem item;
        item.Value = fields[0].trimmed();
        item.Description = fields[1];
        if (fields.size() > 2) {
            bool ok = false;
            // A non-numeric image field leaves -1, the same as no image.
            const int image = fields[2].trimmed().toInt(&ok);
            item.ImageIndex = ok ? image : -1;
        }
        if (fields.size() > 3)
            list.Captions.insert(item.Value, fields[3]);
        if (item.Value == QString::number(kLocalLoginType))
            list.HidesOfflineLogin = true;
        list.Items.push_back(item);
    }
    return list;
}

QString TLoginTypeList::DefaultCaption(int LoginType)
{
    switch (LoginType) {
    case 1:
        return QStringLiteral("电子邮件");
    case 2:
        return QStringLiteral("手机号码");
    case 3:
        return QStringLiteral("纳税人识别号");
    default:
        return QStringLiteral("服务号码");
    }
}

QString TLoginTypeList::Caption(int LoginType) const
{
    const QString caption = Captions.value(QString::number(LoginType)).trimmed();
    return caption.isEmpty() ? DefaultCaption(LoginType) : caption;
}

void TLoginSettings::Save(const QString &UserName, const QString &Password) const
{
    const bool remembers = RememberPassword && !UserName.trimmed().isEmpty() && !Password.trimmed().isEmpty();
    // The compact road returns here, leaving the listed type, offline, auto-login and presence as
    // they were.
    if (Compact) {
        HalvexSystemConfig->SetRemenberPassword(RememberPassword);
        if (remembers) {
            HalvexSystemConfig->RememberLogin(UserName, Password.trimmed());
            HalvexSystemConfig->SetLoginType(LoginType);
        }
        return;
    }
    HalvexSystemConfig->SetLoginType(ListedLoginType);
    HalvexSystemConfig->SetOffineLogin(OfflineLogin);
    HalvexSystemConfig->SetRemenberPassword(RememberPassword);
    // The password is kept as typed; the store keeps it in protected form.
    if (remembers)
        HalvexSystemConfig->RememberLogin(UserName, Password);
    HalvexSystemConfig->SetAutoLogin(AutoLogin);
    if (!LoginState.isEmpty())
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("LOGIN.LOGINSTATE"), LoginState);
}
