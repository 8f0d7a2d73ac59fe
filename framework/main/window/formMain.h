#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/formMainLogic.h"
#include "framework/main/unitMainFormPort.h"
#include "framework/main/window/formMainSide.h"
#include "framework/main/window/formMainWidgets.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QToolBar;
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
// docking, the tray and close box, the status bar, and closing with logout and exit. They reach the
// window through its side port and tell it what happened by signals. Its widgets are built by its
// builder (formMainBuilder.h) and held privately, as a designer form's are; subclasses read them through
// Widgets(). The window keeps the names its callers use; tests find its widgets by their object names.
class HALVEX_MAIN_EXPORT THalvexMainForm : public THalvexCustomForm,
                                           public IHalvexMainFormPort,
                                           private THalvexMainFormWidgets
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexMainForm(QWidget *AOwner = nullptr);
    ~THalvexMainForm() override;

    bool Inited() const override { return FInited; }
    bool IsMainWindow() const { return FIsMainWindow; }
    bool IsRefreshing() const { return FIsRefreshing; }
    const QString &Filter() const { return FFilter; }
    THalvexCategory *MainCategory() const { return FMainCategory; }
    bool UpdateResetFlag() const { return FUpdateResetFlag; }
    THalvexLayout &HalvexLayout() { return FHalvexLayout; }
    int ShowLoginFormCount() const { return FShowLoginFormCount; }
    std::function<void(THalvexMainForm *)> OnAfterShowMainform;

    // The collaborators (the notices exist in the main window only).
    THalvexMainFormNavigator &Navigator() const { return *FNavigator; }
    THalvexMainFormEdge &Edge() const { return *FEdge; }
    THalvexMainFormTray &TrayIcon() const { return *FTray; }
    THalvexMainFormCloser &Closer() const { return *FCloser; }
    THalvexMainFormNotices *Notices() const { return FNotices.get(); }
    // The work area when it was made (DesktopManager makes it).
    THalvexDesktopManager *CurrentDesktopManager() const { return FDesktopManager.get(); }
    // The full style's narrow column: the category column is hidden.
    bool IsMainCategoryHide() const { return FIsMainCategoryHide; }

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
    void ActiveModule(int Index, bool IsBackground);
    void ActiveModule(const QString &ModuleName) override;
    // The module of its navigation item, else of its menu item; nothing without either.
    void ActiveModule(const THalvexModule &Module);
    void ActiveCategory(const QString &CategoryName);
    // Closes (true) or opens the category column of the full style.
    virtual void FullScrean(bool IsFullScreen);
    void refreshCategorys();
    virtual void ChangeMainFormStyle(bool IsSimpleStyle);
    virtual void DoOnHideMainCategory(bool IsHide);
    void SetupTrayIcon();
    virtual bool AllowCloseAllModulePages() const { return FIsMainWindow; }
    // A base name of a skin (NONE or empty: none); false when the name was refused.
    bool SelectSkinName(const QString &Name);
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

    // The widgets for subclasses to work on, read-only: none of them can be replaced from outside.
    const THalvexMainFormWidgets &Widgets() const { return *this; }

private:
    class TDesktopHost;
    // IHalvexMainFormSide over this window: what its collaborators and its builder reach.
    class TSide;

    void FitNarrowColumn();

    bool FInited = false;
    bool FIsMainWindow = false;
    bool FUpdateResetFlag = false;
    bool FIsRefreshing = false;
    // None after a logout: the window then shows the login, and the next login applies its style whole.
    std::optional<bool> FIsSimpleFormStyle = false;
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
    std::unique_ptr<TSide> FSide;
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
