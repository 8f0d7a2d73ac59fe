#pragma once

#include "HalvexCoreExport.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>

// The state of the running session: version and folders, who is logged in, the current
// account, the login mode, and the per-address maps of the request pipeline.
class HALVEX_CORE_EXPORT THalvexGlobals
{
public:
    // Fills the folders from the running program's place (GetAppRoot).
    THalvexGlobals();
    // Fills the folders from the given root (with or without its trailing "/"); for hosts
    // that know their root otherwise, and for tests.
    explicit THalvexGlobals(const QString &rootPath);
    virtual ~THalvexGlobals();
    THalvexGlobals(const THalvexGlobals &) = delete;
    THalvexGlobals &operator=(const THalvexGlobals &) = delete;

    // Logout: the user name moves to LastLoginUserName, the user and both passwords are wiped.
    virtual void Clear();

    QString Version;
    QString RootPath; // with its trailing "/"
    QString TempPath; // with its trailing "/"
    bool LoggedIn = false;
    int CurrentUser = -1;
    QString CurrentUserName;
    QString CurrentUserPassword;    // stored form (upper-case hexadecimal MD5)
    QString CurrentUserDecPassword; // as typed at login
    int CurrentAccount = -1;
    bool SupervisorMode = false;
    int CurrentUserType = 0;
    bool OfflineLogin = false;
    int LoginMode = -1;
    QString LoginState;
    QString LoginStateName;
    QString LastLoginUserName;
    int LoginTimes = 0;
    QDateTime StartupTime;
    // Written by the request pipeline's workers, read by the main thread.
    std::atomic<qint64> LastServiceTimeMillis{0};
    QString CurrentUserGroupName;
    quint32 CurrentChatHandle = 0;

    // The fields below are shared with worker threads: each call is one locked step.
    QString PreWebServiceURL() const;
    void SetPreWebServiceURL(const QString &url);
    // Copies of the two per-address maps ("address=value" lines).
    QStringList WebServiceURlList() const;
    QStringList TRESKSessionList() const;

    // Service addresses compare without regard to case.
    QString GetSessionID(const QString &ServiceURL) const;
    void SetSessionID(const QString &ServiceURL, const QString &SessionID);
    QString GetValidateUrl(const QString &ServiceURL) const;
    void SetValidataUrl(const QString &ServiceURL, const QString &BaseURL);

private:
    void init(const QString &rootPath);

    // Address and value pairs: an address holding "=" cannot be confused with another.
    using AddressMap = QList<QPair<QString, QString>>;

    mutable std::mutex m_lock;
    QString m_preWebServiceURL;
    AddressMap m_webServiceURlList;
    AddressMap m_treskSessionList;
};

// Created by halvex_core_initialize, freed by halvex_core_finalize; null outside them.
extern HALVEX_CORE_EXPORT THalvexGlobals *HalvexGlobals;

// Skin folders and font, read from "images/skin/config.ini" of the root by GetSkinConfig;
// empty when that file is missing.
extern HALVEX_CORE_EXPORT QString COMMON_IMAGE_PATH;
extern HALVEX_CORE_EXPORT QString GRIDBUTTON_IMAGE_PATH;
extern HALVEX_CORE_EXPORT QString MAINSKIN_IMAGE_PATH;
extern HALVEX_CORE_EXPORT QString POPUP_IMAGE_PATH;
extern HALVEX_CORE_EXPORT QString COMMON_FONT_NAME;
extern HALVEX_CORE_EXPORT QString COMMON_FONT_SIZE; // a text, as read from the file

// The parent folder of the folder that holds the running program, with a trailing "/".
HALVEX_CORE_EXPORT QString GetAppRoot();
// The same for a given program file: "/a/bin/x" gives "/a/", "/x" gives "/".
HALVEX_CORE_EXPORT QString GetAppRootOf(const QString &programFile);
// "FileVersion" of the main program "bin/Halvex" under the root; empty when it is missing.
HALVEX_CORE_EXPORT QString GetAppVersion(const QString &rootPath);
// Reads the skin settings of the root into the six skin variables (empties them first).
HALVEX_CORE_EXPORT void GetSkinConfig(const QString &rootPath);
// Empties the six skin variables (the package's end).
HALVEX_CORE_EXPORT void ClearSkinConfig();

inline const QString HalvexFileDefaultType = QStringLiteral("KRV");
inline const QString HalvexFileDefaultExt = QStringLiteral(".krv");
// "KRV" when the file's extension is ".krv" exactly (case counts), else "XLS".
HALVEX_CORE_EXPORT QString HalvexFileType(const QString &FileName);
