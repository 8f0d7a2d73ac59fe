#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QString>
#include <QtGlobal>
#include <functional>

class QAction;
class QMenu;
class QTimer;
class QWidget;
class IHalvexMainFormSide;
class THalvexMainFormEdge;

// The main window's tray icon and its callback, the tray menu (pmTray), the flash of the tray icon's
// notices (tmrTrayFlash), the close box with its question and the system commands (minimise, close,
// restore).
class HALVEX_MAIN_EXPORT THalvexMainFormTray
{
public:
    THalvexMainFormTray(IHalvexMainFormSide &Side, THalvexMainFormEdge &Edge);

    // The window's commands the tray menu offers.
    struct TMenuActions
    {
        QAction *HelpAbout, *SystemSetting, *HelpFile, *SystemOpen, *SystemExit;
    };
    void BuildMenu(const TMenuActions &Actions);
    // The 500 ms flash; Tick runs on each beat once it starts.
    void StartFlash(std::function<void()> Tick);
    bool Flashing() const;
    void SetFlashing(bool Value);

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
    QWidget &F;
    IHalvexMainFormSide &FSide;
    THalvexMainFormEdge &FEdge;
    QMenu *FMenu = nullptr;
    TMenuActions FActions{};
    QTimer *FFlash;
    QString FTrayIconHint;
    bool FIsConfirmExit = false;
};
