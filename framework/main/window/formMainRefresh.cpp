// Building the main window from the catalogue, the module filter and the refresh that picks the
// start-up modules.
#include "framework/main/window/formMain.h"
#include "framework/main/window/formMainClose.h"
#include "framework/main/window/formMainNavigator.h"

#include "framework/core/service/unitHalvexDynamicModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/widgets/cxCloseablePageControl.h"

#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <algorithm>

// The steps of RefreshForm.
class THalvexMainFormRefresh
{
public:
    // The filter indexes are held by reference, so a refresh object must not outlive the caller's
    // vector; RefreshForm makes it as a temporary. FKind depends only on whether the form has a
    // main category.
    THalvexMainFormRefresh(THalvexMainForm &Form, const std::vector<int> &FilterIndexArray)
        : F(Form), FFilterIndexArray(FilterIndexArray), FKind{Form.MainCategory() != nullptr}
    {
    }
    void Run();

private:
    TcxCloseablePageControl *WorkPages() const
    {
        THalvexDesktopManager *manager = F.CurrentDesktopManager();
        return manager ? manager->PageMain() : nullptr;
    }
    void SweepPages();
    void Sweep(THalvexModule *Module, const std::function<void()> &Close);
    void ShowActiveWorkPage();
    bool WorkTabShown() const;
    void SelectPage(int Select);
    void OpenChosen(THalvexModule *Module);

    THalvexMainForm &F;
    const std::vector<int> &FFilterIndexArray;
    const THalvexFormKind FKind;
};

// The order matters: pages of modules that no longer pass are closed before the start-up choice
// counts and tests the category tabs. Background modules open before the page is selected, and the
// chosen modules open after it.
void THalvexMainFormRefresh::Run()
{
    SweepPages();
    ShowActiveWorkPage();
    // While the work area shows a page, no start-up module opens and its page stays in front.
    const bool workTabShown = WorkTabShown();
    QTabWidget *pages = F.Navigator().Pages();
    const THalvexStartupChoice choice = ChooseStartupModules(
        *HalvexModuleHelper, FKind, pages->count(), [pages](int page) { return pages->isTabVisible(page); },
        workTabShown);
    for (int index : choice.Background)
        F.ActiveModule(index, true);
    int select = choice.Page;
    // WorkPages() is non-null here, because WorkTabShown found a visible tab in it.
    if (workTabShown)
        select = F.MainCategory() ? 0 : WorkPages()->currentIndex();
    // A page module's page wins over both the chosen page and the work area's page.
    if (choice.PageModule)
        select = choice.PageControlPage;
    SelectPage(select);
    OpenChosen(choice.Module);
    // This avoids opening the same module twice when it is both the chosen module and the page
    // module.
    if (choice.PageModule && choice.PageModule != choice.Module)
        OpenChosen(choice.PageModule);
    F.Navigator().CheckHomeModule();
    // The work area may have been made by this refresh's openings.
    if (THalvexDesktopFrame *desk =
            F.CurrentDesktopManager() ? F.CurrentDesktopManager()->DesktopFrame() : nullptr)
        desk->SetActive(true);
    // The dynamic-module filter runs only in a window without a main category.
    if (HalvexDynamicModuleHelper && !F.MainCategory())
        HalvexDynamicModuleHelper->FilterDynamicMouduleWhenInvokServiceFailed();
}

// Pages of modules still shown are refreshed for the flags that changed; the others close: first the
// work area's pages, then the category pages.
void THalvexMainFormRefresh::SweepPages()
{
    TcxCloseablePageControl *work = WorkPages();
    THalvexDesktopFrame *desk =
        F.CurrentDesktopManager() ? F.CurrentDesktopManager()->DesktopFrame() : nullptr;
    THalvexMainFormNavigator &navigator = F.Navigator();
    // Pages are walked from the last one down, so closing a page does not shift the indexes still
    // to be visited. A sheet with no tag gives -1, and Sweep then closes that page.
    if (work && desk)
        for (int page = work->count() - 1; page >= 0; --page) {
            const int tag = work->Sheet(page) ? work->Sheet(page)->Tag : -1;
            Sweep(tag >= 0 ? navigator.ModuleOfTag(tag) : nullptr,
                  [&] { desk->pagesMainClosePage(page, true, false); });
        }
    QTabWidget *pages = navigator.Pages();
    for (int page = pages->count() - 1; page >= 0; --page) {
        // Only category pages that stand for a single module are swept. Navigation-bar pages have
        // no Module and are left as they are.
        THalvexCategory *category = navigator.CategoryOfTag(pages->widget(page)->property("Tag").toInt());
        if (category && category->Module)
            Sweep(category->Module, [&] { F.Closer().pagesCateClosePage(page, true, false); });
    }
}

void THalvexMainFormRefresh::Sweep(THalvexModule *Module, const std::function<void()> &Close)
{
    // A missing module, or one that is inactive, disabled or hidden, has its page closed.
    if (!Module || !Module->Active() || !Module->Enabled() || !Module->Visible()) {
        Close();
        return;
    }
    // A module whose Position this window kind does not own is left untouched.
    if (!FKind.Owns(Module->Position))
        return;
    // Each filter index k is 1-based into the flag strings: k = 3 reads character 2. A "1" in
    // either string reactivates the module's frame, while k <= 0 is skipped and a string too short
    // gives no match.
    for (int k : FFilterIndexArray)
        if (k > 0 && (Module->EnabledFilter.mid(k - 1, 1) == QLatin1String("1") ||
                      Module->VisibleFilter.mid(k - 1, 1) == QLatin1String("1")))
            if (auto *frame = qobject_cast<THalvexCustomFrame *>(Module->Frame.data()))
                frame->SetActive(true);
}

// The work area's active page, when its tab shows, is told it shows again.
void THalvexMainFormRefresh::ShowActiveWorkPage()
{
    TcxCloseablePageControl *work = WorkPages();
    const int active = work ? work->currentIndex() : -1;
    // Because of short-circuit evaluation, work is only dereferenced when active >= 0, which
    // implies work is non-null.
    if (active < 0 || !work->isTabVisible(active))
        return;
    const auto frames = work->widget(active)->findChildren<THalvexCustomFrame *>(Qt::FindDirectChildrenOnly);
    // Only the first direct child frame that has an OnShow handler is told.
    for (THalvexCustomFrame *frame : frames)
        if (frame->OnShow) {
            frame->OnShow(&F);
            break;
        }
}

bool THalvexMainFormRefresh::WorkTabShown() const
{
    TcxCloseablePageControl *work = WorkPages();
    for (int page = 0; work && page < work->count(); ++page)
        if (work->isTabVisible(page))
            return true;
    return false;
}

// With a page to select it becomes active; otherwise the first visible page does, and every page
// found hidden on the way shows page 0's tab.
void THalvexMainFormRefresh::SelectPage(int Select)
{
    QTabWidget *pages = F.Navigator().Pages();
    // Any index outside the tabs, including -1 from the start-up choice, falls through to the
    // search for a visible page.
    if (Select >= 0 && Select < pages->count()) {
        pages->setCurrentIndex(Select);
        return;
    }
    for (int page = 0; page < pages->count(); ++page) {
        if (pages->isTabVisible(page)) {
            pages->setCurrentIndex(page);
            return;
        }
        pages->setTabVisible(0, true);
    }
}

void THalvexMainFormRefresh::OpenChosen(THalvexModule *Module)
{
    if (!Module)
        return;
    // The module's category bar switches to its group before activation. If the category has no
    // bar or no group, that step is skipped.
    THalvexCategory *category = HalvexModuleHelper->GetCategoryByName(Module->Category);
    if (category && category->NavBar && category->BarGroup)
        qobject_cast<THalvexNavBar *>(category->NavBar.data())
            ->SetActiveGroup(qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data()));
    // The chosen modules open with false, while the background ones in Run open with true.
    F.ActiveModule(Module->ArrayIndex, false);
}

void THalvexMainForm::Init()
{
    // RefreshForm calls Init on every refresh, and this guard makes the build happen only once.
    if (FInited)
        return;
    FInited = true;
    FUpdateResetFlag = false;
    if (HalvexSystemConfig) {
        // The layout type is clamped to 0..2, so 5 becomes 2 and -1 becomes 0.
        FHalvexLayout.SetLayoutType(TLayoutType(std::clamp(HalvexSystemConfig->HalvexLayoutType(), 0, 2)));
        const int orientation = HalvexSystemConfig->HalvexLayoutOrientation();
        // An orientation of 0..7 adds one bit to Anchors: 3 adds 1u << 3 = 8. Values outside that
        // range change nothing, and bits are never cleared here.
        if (orientation >= 0 && orientation <= 7)
            FHalvexLayout.Anchors |= 1u << orientation;
    }
    FNavigator->Build();
    // The bottom bar shows only if Build put actions on the tool bar.
    pnlBottomBar->setVisible(!BottomToolBar()->actions().isEmpty());
    for (const auto &module : HalvexModuleHelper->Modules)
        if (!module->Active())
            module->SetActive(false);
}

void THalvexMainForm::RefreshForm(const std::vector<int> &FilterIndexArray)
{
    Init();
    FIsRefreshing = true;
    // The filter is applied to the tabs before Run, so the start-up choice sees which tabs the
    // filter left visible.
    FNavigator->ApplyFilterToPages();
    // If Run throws, FIsRefreshing is reset before the exception goes on to the caller.
    try {
        THalvexMainFormRefresh(*this, FilterIndexArray).Run();
    } catch (...) {
        FIsRefreshing = false;
        throw;
    }
    FIsRefreshing = false;
    if (FIsMainCategoryHide) // the filter may have shown or hidden tabs
        FitNarrowColumn();
    // Requests made meanwhile open now, in this window's work area.
    if (FDesktopManager)
        FDesktopManager->RecurActiveModuleContext();
}

void THalvexMainForm::refreshCategorys()
{
    // Rebuilding the categories may change the tabs, so the narrow column is fitted to them again.
    FNavigator->InitCategories();
    if (FIsMainCategoryHide)
        FitNarrowColumn();
}

void THalvexMainForm::FullScrean(bool IsFullScreen)
{
    // In the narrow column, or while the splitter is hidden, full screen leaves pnlLeft as it is.
    if (!FIsMainCategoryHide && cxsplMain->isVisible())
        pnlLeft->setVisible(!IsFullScreen);
}

void THalvexMainForm::SetFilter(int FilterIndex, bool IsFilter)
{
    HalvexSetFilter(FFilter, FilterIndex, IsFilter);
}

void THalvexMainForm::InitSubMainFormModuleFilter(const THalvexSessionFacts &Facts)
{
    // The filter is replaced by SubMainFormFilter, which is computed from the current filter and
    // the session facts.
    FFilter = SubMainFormFilter(FFilter, Facts);
}
