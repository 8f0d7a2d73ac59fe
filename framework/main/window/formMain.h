#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/formMainLogic.h"
#include "framework/main/unitMainFormPort.h"

#include <QIcon>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class THalvexModuleForm;
class IHalvexDesktopHost;
class THalvexDesktopManager;
class THalvexNavBar;
class THalvexNavBarGroup;
class THalvexNavBarItem;
class THalvexMainFormNotices;

// The main window of the shell: the catalogue as category pages with navigation bars, the system
// menu and the bottom tool bar, the session's module filter, the start-up modules, the login
// window inside it while nobody is logged in, the tray icon, the close box, logout and exit.
// The instance made while the application has no main window yet becomes it (and owns the tray
// icon); a later instance with a MainCategory is a sub-main window showing that category only.
// Modules open in the window's work area (its desktop manager).
class HALVEX_MAIN_EXPORT THalvexMainForm : public THalvexCustomForm,
                                           public IHalvexMainFormPort,
                                           public IHalvexCatalogueObserver
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexMainForm(QWidget *AOwner = nullptr);
    ~THalvexMainForm() override;

    // An icon list: index -> icon, empty icons where no file gave one.
    using TImageList = std::vector<QIcon>;

    bool Inited() const { return FInited; }
    bool IsMainWindow() const { return FIsMainWindow; }
    bool IsRefreshing() const { return FIsRefreshing; }
    const QString &Filter() const { return FFilter; }
    THalvexCategory *MainCategory() const { return FMainCategory; }
    void SetMainCategory(THalvexCategory *Category) { FMainCategory = Category; }
    bool UpdateResetFlag() const { return FUpdateResetFlag; }
    void SetUpdateResetFlag(bool Value) { FUpdateResetFlag = Value; }
    const QString &TrayIconHint() const { return FTrayIconHint; }
    void SetTrayIconHint(const QString &Value) override;
    THalvexLayout &HalvexLayout() { return FHalvexLayout; }
    int ShowLoginFormCount() const { return FShowLoginFormCount; }
    bool IsSimpleFormStyle() const { return FIsSimpleFormStyle; }
    // The category tab the mouse last showed the hint of (-1 before).
    int CurrentPage() const { return FCurrentPage; }
    std::function<void(THalvexMainForm *)> OnAfterShowMainform;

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
    QWidget *LoginForm() const { return FLoginForm; }

    // The window's own work area, made on first use.
    THalvexDesktopManager *DesktopManager();
    virtual void ActiveModule(int Index, bool IsBackground);
    void ActiveModule(const QString &ModuleName) override;
    void ActiveCategory(const QString &CategoryName);
    // Marks a navigation item as the current one of its bar.
    void SetdxnbItemState(THalvexNavBarItem *Sender);
    // Closes (true) or opens the category column of the full style.
    virtual void FullScrean(bool IsFullScreen);
    void refreshCategorys();
    virtual void ChangeMainFormStyle(bool IsSimpleStyle);
    virtual void DoOnHideMainCategory(bool IsHide);
    virtual void SetupTrayIcon();
    virtual bool AllowCloseAllModulePages() const { return FIsMainWindow; }
    void SelectSkinName(const QString &Name);
    // The user's profile window (actUserManage).
    virtual void HalvexUserManage();
    void SetSupportInfos();

    // User links: a file, or a copy of Module, added to the category with that ArrayIndex. The
    // new catalogue module, or null.
    THalvexModule *AddNewModule(const QString &FilePath, int CatIndex);
    THalvexModule *AddNewModule(const THalvexModule *Module, int CatIndex);

    // Hiding at a screen edge: after each move of the window (docking first), the 20 ms watch of
    // the cursor, and the edges the work area's desktop layout hides the window at.
    void DoWMMoving(QRect &Rect);
    void TryMoveOutScreen(QRect &Rect);
    void TimerCheckMousePosTimer();
    void SetEdgeHide(Qt::Edges Anchors);
    Qt::Edges HideFromScrnAnchors() const { return FHideFromScrnAnchors; }
    // The layout's change event while the main content shows.
    void LayoutChanging(THalvexLayout &Layout);

    // Close box and system commands.
    bool SetCloseTray();
    void WMSysCommand(int Command);
    // Closing, logout and exit.
    void DoBeforeCloseForm(bool ForceClose);
    void CloseAllModules(bool ForceClose);
    bool pagesCateClosePage(int PageIndex, bool FreePage, bool ForceClose);
    void pagesCateSelectNextPage(int PageIndex);
    void actLogoutExecute();
    void actLogImgExecute();
    // The link dialog for the category or module the actions carry.
    void actNewModuleExecute();
    void actEditModuleExecute();
    void actHelpAboutExecute();
    void actSystemExitExecute();
    // Exit without any question (module packages, the restart after an update).
    void ToCoerceClose();

    // The rest of what the login windows ask of the main window.
    void SetDisplay(const QString &Caption, const QString &UserText, const QString &Company) override;
    bool Initialized() const override { return FInited; }
    void SystemExit() override { actSystemExitExecute(); }
    void NetworkSetting() override { actNetworkSetting->trigger(); }
    void RestoreRequest() override { WMTray(kTrayLeftButtonDown); }
    void AddUserLink(const THalvexModule &Module, int CatIndex) override { AddNewModule(&Module, CatIndex); }

    // IHalvexCatalogueObserver
    void ModuleChanged(THalvexModule &Module, TCatalogueChange Change) override;
    void CategoryChanged(THalvexCategory &Category, TCatalogueChange Change) override;

    // The navigation bar of a category page (null for a page that shows one module).
    THalvexNavBar *NavBarOfPage(int Page) const;
    const TImageList &ImageList(int Size) const;

    // Hooks that the host and the update package set (tests set them too): whether an
    // update still runs, the login window's logout, and the end of the run.
    static std::function<bool()> UpdateOverQuery;
    static std::function<void()> LoginLogOutHook;
    static std::function<void(int ExitCode)> TerminateHook;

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
    QTabWidget *pageCategory = nullptr;
    QWidget *pnlBottomBar = nullptr;
    QToolBar *barBtTool = nullptr;
    QSplitter *cxsplMain = nullptr;
    QWidget *pnlCenter = nullptr;
    QWidget *pnlMain = nullptr;
    QWidget *pnlClient = nullptr;
    // Built by CreateStatusBar when the main window first shows after a login.
    QStatusBar *dxStatusBar = nullptr;
    std::array<QLabel *, 5> StatusPanels{};
    QLabel *imgUpdate = nullptr; // on panel 3 while an update runs
    QMenu *dxBarPopupMainMenu = nullptr;
    QMenu *pmModule = nullptr;
    QMenu *pmState = nullptr;
    QMenu *pmTray = nullptr;
    QTimer *TimerUpdate = nullptr;
    QTimer *TimerCheckMousePos = nullptr;
    QTimer *tmrTrayFlash = nullptr;
    QTimer *TimerAfterShowMainForm = nullptr;
    QAction *actNewModule = nullptr, *actEditModule = nullptr, *actDeleteModule = nullptr,
            *actHideModule = nullptr, *actActiveAllModules = nullptr, *actSystemExit = nullptr,
            *actLogout = nullptr, *actHelpAbout = nullptr, *actSystemSetting = nullptr,
            *actNetworkSetting = nullptr, *actHelpFile = nullptr, *actSystemOpen = nullptr,
            *actHome = nullptr, *actLogImg = nullptr, *actUserManage = nullptr, *actChangeSkin = nullptr,
            *actMessageManager = nullptr, *actStyle = nullptr, *actChangeUserState = nullptr,
            *actCategoryManager = nullptr, *actAddContact = nullptr;

    // A click on a restore image of the tool-bar layout: the layout is left as it is.
    void ImgRestoreClick() {}

    // Notices, tray notifications and the tray flash (the main window only; null otherwise).
    THalvexMainFormNotices *Notices() const { return FNotices.get(); }

    // The step ShowMainForm or ShowLoginForm is in (for the error log).
    const QString &StepName() const { return FStepName; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    friend class THalvexMainFormSteps;
    void CreateWidgets();
    // The login window hides the status bar, and laying out its panels only slowed the start.
    void CreateStatusBar();
    void CreateActions();
    void FormCreate();
    void HandleMessage(halvex::msg::THalvexMessage &Msg);
    void WMTray(qintptr MouseMessage);
    void LoadIcons();
    void InitCategories();
    void IniTopCategoryModule(THalvexCategory &Category, int Page);
    void ConnectNavItem(THalvexNavBarItem *Item);
    void InitModules(THalvexCategory &Category, THalvexNavBar *Bar, THalvexNavBarGroup *Group);
    void InitMenuCategories(THalvexCategory *Cat, QMenu *SubItem);
    void InitMenuItems(THalvexCategory &Cat, QMenu *SubItem);
    void InitTopMenuItems(QMenu *Bar);
    void AddMenuButtons(const QString &Category, QMenu *Menu);
    void InitToolBarItems();
    void ApplyFilterToPages();
    void CheckHomeModule();
    void OpenModuleNow(int Index, bool IsBackground);
    void RecurActiveModuleContext();
    void pageCategoryPageChanging(int NewPage, bool &AllowChange);
    void OnPageChanged(int Index);
    void DoOnMouseDown(THalvexNavBar *Bar, const QPoint &Pos);
    void DropFiles(THalvexNavBar *Bar, THalvexNavBarGroup *Group, const QStringList &Files);
    void actDeleteModuleExecute();
    void actActiveAllModulesExecute();
    void actChangeSkinExecute(int ModuleIndex);
    TModuleCloseAction CloseModule(THalvexModule &Module, bool ForceClose);
    void CloseAllDesktopModules(bool ForceClose);
    void StatusPanelClicked(int Panel);
    void TabHovered(const QPoint &Pos);
    void TabClicked(const QPoint &Pos);
    void TakeBackFloatingBar();
    void RunStep(const QString &Step, const std::function<void()> &Body);
    THalvexCategory *CategoryOfTag(int Tag) const;
    THalvexModule *ModuleOfTag(int Tag) const;
    QIcon IconOf(int Size, int Index) const;
    QString RootPath() const;

    bool FInited = false;
    bool FIsMainWindow = false;
    bool FWaringState = true;
    bool FIsConfirmExit = false;
    bool FUpdateResetFlag = false;
    bool FIsRefreshing = false;
    bool FIsShowByTray = false;
    bool FPageChanging = false;
    bool FIsSimpleFormStyle = false;
    bool FIsMainCategoryHide = false;
    bool FIsShowLoginFormWhenAutoLogin = true;
    bool FFrameRefusedClose = false;
    int FShowLoginFormCount = 0;
    int FCurrentPage = -1;
    int FLastPage = -1;
    int FFormLoginTop = 0;
    int FFormLoginLeft = 0;
    QString FFilter;
    QString FTrayIconHint;
    QString FSupportName, FHyperlinks, FPhone;
    QString FTaxCaption;
    QString FStepName;
    QString FSkinName;
    Qt::Edges FHideFromScrnAnchors;
    bool FEdgeSlidOut = false; // slid out behind the edge, 2 pixels showing
    THalvexCategory *FMainCategory = nullptr;
    THalvexLayout FHalvexLayout;
    std::array<TImageList, 4> FImageLists; // 16, 24, 32, 48
    QPointer<QWidget> FLoginForm;
    std::vector<QPointer<THalvexModuleForm>> FModuleWindows;
    QPointer<THalvexNavBar> FDropBar;
    QPointer<THalvexNavBar> FFloatingBar;
    std::unique_ptr<IHalvexDesktopHost> FDesktopHost;
    std::unique_ptr<THalvexDesktopManager> FDesktopManager;
    std::unique_ptr<THalvexMainFormNotices> FNotices;
};

// The main window the host made (null before and after).
extern HALVEX_MAIN_EXPORT QPointer<THalvexCustomForm> HalvexMainForm;

// The bus event that ends the run without questions after an update reset.
inline constexpr char kUpdateAfterResetExitEvent[] = "iJUpdateAfterResetExit";
