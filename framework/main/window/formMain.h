#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/formMainLogic.h"
#include "framework/main/unitMainFormPort.h"
#include "framework/main/window/formMainSide.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class IHalvexDesktopHost;
class THalvexDesktopManager;
class THalvexMainFormNotices;
class THalvexMainFormNavigator;
class THalvexMainFormEdge;
class THalvexMainFormTray;
class THalvexMainFormCloser;
class THalvexMainFormStatus;

// The main window of the shell: the catalogue as category pages with navigation bars, the system
// menu and the bottom tool bar, the session's module filter, the start-up modules, the login
// window inside it while nobody is logged in, the tray icon, the close box, logout and exit.
// The instance made while the application has no main window yet becomes it (and owns the tray
// icon); a later instance with a MainCategory is a sub-main window showing that category only.
// Modules open in the window's work area (its desktop manager).
//
// Its families live in collaborators the window owns, each with its own state and widgets: the
// catalogue navigator (icons, pages, bars, menus, tool bar, user links), hiding at a screen edge and
// docking, the tray and close box, the status bar, and closing with logout and exit. They tell the
// window what happened by signals. The window keeps the names its callers use; tests find its widgets
// by their object names.
class HALVEX_MAIN_EXPORT THalvexMainForm : public THalvexCustomForm,
                                           public IHalvexMainFormPort,
                                           private IHalvexMainFormSide
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexMainForm(QWidget *AOwner = nullptr);
    ~THalvexMainForm() override;

    bool Inited() const { return FInited; }
    bool IsMainWindow() const override { return FIsMainWindow; }
    bool IsRefreshing() const override { return FIsRefreshing; }
    const QString &Filter() const override { return FFilter; }
    THalvexCategory *MainCategory() const override { return FMainCategory; }
    void SetMainCategory(THalvexCategory *Category) { FMainCategory = Category; }
    bool UpdateResetFlag() const override { return FUpdateResetFlag; }
    void SetUpdateResetFlag(bool Value) { FUpdateResetFlag = Value; }
    THalvexLayout &HalvexLayout() { return FHalvexLayout; }
    int ShowLoginFormCount() const { return FShowLoginFormCount; }
    std::function<void(THalvexMainForm *)> OnAfterShowMainform;

    // The collaborators (the notices exist in the main window only).
    THalvexMainFormNavigator &Navigator() const { return *FNavigator; }
    THalvexMainFormEdge &Edge() const { return *FEdge; }
    THalvexMainFormTray &TrayIcon() const { return *FTray; }
    THalvexMainFormCloser &Closer() const { return *FCloser; }
    THalvexMainFormNotices *Notices() const override { return FNotices.get(); }
    // The work area when it was made (DesktopManager makes it).
    THalvexDesktopManager *CurrentDesktopManager() const override { return FDesktopManager.get(); }
    // The full style's narrow column: the category column is hidden.
    bool IsMainCategoryHide() const override { return FIsMainCategoryHide; }

    void Init();
    void SetFilter(int FilterIndex, bool IsFilter) override;
    void InitSubMainFormModuleFilter(const THalvexSessionFacts &Facts);
    // Filter flags changed since the last refresh (for the pages to refresh) go in FilterIndexArray.
    virtual void RefreshForm(const std::vector<int> &FilterIndexArray);
    void RefreshForm() override { RefreshForm(std::vector<int>{}); }
    void ShowMainForm() override;
    virtual void ShowLoginForm();
    void ShowForm() override;
    // The login window shown inside this window while nobody is logged in.
    void HostLoginForm(QWidget *LoginForm) override;

    // The window's own work area, made on first use.
    THalvexDesktopManager *DesktopManager();
    void ActiveModule(int Index, bool IsBackground) override;
    void ActiveModule(const QString &ModuleName) override;
    // The module of its navigation item, else of its menu item; nothing without either.
    void ActiveModule(const THalvexModule &Module);
    void ActiveCategory(const QString &CategoryName);
    // Closes (true) or opens the category column of the full style.
    virtual void FullScrean(bool IsFullScreen);
    void refreshCategorys();
    virtual void ChangeMainFormStyle(bool IsSimpleStyle);
    virtual void DoOnHideMainCategory(bool IsHide);
    void SetupTrayIcon() override;
    virtual bool AllowCloseAllModulePages() const { return FIsMainWindow; }
    void SelectSkinName(const QString &Name);
    // The bottom tool bar (barBtTool), made on the first call.
    QToolBar *BottomToolBar() override;
    // The user's profile window (actUserManage).
    virtual void HalvexUserManage();
    void SetSupportInfos();

    // User links: a file, or a copy of Module, added to the category with that ArrayIndex. The
    // new catalogue module, or null.
    THalvexModule *AddNewModule(const QString &FilePath, int CatIndex);
    THalvexModule *AddNewModule(const THalvexModule *Module, int CatIndex);

    // Closing, logout and exit.
    void DoBeforeCloseForm(bool ForceClose);
    void actLogoutExecute();
    void actSystemExitExecute();
    // Exit without any question (module packages, the restart after an update).
    void ToCoerceClose();

    // The rest of what the login windows ask of the main window.
    void SetTrayIconHint(const QString &Value) override;
    void SetDisplay(const QString &Caption, const QString &UserText, const QString &Company) override;
    bool Initialized() const override { return FInited; }
    void SystemExit() override { actSystemExitExecute(); }
    void NetworkSetting() override;
    void RestoreRequest() override;
    void AddUserLink(const THalvexModule &Module, int CatIndex) override { AddNewModule(&Module, CatIndex); }
    void Logout() override { actLogoutExecute(); }

    // Hooks that the host and the update package set (tests set them too): whether an
    // update still runs, the login window's logout, and the end of the run.
    static std::function<bool()> UpdateOverQuery;
    static std::function<void()> LoginLogOutHook;
    static std::function<void(int ExitCode)> TerminateHook;
    // True while the application's main window is being destroyed (the exception catcher asks).
    static bool MainFormDestroying;

    // A click on a restore image of the tool-bar layout: the layout is left as it is.
    void ImgRestoreClick() {}

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // What the brand windows build on.
    QWidget *LeftPanel() const { return pnlLeft; }
    QWidget *ClientPanel() const { return pnlClient; }
    QMenu *StateMenu() const { return pmState; }
    QToolButton *NickNameButton() const { return btnNickName; }
    QAction *ChangeUserStateAction() const { return actChangeUserState; }

private:
    class TDesktopHost;
    void HandleMessage(halvex::msg::THalvexMessage &Msg);
    void AfterLogout();

    // IHalvexMainFormSide (the rest is public).
    QWidget &Window() override { return *this; }
    bool UpdateRunning() const override { return UpdateOverQuery && !UpdateOverQuery(); }
    TModuleCloseAction CloseModule(THalvexModule &Module, bool ForceClose) override;
    void CloseSubMainForms(bool ForceClose) override;
    void LoginLogOut() override;
    void Terminate(int ExitCode) override;

    // Building (formMainBuild.cpp).
    void Build();
    void CreateActions();
    void ConnectActions();
    void ConnectDialogActions();
    void CreateCenter();
    void CreateLogoArea();
    void CreateLogoStrip();
    void CreateCategoryPages();
    void CreateBottomBar();
    void CreateClient();
    void CreateMenus();
    void CreateTimers();
    void FormCreate();
    void SelectConfiguredSkin();
    void ShowConfiguredPictures();
    void BecomeApplicationMainForm();

    // Widgets and actions (object names as the window's design names them).
    QWidget *pnlLeft = nullptr;
    QWidget *pnlLogo = nullptr;
    // The logo area's sheets: sheetTool in the simple style, tabLogo in the narrow full style.
    QStackedWidget *pageTool = nullptr;
    QWidget *sheetTool = nullptr, *tabLogo = nullptr;
    QToolButton *btnMenu = nullptr, *btnMenu2 = nullptr;
    // The company of the logged-in user.
    QLabel *lblTaxCaption = nullptr;
    QLabel *imgLogo = nullptr;
    // Shown while the window is a tool bar at the left or right screen edge.
    QLabel *ImgRestore = nullptr;
    QLabel *ImgRRestore = nullptr;
    // Where the logo image stood before the tool-bar layout moved it.
    QRect LogoRect;
    QLabel *imgTopBaseBmp = nullptr;
    QToolButton *btnNickName = nullptr;
    QToolButton *btnHome = nullptr;
    QWidget *pnlMessageAlter = nullptr;
    QWidget *pnlBottomBar = nullptr;
    QToolBar *barBtTool = nullptr; // made by the first catalogue fill (BottomToolBar)
    QSplitter *cxsplMain = nullptr;
    QWidget *pnlCenter = nullptr;
    QWidget *pnlMain = nullptr;
    QWidget *pnlClient = nullptr;
    QMenu *pmState = nullptr;
    QTimer *TimerAfterShowMainForm = nullptr;
    QAction *actSystemExit = nullptr, *actLogout = nullptr, *actHelpAbout = nullptr,
            *actSystemSetting = nullptr, *actNetworkSetting = nullptr, *actHelpFile = nullptr,
            *actSystemOpen = nullptr, *actHome = nullptr, *actLogImg = nullptr, *actUserManage = nullptr,
            *actChangeSkin = nullptr, *actMessageManager = nullptr, *actStyle = nullptr,
            *actChangeUserState = nullptr, *actCategoryManager = nullptr, *actAddContact = nullptr;

    bool FInited = false;
    bool FIsMainWindow = false;
    bool FUpdateResetFlag = false;
    bool FIsRefreshing = false;
    bool FIsSimpleFormStyle = false;
    bool FIsMainCategoryHide = false;
    bool FIsShowLoginFormWhenAutoLogin = true;
    int FShowLoginFormCount = 0;
    int FFormLoginTop = 0;
    int FFormLoginLeft = 0;
    QString FFilter;
    QString FTaxCaption;
    QString FStepName;
    QString FSkinName;
    THalvexCategory *FMainCategory = nullptr;
    THalvexLayout FHalvexLayout;
    QPointer<QWidget> FLoginForm;
    std::unique_ptr<THalvexMainFormNavigator> FNavigator;
    std::unique_ptr<THalvexMainFormEdge> FEdge;
    std::unique_ptr<THalvexMainFormTray> FTray;
    std::unique_ptr<THalvexMainFormCloser> FCloser;
    std::unique_ptr<THalvexMainFormStatus> FStatus;
    std::unique_ptr<IHalvexDesktopHost> FDesktopHost;
    std::unique_ptr<THalvexDesktopManager> FDesktopManager;
    std::unique_ptr<THalvexMainFormNotices> FNotices;
};

// The main window the host made (null before and after).
extern HALVEX_MAIN_EXPORT QPointer<THalvexCustomForm> HalvexMainForm;

// The bus event that ends the run without questions after an update reset.
inline constexpr char kUpdateAfterResetExitEvent[] = "iJUpdateAfterResetExit";
