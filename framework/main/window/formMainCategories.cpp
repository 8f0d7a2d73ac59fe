/*
 * Builds and maintains the main window's category pages and navigation bars from the module
 * catalogue, and keeps them in step with its filters. Init runs once: it sets the layout type,
 * loads the icon lists, registers the window as the catalogue's observer and builds pages, menus
 * and tool bar. InitCategories recreates every page from the catalogue's categories and links each
 * category and module back to the sheet, bar, group or item made for it. RefreshForm reapplies the
 * filter, closes pages whose modules are no longer usable and picks the start-up page and modules,
 * while ModuleChanged and CategoryChanged update single widgets on a reported change. Tags on
 * sheets, groups and items are indexes into the catalogue's Categories and Modules vectors.
 */
#include "framework/main/window/formMain.h"

#include "framework/core/service/unitHalvexDynamicModule.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/widgets/cxCloseablePageControl.h"
#include "framework/main/formMainShared.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "platform/HalvexPaths.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <string_view>

namespace paths = halvex::platform::paths;
using halvex::mainform::sv;

namespace {
// Position i of both arrays describes icon list i, and FImageLists uses the same positions: list 2
// holds 32-pixel icons read from the 32 folder.
constexpr std::array<int, 4> kIconSizes{16, 24, 32, 48};
constexpr std::array<std::string_view, 4> kIconDirs{paths::kIcon16Dir, paths::kIcon24Dir, paths::kIcon32Dir,
                                                    paths::kIcon48Dir};
} // namespace

void THalvexMainForm::Init()
{
    // Later calls return at once, so RefreshForm can call Init every time.
    if (FInited)
        return;
    FInited = true;
    FUpdateResetFlag = false;
    if (HalvexSystemConfig) {
        // A configured type outside 0 to 2 is clamped, so 5 becomes 2 and -1 becomes 0.
        FHalvexLayout.SetLayoutType(TLayoutType(std::clamp(HalvexSystemConfig->HalvexLayoutType(), 0, 2)));
        const int orientation = HalvexSystemConfig->HalvexLayoutOrientation();
        // Orientation n in 0 to 7 sets bit n of Anchors, so 3 adds 8; bits already set stay, and
        // other values add none.
        if (orientation >= 0 && orientation <= 7)
            FHalvexLayout.Anchors |= 1u << orientation;
    }
    LoadIcons();
    // The window becomes the observer before its pages exist; ModuleChanged and CategoryChanged
    // cast each linked pointer and skip the ones that are null.
    HalvexModuleHelper->SetObserver(this);
    InitCategories();
    InitMenuCategories(nullptr, nullptr);
    InitToolBarItems();
    // The bottom bar shows only when the tool bar received at least one action.
    pnlBottomBar->setVisible(!barBtTool->actions().isEmpty());
    for (const auto &module : HalvexModuleHelper->Modules)
        if (!module->Active())
            module->SetActive(false);
}

void THalvexMainForm::LoadIcons()
{
    // Each file's index comes from its name; a negative index skips the file, and the list grows
    // to the highest index found, leaving null icons in gaps: if the only file gives index 3, the
    // list has four entries and entries 0 to 2 are empty.
    for (size_t list = 0; list < kIconDirs.size(); ++list) {
        TImageList &images = FImageLists[list];
        const QDir dir(RootPath() + sv(kIconDirs[list]));
        // .ico files are read before .bmp files, so a loadable .bmp with the same index replaces
        // the .ico.
        for (const QString &pattern : {QStringLiteral("*.ico"), QStringLiteral("*.bmp")}) {
            for (const QString &name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
                const int index = IconIndexOfFileName(name);
                if (index < 0)
                    continue;
                if (size_t(index) >= images.size())
                    images.resize(size_t(index) + 1);
                QPixmap picture(dir.filePath(name));
                if (picture.isNull())
                    continue;
                // Bitmaps carry no alpha, so a mask is guessed from the picture's corner colour to
                // make that background transparent.
                if (pattern.endsWith(QLatin1String("bmp")))
                    picture.setMask(picture.createHeuristicMask());
                // Scaled to the list's size with its ratio kept, so every icon of a list fits the
                // same square.
                images[size_t(index)] = QIcon(picture.scaled(kIconSizes[list], kIconSizes[list],
                                                             Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
        }
    }
}

// A size with no list falls back to the 16-pixel list, so asking for 20 returns FImageLists[0].
const THalvexMainForm::TImageList &THalvexMainForm::ImageList(int Size) const
{
    for (size_t i = 0; i < kIconSizes.size(); ++i)
        if (kIconSizes[i] == Size)
            return FImageLists[i];
    return FImageLists[0];
}

QIcon THalvexMainForm::IconOf(int Size, int Index) const
{
    const TImageList &list = ImageList(Size);
    // A negative or out-of-range index gives a null icon instead of failing.
    return Index >= 0 && size_t(Index) < list.size() ? list[size_t(Index)] : QIcon();
}

THalvexCategory *THalvexMainForm::CategoryOfTag(int Tag) const
{
    // Tags are indexes into Categories; a negative tag, one past the end or no catalogue helper
    // gives null, and ModuleOfTag below follows the same rule for Modules.
    if (!HalvexModuleHelper || Tag < 0 || size_t(Tag) >= HalvexModuleHelper->Categories.size())
        return nullptr;
    return HalvexModuleHelper->Categories[size_t(Tag)].get();
}

THalvexModule *THalvexMainForm::ModuleOfTag(int Tag) const
{
    if (!HalvexModuleHelper || Tag < 0 || size_t(Tag) >= HalvexModuleHelper->Modules.size())
        return nullptr;
    return HalvexModuleHelper->Modules[size_t(Tag)].get();
}

THalvexNavBar *THalvexMainForm::NavBarOfPage(int Page) const
{
    // Only a bar directly under the sheet counts; sheets of categories bound to a module get no
    // bar in InitCategories and give null here.
    QWidget *sheet = pageCategory->widget(Page);
    return sheet ? sheet->findChild<THalvexNavBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void THalvexMainForm::InitCategories()
{
    // The catalogue is re-initialised and the floating bar taken back before the old sheets it may
    // point into are deleted.
    HalvexModuleHelper->Init();
    TakeBackFloatingBar();
    // Signals stay blocked while tabs are removed and added, so current-page handlers never run on
    // half-built pages.
    const QSignalBlocker blocker(pageCategory);
    // Tabs go from the last one down; each sheet is deleted after its tab is removed, since
    // removeTab only detaches it.
    while (pageCategory->count() > 0) {
        QWidget *sheet = pageCategory->widget(pageCategory->count() - 1);
        pageCategory->removeTab(pageCategory->count() - 1);
        delete sheet;
    }
    // The main window takes every level-1 category with a non-negative index; a sub window takes
    // only its own main category.
    const bool sub = FMainCategory != nullptr;
    for (const auto &owned : HalvexModuleHelper->Categories) {
        THalvexCategory &category = *owned;
        if (sub ? &category != FMainCategory : (category.Level != 1 || category.Index < 0))
            continue;
        auto *sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("Sheet_") + category.Category);
        sheet->setProperty("Tag", category.ArrayIndex);
        sheet->setToolTip(category.Description);
        auto *sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        const int page = pageCategory->addTab(sheet, IconOf(48, category.ImageIndex), category.DisplayName);
        pageCategory->setTabToolTip(page, category.Description);
        category.DirectTabsheet = sheet;
        // In the main window a page records its index and the main-form position; in a sub window
        // the position becomes psBoth if the category was already on the main form, otherwise
        // psSForm.
        if (!sub) {
            category.PageIndex = page;
            category.Position = psMForm;
        } else {
            category.Position = category.Position != psMForm ? psSForm : psBoth;
        }
        // A category bound to a module gets no bar: its sheet is left for that module's page.
        IniTopCategoryModule(category, page);
        if (category.Module)
            continue;

        // ImageIndex2 of exactly 0 makes the bar use large images.
        const bool largeImage = category.ImageIndex2 == 0;
        auto *bar = new THalvexNavBar(sheet);
        bar->setObjectName(QStringLiteral("NavBar_") + category.Category);
        bar->LargeImages = largeImage;
        sheetLayout->addWidget(bar);
        // Only the main window records the bar on the top category.
        if (!sub)
            category.NavBar = bar;
        connect(bar, &THalvexNavBar::RightButtonDown, this,
                [this, bar](const QPoint &pos) { HalvexGuard(this, [&] { DoOnMouseDown(bar, pos); }); });
        connect(bar, &THalvexNavBar::DroppedFiles, this,
                [this, bar](THalvexNavBarGroup *group, const QStringList &files) {
                    HalvexGuard(this, [&] { DropFiles(bar, group, files); });
                });

        // When the helper has a shortcut category for this one, it becomes the bar's single group
        // instead of the children; sub windows never use shortcuts and also leave out children of
        // CatType 4.
        THalvexCategory *shortcut =
            sub ? nullptr : HalvexModuleHelper->GetShortCutCategory(category.Category);
        std::vector<THalvexCategory *> groups;
        if (shortcut)
            groups.push_back(shortcut);
        else
            for (const auto &child : HalvexModuleHelper->Categories)
                if (child->Parent.compare(category.Category, Qt::CaseInsensitive) == 0 && child->Index >= 0 &&
                    !(sub && child->CatType == 4))
                    groups.push_back(child.get());
        for (THalvexCategory *child : groups) {
            THalvexNavBarGroup *group = bar->AddGroup(child->DisplayName);
            group->setObjectName(QStringLiteral("Group_") + child->Category);
            group->setToolTip(child->Description);
            group->Tag = child->ArrayIndex;
            group->UseSmallImages = child->ImageIndex2 < 0;
            group->CaptionButton()->setIcon(IconOf(16, child->ImageIndex));
            // A group starts open only when its MenuIndex is 0.
            group->SetExpanded(child->MenuIndex == 0);
            connect(group, &THalvexNavBarGroup::Expanding, this, [this](THalvexNavBarGroup *expanded) {
                // Only one group of the window's first bar stays open.
                THalvexNavBar *first = nullptr;
                // The first page that has a bar is searched on every expand; groups captioned like
                // the one opening stay as they are, and groups of other bars are never closed.
                for (int p = 0; p < pageCategory->count() && !first; ++p)
                    first = NavBarOfPage(p);
                if (first)
                    for (const auto &other : first->Groups())
                        if (other && other != expanded &&
                            other->CaptionButton()->text() != expanded->CaptionButton()->text())
                            other->SetExpanded(false);
            });
            child->NavBar = bar;
            child->BarGroup = group;
            // In a sub window children point at page 0, since its only page is its main category.
            child->PageIndex = sub ? 0 : category.PageIndex;
            child->Position = sub ? psSForm : psMForm;
            InitModules(*child, bar, group);
        }
        // Captions are hidden when the bar has one group using large images (ImageIndex2 >= 0), or
        // when the bar uses large images and has at most one group: one group with ImageIndex2 -1
        // under a category with ImageIndex2 0 is still captionless.
        const bool oneLargeGroup = groups.size() == 1 && groups.front()->ImageIndex2 >= 0;
        if (oneLargeGroup || (largeImage && groups.size() <= 1))
            for (const auto &group : bar->Groups())
                group->SetCaptionVisible(false);
    }
    // The tab bar is hidden only when exactly one page exists.
    pageCategory->tabBar()->setVisible(pageCategory->count() != 1);
}

// Binds the category to the first module whose Category matches its name, case ignored; that
// module takes the sheet and position only when its Index is non-negative, and no match leaves
// Module null so the caller builds a bar.
void THalvexMainForm::IniTopCategoryModule(THalvexCategory &Category, int Page)
{
    Q_UNUSED(Page);
    Category.Module = nullptr;
    for (const auto &module : HalvexModuleHelper->Modules) {
        if (module->Category.compare(Category.Category, Qt::CaseInsensitive) != 0)
            continue;
        Category.Module = module.get();
        if (module->Index >= 0) {
            module->DirectTabsheet = Category.DirectTabsheet;
            module->Position = Category.Position;
        }
        return;
    }
}

void THalvexMainForm::InitModules(THalvexCategory &Category, THalvexNavBar *Bar, THalvexNavBarGroup *Group)
{
    Q_UNUSED(Bar);
    for (const auto &owned : HalvexModuleHelper->Modules) {
        THalvexModule &module = *owned;
        if (module.Category.compare(Category.Category, Qt::CaseInsensitive) != 0)
            continue;
        // ImageIndex2 >= 0 gives 32-pixel item icons, any other value 16-pixel ones.
        module.UseLargeImage = Category.ImageIndex2 >= 0;
        module.Position = Category.Position;
        THalvexNavBarItem *item =
            Group->AddItem(module.DisplayName(), IconOf(module.UseLargeImage ? 32 : 16, module.ImageIndex),
                           module.ArrayIndex, module.Description);
        item->setObjectName(QStringLiteral("Item_") + module.ModuleName);
        // State comes from the module now; ModuleChanged updates it through the BarItem stored
        // below.
        item->setVisible(module.NavItemVisible());
        item->setEnabled(module.Enabled());
        ConnectNavItem(item);
        module.BarItem = item;
    }
}

void THalvexMainForm::ConnectNavItem(THalvexNavBarItem *Item)
{
    // The item is highlighted before its module opens, both inside one guard.
    connect(Item, &QToolButton::clicked, this, [this, Item] {
        HalvexGuard(this, [&] {
            SetdxnbItemState(Item);
            ActiveModule(Item->Tag, false);
        });
    });
}

void THalvexMainForm::SetdxnbItemState(THalvexNavBarItem *Sender)
{
    // The current item of a bar: the active colour, bold, 10 points; the one before goes back.
    QWidget *top = Sender;
    // Walks up to the bar holding the item and clears the highlight of every item of that bar
    // flagged ActiveItem; items of other bars keep theirs.
    while (top && !qobject_cast<THalvexNavBar *>(top))
        top = top->parentWidget();
    if (top)
        for (THalvexNavBarItem *item : top->findChildren<THalvexNavBarItem *>())
            if (item->property("ActiveItem").toBool()) {
                item->setProperty("ActiveItem", false);
                item->setStyleSheet(QString());
            }
    Sender->setProperty("ActiveItem", true);
    Sender->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 10pt;").arg(VclColor(0xDF8A58).name()));
}

void THalvexMainForm::FullScrean(bool IsFullScreen)
{
    // The left column is hidden or shown again only while categories are not hidden and the
    // splitter is visible; otherwise full screen leaves it alone.
    if (!FIsMainCategoryHide && cxsplMain->isVisible())
        pnlLeft->setVisible(!IsFullScreen);
}

void THalvexMainForm::SetFilter(int FilterIndex, bool IsFilter)
{
    HalvexSetFilter(FFilter, FilterIndex, IsFilter);
}

void THalvexMainForm::InitSubMainFormModuleFilter(const THalvexSessionFacts &Facts)
{
    FFilter = SubMainFormFilter(FFilter, Facts);
}

void THalvexMainForm::ApplyFilterToPages()
{
    // The form kind is true for a sub window, which stops after filtering; only the main window
    // updates its tabs and groups.
    HalvexFilterModules(*HalvexModuleHelper, FFilter, THalvexFormKind{FMainCategory != nullptr});
    if (FMainCategory)
        return;
    for (const auto &category : HalvexModuleHelper->Categories) {
        const bool shown = category->Active() && category->Visible();
        // A tab is shown or hidden only when its recorded index is in range and the category still
        // has a sheet.
        if (category->Level == 1 && category->PageIndex >= 0 && category->PageIndex < pageCategory->count() &&
            category->DirectTabsheet)
            pageCategory->setTabVisible(category->PageIndex, shown);
        if (auto *group = qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data()))
            group->setVisible(shown);
    }
}

void THalvexMainForm::RefreshForm(const std::vector<int> &FilterIndexArray)
{
    // Init does nothing after its first call, so a first refresh also builds the pages.
    Init();
    FIsRefreshing = true;
    ApplyFilterToPages();
    const THalvexFormKind kind{FMainCategory != nullptr};
    // Pages of modules still shown are refreshed for the flags that changed; the others close: first the
    // work area's pages, then the category pages.
    const auto sweep = [&](THalvexModule *module, const std::function<void()> &close) {
        // A missing, inactive, disabled or hidden module closes its page; a module whose position
        // this kind of window does not own is left alone.
        if (!module || !module->Active() || !module->Enabled() || !module->Visible()) {
            close();
            return;
        }
        if (!kind.Owns(module->Position))
            return;
        // Filter index k is 1-based into the flag strings: k 3 checks the third character of
        // EnabledFilter and VisibleFilter, a '1' in either reactivates the module's frame, and k
        // of 0 or less is skipped.
        for (int k : FilterIndexArray)
            if (k > 0 && (module->EnabledFilter.mid(k - 1, 1) == QLatin1String("1") ||
                          module->VisibleFilter.mid(k - 1, 1) == QLatin1String("1")))
                if (auto *frame = qobject_cast<THalvexCustomFrame *>(module->Frame.data()))
                    frame->SetActive(true);
    };
    TcxCloseablePageControl *work = FDesktopManager ? FDesktopManager->PageMain() : nullptr;
    THalvexDesktopFrame *desk = FDesktopManager ? FDesktopManager->DesktopFrame() : nullptr;
    if (work && desk)
        for (int page = work->count() - 1; page >= 0; --page) {
            const int tag = work->Sheet(page) ? work->Sheet(page)->Tag : -1;
            sweep(tag >= 0 ? ModuleOfTag(tag) : nullptr,
                  [&] { desk->pagesMainClosePage(page, true, false); });
        }
    for (int page = pageCategory->count() - 1; page >= 0; --page) {
        // Only pages of categories bound to a module are checked here; pages holding bars never
        // close.
        THalvexCategory *category = CategoryOfTag(pageCategory->widget(page)->property("Tag").toInt());
        if (category && category->Module)
            sweep(category->Module, [&] { pagesCateClosePage(page, true, false); });
    }
    // While the work area shows a page, no start-up module opens and its page stays in front.
    bool workTabShown = false;
    for (int page = 0; work && page < work->count() && !workTabShown; ++page)
        workTabShown = work->isTabVisible(page);
    const THalvexStartupChoice choice = ChooseStartupModules(
        *HalvexModuleHelper, kind, pageCategory->count(),
        [this](int page) { return pageCategory->isTabVisible(page); }, workTabShown);
    for (int index : choice.Background)
        ActiveModule(index, true);
    // The chooser's page is taken first, replaced by page 0 (sub window) or the work area's
    // current index when a work tab is shown, and replaced again by the page module's page when
    // there is one; an out-of-range result selects the first visible tab.
    int select = choice.Page;
    if (workTabShown)
        select = FMainCategory ? 0 : work->currentIndex();
    if (choice.PageModule)
        select = choice.PageControlPage;
    if (select >= 0 && select < pageCategory->count()) {
        pageCategory->setCurrentIndex(select);
    } else {
        for (int page = 0; page < pageCategory->count(); ++page)
            if (pageCategory->isTabVisible(page)) {
                pageCategory->setCurrentIndex(page);
                break;
            }
    }
    if (choice.Module) {
        THalvexCategory *category = HalvexModuleHelper->GetCategoryByName(choice.Module->Category);
        // The module's group is made active in its bar before the module opens.
        if (category && category->NavBar && category->BarGroup)
            qobject_cast<THalvexNavBar *>(category->NavBar.data())
                ->SetActiveGroup(qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data()));
        ActiveModule(choice.Module->ArrayIndex, false);
    }
    // The page module opens as well unless it is the same module.
    if (choice.PageModule && choice.PageModule != choice.Module)
        ActiveModule(choice.PageModule->ArrayIndex, false);
    CheckHomeModule();
    if (desk)
        desk->SetActive(true);
    if (HalvexDynamicModuleHelper && !FMainCategory)
        HalvexDynamicModuleHelper->FilterDynamicMouduleWhenInvokServiceFailed();
    FIsRefreshing = false;
    // Requests made meanwhile open now, in this window's work area.
    RecurActiveModuleContext();
}

void THalvexMainForm::CheckHomeModule()
{
    // The Home button shows only for an enabled, active module named HOME; with no such module it
    // is hidden.
    THalvexModule *home = HalvexModuleHelper->GetModuleByName(QStringLiteral("HOME"));
    btnHome->setVisible(home && home->Enabled() && home->Active());
}

void THalvexMainForm::ModuleChanged(THalvexModule &Module, TCatalogueChange Change)
{
    Q_UNUSED(Change);
    // Each linked widget is updated only if it exists; a module without a bar item, menu item or
    // tool bar button skips that part.
    if (auto *item = qobject_cast<QWidget *>(Module.BarItem.data())) {
        item->setVisible(Module.NavItemVisible());
        item->setEnabled(Module.Enabled());
        if (auto *button = qobject_cast<QToolButton *>(item))
            button->setText(Module.DisplayName());
    }
    // The menu item and the tool bar button share one rule: shown by ButtonsShown, enabled by
    // Enabled.
    for (QObject *object : {Module.MenuItem.data(), Module.ToolBarItem.data()})
        if (auto *action = qobject_cast<QAction *>(object)) {
            action->setVisible(Module.ButtonsShown());
            action->setEnabled(Module.Enabled());
        }
    // A change to the home module, in any case, also rechecks the Home button.
    if (Module.ModuleName.compare(QLatin1String("HOME"), Qt::CaseInsensitive) == 0)
        CheckHomeModule();
}

void THalvexMainForm::CategoryChanged(THalvexCategory &Category, TCatalogueChange Change)
{
    Q_UNUSED(Change);
    // The tab changes only if the sheet at the recorded index is still this category's sheet,
    // since the pages may have been rebuilt since.
    if (Category.DirectTabsheet && Category.PageIndex >= 0 && Category.PageIndex < pageCategory->count() &&
        pageCategory->widget(Category.PageIndex) == Category.DirectTabsheet)
        pageCategory->setTabVisible(Category.PageIndex, Category.TabVisible());
    if (auto *group = qobject_cast<THalvexNavBarGroup *>(Category.BarGroup.data()))
        group->setVisible(Category.GroupVisible());
    if (auto *menu = qobject_cast<QMenu *>(Category.MenuGroup.data())) {
        menu->menuAction()->setVisible(Category.MenuItemShown());
        menu->menuAction()->setEnabled(Category.MenuItemEnabled());
    }
}
