#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QString>

class QWidget;
class THalvexModule;

// What the login, profile and dialog windows ask of the main window. The main window implements it
// and registers itself while it lives; until the full main window exists a plain stand-in does.
class HALVEX_MAIN_EXPORT IHalvexMainFormPort
{
public:
    virtual ~IHalvexMainFormPort();

    // Module filter flags 1 to 9 of the catalogue.
    virtual void SetFilter(int Index, bool Value) = 0;
    virtual void SetTrayIconHint(const QString &Hint) = 0;
    // Caption, the user label (text and hint) and the company label.
    virtual void SetDisplay(const QString &Caption, const QString &UserText, const QString &Company) = 0;
    virtual void RefreshForm() = 0;
    virtual void ShowMainForm() = 0;
    // Shows the main window; while nobody is logged in it holds the login window.
    virtual void ShowForm() = 0;
    // Takes the login window into the main window's client area.
    virtual void HostLoginForm(QWidget *LoginForm) = 0;
    virtual bool Inited() const = 0;
    virtual void SystemExit() = 0;
    virtual void NetworkSetting() = 0;
    // Opens a catalogue module by name.
    virtual void ActiveModule(const QString &ModuleName) = 0;
    // The window to restore on a request from a second start.
    virtual void RestoreRequest() = 0;
    // Logs the current user out (the re-login window's link); nothing where nobody can log out.
    virtual void Logout() {}
    // The user's profile changed: the presence Show (LoginState) shown again with the new name; only
    // the service-brand window shows a presence.
    virtual void OnPresenceChanged(const QString &Show) { Q_UNUSED(Show); }
    // A copy of a user link added to the category with that ArrayIndex (the link dialog).
    virtual void AddUserLink(const THalvexModule &Module, int CatIndex)
    {
        Q_UNUSED(Module);
        Q_UNUSED(CatIndex);
    }
};

// The registered main window, null when none.
HALVEX_MAIN_EXPORT IHalvexMainFormPort *HalvexMainFormPort();
// Sets the port and returns the previous one.
HALVEX_MAIN_EXPORT IHalvexMainFormPort *SetHalvexMainFormPort(IHalvexMainFormPort *Port);
