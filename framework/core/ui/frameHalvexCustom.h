#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QToolBar>
#include <QWidget>
#include <functional>
#include <vector>

class QTimer;

// An event with one integer argument (the frame's OnClose).
using TIntegerEvent = std::function<void(qintptr Index)>;

// One after-refresh callback of a frame.
struct TTimerEventObj
{
    TNotifyEvent OnTimer;
    bool RunInThread = false;
};

// The base of every module frame: the panels that the main window's work area, a module window or
// a browser window shows for a catalogue module. It skins itself like the base form (without the
// pop-up folder), asks the main window to show it, asks and reports its closing, refreshes itself
// when it becomes active and then runs each after-refresh callback once, on a timer, in the main
// thread or in a worker.
//
// QWidget's show() and close() keep their meaning; the system's operations are ShowFrame and
// CloseFrame. Frames are child widgets, freed by their owner; a frame being destroyed asks its
// running workers to stop and waits for them. A descendant whose threaded callbacks use its own
// members calls StopAfterRefreshThreads() first in its destructor.
class HALVEX_CORE_EXPORT THalvexCustomFrame : public QWidget, public IHalvexAfterConstruction
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexCustomFrame(QWidget *AOwner = nullptr);
    ~THalvexCustomFrame() override;

    // Second construction step, once the derived class's widgets exist: the session's skin.
    void afterConstruction() override;

    // A new frame of the class registered as ClassName (else as Caller's class) with AOwner as
    // parent; nullptr when that class is not registered or is not a frame (the constructor's own
    // exceptions propagate).
    static THalvexCustomFrame *CreateRegisterInstance(QWidget *AOwner, const QString &ClassName,
                                                      const QMetaObject &Caller = staticMetaObject);
    // Asks the application's main window to open the module (WM_ACTIVEMODULE, name in the text).
    static void ActiveModule(const QString &ModuleName);
    // Asked when a module whose frame class this is becomes active; false stops the activation.
    static bool OnActiveMouduleEvent(TActiveModuleEventContext *Context);

    THalvexModule *Module() const { return FModule; } // not owned
    virtual void SetModule(THalvexModule *Module);
    bool Active() const { return FActive; }
    virtual void SetActive(bool Value);
    // The main window: the one set, else the application's (ApplicationMainForm).
    QObject *GetMainForm() const;
    void SetMainForm(QObject *Form) { FMainForm = Form; }
    QWidget *ParentForm() const { return FParentForm; }
    virtual void SetParentForm(QWidget *Form);
    const QDateTime &ActivedTime() const { return FActivedTime; }
    bool Refreshing() const { return FRefreshing; }
    void SetRefreshing(bool Value) { FRefreshing = Value; }

    bool Embedded = false; // set by hosts
    QString Caption;
    TNotifyEvent OnShow;   // set to DoOnShow at construction
    TNotifyEvent OnShowed; // kept for hosts
    // Called by CloseFrame with the module's ArrayIndex, or the frame's handle without a module.
    TIntegerEvent OnClose;
    // A tool bar of a descendant that takes the skin font on ShowFrame.
    QPointer<QToolBar> ABar;
    QFrame *pnlClient = nullptr;

    // Refreshes the frame: starts every after-refresh timer. Descendants refresh first, then call
    // the base.
    virtual void DoRefresh();
    virtual void DoOnShow(QObject *Sender);
    // Asks the main window to show the module, or this frame when it has neither module nor parent.
    virtual void ShowFrame(QObject *Sender);
    // Closes the frame: with AskQuery, CloseQuery may refuse (mcaNone); then OnClose runs.
    virtual void CloseFrame(QObject *Sender, bool AskQuery);
    virtual void CloseQuery(QObject *Sender, TModuleCloseAction &Action, bool Flag);
    // Asked before the desktop's page changes away from this frame.
    virtual void DesktopPageChanging(THalvexModule *Module, bool &AllowChange);

    // Registers Event to run once after each refresh, Interval ms later, in a worker when InThread.
    void SetAfterRefreshCallBack(int Interval, TNotifyEvent Event, bool InThread);
    // Workers of after-refresh callbacks still held (finished ones are released).
    int ThreadExecutorCount() const;

public Q_SLOTS:
    virtual void FrameResize(QObject *Sender) { Q_UNUSED(Sender); }

protected:
    // Asks every running after-refresh worker to stop and waits for it.
    void StopAfterRefreshThreads();
    void resizeEvent(QResizeEvent *event) override;

private:
    void timerTimer(int Tag);

    THalvexModule *FModule = nullptr;
    bool FActive = false;
    QPointer<QObject> FMainForm;
    QPointer<QWidget> FParentForm;
    QDateTime FActivedTime;
    bool FRefreshing = false;
    bool FAfterConstructionDone = false;
    std::vector<QTimer *> FTimers; // children, named "AftRefresh<n>"
    std::vector<TTimerEventObj> FTimerEventObjs;
    std::vector<QPointer<THalvexCommonThreadExecutor>> FThreadExecutors; // children
};
