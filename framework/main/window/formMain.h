#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/formMainLogic.h"
#include "framework/main/unitMainFormPort.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <functional>
#include <memory>
#include <optional>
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
class IHalvexDesktopHost;
class THalvexDesktopManager;
class THalvexMainFormNotices;
class THalvexMainFormNavigator;
class THalvexMainFormEdge;
class THalvexMainFormTray;
class THalvexMainFormCloser;
class THalvexModuleForm;
class THalvexNavBar;
class THalvexNavBarGroup;
class THalvexNavBarItem;

// The main window of the shell: the catalogue as category pages with navigation bars, the system
// menu and the bottom tool bar, the session's module filter, the start-up modules, the login
// window inside it while nobody is logged in, the tray icon, the close box, logout and exit.
// The instance made while the application has no main window yet becomes it (and owns the tray
// icon); a later instance with a MainCategory is a sub-main window showing that category only.
// Modules open in the window's work area (its desktop manager).
//
// Its families live in collaborators the window owns: the catalogue navigator (icons, pages, bars,
// menus, tool bar, user links), hiding at a screen edge and docking, the tray and close box, and
// closing with logout and exit. The window keeps the names its callers use.
class HALVEX_MAIN_EXPORT THalvexMainForm : public THalvexCustomForm, public IHalvexMainFormPort
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexMainForm(QWidget *AOwner = nullptr);
    ~THalvexMainForm() override;

    bool Inited() const { return FInited; }
    bool IsMainWindow() const { return FIsMainWindow; }
    bool IsRefreshing() const { return FIsRefreshing; }
    const QString &Filter() const { return FFilter; }
    THalvexCategory *MainCategory() const { return FMainCategory; }
    void SetMainCategory(THalvexCategory *Category) { FMainCategory = Category; }
    bool UpdateResetFlag() const { return FUpdateResetFlag; }
    void SetUpdateResetFlag(bool Value) { FUpdateResetFlag = Value; }
    THalvexLayout &HalvexLayout() { return FHalvexLayout; }
    int ShowLoginFormCount() const { return FShowLoginFormCount; }
    std::function<void(THalvexMainForm *)> OnAfterShowMainform;

    // The collaborators (the notices exist in the main window only).
    THalvexMainFormNavigator &Navigator() const { return *FNavigator; }
    THalvexMainFormEdge &Edge() const { return *FEdge; }
    THalvexMainFormTray &TrayIcon() const { return *FTray; }
    THalvexMainFormCloser &Closer() const { return *FCloser; }
    THalvexMainFormNotices *Notices() const { return FNotices.get(); }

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
    virtual void ActiveModule(int Index, bool IsBackground);
    void ActiveModule(const QString &ModuleName) override;
    // The module of its navigation item, else of its menu item; nothing without either.
    void ActiveModule(const THalvexModule &Module);
    void ActiveCategory(const QString &CategoryName);
    // Closes (true) or opens the category column of the full style.
    virtual void FullScrean(bool IsFullScreen);
    void refreshCategorys();
    virtual void ChangeMainFormStyle(bool IsSimpleStyle);
    virtual void DoOnHideMainCategory(bool IsHide);
    virtual void SetupTrayIcon();
    virtual bool AllowCloseAllModulePages() const { return FIsMainWindow; }
    void SelectSkinName(const QString &Name);
    // The bottom tool bar (barBtTool), made on the first call.
    QToolBar *BottomToolBar();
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
    QToolBar *barBtTool = nullptr; // made by the first catalogue fill (BottomToolBar)
    QSplitter *cxsplMain = nullptr;
    QWidget *pnlCenter = nullptr;
    QWidget *pnlMain = nullptr;
    QWidget *pnlClient = nullptr;
    // Built when the main window first shows after a login.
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

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class THalvexMainFormBuilder;
    friend void BuildHalvexMainForm(THalvexMainForm &Form);
    friend class THalvexMainFormNavigator;
    friend class THalvexMainFormEdge;
    friend class THalvexMainFormTray;
    friend class THalvexMainFormCloser;
    friend class THalvexMainFormRefresh;
    friend class THalvexMainFormSteps;
    void HandleMessage(halvex::msg::THalvexMessage &Msg);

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
    QString FSupportName, FHyperlinks, FPhone;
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
    std::unique_ptr<IHalvexDesktopHost> FDesktopHost;
    std::unique_ptr<THalvexDesktopManager> FDesktopManager;
    std::unique_ptr<THalvexMainFormNotices> FNotices;
};

// The catalogue as the main window shows it: the icon lists, the category pages with their
// navigation bars, the system menu, the bottom tool bar, the context menu of the bars, dropped
// files and user links, and the page changes. It follows the catalogue's changes as its observer.
class HALVEX_MAIN_EXPORT THalvexMainFormNavigator : public QObject, public IHalvexCatalogueObserver
{
    Q_OBJECT
public:
    // An icon list: index -> icon, empty icons where no file gave one.
    using TImageList = std::vector<QIcon>;

    explicit THalvexMainFormNavigator(THalvexMainForm &Form);
    ~THalvexMainFormNavigator() override;

    // Follows the category pages' changes and the mouse over their tabs (once they exist).
    void WatchPages();
    // Builds the pages, the menus and the tool bar from the catalogue (the window's Init).
    void Build();
    void InitCategories();
    // The navigation bar of a category page (null for a page that shows one module).
    THalvexNavBar *NavBarOfPage(int Page) const;
    const TImageList &ImageList(int Size) const;
    QIcon IconOf(int Size, int Index) const;
    THalvexCategory *CategoryOfTag(int Tag) const;
    THalvexModule *ModuleOfTag(int Tag) const;
    // Marks a navigation item as the current one of its bar.
    void SetdxnbItemState(THalvexNavBarItem *Sender);
    // The filter's result on the category tabs and groups.
    void ApplyFilterToPages();
    void CheckHomeModule();
    // The category tab the mouse last showed the hint of (-1 before).
    int CurrentPage() const { return FCurrentPage; }
    // A bar still floating goes home before its page goes.
    void TakeBackFloatingBar();
    // While the window closes its pages the page-change handler is off.
    void SetPageChanging(bool Value) { FPageChanging = Value; }

    // User links and the context menu's commands.
    THalvexModule *AddNewModule(const THalvexModule *Module, int CatIndex);
    void DeleteModule();
    void ActiveAllModules();

    // IHalvexCatalogueObserver
    void ModuleChanged(THalvexModule &Module, TCatalogueChange Change) override;
    void CategoryChanged(THalvexCategory &Category, TCatalogueChange Change) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Modules and child categories by case-folded category name, in catalogue order, made once
    // per build so that building is linear in the catalogue.
    void IndexCatalogue();
    const std::vector<THalvexModule *> &ModulesOf(const QString &Category) const;
    const std::vector<THalvexCategory *> &ChildrenOf(const QString &Category) const;
    void LoadIcons();
    THalvexNavBar *AddCategoryPage(THalvexCategory &Category);
    THalvexNavBar *AddNavBar(THalvexCategory &Category, QWidget *Sheet);
    void AddGroups(THalvexCategory &Category, THalvexNavBar *Bar);
    void ShowExtend(THalvexNavBarGroup *Expanded);
    void IniTopCategoryModule(THalvexCategory &Category);
    void InitModules(THalvexCategory &Category, THalvexNavBarGroup *Group);
    void ConnectNavItem(THalvexNavBarItem *Item);
    void InitMenuCategories(THalvexCategory *Cat, QMenu *SubItem);
    void AddMenuButtons(const QString &Category, QMenu *Menu);
    // Brings the module entries of Menu in step with their modules (as it opens).
    void SyncMenuButtons(QMenu *Menu);
    void InitToolBarItems();
    void DoOnMouseDown(THalvexNavBar *Bar, const QPoint &Pos);
    void DropFiles(THalvexNavBarGroup *Group, const QStringList &Files);
    int AddLinkIcon(const QString &FilePath);
    void OnPageChanged(int Index);
    bool PageChanging(int NewPage);
    void TabHovered(const QPoint &Pos);
    void TabClicked(const QPoint &Pos);

    THalvexMainForm &F;
    std::array<TImageList, 4> FImageLists; // 16, 24, 32, 48
    QHash<QString, std::vector<THalvexModule *>> FModulesByCategory;
    QHash<QString, std::vector<THalvexCategory *>> FChildrenByParent;
    QPointer<THalvexNavBar> FDropBar;
    QPointer<THalvexNavBar> FFloatingBar;
    int FCurrentPage = -1;
    int FLastPage = -1;
    bool FPageChanging = false;
};

// The main window at the screen's edges: after each move the docking beside the work-area window
// and the clamp that hides it at an edge, the 20 ms watch of the cursor that slides it out and
// back, and where a new drag begins (it may snap to the work-area window again).
class HALVEX_MAIN_EXPORT THalvexMainFormEdge : public QObject
{
    Q_OBJECT
public:
    explicit THalvexMainFormEdge(THalvexMainForm &Form);
    // Follows the window's moves and runs the cursor watch (once the window's timers exist).
    void Watch();

    // The window moved to Rect from From (its frame before the move, when known).
    void DoWMMoving(QRect &Rect, const std::optional<QRect> &From = std::nullopt);
    void TryMoveOutScreen(QRect &Rect);
    void TimerCheckMousePosTimer();
    void SetEdgeHide(Qt::Edges Anchors);
    Qt::Edges HideFromScrnAnchors() const { return FHideFromScrnAnchors; }
    // The window was just called from the tray: the watch brings it back from its edge.
    void SetShowByTray() { FIsShowByTray = true; }
    // The layout's change event while the main content shows.
    void LayoutChanging(THalvexLayout &Layout);
    // Logout stops the watch and forgets the edge; an aborted logout puts both back.
    struct TSuspended
    {
        Qt::Edges Anchors;
        bool Watching = false;
    };
    TSuspended Suspend();
    void Resume(const TSuspended &Before);
    // Moves further apart than this begin a new drag.
    void SetDragPause(int Milliseconds) { FDragPause = Milliseconds; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Moved(const QPoint &Delta);
    void NewDrag();

    THalvexMainForm &F;
    Qt::Edges FHideFromScrnAnchors;
    bool FEdgeSlidOut = false; // slid out behind the edge, 2 pixels showing
    bool FIsShowByTray = false;
    // A drag is a run of moves; a move after a pause begins a new one. Under X11 the window manager
    // owns the caption, so no press on it reaches the window.
    QElapsedTimer FLastMove;
    int FDragPause = 400;
};

// The main window's tray icon and its callback, the tray menu, the close box with its question and
// the system commands (minimise, close, restore).
class HALVEX_MAIN_EXPORT THalvexMainFormTray
{
public:
    explicit THalvexMainFormTray(THalvexMainForm &Form);

    void SetupTrayIcon();
    const QString &TrayIconHint() const { return FTrayIconHint; }
    void SetTrayIconHint(const QString &Value);
    // The tray callback (WM_TRAY) with the mouse message.
    void WMTray(qintptr MouseMessage);
    // Before the tray menu pops up: which of its commands are open.
    void UpdateTrayMenu();
    // Close box: may the close go on (the close question for a logged-in user).
    bool SetCloseTray();
    void WMSysCommand(int Command);
    // The close question chose exit: the exit asks no second question.
    bool IsConfirmExit() const { return FIsConfirmExit; }

private:
    THalvexMainForm &F;
    QString FTrayIconHint;
    bool FIsConfirmExit = false;
};

// Closing the main window's modules and pages, logout and exit.
class HALVEX_MAIN_EXPORT THalvexMainFormCloser
{
public:
    explicit THalvexMainFormCloser(THalvexMainForm &Form);

    void DoBeforeCloseForm(bool ForceClose);
    void CloseAllModules(bool ForceClose);
    bool pagesCateClosePage(int PageIndex, bool FreePage, bool ForceClose);
    void pagesCateSelectNextPage(int PageIndex);
    TModuleCloseAction CloseModule(THalvexModule &Module, bool ForceClose);
    // A module window opened for a control that is not a frame; closed with the modules.
    void AddModuleWindow(THalvexModuleForm *Window);

    void actLogoutExecute();
    void actSystemExitExecute();
    // Exit without any question.
    void ToCoerceClose();

private:
    friend class THalvexMainFormSteps;
    void CloseAllDesktopModules(bool ForceClose);

    THalvexMainForm &F;
    std::vector<QPointer<THalvexModuleForm>> FModuleWindows;
    bool FWaringState = true;
    bool FFrameRefusedClose = false;
};

// The main window the host made (null before and after).
extern HALVEX_MAIN_EXPORT QPointer<THalvexCustomForm> HalvexMainForm;

// The bus event that ends the run without questions after an update reset.
inline constexpr char kUpdateAfterResetExitEvent[] = "iJUpdateAfterResetExit";
