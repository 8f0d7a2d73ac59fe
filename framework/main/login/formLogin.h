#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/config/unitHalvexSystemKeys.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/login/unitLoginLogic.h"
#include "framework/main/login/unitLoginThread.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPixmap;
class QPushButton;
class QTimer;
class THalvexCommonThreadExecutor;

// The host fills these in before the login window is made.
extern HALVEX_MAIN_EXPORT QString ApplicationTitle;
extern HALVEX_MAIN_EXPORT QString HalvexLoginWinClassName;

// The login window of the main shell. Its decisions live in THalvexLoginLogic; the window
// captures the boxes, runs the login thread and shows the result.
class HALVEX_MAIN_EXPORT THalvexLoginForm : public THalvexCustomForm, public IHalvexLoginView
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexLoginForm(QWidget *AOwner = nullptr);
    ~THalvexLoginForm() override;

    THalvexLoginLogic &Logic() { return FLogic; }

    virtual void SetSupportInfos();
    virtual void SetLoginStatus(bool Logining);
    virtual void SetIniAppStatus(bool Initing);
    virtual void LoadLoginConfig(bool AIsFirstLoad);
    virtual void ChangeLoginType(int ALoginType, bool ClearText);
    virtual void OpenMainWindow();
    virtual void LogIn();
    void LogOut();
    // The cancel button: the running login delivers nothing.
    virtual void CancelLogin();
    bool LoginRunning() const { return FLoginThread != nullptr; }
    // An automatic login is due (its timer runs) or a login waits for the service.
    bool LoginPending() const;
    // Starts reading the window's background picture (the start reads it while the database opens).
    static void ReadPicturesAhead();

signals:
    // A press of the login button has run its course: logged in, refused, cancelled or asked back.
    void LoginAttemptEnded();

public:
    // IHalvexLoginView
    void ReturnToLoginForm() override;
    void FocusUserName() override;
    void FocusPassword() override;
    void OpenRegistration(const QString &Mode, int UserID, const QString &Name) override;
    void EnterSystem() override;
    QWidget *MessageOwner() override { return this; }
    void TakeRegisteredUser(const QString &ServiceNo, const QString &Password) override;
    void SetPasswordText(const QString &Password) override;
    bool ShowsPlaceholderUser() override { return FLogic.IsLoginByDefaultUser; }
    void LogOutFromWindow() override { LogOut(); }
    // Empty: descendants add their own modules at the end of the post-login task.
    void UpdateClientCustomDynamicModule() override {}
    // The registration labels and "找回密码".
    void RegisterClick();
    void FetchPasswordClick();

    // The compact window's remembered login for this window: its boxes, and no placeholder user.
    void TakeRememberedLogin(const QString &UserName, const QString &Password);
    void SetOfflineLoginChecked(bool Checked);

protected:
    bool CloseQuery() override;
    void showEvent(QShowEvent *event) override;
    // The skin's background picture fills the window.
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    // Sets the type, the name box's caption and the list's choice; ClearText empties both boxes.
    void ShowLoginType(int ALoginType, const QString &Caption, bool ClearText);
    // Starts an online login of the captured input in the login thread.
    void StartLoginThread(const TLoginInput &input);
    // Pulls the check boxes into the decisions and back.
    void SyncToLogic();
    void SyncFromLogic();
    // Login-type list text of the configuration ("LOGIN.LOGINTYPES").
    virtual THalvexConfigKeyName LoginTypesKey() const;
    // What the boxes hold, captured for a login.
    TLoginInput CaptureBoxes() const;
    bool RemembersPassword() const;
    void StopAutoLogin();
    void ShowCancelButton();
    void SetRegisterTexts(const QString &Notice2, const QString &Notice4);
    void SetBackgroundPicture(const QPixmap &Picture);

    THalvexLoginLogic FLogic;
    QPointer<TLoginThread> FLoginThread;
    TRemovableDiskWatchdog *FDiskWatchdog = nullptr; // owned as a child
    QString FSupportName, FHyperlinks, FPhone;

private:
    // Controls; their object names are the design's names.
    QLineEdit *edtUserName = nullptr;
    QLineEdit *edtPassword = nullptr;
    QLabel *lblLoginName = nullptr;
    QComboBox *icbLoginType = nullptr;
    QComboBox *icbLoginState = nullptr;
    QCheckBox *chbRemberPwd = nullptr;
    QCheckBox *chbAutoLogin = nullptr;
    QCheckBox *chbOffineLogin = nullptr;
    QPushButton *imgLogin = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *pbLogin = nullptr;
    QLabel *lblRegisterNotice2 = nullptr;
    QLabel *lblRegisterNotice4 = nullptr;
    QLabel *lblIniApp = nullptr;
    QLabel *lblFetchPassword = nullptr;
    QLabel *lblNetSet = nullptr;
    QLabel *lblWebUrl = nullptr;
    QLabel *lblPhone = nullptr;
    QLabel *lblSupportName = nullptr;
    QLabel *imgSkinLogin = nullptr;
    QTimer *tmrAutoLogin = nullptr;

    void buildControls();
    void layOutControls(QLabel *lblPassword);
    void connectControls();
    void fillUserName();
};

// The window the host made (null before and after).
extern HALVEX_MAIN_EXPORT QPointer<THalvexLoginForm> HalvexLoginForm;
