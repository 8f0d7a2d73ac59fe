#pragma once

// The login window's saved settings: the login-type list it offers and what a login writes back
// (type, check boxes, the remembered name and password, the presence).

#include "framework/main/HalvexMainExport.h"

#include <QMap>
#include <QString>

#include <vector>

// The placeholder user of a fresh installation.
inline constexpr char kPlaceholderUserName[] = "00000000";
// The login type of the anonymous local road.
inline constexpr int kLocalLoginType = 99;

// One entry of a login-type list ("LOGIN.LOGINTYPES").
struct TLoginTypeItem
{
    QString Value;
    QString Description;
    int ImageIndex = -1;
};

struct HALVEX_MAIN_EXPORT TLoginTypeList
{
    std::vector<TLoginTypeItem> Items;
    QMap<QString, QString> Captions; // value -> caption of the name box
    bool HidesOfflineLogin = false;  // an entry of type 99 exists

    // "value,description[,image[,caption]];..." ; entries of fewer than two fields are skipped.
    static TLoginTypeList Parse(const QString &Text);
    // The caption of the name box for a type: the list's caption, else the built-in one.
    QString Caption(int LoginType) const;
    static QString DefaultCaption(int LoginType);
};

// What a login writes of the window's settings.
struct TLoginSettings
{
    // The compact window keeps its own set: the remembered login and the type it used.
    bool Compact = false;
    int LoginType = 0;       // the type the login used (the compact window's)
    int ListedLoginType = 0; // the type the list shows (the login window's)
    bool OfflineLogin = false;
    bool RememberPassword = false;
    bool AutoLogin = false;
    QString LoginState; // presence value; empty leaves the saved one

    // The password as typed, or empty when it is not to be remembered.
    void Save(const QString &UserName, const QString &Password) const;
};
