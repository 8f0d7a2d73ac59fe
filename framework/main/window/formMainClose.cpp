/*
 * Closes the main window's module windows, category pages and module forms, and starts logout and
 * exit. actLogoutExecute and actSystemExitExecute build a THalvexMainFormSteps on the stack and
 * pass it to RunHalvexLogout or RunHalvexExit as the window's side of the session end. Its
 * DoBeforeCloseForm comes back here: module windows first, then every page from the last down,
 * then each module's form. A frame that answers mcaNone leads to Abort. For pages, the refusal is
 * held in FFrameRefusedClose until every page has been tried and the page-change handler is back
 * on.
 */
#include "framework/main/window/formMainClose.h"
#include "framework/main/window/formMainEdge.h"
#include "framework/main/window/formMainNavigator.h"
#include "framework/main/window/formMainSide.h"
#include "framework/main/window/formMainTray.h"

#include "framework/core/plugin/unitPlugin.h"
#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/notices/unitMainFormNotices.h"
#include "platform/qt/HalvexLocalChannel.h"

#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <algorithm>

using namespace halvex::msg;

THalvexMainFormCloser::THalvexMainFormCloser(IHalvexMainFormSide &Side, THalvexMainFormNavigator &Navigator,
                                             THalvexMainFormEdge &Edge, THalvexMainFormTray &Tray)
    : QObject(&Side.Window()), F(Side.Window()), FSide(Side), FNavigator(Navigator), FEdge(Edge), FTray(Tray)
{
}

TModuleCloseAction THalvexMainFormCloser::CloseModule(THalvexModule &Module, bool ForceClose)
{
    // The work area closes it: the frame is asked, deactivated and taken off its page, and the module
    // forgets its page. Without a work area no module has a frame there.
    if (THalvexDesktopManager *manager = FSide.CurrentDesktopManager())
        return manager->CloseModule(Module.ArrayIndex, ForceClose);
    return CloseModuleFrame(Module.ArrayIndex, &F, ForceClose);
}

void THalvexMainFormCloser::AddModuleWindow(THalvexModuleForm *Window)
{
    // QPointer entries turn null when a window is destroyed elsewhere, and the close loop skips
    // them. Duplicates are not checked.
    FModuleWindows.emplace_back(Window);
}

void THalvexMainFormCloser::CloseAllDesktopModules(bool ForceClose)
{
    if (THalvexDesktopManager *manager = FSide.CurrentDesktopManager())
        manager->CloseAllDesktopModules();
    for (auto &window : FModuleWindows) {
        if (!window)
            continue;
        // Only windows whose frame is a THalvexCustomFrame are asked first. Other windows close
        // without a query.
        if (auto *frame = qobject_cast<THalvexCustomFrame *>(window->Frame())) {
            TModuleCloseAction action = mcaFree;
            frame->CloseQuery(&F, action, ForceClose);
            // mcaNone is the frame's refusal. Abort is called before this window's Close.
            if (action == mcaNone)
                Abort();
        }
        window->Close();
    }
    // Cleared so that a later close pass does not query the same windows again.
    FModuleWindows.clear();
}

void THalvexMainFormCloser::DoBeforeCloseForm(bool ForceClose)
{
    if (QWidget *focus = F.focusWidget())
        focus->clearFocus();
    // Only a window without a main category closes the sub-main forms and, at the end, every
    // module's form.
    if (!FSide.MainCategory())
        FSide.CloseSubMainForms(ForceClose);
    CloseAllDesktopModules(ForceClose);
    CloseAllModules(ForceClose);
    if (!FSide.MainCategory() && HalvexModuleHelper)
        for (const auto &module : HalvexModuleHelper->Modules)
            if (module->Form) {
                // Each form is closed, deleted later, and its pointer nulled, so a second pass
                // finds nothing to close.
                module->Form->close();
                module->Form->deleteLater();
                module->Form = nullptr;
            }
}

void THalvexMainFormCloser::CloseAllModules(bool ForceClose)
{
    // Reset on each run; only closeFrame in pagesCateClosePage sets it.
    FFrameRefusedClose = false;
    THalvexMainFormNavigator &navigator = FNavigator;
    navigator.SetPageChanging(true); // the page-change handler is off meanwhile
    try {
        QTabWidget *pages = navigator.Pages();
        // Pages are visited from the last down, so removing one leaves lower indices unchanged.
        // For example, with three pages the order is 2, 1, 0.
        for (int page = pages->count() - 1; page >= 0; --page) {
            pages->setCurrentIndex(page);
            pagesCateClosePage(page, true, ForceClose);
        }
    } catch (...) {
        navigator.SetPageChanging(false);
        throw;
    }
    navigator.SetPageChanging(false);
    if (FFrameRefusedClose)
        Abort(); // a page's frame refused: logout or exit stops here
}

bool THalvexMainFormCloser::pagesCateClosePage(int PageIndex, bool FreePage, bool ForceClose)
{
    // mcaNone records a refusal without stopping the other frames, mcaClose detaches the frame
    // from its parent, and mcaFree deletes it later.
    const auto closeFrame = [&](THalvexCustomFrame &Frame) {
        TModuleCloseAction action = mcaFree;
        Frame.CloseQuery(&F, action, ForceClose);
        if (action == mcaNone)
            FFrameRefusedClose = true;
        else if (action == mcaClose)
            Frame.setParent(nullptr);
        else if (action == mcaFree)
            Frame.deleteLater();
        return action;
    };
    return CloseCategoryPage(
        *FNavigator.Pages(), PageIndex, FreePage, ForceClose,
        {[this](THalvexModule &Module) { return CloseModule(Module, true); }, closeFrame});
}

void THalvexMainFormCloser::pagesCateSelectNextPage(int PageIndex)
{
    SelectNextPageOf(*FNavigator.Pages(), PageIndex);
}

// The window's side of logout and exit.
class THalvexMainFormSteps : public IHalvexSessionEndSteps
{
public:
    THalvexMainFormSteps(IHalvexMainFormSide &Side, THalvexMainFormCloser &Closer, THalvexMainFormEdge &Edge,
                         THalvexMainFormTray &Tray)
        : FSide(Side), FCloser(Closer), FEdgeWatch(Edge), FTrayIcon(Tray)
    {
    }
    void PostThreadMessage(MessageNumber Msg) override { halvex::msg::PostThreadMessage(Msg); }
    void ProcessMessages() override { QCoreApplication::sendPostedEvents(); }
    void SuspendSession() override
    {
        if (HalvexGlobals) {
            // The login state is saved before being marked unavailable, so that ResumeSession can
            // put it back.
            FLoginState = HalvexGlobals->LoginState;
            HalvexGlobals->LoginState = QStringLiteral("unavailable");
        }
        // The edge anchors and whether the cursor watch ran are kept for Resume. Suspend clears
        // both.
        FEdge = FEdgeWatch.Suspend();
        // Flashing is recorded before it stops, so ResumeSession restarts it only if it was on.
        FTrayFlash = FTrayIcon.Flashing();
        FTrayIcon.SetFlashing(false);
    }
    void ResumeSession() override
    {
        if (HalvexGlobals)
            HalvexGlobals->LoginState = FLoginState;
        FEdgeWatch.Resume(FEdge);
        if (FTrayFlash)
            FTrayIcon.SetFlashing(true);
    }
    void DoBeforeCloseForm(bool ForceClose) override { FCloser.DoBeforeCloseForm(ForceClose); }
    void LoginLogOut() override { FSide.LoginLogOut(); }
    void AfterLogout() override { emit FCloser.LoggedOut(); }
    void RemoveTrayIcon() override
    {
        // Remembered so that RestoreTrayIcon sets the icon up again only when there was one.
        FHadIcon = Tray().IconShown();
        Tray().DeleteIcon();
    }
    void RestoreTrayIcon() override
    {
        if (FHadIcon)
            FSide.SetupTrayIcon();
    }
    void FreePlugins() override
    {
        delete HalvexPluginHelper;
        // Nulled after deletion so that any later check of the global sees no helper.
        HalvexPluginHelper = nullptr;
    }
    bool NotifyPlugin() override { return HalvexSystemConfig && HalvexSystemConfig->NotifyPlugin(); }
    void DeleteNotifyAtom() override
    {
        const QString atom = QStringLiteral("HALVEX_PLUG_NOTIFY");
        // The atom is deleted only when it is found.
        if (halvex::channel::GlobalFindAtom(atom))
            halvex::channel::GlobalDeleteAtom(atom);
    }
    void Terminate(int ExitCode) override { FSide.Terminate(ExitCode); }

private:
    IHalvexMainFormSide &FSide;
    THalvexMainFormCloser &FCloser;
    THalvexMainFormEdge &FEdgeWatch;
    THalvexMainFormTray &FTrayIcon;
    QString FLoginState;
    THalvexMainFormEdge::TSuspended FEdge;
    bool FTrayFlash = false;
    bool FHadIcon = false;
};

void THalvexMainFormCloser::actLogoutExecute()
{
    THalvexMainFormSteps steps(FSide, *this, FEdge, FTray);
    RunHalvexLogout(steps);
}

void THalvexMainFormCloser::actSystemExitExecute()
{
    // DecideExitQuestion picks a question, or None to exit without asking. Its second argument is
    // FWaringState, which ToCoerceClose clears.
    const TExitQuestion question =
        DecideExitQuestion(FSide.UpdateResetFlag(), FWaringState, !FSide.UpdateRunning(),
                           HalvexGlobals && HalvexGlobals->LoggedIn, FTray.IsConfirmExit());
    // Any answer other than Yes cancels the exit before any step runs.
    if (question != TExitQuestion::None &&
        ShowQuestion(ExitQuestionText(question, ApplicationTitle), mbsYesNo, &F) != mrYes)
        return;
    THalvexMainFormSteps steps(FSide, *this, FEdge, FTray);
    RunHalvexExit(steps);
}

void THalvexMainFormCloser::ToCoerceClose()
{
    // Nothing here sets it back to true, so later exits through this closer are asked with the
    // warning state off.
    FWaringState = false;
    actSystemExitExecute();
}
