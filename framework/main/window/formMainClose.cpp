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
#include "framework/main/login/formLogin.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/notices/unitMainFormNotices.h"
#include "platform/qt/HalvexLocalChannel.h"

#include <QTabWidget>
#include <QTimer>
#include <algorithm>

using namespace halvex::msg;

TModuleCloseAction THalvexMainForm::CloseModule(THalvexModule &Module, bool ForceClose)
{
    // The work area closes it: the frame is asked, deactivated and taken off its page, and the module
    // forgets its page. Without a work area no module has a frame there.
    if (FDesktopManager)
        return FDesktopManager->CloseModule(Module.ArrayIndex, ForceClose);
    return CloseModuleFrame(Module.ArrayIndex, this, ForceClose);
}

void THalvexMainForm::CloseAllDesktopModules(bool ForceClose)
{
    if (FDesktopManager)
        FDesktopManager->CloseAllDesktopModules();
    for (auto &window : FModuleWindows) {
        if (!window)
            continue;
        if (auto *frame = qobject_cast<THalvexCustomFrame *>(window->Frame())) {
            TModuleCloseAction action = mcaFree;
            frame->CloseQuery(this, action, ForceClose);
            if (action == mcaNone)
                Abort();
        }
        window->Close();
    }
    FModuleWindows.clear();
}

void THalvexMainForm::DoBeforeCloseForm(bool ForceClose)
{
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    if (!FMainCategory && HalvexModuleHelper)
        for (const auto &module : HalvexModuleHelper->Modules)
            if (auto *sub = qobject_cast<THalvexMainForm *>(module->Form.data()); sub && sub != this)
                sub->DoBeforeCloseForm(ForceClose);
    CloseAllDesktopModules(ForceClose);
    CloseAllModules(ForceClose);
    if (!FMainCategory && HalvexModuleHelper)
        for (const auto &module : HalvexModuleHelper->Modules)
            if (module->Form) {
                module->Form->close();
                module->Form->deleteLater();
                module->Form = nullptr;
            }
}

void THalvexMainForm::CloseAllModules(bool ForceClose)
{
    FFrameRefusedClose = false;
    FPageChanging = true; // the page-change handler is off meanwhile
    try {
        for (int page = pageCategory->count() - 1; page >= 0; --page) {
            pageCategory->setCurrentIndex(page);
            pagesCateClosePage(page, true, ForceClose);
        }
    } catch (...) {
        FPageChanging = false;
        throw;
    }
    FPageChanging = false;
    if (FFrameRefusedClose)
        Abort(); // a page's frame refused: logout or exit stops here
}

bool THalvexMainForm::pagesCateClosePage(int PageIndex, bool FreePage, bool ForceClose)
{
    QWidget *sheet = pageCategory->widget(PageIndex);
    if (!sheet)
        return false;
    const int tag = sheet->property("Tag").toInt();
    const auto finish = [&](TModuleCloseAction action) {
        switch (action) {
        case mcaHide:
            pagesCateSelectNextPage(PageIndex);
            pageCategory->setTabVisible(PageIndex, false);
            return true;
        case mcaClose:
        case mcaFree:
            if (FreePage) {
                pagesCateSelectNextPage(PageIndex);
                pageCategory->removeTab(PageIndex);
                sheet->deleteLater();
            }
            return true;
        case mcaNone:
            break;
        }
        return false;
    };
    if (tag >= 0) {
        THalvexCategory *category = CategoryOfTag(tag);
        if (!category || !category->Module)
            return false;
        if (!ForceClose) {
            if (auto *frame = qobject_cast<THalvexCustomFrame *>(category->Module->Frame.data()))
                frame->SetActive(false);
            return false;
        }
        return finish(CloseModule(*category->Module, true));
    }
    const auto frames = sheet->findChildren<THalvexCustomFrame *>(QString(), Qt::FindDirectChildrenOnly);
    if (frames.size() != 1)
        return false;
    TModuleCloseAction action = mcaFree;
    frames.front()->CloseQuery(this, action, ForceClose);
    if (action == mcaNone) {
        FFrameRefusedClose = true;
        return false;
    }
    if (action == mcaClose)
        frames.front()->setParent(nullptr);
    else if (action == mcaFree)
        frames.front()->deleteLater();
    return finish(action);
}

void THalvexMainForm::pagesCateSelectNextPage(int PageIndex)
{
    if (PageIndex + 1 < pageCategory->count())
        pageCategory->setCurrentIndex(PageIndex + 1);
    else if (pageCategory->count() >= 2 && PageIndex > 0)
        pageCategory->setCurrentIndex(PageIndex - 1);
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
        FAnchors = F.FHideFromScrnAnchors;
        F.FHideFromScrnAnchors = {};
        FMouseWatch = F.TimerCheckMousePos->isActive();
        FTrayFlash = F.tmrTrayFlash->isActive();
        F.TimerCheckMousePos->stop();
        F.tmrTrayFlash->stop();
    }
    void ResumeSession() override
    {
        if (HalvexGlobals)
            HalvexGlobals->LoginState = FLoginState;
        F.FHideFromScrnAnchors = FAnchors;
        if (FMouseWatch)
            F.TimerCheckMousePos->start();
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
    Qt::Edges FAnchors;
    bool FMouseWatch = false;
    bool FTrayFlash = false;
    bool FHadIcon = false;
};

void THalvexMainForm::actLogoutExecute()
{
    THalvexMainFormSteps steps(*this);
    RunHalvexLogout(steps);
}

void THalvexMainForm::actSystemExitExecute()
{
    const TExitQuestion question =
        DecideExitQuestion(FUpdateResetFlag, FWaringState, !UpdateOverQuery || UpdateOverQuery(),
                           HalvexGlobals && HalvexGlobals->LoggedIn, FIsConfirmExit);
    if (question != TExitQuestion::None &&
        ShowQuestion(ExitQuestionText(question, ApplicationTitle), mbsYesNo, this) != mrYes)
        return;
    THalvexMainFormSteps steps(*this);
    RunHalvexExit(steps);
}

void THalvexMainForm::ToCoerceClose()
{
    FWaringState = false;
    actSystemExitExecute();
}
