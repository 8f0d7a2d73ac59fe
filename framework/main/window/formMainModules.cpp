/*
 * Opens modules in the main window. A module chosen by tag, by name or by its navigation widget is
 * turned into a catalogue array index and passed to a desktop manager, which is made on first use.
 * A nested host class gives that manager the window's widgets, its refresh state and its edge
 * hiding, and it prepares sub-main windows opened as pop-ups. Categories are activated by finding
 * the tab whose text matches, and new modules are added through the navigator.
 */
#include "framework/main/window/formMain.h"
#include "framework/main/window/formMainEdge.h"
#include "framework/main/window/formMainNavigator.h"
#include "framework/main/window/formMainStatus.h"

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/widgets/HalvexNavBar.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

// An index with no module in the catalogue is dropped here, before any desktop manager would be
// made for it.
void THalvexMainForm::ActiveModule(int Index, bool IsBackground)
{
    // What the module is and how it opens is the work area's decision; a request made while the
    // window refreshes waits in its list and is replayed when the refresh ends.
    if (FNavigator->ModuleOfTag(Index))
        DesktopManager()->ActiveModule(Index, IsBackground);
}

void THalvexMainForm::ActiveModule(const QString &ModuleName)
{
    // A missing helper or an unknown name, matched after trimming spaces, does nothing.
    if (THalvexModule *module =
            HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(ModuleName.trimmed()) : nullptr)
        ActiveModule(module->ArrayIndex, false);
}

void THalvexMainForm::ActiveModule(const THalvexModule &Module)
{
    // The navigation item's tag is tried first, then the menu action's data; a module with neither
    // is ignored.
    if (auto *item = qobject_cast<THalvexNavBarItem *>(Module.BarItem.data()))
        ActiveModule(item->Tag, false);
    else if (auto *action = qobject_cast<QAction *>(Module.MenuItem.data()))
        ActiveModule(action->data().toInt(), false);
}

// The main window as its desktop manager sees it.
class THalvexMainForm::TDesktopHost : public IHalvexDesktopHost
{
public:
    explicit TDesktopHost(THalvexMainForm &Form) : FForm(Form) {}
    QWidget *HostForm() override { return &FForm; }
    QWidget *WorkPanel() override { return FForm.pnlMain; }
    bool Refreshing() const override { return FForm.IsRefreshing(); }
    void ChangeMainFormStyle(bool Simple) override { FForm.ChangeMainFormStyle(Simple); }
    bool EdgeWatchRunning() const override { return FForm.FEdge->Watching(); }
    THalvexToolBarParts ToolBarParts() override
    {
        return {FForm.imgLogo,        FForm.pnlLogo,    FForm.FNavigator->Pages(),
                FForm.FStatus->Bar(), FForm.ImgRestore, FForm.ImgRRestore,
                &FForm.LogoRect};
    }
    void StopEdgeWatch() override { FForm.FEdge->StopWatch(); }
    void SetEdgeHide(Qt::Edges Anchors) override { FForm.Edge().SetEdgeHide(Anchors); }
    void PreparePopUpForm(QWidget &Form, const THalvexModule &Module) override
    {
        // Only a sub-main window is prepared; the application main window and forms of other types
        // are left as they are.
        if (auto *sub = qobject_cast<THalvexMainForm *>(&Form); sub && sub != ApplicationMainForm())
            PrepareSubMainForm(*sub, Module);
    }

private:
    // A sub-main window shows the parent of the module's category, under the module's name, with
    // the session's facts as the application main window's filter holds them.
    static void PrepareSubMainForm(THalvexMainForm &Form, const THalvexModule &Module)
    {
        const THalvexCategory *category = HalvexModuleHelper->GetCategoryByName(Module.Category);
        // A category with an empty Parent, or an unknown category, leaves FMainCategory null.
        Form.FMainCategory = category && !category->Parent.isEmpty()
                                 ? HalvexModuleHelper->GetCategoryByName(category->Parent)
                                 : nullptr;
        Form.setWindowTitle(Module.DisplayName());
        const auto *main = qobject_cast<THalvexMainForm *>(ApplicationMainForm());
        const QString filter = main ? main->Filter() : QString();
        // Index is a 1-based position in the filter string: for Index 3 the filter needs at least
        // 3 characters and a '1' at offset 2. A shorter or empty filter gives false.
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
        // The filter is set before RefreshForm so the refresh builds the sub-window's pages from
        // it.
        Form.InitSubMainFormModuleFilter(facts);
        Form.RefreshForm();
    }

    THalvexMainForm &FForm;
};

THalvexDesktopManager *THalvexMainForm::DesktopManager()
{
    if (!FDesktopManager) {
        // The host is made before the manager because the manager is constructed on a reference to
        // it.
        FDesktopHost = std::make_unique<TDesktopHost>(*this);
        FDesktopManager = std::make_unique<THalvexDesktopManager>(*FDesktopHost);
        // The manager's desktop frame shares the navigator's category pages.
        FDesktopManager->DesktopFrame()->pageCategory = FNavigator->Pages();
        // Only the main window publishes its manager in the global HalvexDesktopManager.
        if (FIsMainWindow)
            HalvexDesktopManager = FDesktopManager.get();
        // Made after the refresh (the first module opened later): its frame is activated as the
        // refresh would have done.
        if (FInited && !FIsRefreshing)
            FDesktopManager->DesktopFrame()->SetActive(true);
    }
    return FDesktopManager.get();
}

void THalvexMainForm::ActiveCategory(const QString &CategoryName)
{
    THalvexCategory *category =
        HalvexModuleHelper ? HalvexModuleHelper->GetCategoryByName(CategoryName) : nullptr;
    if (!category)
        return;
    QTabWidget *pages = FNavigator->Pages();
    // The first tab whose text equals the category's display name is selected; no match leaves the
    // current page.
    for (int page = 0; page < pages->count(); ++page)
        if (pages->tabText(page) == category->DisplayName) {
            pages->setCurrentIndex(page);
            return;
        }
}

THalvexModule *THalvexMainForm::AddNewModule(const QString &FilePath, int CatIndex)
{
    // A file path becomes a link module in the category at CatIndex; the navigator returns the
    // module it made.
    return FNavigator->AddLink(FilePath, CatIndex);
}

THalvexModule *THalvexMainForm::AddNewModule(const THalvexModule *Module, int CatIndex)
{
    return FNavigator->AddNewModule(Module, CatIndex);
}
