#pragma once

#include "framework/core/unit/catalogue/unitHalvexModule.h"

#include <QString>

class QToolBar;
class QWidget;
class THalvexDesktopManager;
class THalvexMainFormNotices;

// What the main window's collaborators and its builder ask of the window: its state, the work area,
// and the steps that stay the window's (opening modules, the tray icon, the end of the run). The window
// implements it and hands it to each collaborator it makes, so that none of them includes the window.
class IHalvexMainFormSide
{
public:
    virtual QWidget &Window() = 0;
    virtual bool IsMainWindow() const = 0;
    virtual bool IsRefreshing() const = 0;
    virtual const QString &Filter() const = 0;
    // The category a sub-main window shows (null in the main window).
    virtual THalvexCategory *MainCategory() const = 0;
    virtual bool IsMainCategoryHide() const = 0;
    virtual bool UpdateResetFlag() const = 0;
    // True while an update still runs.
    virtual bool UpdateRunning() const = 0;
    virtual THalvexDesktopManager *CurrentDesktopManager() const = 0;
    virtual THalvexMainFormNotices *Notices() const = 0;
    virtual QToolBar *BottomToolBar() = 0;
    virtual void ActiveModule(int Index, bool IsBackground) = 0;
    virtual TModuleCloseAction CloseModule(THalvexModule &Module, bool ForceClose) = 0;
    // Every sub-main window of the catalogue's modules closes its modules first.
    virtual void CloseSubMainForms(bool ForceClose) = 0;
    virtual void SetupTrayIcon() = 0;
    virtual void SystemExit() = 0;
    // The login window's logout, and the end of the run with the exit code.
    virtual void LoginLogOut() = 0;
    virtual void Terminate(int ExitCode) = 0;

protected:
    ~IHalvexMainFormSide() = default;
};
