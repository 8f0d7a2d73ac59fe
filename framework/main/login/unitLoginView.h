#pragma once

// The login window's side of the login decisions, and what it captured of a login.

#include "framework/main/HalvexMainExport.h"

#include <QString>

class QWidget;

// The caption of the login's messages.
inline constexpr char kLoginCaption[] = "系统登录";

// What the user typed, captured in the main thread before a login thread starts; the thread
// never reads a widget.
struct TLoginInput
{
    QString UserName; // trimmed
    QString Password; // as typed, never trimmed
    int LoginType = 0;
    QString Digest;          // the digest sent to the service
    bool HandedOver = false; // Digest came from the instant-messaging client, not from Password
};

// The window's side of the decisions. Defaults do nothing, so tests implement what they watch.
class HALVEX_MAIN_EXPORT IHalvexLoginView
{
public:
    virtual ~IHalvexLoginView();
    virtual void ReturnToLoginForm() {}
    virtual void FocusUserName() {}
    virtual void FocusPassword() {}
    // Mode "NewUserReg" or "ExistsUserReg".
    virtual void OpenRegistration(const QString &Mode, int UserID, const QString &Name)
    {
        (void)Mode;
        (void)UserID;
        (void)Name;
    }
    // Opens the main window and hides the login window.
    virtual void EnterSystem() {}
    virtual QWidget *MessageOwner() { return nullptr; }
    // A registration's hand-over: the configured login type with cleared boxes, then the new service
    // number and the typed password, ready for an online login.
    virtual void TakeRegisteredUser(const QString &ServiceNo, const QString &Password)
    {
        (void)ServiceNo;
        (void)Password;
    }
    // A changed password for the password box.
    virtual void SetPasswordText(const QString &Password) { (void)Password; }
    // Whether the boxes show the placeholder user of a fresh installation.
    virtual bool ShowsPlaceholderUser() { return false; }
    // Logs the session out in the login window.
    virtual void LogOutFromWindow() {}
    // The window while the post-login task runs: everything disabled, the note shown.
    virtual void SetIniAppStatus(bool Initing) { (void)Initing; }
    // The last step of an online session's post-login task; nothing here, for descendants.
    virtual void UpdateClientCustomDynamicModule() {}
};

// The login window the host made, for the windows it opens (registration, profile); null when none.
HALVEX_MAIN_EXPORT IHalvexLoginView *HalvexLoginView();
// Returns the previous one.
HALVEX_MAIN_EXPORT IHalvexLoginView *SetHalvexLoginView(IHalvexLoginView *View);

// The login's messages: caption "系统登录", warning, owned by the view's window.
int LoginWarn(IHalvexLoginView *View, const QString &Text, int Buttons = 0);
QWidget *LoginMessageOwner(IHalvexLoginView *View);
