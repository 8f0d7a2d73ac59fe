#pragma once

#include "framework/main/window/formMain.h"

#include <QList>
#include <QPair>
#include <array>
#include <functional>

class IHalvexBrowserColumn;
class THalvexCustomForm;

// The presence tables of the instant-messaging module, index = the tag of the presence-menu entry.
inline constexpr int kUserStatusCount = 5;
extern HALVEX_MAIN_EXPORT const std::array<const char *, kUserStatusCount> USER_STATUS_SHOW;
extern HALVEX_MAIN_EXPORT const std::array<const char *, kUserStatusCount> USER_STATUS_NAME;

// The main window of the Ludra service brand: two web columns at the foot of the left column that
// sign the user in with a POST, the presence of the instant-messaging module in the nickname button,
// the account manager, and contact ids from other programs handed to the roster docked in the window.
class HALVEX_MAIN_EXPORT TLudraMainForm : public THalvexMainForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TLudraMainForm(QWidget *AOwner = nullptr);
    ~TLudraMainForm() override;

    using TOnSetPresence = std::function<void(const QString &Show, const QString &Status, int Priority)>;
    using TOnGetPresence = std::function<QString()>;
    using TOnSetInvisiablePresence = std::function<void()>;
    // Assigned by the instant-messaging module.
    TOnSetPresence OnSetPresence;
    TOnGetPresence OnGetPresence;
    TOnSetInvisiablePresence OnSetInvisiablePresence;

    bool IsOnline() const { return FIsOnline; }

    void RefreshForm(const std::vector<int> &FilterIndexArray) override;
    using THalvexMainForm::RefreshForm;
    void DoOnHideMainCategory(bool IsHide) override;

    // The login form of the columns: name, password digest and region of the current user.
    static QList<QPair<QString, QString>> PostParameters();
    // The columns sign in only over https to a host of the configured service addresses.
    static bool MayPostLogin(const QString &Url);

    void ShowPresence(const QString &Show);
    // Called by the instant-messaging module (by name) and the profile window (through the port).
    Q_INVOKABLE void OnPresenceChanged(const QString &Show) override { ShowPresence(Show); }
    void UpdateNickNameWidth();
    // A presence-menu entry (tag 0 to 4) chosen.
    void ChangeUserState(int Tag);
    virtual void HalvexAccountManage();

    // A contact id from another program (WM_COPYDATA): posted to the roster docked in the client panel.
    void CopyData(const QString &ContactId);

protected:
    bool event(QEvent *event) override;

private:
    struct TColumn
    {
        const char *ModuleName;
        QWidget *Panel;
        IHalvexBrowserColumn *Browser;
    };
    std::array<TColumn, 2> Columns() const;
    void LoadColumn(const TColumn &Column);
    void ColumnTitleChanged(const TColumn &Column, const QString &Title);
    void ColumnDocumentComplete(const TColumn &Column);
    void NickNameClicked();
    QString OfflineCaption() const;

    QWidget *pnlAdcolumn = nullptr;
    QWidget *pnlSearch = nullptr;
    // The column browsers (their widgets named wbAdcolumn and wbSearch); null without the browser package.
    IHalvexBrowserColumn *wbAdcolumn = nullptr;
    IHalvexBrowserColumn *wbSearch = nullptr;
    QAction *actHalvexAccountManage = nullptr;
    bool FIsOnline = false;
    QPointer<THalvexCustomForm> FAccountManager;
};

// The window the host made (null before and after).
extern HALVEX_MAIN_EXPORT QPointer<TLudraMainForm> LudraMainForm;
