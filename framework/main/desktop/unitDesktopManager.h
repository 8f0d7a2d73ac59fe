#pragma once

#include "framework/main/HalvexMainExport.h"

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/main/desktop/formDesktop.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopGeometry.h"

#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

class QTabWidget;

// The pieces of the main window the tool-bar layout rearranges (any may be missing).
struct THalvexToolBarParts
{
    QWidget *Logo = nullptr;
    QWidget *LogoSheet = nullptr;
    QTabWidget *Categories = nullptr;
    QWidget *StatusBar = nullptr;
    QWidget *Restore = nullptr;  // shown at the left screen edge
    QWidget *RRestore = nullptr; // shown at the right screen edge
    QRect *LogoRect = nullptr;   // where the logo stood before
};

// What the desktop manager needs of the main window (or a sub-main window) that owns it.
class HALVEX_MAIN_EXPORT IHalvexDesktopHost
{
public:
    virtual ~IHalvexDesktopHost();
    // The window itself: owner of the work area, its actions are looked up by name.
    virtual QWidget *HostForm() = 0;
    // The panel that holds the work area when the main window is the desktop.
    virtual QWidget *WorkPanel() = 0;
    // True while the window rebuilds its content; opening requests wait until it is shown.
    virtual bool Refreshing() const = 0;
    // Simple: the narrow style without work area; else the full style.
    virtual void ChangeMainFormStyle(bool Simple) = 0;
    // The mouse-watch timer that hides the window at a screen edge.
    virtual bool EdgeWatchRunning() const { return false; }
    virtual void SetEdgeHide(Qt::Edges Anchors) { Q_UNUSED(Anchors); }
    virtual void StopEdgeWatch() {}
    virtual THalvexToolBarParts ToolBarParts() { return {}; }
    // A pop-up form made for Module, before it shows: a main window turns a form of its own class
    // into a sub-main window.
    virtual void PreparePopUpForm(QWidget &Form, const THalvexModule &Module)
    {
        Q_UNUSED(Form);
        Q_UNUSED(Module);
    }
};

// A request to open a module made while the main window refreshed, replayed once it is shown. The
// frame is guarded: a frame freed meanwhile is replayed as none.
struct HALVEX_MAIN_EXPORT TActiveModuleContext
{
    int ModuleIndex = -1;
    QPointer<THalvexCustomFrame> Frame;
    QPointer<QWidget> HalvexDesktopForm;
    QString TabCaption;
    bool IsBackground = false;
};

// Action types of catalogue modules as the work area opens them.
enum THalvexModuleActionType
{
    atMainFormAction = 0,
    atModuleFrame = 1,
    atDLLFrame = 2,
    atBrowserFrame = 6,
    atExternalProgram = 7,
    atPopUpForm = 8,
    atModalPopUpForm = 9
};

// Opens, activates and closes modules in the work area of the window that owns it. Each main or
// sub-main window has its own manager; HalvexDesktopManager names the application main window's.
// Every way a catalogue module opens is decided here, by one table of openers.
class HALVEX_MAIN_EXPORT THalvexDesktopManager : public IHalvexDesktopFormOwner
{
public:
    explicit THalvexDesktopManager(IHalvexDesktopHost &Host);
    virtual ~THalvexDesktopManager();
    THalvexDesktopManager(const THalvexDesktopManager &) = delete;
    THalvexDesktopManager &operator=(const THalvexDesktopManager &) = delete;

    THalvexDesktopFrame *DesktopFrame() const { return FDesktopFrame; }
    THalvexDesktopForm *DesktopForm() const { return FDesktopForm; }
    TcxCloseablePageControl *PageMain() const { return FPageMain; }
    int ActiveModuleIndex() const { return GetActiveModuleIndex(); }
    int ActivePCModuleIndex() const { return FActivePCModuleIndex; }
    bool IsAutoMagneticOnMoving() const { return FIsAutoMagneticOnMoving; }
    void SetIsAutoMagneticOnMoving(bool Value) { FIsAutoMagneticOnMoving = Value; }
    bool MainFormAsDesktop() const { return FMainFormAsDesktop; }
    bool MainFormHidesAtEdge() const override { return FHost.EdgeWatchRunning(); }

    // Opens the module of the catalogue at Index by its action type.
    void ActiveModule(int Index, bool IsBackground = false, const QString &TabCaption = QString(),
                      THalvexCustomFrame *Frame = nullptr);
    // Shows a ready frame (no catalogue module) on a new page.
    void ActiveModule(THalvexCustomFrame *Frame, const QString &TabCaption, bool IsBackground);
    TModuleCloseAction CloseModule(int Index, bool ForceClose);
    void CloseAllDesktopModules();
    virtual QWidget *GetFrameForModule(int Index);
    int GetActiveModuleIndex() const;
    void DoOnModuleActive();
    void OnDesktopFrameClose(qintptr ModuleIndex);

    // The module class's answer before it opens: registered for a module whose frame class is a
    // registered frame or form class that has one.
    void RegisterActiveModuleEventContext(std::unique_ptr<TActiveModuleEventContext> Context);
    void RegisterActiveModuleEventContext(const THalvexModule &Module);
    TActiveModuleEventContext *ActiveModuleEventContext(const QString &ModuleName) const;

    // Requests deferred while the host refreshed, and their replay in order.
    const std::vector<TActiveModuleContext> &ActiveModuleContexts() const { return FActiveModuleContexts; }
    void RecurActiveModuleContext();

    // Layout of the work-area window beside the main window.
    void InitLayout();
    void InitiMagneticMode(bool IsRestoreMainForm) override;
    void InitiDeskTopMode(Qt::Edges Anchors) override;
    // The main window moved to Rect; From is where it stood before (Qt reports a move after it
    // happened), its present frame when not given.
    bool TryAttachDesktopForm(QRect &Rect, const std::optional<QRect> &From = std::nullopt);
    // A step of the user's move took the main window's frame from From to To while the window manager
    // still moves it: an attached work-area window comes along; snaps wait for the move's end.
    void FollowMainFormStep(const QRect &From, const QRect &To);
    void MaximateDesktopForm();
    // The main window as a narrow top-most tool bar at a screen edge (or hidden to the tray) while
    // the work area is maximised, and back.
    void InitiToolBarMode();
    void ToolBarRestore();
    // For module packages: the main window maximised or restored takes the attached work-area
    // window along. False when that window is hidden or not attached.
    bool DesktopFormSizeChangeByMForm();

private:
    // An opener returns true when it handled the module without a page of the work area.
    using TModuleOpener = bool (THalvexDesktopManager::*)(THalvexModule &Module);
    static TModuleOpener OpenerOf(const THalvexModule &Module);
    bool OpenOnPage(THalvexModule &Module);
    bool OpenBrowserFrame(THalvexModule &Module);
    bool OpenMainFormAction(THalvexModule &Module);
    bool OpenExternalProgram(THalvexModule &Module);
    bool OpenPopUpForm(THalvexModule &Module);
    bool OpenUserLink(THalvexModule &Module);
    bool OpenNothing(THalvexModule &Module);

    QWidget *PlaceModuleFrame(THalvexModule &Module, int Index);
    bool ExecuteActiveModuleEvent(int Index, bool IsBackground, const THalvexModule &Module);
    bool ExecuteModule(THalvexModule &Module);
    bool CheckBeforeActiveModule(int Index, bool IsBackground, const QString &TabCaption,
                                 THalvexCustomFrame *Frame);
    void ShowActivationError(const QString &Message);
    int ScreenWidth() const;

    IHalvexDesktopHost &FHost;
    QPointer<THalvexDesktopFrame> FDesktopFrame;
    QPointer<THalvexDesktopForm> FDesktopForm;
    QPointer<TcxCloseablePageControl> FPageMain;
    int FActivePCModuleIndex = -1;
    bool FMainFormAsDesktop = false;
    bool FIsAutoMagneticOnMoving = false;
    QHash<QString, std::shared_ptr<TActiveModuleEventContext>> FActiveModuleEventContexts; // lower-case name
    std::vector<TActiveModuleContext> FActiveModuleContexts;
};

// The application main window's manager (set by that window; not owned).
extern HALVEX_MAIN_EXPORT THalvexDesktopManager *HalvexDesktopManager;
