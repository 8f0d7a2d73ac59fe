#pragma once

#include "framework/main/login/formLogin.h"
#include "framework/main/login/unitLoginThread.h"

// The compact login window: logging in again while the main window is open. Online only, no
// anonymous or offline road; it does not open the main window, it refreshes it and closes.
class HALVEX_MAIN_EXPORT TMiniLoginForm : public THalvexLoginForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TMiniLoginForm(QWidget *AOwner = nullptr);
    ~TMiniLoginForm() override;

    // After a login the post-login task waits for the instant-messaging side (outside modules set it).
    bool SynIMOnlineService = false;
    bool SaveConfig = true;
    TImSyncWait &ImSync() { return FImSync; }

    void ChangeLoginType(int ALoginType, bool ClearText) override;
    void LogIn() override;
    void ReturnToLoginForm() override {}
    void EnterSystem() override;
    // Before a login: cancels it; after one: ends that login (logged out, the wait left), so closing
    // afterwards tells nobody of a login.
    void CancelLogin() override;
    // The background picture when the file exists and reads; otherwise the skin's stays.
    virtual void LoadBackGroupPicture(const QString &FileName);
    // The skin, then the compact window's own background ("images/login/minilogin.jpg" of the root, the
    // folder beside the program's).
    void afterConstruction() override;

    // The bus event "ShowMiniLoginForm": makes the window once and shows it modally.
    static void OnShowMiniLoginForm();

protected:
    THalvexConfigKeyName LoginTypesKey() const override;
    void showEvent(QShowEvent *event) override;
    bool CloseQuery() override { return true; }
    void DoClose(TCloseAction &Action) override;

private:
    TImSyncWait FImSync;
    bool FIniRunning = false;
    bool FWaitCancelled = false;
};

extern HALVEX_MAIN_EXPORT QPointer<TMiniLoginForm> MiniLoginForm;
