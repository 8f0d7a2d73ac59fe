// The navigator's menus and tool bar, the context menu of the bars with its commands, dropped files
// and user links.
#include "framework/main/window/formMainNavigator.h"
#include "framework/main/window/formMainSide.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/main/dialogs/dlgAddNewModule.h"
#include "framework/main/formMainLogic.h"
#include "framework/main/formMainShared.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "platform/HalvexPaths.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <algorithm>
#include <vector>

namespace paths = halvex::platform::paths;
using halvex::mainform::rootPath;
using halvex::mainform::toQString;

namespace {
// Stable sort of catalogue objects by a key (equal keys keep catalogue order).
template <class T, class Key> std::vector<T *> stableSorted(std::vector<T *> items, Key key)
{
    std::stable_sort(items.begin(), items.end(), [&](T *a, T *b) { return key(a) < key(b); });
    return items;
}

// A menu or tool-bar button of a module.
QAction *moduleAction(QObject *parent, THalvexModule &module, const QIcon &icon, const QString &caption,
                      const QString &hint)
{
    auto *action = new QAction(icon, caption, parent);
    action->setObjectName(QStringLiteral("Action_") + module.ModuleName);
    action->setData(module.ArrayIndex);
    action->setToolTip(hint);
    action->setVisible(module.ButtonsShown());
    action->setEnabled(module.Enabled());
    return action;
}
} // namespace

QAction *THalvexMainFormNavigator::AddModuleAction(const char *Name, const QString &Caption,
                                                   const QString &Hint)
{
    auto *action = new QAction(Caption, &F);
    action->setObjectName(QString::fromLatin1(Name));
    if (!Hint.isEmpty())
        action->setToolTip(Hint);
    F.addAction(action);
    return action;
}

void THalvexMainFormNavigator::CreateMenus()
{
    FNewModule = AddModuleAction("actNewModule", QStringLiteral("新建导航"));
    FEditModule = AddModuleAction("actEditModule", QStringLiteral("编辑导航"));
    FDeleteModule = AddModuleAction("actDeleteModule", QStringLiteral("删除导航"));
    FHideModule =
        AddModuleAction("actHideModule", QStringLiteral("隐藏功能"), QStringLiteral("将选中的功能隐藏"));
    FActiveAllModules = AddModuleAction("actActiveAllModules", QStringLiteral("显示全部功能"),
                                        QStringLiteral("显示当前栏目的所有隐藏功能"));
    ConnectModuleActions();
    FMainMenu = new QMenu(&F);
    FMainMenu->setObjectName(QStringLiteral("dxBarPopupMainMenu"));
    FModuleMenu = new QMenu(&F);
    FModuleMenu->setObjectName(QStringLiteral("pmModule"));
    FModuleMenu->addActions({FNewModule, FEditModule, FDeleteModule, FHideModule, FActiveAllModules});
}

void THalvexMainFormNavigator::ConnectModuleActions()
{
    QWidget *form = &F;
    const auto guarded = [this, form](QAction *action, std::function<void()> body) {
        connect(action, &QAction::triggered, this,
                [form, body = std::move(body)] { HalvexGuard(form, body); });
    };
    guarded(FDeleteModule, [this] { DeleteModule(); });
    guarded(FHideModule, [this] {
        if (ModuleOfTag(FHideModule->data().toInt()))
            HalvexModuleHelper->SaveModuleActive(FHideModule->data().toInt(), false);
    });
    guarded(FActiveAllModules, [this] { ActiveAllModules(); });
    guarded(FNewModule, [this] { ::AddNewModule(FNewModule->data().toInt()); });
    guarded(FEditModule, [this] {
        if (THalvexModule *module = ModuleOfTag(FEditModule->data().toInt()))
            ::EditModule(module);
    });
}

void THalvexMainFormNavigator::InitMenuCategories(THalvexCategory *Cat, QMenu *SubItem)
{
    std::vector<THalvexCategory *> list;
    if (Cat) {
        for (THalvexCategory *category : ChildrenOf(Cat->Category))
            if (category->MenuIndex >= 0 && category->MenuLevel == Cat->MenuLevel + 1)
                list.push_back(category);
    } else {
        for (const auto &category : HalvexModuleHelper->Categories)
            if (category->MenuIndex >= 0 && category->MenuLevel == 1)
                list.push_back(category.get());
    }
    list = stableSorted(std::move(list), [](THalvexCategory *c) { return c->MenuIndex; });
    if (!Cat) {
        FMainMenu->clear();
        if (FSide.MainCategory())
            list = {FSide.MainCategory()};
    }
    if (Cat && !FSide.MainCategory())
        for (THalvexCategory *child : ChildrenOf(Cat->Category))
            if (child->CatType == 4 && child->Parent == Cat->Category) {
                list = {child};
                break;
            }
    QMenu *target = SubItem ? SubItem : FMainMenu;
    for (THalvexCategory *category : list) {
        if (FSide.MainCategory() && category->CatType == 4)
            continue;
        QMenu *menu =
            target->addMenu(category->MenuCaption.isEmpty() ? category->DisplayName : category->MenuCaption);
        menu->setObjectName(QStringLiteral("Menu_") + category->Category);
        menu->menuAction()->setData(category->ArrayIndex);
        if (category->MenuLevel >= 2)
            menu->setIcon(IconOf(16, category->ImageIndex));
        menu->menuAction()->setVisible(category->MenuItemShown());
        category->MenuGroup = menu;
        InitMenuCategories(category, menu);
        AddMenuButtons(category->Category, menu);
    }
    if (!Cat)
        AddMenuButtons(QStringLiteral("TOP"), FMainMenu);
}

void THalvexMainFormNavigator::AddMenuButtons(const QString &Category, QMenu *Menu)
{
    connect(Menu, &QMenu::aboutToShow, this, [this, Menu] { SyncMenuButtons(Menu); });
    QString group; // a new group line wherever a module's Group differs from the one before
    for (THalvexModule *module : ModulesOf(Category)) {
        if (module->Group != group)
            Menu->addSeparator();
        group = module->Group;
        QAction *action = moduleAction(
            Menu, *module, IconOf(16, module->UseLargeImage ? module->ImageIndex2 : module->ImageIndex),
            module->DisplayName(), module->Description);
        connect(action, &QAction::triggered, this, [this, action] {
            HalvexGuard(&F, [&] { FSide.ActiveModule(action->data().toInt(), false); });
        });
        Menu->addAction(action);
        module->MenuItem = action;
    }
}

void THalvexMainFormNavigator::SyncMenuButtons(QMenu *Menu)
{
    for (QAction *action : Menu->actions()) {
        if (action->menu() || action->isSeparator())
            continue;
        THalvexModule *module = ModuleOfTag(action->data().toInt());
        if (module && module->MenuItem == action) {
            action->setVisible(module->ButtonsShown());
            action->setEnabled(module->Enabled());
        }
    }
}

void THalvexMainFormNavigator::InitToolBarItems()
{
    QToolBar *bar = FSide.BottomToolBar();
    bar->clear();
    std::vector<THalvexModule *> list;
    for (const auto &module : HalvexModuleHelper->Modules)
        if (module->ModuleType > 0 && module->ToolBarIndex > 0)
            list.push_back(module.get());
    for (THalvexModule *module :
         stableSorted(std::move(list), [](THalvexModule *m) { return m->ToolBarIndex; })) {
        QAction *action = moduleAction(bar, *module, IconOf(24, module->ImageIndex), QString(),
                                       module->DisplayName() + QStringLiteral("--") + module->Description);
        connect(action, &QAction::triggered, this, [this, action] {
            HalvexGuard(&F, [&] { FSide.ActiveModule(action->data().toInt(), false); });
        });
        bar->addAction(action);
        module->ToolBarItem = action;
    }
}

void THalvexMainFormNavigator::DoOnMouseDown(THalvexNavBar *Bar, const QPoint &Pos)
{
    const std::initializer_list<QAction *> all{FNewModule, FEditModule, FDeleteModule, FHideModule,
                                               FActiveAllModules};
    for (QAction *action : all)
        action->setEnabled(false);
    bool hit = false;
    if (THalvexNavBarItem *item = Bar->ItemAt(Pos)) {
        hit = true;
        if (THalvexModule *module = ModuleOfTag(item->Tag)) {
            if (module->ModuleType == 3)
                for (QAction *action : {FDeleteModule, FHideModule, FEditModule})
                    action->setEnabled(true);
            else if (module->ModuleType == 2)
                FHideModule->setEnabled(true);
            for (QAction *action : {FDeleteModule, FHideModule, FEditModule})
                action->setData(module->ArrayIndex);
        }
    } else if (THalvexNavBarGroup *group = Bar->GroupAt(Pos)) {
        hit = true;
        THalvexCategory *category = CategoryOfTag(group->Tag);
        if (category && (category->CatType == 2 || category->CatType == 3))
            for (QAction *action : {FNewModule, FActiveAllModules}) {
                action->setEnabled(true);
                action->setData(category->ArrayIndex);
            }
    }
    if (hit && std::any_of(all.begin(), all.end(), [](QAction *action) { return action->isEnabled(); }))
        FModuleMenu->popup(QCursor::pos());
}

void THalvexMainFormNavigator::DropFiles(THalvexNavBarGroup *Group, const QStringList &Files)
{
    THalvexCategory *category = CategoryOfTag(Group->Tag);
    if (!category)
        return;
    if (category->CatType <= 1) {
        ShowInfo(QStringLiteral("该栏目不支持拖放！"), &F);
        return;
    }
    for (const QString &file : Files)
        if (file.size() <= 255)
            AddLink(file, category->ArrayIndex);
}

// The icon of a linked file as a new entry of the small list, stored beside the others; -1 when
// none could be made.
int THalvexMainFormNavigator::AddLinkIcon(const QString &FilePath)
{
    TImageList &small = FImageLists[0];
    const int n = std::max<int>(int(small.size()), 100);
    if (n > kMaxIconIndex)
        return -1;
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        QFileIconProvider().icon(QFileInfo(FilePath)).paint(&painter, picture.rect());
    }
    const QString iconFile =
        rootPath() + toQString(paths::kIcon16Dir) + QString::number(n) + QStringLiteral(".bmp");
    QDir().mkpath(QFileInfo(iconFile).absolutePath());
    if (!picture.save(iconFile, "BMP"))
        return -1;
    if (small.size() <= size_t(n))
        small.resize(size_t(n) + 1);
    small[size_t(n)] = QIcon(picture);
    return n;
}

THalvexModule *THalvexMainFormNavigator::AddLink(const QString &FilePath, int CatIndex)
{
    THalvexModule link;
    link.URL = FilePath;
    link.ImageIndex = -1;
    return AddNewModule(&link, CatIndex);
}

THalvexModule *THalvexMainFormNavigator::AddNewModule(const THalvexModule *Module, int CatIndex)
{
    THalvexCategory *category = CategoryOfTag(CatIndex);
    if (!Module || Module->URL.isEmpty() || !category)
        return nullptr;
    QString displayName = Module->DisplayName();
    int imageIndex = Module->ImageIndex;
    const QFileInfo file(Module->URL);
    if (file.isAbsolute() && file.exists()) {
        if (displayName.isEmpty())
            displayName = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
        if (imageIndex < 1)
            if (const int icon = AddLinkIcon(Module->URL); icon >= 0)
                imageIndex = icon;
    }
    if (imageIndex < 0)
        imageIndex = HalvexModuleHelper->GetModuleImageIndex();
    auto module = std::make_unique<THalvexModule>();
    module->Category = category->Category;
    // No name of its own: the catalogue names it after its row ("USER_MODULE_<id>"), so links may
    // share a display name and never take a catalogue module's name.
    module->SetDisplayName(displayName);
    module->URL = Module->URL;
    module->ModuleType = 3;
    module->ImageIndex = imageIndex;
    module->ActionType = Module->ActionType > 0 ? Module->ActionType : 7;
    module->SetActive(true);
    module->SetEnabled(true);
    module->SetVisible(true);
    THalvexModule *added = nullptr;
    try {
        added = HalvexModuleHelper->AddNewModule(std::move(module));
    } catch (const std::exception &e) {
        // The user sees no box for a link that could not be stored, but the log says why.
        LogCaughtException(QStringLiteral("storing a link module"), e);
        return nullptr;
    }
    added->Position = category->Position;
    if (auto *group = qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data())) {
        THalvexNavBarItem *item = group->AddItem(added->DisplayName(), IconOf(16, added->ImageIndex),
                                                 added->ArrayIndex, added->Description);
        item->setObjectName(QStringLiteral("Item_") + added->ModuleName);
        ConnectNavItem(item);
        added->BarItem = item;
        added->ShownState = 0; // the next change sets every widget of the link
    }
    return added;
}

void THalvexMainFormNavigator::DeleteModule()
{
    THalvexModule *module = ModuleOfTag(FDeleteModule->data().toInt());
    if (!module)
        return;
    if (ShowQuestion(QStringLiteral("确定要删除导航“%1”吗？").arg(module->DisplayName()), mbsYesNo, &F) !=
        mrYes)
        return;
    const TModuleCloseAction action = FSide.CloseModule(*module, true);
    if (module->BarItem) {
        qobject_cast<QWidget *>(module->BarItem.data())->hide();
        module->ShownState = 0; // hidden apart from the catalogue: the next change shows it as it is
    }
    if (action != mcaHide && action != mcaFree)
        return;
    const int imageIndex = module->ImageIndex;
    HalvexModuleHelper->DeleteModule(*module); // its own row, whatever shares its name
    if (imageIndex >= 100) {
        const QDir dir(rootPath() + toQString(paths::kIcon16Dir));
        for (const QString &file :
             dir.entryList({QString::number(imageIndex) + QStringLiteral(".*")}, QDir::Files))
            QFile::remove(dir.filePath(file));
    }
}

void THalvexMainFormNavigator::ActiveAllModules()
{
    THalvexCategory *category = CategoryOfTag(FActiveAllModules->data().toInt());
    if (!category)
        return;
    for (const auto &module : HalvexModuleHelper->Modules)
        if (module->Category.compare(category->Category, Qt::CaseInsensitive) == 0 && module->Visible() &&
            !module->Active())
            HalvexModuleHelper->SaveModuleActive(module->ArrayIndex, true);
}
