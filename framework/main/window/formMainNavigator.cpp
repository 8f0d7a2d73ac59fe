#include "framework/main/window/formMainNavigator.h"
#include "framework/main/window/formMainSide.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/formMainLogic.h"
#include "framework/main/formMainShared.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/widgets/formFloatControl.h"
#include "platform/HalvexPaths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace paths = halvex::platform::paths;
using halvex::mainform::rootPath;
using halvex::mainform::toQString;

namespace {
constexpr std::array<int, 4> kIconSizes{16, 24, 32, 48};
constexpr std::array<std::string_view, 4> kIconDirs{paths::kIcon16Dir, paths::kIcon24Dir, paths::kIcon32Dir,
                                                    paths::kIcon48Dir};

QString nameKey(const QString &Name)
{
    return Name.toCaseFolded();
}

// A module's ShownState: what its buttons show (the tool bar's and the menu's follow the same two
// states), and three bits higher what its navigation item shows, which may lag on a page not shown.
enum : quint8
{
    kStateSet = 1,
    kStateShown = 2,
    kStateEnabled = 4,
    kButtonBits = 7,
    kItemShift = 3,
};

quint8 shownState(const THalvexModule &Module)
{
    return quint8(kStateSet | (Module.NavItemVisible() ? kStateShown : 0) |
                  (Module.Enabled() ? kStateEnabled : 0));
}

// Every item of Bar's groups (none for a null bar).
template <typename F> void forEachItem(THalvexNavBar *Bar, F &&Visit)
{
    if (!Bar)
        return;
    for (const auto &group : Bar->Groups())
        if (group)
            for (const auto &item : group->Items())
                if (item)
                    Visit(*item);
}
} // namespace

THalvexMainFormNavigator::THalvexMainFormNavigator(IHalvexMainFormSide &Side)
    : QObject(&Side.Window()), F(Side.Window()), FSide(Side)
{
}

THalvexMainFormNavigator::~THalvexMainFormNavigator() = default;

QTabWidget *THalvexMainFormNavigator::CreatePages(QWidget *Parent)
{
    auto *pages = new THalvexCategoryPages(Parent);
    FPages = pages;
    FPages->setObjectName(QStringLiteral("pageCategory"));
    FPages->setTabPosition(QTabWidget::South);
    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) { OnPageChanged(index); });
    connect(pages, &THalvexCategoryPages::PageShown, this, [this](QWidget *Page) {
        FShownBar = Page->findChild<THalvexNavBar *>(QString(), Qt::FindDirectChildrenOnly);
        SyncBar(FShownBar);
        if (FFiltering) // a tab hidden by the pass shows another page
            MarkItemsShownNow();
    });
    FPages->tabBar()->setMouseTracking(true);
    FPages->tabBar()->installEventFilter(this);
    return FPages;
}

void THalvexMainFormNavigator::PopupMainMenu(const QPoint &GlobalPos)
{
    FMainMenu->popup(GlobalPos);
}

void THalvexMainFormNavigator::Build()
{
    LoadIcons();
    HalvexModuleHelper->SetObserver(this);
    InitCategories();
    InitMenuCategories(nullptr, nullptr);
    InitToolBarItems();
}

void THalvexMainFormNavigator::IndexCatalogue()
{
    FModulesByCategory.clear();
    FChildrenByParent.clear();
    for (const auto &module : HalvexModuleHelper->Modules)
        FModulesByCategory[nameKey(module->Category)].push_back(module.get());
    for (const auto &category : HalvexModuleHelper->Categories)
        FChildrenByParent[nameKey(category->Parent)].push_back(category.get());
}

const std::vector<THalvexModule *> &THalvexMainFormNavigator::ModulesOf(const QString &Category) const
{
    static const std::vector<THalvexModule *> none;
    const auto found = FModulesByCategory.constFind(nameKey(Category));
    return found == FModulesByCategory.cend() ? none : *found;
}

const std::vector<THalvexCategory *> &THalvexMainFormNavigator::ChildrenOf(const QString &Category) const
{
    static const std::vector<THalvexCategory *> none;
    const auto found = FChildrenByParent.constFind(nameKey(Category));
    return found == FChildrenByParent.cend() ? none : *found;
}

void THalvexMainFormNavigator::LoadIcons()
{
    for (size_t list = 0; list < kIconDirs.size(); ++list) {
        TImageList &images = FImageLists[list];
        const QDir dir(rootPath() + toQString(kIconDirs[list]));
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
                if (pattern.endsWith(QLatin1String("bmp")))
                    picture.setMask(picture.createHeuristicMask());
                images[size_t(index)] = QIcon(picture.scaled(kIconSizes[list], kIconSizes[list],
                                                             Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
        }
    }
}

const THalvexMainFormNavigator::TImageList &THalvexMainFormNavigator::ImageList(int Size) const
{
    for (size_t i = 0; i < kIconSizes.size(); ++i)
        if (kIconSizes[i] == Size)
            return FImageLists[i];
    return FImageLists[0];
}

QIcon THalvexMainFormNavigator::IconOf(int Size, int Index) const
{
    if (Index < 0)
        return {};
    const TImageList &list = ImageList(Size);
    if (size_t(Index) < list.size() && !list[size_t(Index)].isNull())
        return list[size_t(Index)];
    // An index the root has no picture for (a configured index, a catalogue from elsewhere) still gets an
    // icon, so its item keeps the layout of the others.
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

THalvexCategory *THalvexMainFormNavigator::CategoryOfTag(int Tag) const
{
    if (!HalvexModuleHelper || Tag < 0 || size_t(Tag) >= HalvexModuleHelper->Categories.size())
        return nullptr;
    return HalvexModuleHelper->Categories[size_t(Tag)].get();
}

THalvexModule *THalvexMainFormNavigator::ModuleOfTag(int Tag) const
{
    if (!HalvexModuleHelper || Tag < 0 || size_t(Tag) >= HalvexModuleHelper->Modules.size())
        return nullptr;
    return HalvexModuleHelper->Modules[size_t(Tag)].get();
}

THalvexNavBar *THalvexMainFormNavigator::NavBarOfPage(int Page) const
{
    QWidget *sheet = FPages->widget(Page);
    return sheet ? sheet->findChild<THalvexNavBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void THalvexMainFormNavigator::InitCategories()
{
    HalvexModuleHelper->Init();
    IndexCatalogue();
    TakeBackFloatingBar();
    QTabWidget *pages = FPages;
    const QSignalBlocker blocker(pages);
    {
        const THalvexCategoryPages::TBatch batch(pages);
        while (pages->count() > 0) {
            QWidget *sheet = pages->widget(pages->count() - 1);
            pages->removeTab(pages->count() - 1);
            delete sheet;
        }
        // Every page and bar first, then the groups: a scroll area posts layout requests as it is made,
        // and each one searches all the events waiting, a polish request for every widget made so far.
        std::vector<std::pair<THalvexCategory *, THalvexNavBar *>> bars;
        for (const auto &category : HalvexModuleHelper->Categories)
            if (FSide.MainCategory() ? category.get() == FSide.MainCategory()
                                     : (category->Level == 1 && category->Index >= 0))
                if (THalvexNavBar *bar = AddCategoryPage(*category))
                    bars.emplace_back(category.get(), bar);
        for (const auto &[category, bar] : bars)
            AddGroups(*category, bar);
    }
    pages->tabBar()->setVisible(pages->count() != 1);
    FItemsMade = true;
}

// A category's page: its own module directly on the sheet, else a navigation bar for its groups (the
// bar, filled by the caller).
THalvexNavBar *THalvexMainFormNavigator::AddCategoryPage(THalvexCategory &Category)
{
    const bool sub = FSide.MainCategory() != nullptr;
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("Sheet_") + Category.Category);
    sheet->setProperty("Tag", Category.ArrayIndex);
    sheet->setToolTip(Category.Description);
    auto *sheetLayout = QuietLayout<QVBoxLayout>(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    const int page = FPages->addTab(sheet, IconOf(48, Category.ImageIndex), Category.DisplayName);
    FPages->setTabToolTip(page, Category.Description);
    Category.DirectTabsheet = sheet;
    if (!sub) {
        Category.PageIndex = page;
        Category.Position = psMForm;
    } else {
        Category.Position = Category.Position != psMForm ? psSForm : psBoth;
    }
    IniTopCategoryModule(Category);
    if (Category.Module)
        return nullptr;
    THalvexNavBar *bar = AddNavBar(Category, sheet);
    sheetLayout->addWidget(bar);
    return bar;
}

THalvexNavBar *THalvexMainFormNavigator::AddNavBar(THalvexCategory &Category, QWidget *Sheet)
{
    auto *bar = new THalvexNavBar(Sheet);
    bar->setObjectName(QStringLiteral("NavBar_") + Category.Category);
    bar->LargeImages = Category.ImageIndex2 == 0;
    if (!FSide.MainCategory())
        Category.NavBar = bar;
    connect(bar, &THalvexNavBar::RightButtonDown, this,
            [this, bar](const QPoint &pos) { HalvexGuard(&F, [&] { DoOnMouseDown(bar, pos); }); });
    connect(bar, &THalvexNavBar::DroppedFiles, this,
            [this](THalvexNavBarGroup *group, const QStringList &files) {
                HalvexGuard(&F, [&] { DropFiles(group, files); });
            });
    return bar;
}

// The groups: the shortcut category alone in the main window, else every child (a sub-main window
// skips the shortcut category).
void THalvexMainFormNavigator::AddGroups(THalvexCategory &Category, THalvexNavBar *Bar)
{
    const bool sub = FSide.MainCategory() != nullptr;
    std::vector<THalvexCategory *> groups;
    for (THalvexCategory *child : ChildrenOf(Category.Category)) {
        if (!sub && child->CatType == 4 && child->Parent == Category.Category) {
            groups = {child};
            break;
        }
        if (child->Index >= 0 && !(sub && child->CatType == 4))
            groups.push_back(child);
    }
    for (THalvexCategory *child : groups) {
        THalvexNavBarGroup *group = Bar->AddGroup(child->DisplayName);
        group->setObjectName(QStringLiteral("Group_") + child->Category);
        group->setToolTip(child->Description);
        group->Tag = child->ArrayIndex;
        group->UseSmallImages = child->ImageIndex2 < 0;
        group->CaptionButton()->setIcon(IconOf(16, child->ImageIndex));
        group->SetExpanded(child->MenuIndex == 0);
        connect(group, &THalvexNavBarGroup::Expanding, this, &THalvexMainFormNavigator::ShowExtend);
        child->NavBar = Bar;
        child->BarGroup = group;
        child->PageIndex = sub ? 0 : Category.PageIndex;
        child->Position = sub ? psSForm : psMForm;
        InitModules(*child, group);
    }
    const bool oneLargeGroup = groups.size() == 1 && groups.front()->ImageIndex2 >= 0;
    if (oneLargeGroup || (Bar->LargeImages && groups.size() <= 1))
        for (const auto &group : Bar->Groups())
            group->SetCaptionVisible(false);
}

// Only one group of the window's first bar stays open.
void THalvexMainFormNavigator::ShowExtend(THalvexNavBarGroup *Expanded)
{
    THalvexNavBar *first = nullptr;
    for (int p = 0; p < FPages->count() && !first; ++p)
        first = NavBarOfPage(p);
    if (first)
        for (const auto &other : first->Groups())
            if (other && other != Expanded &&
                other->CaptionButton()->text() != Expanded->CaptionButton()->text())
                other->SetExpanded(false);
}

void THalvexMainFormNavigator::IniTopCategoryModule(THalvexCategory &Category)
{
    const std::vector<THalvexModule *> &modules = ModulesOf(Category.Category);
    Category.Module = modules.empty() ? nullptr : modules.front();
    if (Category.Module && Category.Module->Index >= 0) {
        Category.Module->DirectTabsheet = Category.DirectTabsheet;
        Category.Module->Position = Category.Position;
    }
}

void THalvexMainFormNavigator::InitModules(THalvexCategory &Category, THalvexNavBarGroup *Group)
{
    for (THalvexModule *module : ModulesOf(Category.Category)) {
        module->UseLargeImage = Category.ImageIndex2 >= 0;
        module->Position = Category.Position;
        THalvexNavBarItem *item =
            Group->AddItem(module->DisplayName(), IconOf(module->UseLargeImage ? 32 : 16, module->ImageIndex),
                           module->ArrayIndex, module->Description);
        item->setObjectName(QStringLiteral("Item_") + module->ModuleName);
        item->setVisible(module->NavItemVisible());
        item->setEnabled(module->Enabled());
        ConnectNavItem(item);
        module->BarItem = item;
        const quint8 state = shownState(*module);
        module->ShownState = quint8(state | state << kItemShift);
    }
}

void THalvexMainFormNavigator::ConnectNavItem(THalvexNavBarItem *Item)
{
    connect(Item, &QToolButton::clicked, this, [this, Item] {
        HalvexGuard(&F, [&] {
            SetdxnbItemState(Item);
            FSide.ActiveModule(Item->Tag, false);
        });
    });
}

void THalvexMainFormNavigator::SetdxnbItemState(THalvexNavBarItem *Sender)
{
    // The current item of a bar: the active colour, bold, 10 points; the one before goes back.
    QWidget *top = Sender;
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

// A pass sets the items of the page shown (and of the floating bar); the others take theirs when their
// page shows (SyncBar): setting a catalogue's items, most on pages nobody sees, is most of a refresh.
void THalvexMainFormNavigator::ApplyFilterToPages()
{
    FShownBar = NavBarOfPage(FPages->currentIndex());
    MarkItemsShownNow();
    // The first pass over items just made sets them all, as a new window's pages should show at once.
    FFiltering = !std::exchange(FItemsMade, false);
    const auto done = qScopeGuard([this] { FFiltering = false; });
    HalvexFilterModules(*HalvexModuleHelper, FSide.Filter(),
                        THalvexFormKind{FSide.MainCategory() != nullptr});
    if (FSide.MainCategory())
        return;
    for (const auto &category : HalvexModuleHelper->Categories) {
        const bool shown = category->Active() && category->Visible();
        if (category->Level == 1 && category->PageIndex >= 0 && category->PageIndex < FPages->count() &&
            category->DirectTabsheet)
            FPages->setTabVisible(category->PageIndex, shown);
        if (auto *group = qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data()))
            group->setVisible(shown);
    }
}

void THalvexMainFormNavigator::CheckHomeModule()
{
    THalvexModule *home = HalvexModuleHelper->GetModuleByName(QStringLiteral("HOME"));
    emit HomeModuleShown(home && home->Enabled() && home->Active());
}

// A filter pass calls this once or twice for every module and most calls change nothing: the state the
// window last showed, kept beside the module's flags, is compared first, and a widget is touched only when
// it changes. A menu entry's visibility waits until its menu opens (SyncMenuButtons), unless a menu is
// open now: a catalogue's worth of closed menus is never seen. Its enabled state, which decides whether
// the entry triggers, follows at once. In a filter pass an item off the page shown waits for its page.
void THalvexMainFormNavigator::ModuleChanged(THalvexModule &Module, TCatalogueChange Change)
{
    const quint8 was = Module.ShownState & kButtonBits;
    const quint8 now = shownState(Module);
    // The home button follows the home module's Enabled and Active flags, not its visibility.
    const bool homeMayChange =
        Change == TCatalogueChange::Active || Change == TCatalogueChange::Added ||
        Change == TCatalogueChange::Deleted ||
        (Change == TCatalogueChange::Enabled && ((now ^ was) & (kStateSet | kStateEnabled)));
    if (now != was) {
        Module.ShownState = quint8((Module.ShownState & ~kButtonBits) | now);
        const bool shown = now & kStateShown;
        const bool enabled = now & kStateEnabled;
        const bool anew = !(was & kStateSet);
        // Only what changed: most passes flip one of the two, and each call walks the widget's state.
        const bool shownChanged = anew || ((now ^ was) & kStateShown);
        const bool enabledChanged = anew || ((now ^ was) & kStateEnabled);
        if (auto *button = qobject_cast<QAction *>(Module.ToolBarItem.data())) {
            if (shownChanged)
                button->setVisible(shown);
            if (enabledChanged)
                button->setEnabled(enabled);
        }
        const bool menuOpen = QApplication::activePopupWidget() != nullptr;
        if (anew || menuOpen || enabledChanged)
            if (auto *entry = qobject_cast<QAction *>(Module.MenuItem.data())) {
                if (anew || menuOpen)
                    entry->setVisible(shown);
                entry->setEnabled(enabled);
            }
    }
    if (!FFiltering || (Module.ArrayIndex >= 0 && size_t(Module.ArrayIndex) < FItemsShownNow.size() &&
                        FItemsShownNow[size_t(Module.ArrayIndex)]))
        SyncItem(Module);
    if (Change == TCatalogueChange::DisplayName)
        if (auto *button = qobject_cast<QToolButton *>(Module.BarItem.data()))
            button->setText(Module.DisplayName());
    if (homeMayChange && Module.ModuleName.size() == 4 &&
        Module.ModuleName.compare(QLatin1String("HOME"), Qt::CaseInsensitive) == 0)
        CheckHomeModule();
}

void THalvexMainFormNavigator::SyncItem(THalvexModule &Module)
{
    const quint8 was = quint8(Module.ShownState >> kItemShift);
    const quint8 now = Module.ShownState & kButtonBits;
    if (now == was)
        return;
    Module.ShownState = quint8(now | now << kItemShift);
    auto *item = qobject_cast<QWidget *>(Module.BarItem.data());
    if (!item)
        return;
    const bool anew = !(was & kStateSet);
    if (anew || ((now ^ was) & kStateShown))
        item->setVisible(now & kStateShown);
    if (anew || ((now ^ was) & kStateEnabled))
        item->setEnabled(now & kStateEnabled);
}

void THalvexMainFormNavigator::SyncBar(THalvexNavBar *Bar)
{
    forEachItem(Bar, [this](THalvexNavBarItem &Item) {
        if (THalvexModule *module = ModuleOfTag(Item.Tag); module && module->BarItem == &Item)
            SyncItem(*module);
    });
}

// By the module's index, not the item's bar: reading every item's object is what the pass spares.
void THalvexMainFormNavigator::MarkItemsShownNow()
{
    FItemsShownNow.assign(HalvexModuleHelper->Modules.size(), false);
    for (THalvexNavBar *bar : {FShownBar.data(), FFloatingBar.data()})
        forEachItem(bar, [this](const THalvexNavBarItem &Item) {
            if (Item.Tag >= 0 && size_t(Item.Tag) < FItemsShownNow.size())
                FItemsShownNow[size_t(Item.Tag)] = true;
        });
}

void THalvexMainFormNavigator::CategoryChanged(THalvexCategory &Category, TCatalogueChange Change)
{
    Q_UNUSED(Change);
    QTabWidget *pages = FPages;
    if (Category.DirectTabsheet && Category.PageIndex >= 0 && Category.PageIndex < pages->count() &&
        pages->widget(Category.PageIndex) == Category.DirectTabsheet)
        pages->setTabVisible(Category.PageIndex, Category.TabVisible());
    if (auto *group = qobject_cast<THalvexNavBarGroup *>(Category.BarGroup.data()))
        group->setVisible(Category.GroupVisible());
    if (auto *menu = qobject_cast<QMenu *>(Category.MenuGroup.data())) {
        menu->menuAction()->setVisible(Category.MenuItemShown());
        menu->menuAction()->setEnabled(Category.MenuItemEnabled());
    }
}

// The page control's change: a refused change (PageChanging) puts the previous page back.
void THalvexMainFormNavigator::OnPageChanged(int Index)
{
    if (FPageChanging || Index < 0)
        return;
    FPageChanging = true;
    bool allow = true;
    HalvexGuard(&F, [&] { allow = PageChanging(Index); });
    if (!allow && FLastPage >= 0 && FLastPage < FPages->count())
        FPages->setCurrentIndex(FLastPage);
    else
        FLastPage = Index;
    FPageChanging = false;
}

bool THalvexMainFormNavigator::PageChanging(int NewPage)
{
    THalvexCategory *category = CategoryOfTag(FPages->widget(NewPage)->property("Tag").toInt());
    if (category && !category->Enabled())
        return false;
    if (FDropBar) {
        FDropBar->SetAcceptDroppedFiles(false);
        FDropBar = nullptr;
    }
    if (category && category->CatType == 2)
        if ((FDropBar = NavBarOfPage(NewPage)))
            FDropBar->SetAcceptDroppedFiles(true);
    if (!category || !category->Module)
        return true;
    const int action = category->Module->ActionType;
    const bool allow = action < 7 || action > 10 ? category->Module->Index >= 0 : false;
    if (!FSide.IsRefreshing())
        FSide.ActiveModule(category->Module->ArrayIndex, false);
    return allow;
}

bool THalvexMainFormNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FPages->tabBar()) {
        if (event->type() == QEvent::MouseMove)
            TabHovered(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::MouseButtonRelease)
            HalvexGuard(&F, [&] { TabClicked(static_cast<QMouseEvent *>(event)->position().toPoint()); });
    }
    return QObject::eventFilter(watched, event);
}

// Each tab's hint shows as soon as the mouse reaches it, not after the usual tool-tip pause.
void THalvexMainFormNavigator::TabHovered(const QPoint &Pos)
{
    QTabBar *tabs = FPages->tabBar();
    const int page = tabs->tabAt(Pos);
    if (page < 0 || page == FCurrentPage)
        return;
    FCurrentPage = page;
    QToolTip::showText(tabs->mapToGlobal(Pos), tabs->tabToolTip(page), tabs);
}

// In the narrow full style the pages have no room: a clicked tab shows its navigation bar floating
// beside the tabs.
void THalvexMainFormNavigator::TabClicked(const QPoint &Pos)
{
    if (!FSide.IsMainCategoryHide())
        return;
    const int page = FPages->tabBar()->tabAt(Pos);
    if (page < 0 || !FPages->isTabVisible(page))
        return;
    QWidget *sheet = FPages->widget(page);
    THalvexCategory *category = CategoryOfTag(sheet->property("Tag").toInt());
    THalvexNavBar *bar = NavBarOfPage(page);
    if (!category || !category->Enabled() || !bar)
        return;
    FFloatingBar = bar;
    SyncBar(bar);
    THalvexFloatControlForm::ShowControl(bar, sheet->mapToGlobal(QPoint(0, 0)).x(),
                                         FPages->mapToGlobal(QPoint(0, 0)).y());
}

// Tabs set along the bottom turn down the side while the column is narrow: along the bottom of 45 px
// they showed only their scroll arrows, and the page above them only the first category's list.
void THalvexMainFormNavigator::SetNarrowColumn(bool Narrow)
{
    const bool side = Narrow || (HalvexSystemConfig && HalvexSystemConfig->UICategoryPageLeftTab());
    FPages->setTabPosition(side ? QTabWidget::West : QTabWidget::South);
}

void THalvexMainFormNavigator::TakeBackFloatingBar()
{
    const THalvexFloatControlForm *floating = THalvexFloatControlForm::Instance();
    if (FFloatingBar && floating && floating->CurrentControl() == FFloatingBar)
        THalvexFloatControlForm::HideControl();
    FFloatingBar = nullptr;
}
