#include "framework/main/window/formMain.h"

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopManager.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

void THalvexMainForm::ActiveModule(int Index, bool IsBackground)
{
    // A request made while the window refreshes waits in the work area's list (pages of level-1
    // categories excepted) and is replayed when the refresh ends.
    if (!ModuleOfTag(Index))
        return;
    OpenModuleNow(Index, IsBackground);
}

void THalvexMainForm::ActiveModule(const QString &ModuleName)
{
    if (THalvexModule *module =
            HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(ModuleName.trimmed()) : nullptr)
        ActiveModule(module->ArrayIndex, false);
}

void THalvexMainForm::OpenModuleNow(int Index, bool IsBackground)
{
    // What the module is and how it opens is the work area's decision.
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
    void SetEdgeHide(Qt::Edges Anchors) override { FForm.SetEdgeHide(Anchors); }
    void PreparePopUpForm(QWidget &Form, const THalvexModule &Module) override
    {
        if (auto *sub = qobject_cast<THalvexMainForm *>(&Form); sub && sub != ApplicationMainForm())
            PrepareSubMainForm(*sub, Module);
    }

private:
    // A sub-main window shows the parent of the module's category, under the module's name, with
    // the session's facts as the application main window's filter holds them.
    static void PrepareSubMainForm(THalvexMainForm &Form, const THalvexModule &Module)
    {
        const THalvexCategory *category = HalvexModuleHelper->GetCategoryByName(Module.Category);
        Form.SetMainCategory(category && !category->Parent.isEmpty()
                                 ? HalvexModuleHelper->GetCategoryByName(category->Parent)
                                 : nullptr);
        Form.setWindowTitle(Module.DisplayName());
        const auto *main = qobject_cast<THalvexMainForm *>(ApplicationMainForm());
        const QString filter = main ? main->Filter() : QString();
        const auto flag = [&](int Index) {
            return filter.size() >= Index && filter[Index - 1] == QLatin1Char('1');
        };
        THalvexSessionFacts facts;
        facts.SingleUser = flag(ffSingleUser);
        facts.SingleAccount = flag(ffSingleAccount);
        facts.NoNetwork = flag(ffNoNetwork);
        facts.NoAccount = flag(ffNoAccount);
        facts.PlaceholderUser = flag(ffPlaceholderUser);
        facts.OfflineLogin = flag(ffOfflineLogin);
        Form.InitSubMainFormModuleFilter(facts);
        Form.RefreshForm();
    }

    THalvexMainForm &FForm;
};
} // namespace

THalvexDesktopManager *THalvexMainForm::DesktopManager()
{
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
    if (FDesktopManager)
        FDesktopManager->RecurActiveModuleContext();
}

void THalvexMainForm::ActiveCategory(const QString &CategoryName)
{
    THalvexCategory *category =
        HalvexModuleHelper ? HalvexModuleHelper->GetCategoryByName(CategoryName) : nullptr;
    if (!category)
        return;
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
    if (FDropBar) {
        FDropBar->SetAcceptDroppedFiles(false);
        FDropBar = nullptr;
    }
    if (category && category->CatType == 2)
        if ((FDropBar = NavBarOfPage(NewPage)))
            FDropBar->SetAcceptDroppedFiles(true);
    if (category && category->Module) {
        const int action = category->Module->ActionType;
        AllowChange = action < 7 || action > 10 ? category->Module->Index >= 0 : false;
        if (!FIsRefreshing)
            ActiveModule(category->Module->ArrayIndex, false);
    }
}

void THalvexMainForm::OnPageChanged(int Index)
{
    if (FPageChanging || Index < 0)
        return;
    FPageChanging = true;
    bool allow = true;
    HalvexGuard(this, [&] { pageCategoryPageChanging(Index, allow); });
    if (!allow && FLastPage >= 0 && FLastPage < pageCategory->count())
        pageCategory->setCurrentIndex(FLastPage);
    else
        FLastPage = Index;
    FPageChanging = false;
}
