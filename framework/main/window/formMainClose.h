#pragma once

#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/HalvexMainExport.h"

#include <QObject>
#include <QPointer>
#include <vector>

class IHalvexMainFormSide;
class QWidget;
class THalvexMainFormEdge;
class THalvexMainFormNavigator;
class THalvexMainFormTray;
class THalvexModuleForm;

// Closing the main window's modules and pages, logout and exit.
class HALVEX_MAIN_EXPORT THalvexMainFormCloser : public QObject
{
    Q_OBJECT
public:
    THalvexMainFormCloser(IHalvexMainFormSide &Side, THalvexMainFormNavigator &Navigator,
                          THalvexMainFormEdge &Edge, THalvexMainFormTray &Tray);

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

signals:
    // A logout went through: the window shows the login again.
    void LoggedOut();

private:
    void CloseAllDesktopModules(bool ForceClose);

    QWidget &F;
    IHalvexMainFormSide &FSide;
    THalvexMainFormNavigator &FNavigator;
    THalvexMainFormEdge &FEdge;
    THalvexMainFormTray &FTray;
    std::vector<QPointer<THalvexModuleForm>> FModuleWindows;
    bool FWaringState = true;
    bool FFrameRefusedClose = false;
};
