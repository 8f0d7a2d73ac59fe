/*
 * Routes module and category activation for the main window. ActiveModule queues requests while
 * the form is refreshing, and RecurActiveModuleContext later replays them through OpenModuleNow.
 * OpenModuleNow lets the frame class veto, opens user links outside the program and hands
 * everything else to a desktop manager created on first use. Page changes of the category tabs
 * pass through OnPageChanged, which can revert a refused change. pageCategoryPageChanging decides
 * the refusal, moves drop acceptance and activates a category's own module.
 */
#include "framework/main/formMain.h"

#include "framework/core/ui/formHalvexModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/HalvexNavBar.h"
#include "framework/main/frameDesktop.h"
#include "framework/main/unitDesktopManager.h"

#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

void THalvexMainForm::ActiveModule(int Index, bool IsBackground)
{
    // Unknown indices are dropped here, before they could be queued; during a refresh, requests
    // are queued in order with their background flag.
    if (!ModuleOfTag(Index))
        return;
    if (FIsRefreshing) {
        FPendingActivations.emplace_back(Index, IsBackground);
        return;
    }
    OpenModuleNow(Index, IsBackground);
}

void THalvexMainForm::ActiveModule(const QString &ModuleName)
{
    // The name is trimmed before lookup; an unknown name or a missing helper does nothing.
    if (THalvexModule *module =
            HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(ModuleName.trimmed()) : nullptr)
        ActiveModule(module->ArrayIndex, false);
}

void THalvexMainForm::OpenModuleNow(int Index, bool IsBackground)
{
    THalvexModule *module = ModuleOfTag(Index);
    if (!module)
        return;
    // The frame class may refuse the activation.
    if (!module->FrameClassName.isEmpty())
        if (auto info = HalvexClasses().FindClass(module->FrameClassName);
            info && info->OnActiveMouduleEvent &&
            (info->InheritsFrom(&THalvexCustomFrame::staticMetaObject) ||
             info->InheritsFrom(&THalvexCustomForm::staticMetaObject))) {
            TActiveModuleEventContext context;
            context.ModuleName = module->ModuleName;
            context.ModuleDisplayName = module->DisplayName();
            context.IsBackground = IsBackground;
            context.ModuleIndex = Index;
            // A false reply from the class's event cancels the activation entirely.
            if (!info->OnActiveMouduleEvent(&context))
                return;
        }
    // User links: addresses in the browser, programs by argument vector, documents by the
    // desktop's opener.
    if (module->ModuleType == 3) {
        // A target that is neither an http address nor an existing absolute file falls through to
        // the checks below.
        const QString target = module->URL.trimmed();
        if (isHttpUrl(target)) {
            LaunchUrl(target);
            return;
        }
        const QFileInfo file(target);
        if (file.isAbsolute() && file.isFile()) {
            if (file.isExecutable())
                LaunchProgram({file.absoluteFilePath()}, file.absolutePath());
            else
                LaunchDocument(file.absoluteFilePath());
            return;
        }
    }
    // Without the browser package a web page opens in the desktop's browser.
    if (module->ActionType == atBrowserFrame && !BrowserHook()) {
        THalvexModuleForm::ShowModule(module->ModuleName);
        return;
    }
    DesktopManager()->ActiveModule(Index, IsBackground);
}

namespace {
// The main window as its desktop manager sees it.
class TMainFormDesktopHost : public IHalvexDesktopHost
{
public:
    explicit TMainFormDesktopHost(THalvexMainForm &Form) : FForm(Form) {}
    QWidget *HostForm() override { return &FForm; }
    QWidget *WorkPanel() override { return FForm.pnlMain; }
    bool Refreshing() const override { return FForm.IsRefreshing(); }
    void ChangeMainFormStyle(bool Simple) override { FForm.ChangeMainFormStyle(Simple); }
    bool EdgeWatchRunning() const override { return FForm.TimerCheckMousePos->isActive(); }
    THalvexToolBarParts ToolBarParts() override
    {
        return {FForm.imgLogo,    FForm.pnlLogo,     FForm.pageCategory, FForm.dxStatusBar,
                FForm.ImgRestore, FForm.ImgRRestore, &FForm.LogoRect};
    }
    void StopEdgeWatch() override { FForm.TimerCheckMousePos->stop(); }

private:
    THalvexMainForm &FForm;
};
} // namespace

THalvexDesktopManager *THalvexMainForm::DesktopManager()
{
    // The host is built first because the manager takes it by reference. Only the main window
    // publishes its manager in HalvexDesktopManager.
    if (!FDesktopManager) {
        FDesktopHost = std::make_unique<TMainFormDesktopHost>(*this);
        FDesktopManager = std::make_unique<THalvexDesktopManager>(*FDesktopHost);
        FDesktopManager->DesktopFrame()->pageCategory = pageCategory;
        if (FIsMainWindow)
            HalvexDesktopManager = FDesktopManager.get();
    }
    return FDesktopManager.get();
}

void THalvexMainForm::RecurActiveModuleContext()
{
    // The list is moved out and emptied before the replay, so activations queued while replaying
    // go to a fresh list instead of the one being iterated.
    auto pending = std::move(FPendingActivations);
    FPendingActivations.clear();
    for (const auto &[index, background] : pending)
        OpenModuleNow(index, background);
}

void THalvexMainForm::ActiveCategory(const QString &CategoryName)
{
    THalvexCategory *category =
        HalvexModuleHelper ? HalvexModuleHelper->GetCategoryByName(CategoryName) : nullptr;
    if (!category)
        return;
    // Tabs are matched by text against the category's DisplayName. The first match is selected,
    // and no match leaves the page as it is.
    for (int page = 0; page < pageCategory->count(); ++page)
        if (pageCategory->tabText(page) == category->DisplayName) {
            pageCategory->setCurrentIndex(page);
            return;
        }
}

void THalvexMainForm::pageCategoryPageChanging(int NewPage, bool &AllowChange)
{
    AllowChange = true;
    THalvexCategory *category = CategoryOfTag(pageCategory->widget(NewPage)->property("Tag").toInt());
    if (category && !category->Enabled()) {
        AllowChange = false;
        return;
    }
    // Drop acceptance follows the page: the previous page's bar is switched off before a CatType 2
    // page's bar, if it has one, is switched on.
    if (FDropBar) {
        FDropBar->SetAcceptDroppedFiles(false);
        FDropBar = nullptr;
    }
    if (category && category->CatType == 2)
        if ((FDropBar = NavBarOfPage(NewPage)))
            FDropBar->SetAcceptDroppedFiles(true);
    if (category && category->Module) {
        const int action = category->Module->ActionType;
        // Action types 7 to 10 always refuse the change; the others allow it only when the
        // module's Index is not negative. E.g. ActionType 8 refuses, while ActionType 2 with Index
        // 0 allows.
        AllowChange = action < 7 || action > 10 ? category->Module->Index >= 0 : false;
        // The module is still activated when the change was refused, unless a refresh is running.
        if (!FIsRefreshing)
            ActiveModule(category->Module->ArrayIndex, false);
    }
}

void THalvexMainForm::OnPageChanged(int Index)
{
    // FPageChanging stops the reverting setCurrentIndex below from re-entering.
    if (FPageChanging || Index < 0)
        return;
    FPageChanging = true;
    bool allow = true;
    HalvexGuard(this, [&] { pageCategoryPageChanging(Index, allow); });
    // The tab has already changed when this runs, so a refusal switches back to FLastPage. With no
    // valid last page, the new page is kept and recorded.
    if (!allow && FLastPage >= 0 && FLastPage < pageCategory->count())
        pageCategory->setCurrentIndex(FLastPage);
    else
        FLastPage = Index;
    FPageChanging = false;
}
