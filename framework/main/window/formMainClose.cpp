#include "framework/main/window/formMain.h"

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

THalvexMainFormCloser::THalvexMainFormCloser(THalvexMainForm &Form) : F(Form) {}

TModuleCloseAction THalvexMainFormCloser::CloseModule(THalvexModule &Module, bool ForceClose)
{
    // The work area closes it: the frame is asked, deactivated and taken off its page, and the module
    // forgets its page. Without a work area no module has a frame there.
    if (F.FDesktopManager)
        return F.FDesktopManager->CloseModule(Module.ArrayIndex, ForceClose);
    return CloseModuleFrame(Module.ArrayIndex, &F, ForceClose);
}

void THalvexMainFormCloser::AddModuleWindow(THalvexModuleForm *Window)
{
    FModuleWindows.emplace_back(Window);
}

void THalvexMainFormCloser::CloseAllDesktopModules(bool ForceClose)
{
    if (F.FDesktopManager)
        F.FDesktopManager->CloseAllDesktopModules();
    for (auto &window : FModuleWindows) {
        if (!window)
            continue;
        if (auto *frame = qobject_cast<THalvexCustomFrame *>(window->Frame())) {
            TModuleCloseAction action = mcaFree;
            frame->CloseQuery(&F, action, ForceClose);
            if (action == mcaNone)
                Abort();
        }
        window->Close();
    }
    FModuleWindows.clear();
}

void THalvexMainFormCloser::DoBeforeCloseForm(bool ForceClose)
{
    if (QWidget *focus = F.focusWidget())
        focus->clearFocus();
    if (!F.FMainCategory && HalvexModuleHelper)
        for (const auto &module : HalvexModuleHelper->Modules)
            if (auto *sub = qobject_cast<THalvexMainForm *>(module->Form.data()); sub && sub != &F)
                sub->DoBeforeCloseForm(ForceClose);
    CloseAllDesktopModules(ForceClose);
    CloseAllModules(ForceClose);
    if (!F.FMainCategory && HalvexModuleHelper)
        for (const auto &module : HalvexModuleHelper->Modules)
            if (module->Form) {
                module->Form->close();
                module->Form->deleteLater();
                module->Form = nullptr;
            }
}

void THalvexMainFormCloser::CloseAllModules(bool ForceClose)
{
    FFrameRefusedClose = false;
    THalvexMainFormNavigator &navigator = F.Navigator();
    navigator.SetPageChanging(true); // the page-change handler is off meanwhile
    try {
        for (int page = F.pageCategory->count() - 1; page >= 0; --page) {
            F.pageCategory->setCurrentIndex(page);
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
        *F.pageCategory, PageIndex, FreePage, ForceClose,
        {[this](THalvexModule &Module) { return CloseModule(Module, true); }, closeFrame});
}

void THalvexMainFormCloser::pagesCateSelectNextPage(int PageIndex)
{
    SelectNextPageOf(*F.pageCategory, PageIndex);
}

// The window's side of logout and exit.
class THalvexMainFormSteps : public IHalvexSessionEndSteps
{
public:
    explicit THalvexMainFormSteps(THalvexMainForm &Form) : F(Form) {}
    void PostThreadMessage(MessageNumber Msg) override { halvex::msg::PostThreadMessage(Msg); }
    void ProcessMessages() override { QCoreApplication::sendPostedEvents(); }
    void SuspendSession() override
    {
        if (HalvexGlobals) {
            FLoginState = HalvexGlobals->LoginState;
            HalvexGlobals->LoginState = QStringLiteral("unavailable");
        }
        FEdge = F.Edge().Suspend();
        FTrayFlash = F.tmrTrayFlash->isActive();
        F.tmrTrayFlash->stop();
    }
    void ResumeSession() override
    {
        if (HalvexGlobals)
            HalvexGlobals->LoginState = FLoginState;
        F.Edge().Resume(FEdge);
        if (FTrayFlash)
            F.tmrTrayFlash->start();
    }
    void DoBeforeCloseForm(bool ForceClose) override { F.DoBeforeCloseForm(ForceClose); }
    void LoginLogOut() override
    {
        if (THalvexMainForm::LoginLogOutHook)
            THalvexMainForm::LoginLogOutHook();
        else if (HalvexLoginForm)
            HalvexLoginForm->LogOut();
    }
    void AfterLogout() override
    {
        F.FHalvexLayout.OnLayoutTypeChanging = nullptr;
        F.FIsSimpleFormStyle = false;
        if (F.FNotices)
            F.FNotices->AfterLogout();
        F.tmrTrayFlash->start();
        F.ShowForm();
    }
    void RemoveTrayIcon() override
    {
        FHadIcon = Tray().IconShown();
        Tray().DeleteIcon();
    }
    void RestoreTrayIcon() override
    {
        if (FHadIcon)
            F.SetupTrayIcon();
    }
    void FreePlugins() override
    {
        delete HalvexPluginHelper;
        HalvexPluginHelper = nullptr;
    }
    bool NotifyPlugin() override { return HalvexSystemConfig && HalvexSystemConfig->NotifyPlugin(); }
    void DeleteNotifyAtom() override
    {
        const QString atom = QStringLiteral("HALVEX_PLUG_NOTIFY");
        if (halvex::channel::GlobalFindAtom(atom))
            halvex::channel::GlobalDeleteAtom(atom);
    }
    void Terminate(int ExitCode) override
    {
        F.hide();
        if (THalvexMainForm::TerminateHook) {
            THalvexMainForm::TerminateHook(ExitCode);
            return;
        }
        // The host's event loop ends with the code; the host then finalises the packages
        // (database closed, logs flushed) before the process ends.
        F.deleteLater();
        QCoreApplication::exit(ExitCode);
    }

private:
    THalvexMainForm &F;
    QString FLoginState;
    THalvexMainFormEdge::TSuspended FEdge;
    bool FTrayFlash = false;
    bool FHadIcon = false;
};

void THalvexMainFormCloser::actLogoutExecute()
{
    THalvexMainFormSteps steps(F);
    RunHalvexLogout(steps);
}

void THalvexMainFormCloser::actSystemExitExecute()
{
    const TExitQuestion question =
        DecideExitQuestion(F.FUpdateResetFlag, FWaringState,
                           !THalvexMainForm::UpdateOverQuery || THalvexMainForm::UpdateOverQuery(),
                           HalvexGlobals && HalvexGlobals->LoggedIn, F.TrayIcon().IsConfirmExit());
    if (question != TExitQuestion::None &&
        ShowQuestion(ExitQuestionText(question, ApplicationTitle), mbsYesNo, &F) != mrYes)
        return;
    THalvexMainFormSteps steps(F);
    RunHalvexExit(steps);
}

void THalvexMainFormCloser::ToCoerceClose()
{
    FWaringState = false;
    actSystemExitExecute();
}
