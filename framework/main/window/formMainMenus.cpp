/*
 * Builds the main form's category menus and tool bar from the module catalogue, runs the
 * navigation bar's context-menu commands, turns dropped files into link modules, and switches the
 * style sheet skin. InitMenuCategories recurses through the categories and hands each one to
 * InitMenuItems, which, like InitTopMenuItems, forwards to AddMenuButtons; InitToolBarItems fills
 * barBtTool from the same catalogue. DoOnMouseDown enables the act* actions and stores a module's
 * or category's ArrayIndex in their data, and each act*Execute handler reads that index back.
 * DropFiles and both AddNewModule overloads store type-3 link modules and give each one an item on
 * its category's bar group.
 */
#include "framework/main/window/formMain.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/dialogs/dlgAddNewModule.h"
#include "framework/main/formMainShared.h"
#include "platform/HalvexPaths.h"

#include <QAction>
#include <QApplication>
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
using halvex::mainform::sv;

namespace {
// Stable sort of catalogue objects by a key (equal keys keep catalogue order).
template <class T, class Key> std::vector<T *> stableSorted(std::vector<T *> items, Key key)
{
    // Only the key is compared, so std::stable_sort keeps catalogue order among equal keys; for
    // example, keys 2, 1, 2 on A, B, C give B, A, C.
    std::stable_sort(items.begin(), items.end(), [&](T *a, T *b) { return key(a) < key(b); });
    return items;
}
} // namespace

void THalvexMainForm::InitMenuCategories(THalvexCategory *Cat, QMenu *SubItem)
{
    std::vector<THalvexCategory *> list;
    // One pass over every category. With Cat, a category qualifies when its Parent matches Cat's
    // Category case-insensitively and its MenuLevel is exactly one deeper; without Cat, only
    // level-1 categories qualify. A negative MenuIndex always excludes a category.
    for (const auto &category : HalvexModuleHelper->Categories)
        if (category->MenuIndex >= 0 &&
            (Cat ? (category->Parent.compare(Cat->Category, Qt::CaseInsensitive) == 0 &&
                    category->MenuLevel == Cat->MenuLevel + 1)
                 : category->MenuLevel == 1))
            list.push_back(category.get());
    list = stableSorted(std::move(list), [](THalvexCategory *c) { return c->MenuIndex; });
    if (!Cat) {
        dxBarPopupMainMenu->clear();
        // When a main category is set, the top menu is rooted at that single category instead of
        // at every level-1 category.
        if (FMainCategory)
            list = {FMainCategory};
    }
    // Without a main category, a shortcut category returned for Cat replaces the whole child list,
    // so the submenu holds only that category.
    if (Cat && !FMainCategory)
        if (THalvexCategory *shortcut = HalvexModuleHelper->GetShortCutCategory(Cat->Category))
            list = {shortcut};
    QMenu *target = SubItem ? SubItem : dxBarPopupMainMenu;
    for (THalvexCategory *category : list) {
        // With a main category, type-4 categories are skipped at every level of the recursion.
        if (FMainCategory && category->CatType == 4)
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
        // The recursion adds child submenus before this category's own module entries, so within a
        // menu the submenus come first.
        InitMenuItems(*category, menu);
    }
    // Modules filed under the category "TOP" go straight onto the main menu, after every category
    // submenu.
    if (!Cat)
        InitTopMenuItems(dxBarPopupMainMenu);
}

namespace {
// A menu or tool-bar button of a module.
QAction *moduleAction(QObject *parent, THalvexModule &module, const QIcon &icon, const QString &caption,
                      const QString &hint)
{
    // The action is a child of the menu or bar it is created for, so it is deleted along with that
    // owner. Its visibility and enabled state are copied from the module once, at creation.
    auto *action = new QAction(icon, caption, parent);
    action->setObjectName(QStringLiteral("Action_") + module.ModuleName);
    action->setData(module.ArrayIndex);
    action->setToolTip(hint);
    action->setVisible(module.ButtonsShown());
    action->setEnabled(module.Enabled());
    return action;
}
} // namespace

void THalvexMainForm::InitMenuItems(THalvexCategory &Cat, QMenu *SubItem)
{
    // InitMenuItems and InitTopMenuItems differ only in which category name they pass to
    // AddMenuButtons.
    AddMenuButtons(Cat.Category, SubItem);
}

void THalvexMainForm::InitTopMenuItems(QMenu *Bar)
{
    AddMenuButtons(QStringLiteral("TOP"), Bar);
}

void THalvexMainForm::AddMenuButtons(const QString &Category, QMenu *Menu)
{
    QString group; // a new group line wherever a module's Group differs from the one before
    // The whole catalogue is scanned in catalogue order, and the category name is compared
    // case-insensitively.
    for (const auto &module : HalvexModuleHelper->Modules) {
        if (module->Category.compare(Category, Qt::CaseInsensitive) != 0)
            continue;
        // group starts empty, so a first module with a non-empty Group is preceded by a separator.
        // For example, the groups "", "A", "A", "B" put separators before the second and fourth
        // entries.
        if (module->Group != group)
            Menu->addSeparator();
        group = module->Group;
        QAction *action = moduleAction(
            Menu, *module, IconOf(16, module->UseLargeImage ? module->ImageIndex2 : module->ImageIndex),
            module->DisplayName(), module->Description);
        // The module is looked up at click time by the ArrayIndex stored in the action's data, and
        // the activation runs through HalvexGuard.
        connect(action, &QAction::triggered, this,
                [this, action] { HalvexGuard(this, [&] { ActiveModule(action->data().toInt(), false); }); });
        Menu->addAction(action);
        module->MenuItem = action;
    }
}

void THalvexMainForm::InitToolBarItems()
{
    // Only modules with a positive ModuleType and a positive ToolBarIndex get a button. The
    // buttons are ordered by ToolBarIndex, and equal indexes keep catalogue order.
    barBtTool->clear();
    std::vector<THalvexModule *> list;
    for (const auto &module : HalvexModuleHelper->Modules)
        if (module->ModuleType > 0 && module->ToolBarIndex > 0)
            list.push_back(module.get());
    for (THalvexModule *module :
         stableSorted(std::move(list), [](THalvexModule *m) { return m->ToolBarIndex; })) {
        // A tool-bar button has no caption, only a 24-pixel icon and a "name--description" tool
        // tip.
        QAction *action = moduleAction(barBtTool, *module, IconOf(24, module->ImageIndex), QString(),
                                       module->DisplayName() + QStringLiteral("--") + module->Description);
        connect(action, &QAction::triggered, this,
                [this, action] { HalvexGuard(this, [&] { ActiveModule(action->data().toInt(), false); }); });
        barBtTool->addAction(action);
        module->ToolBarItem = action;
    }
}

// Rebuilds everything through InitCategories.
void THalvexMainForm::refreshCategorys()
{
    InitCategories();
}

void THalvexMainForm::DoOnMouseDown(THalvexNavBar *Bar, const QPoint &Pos)
{
    // All five commands start disabled, and only what lies under Pos enables some of them.
    for (QAction *action : {actNewModule, actEditModule, actDeleteModule, actHideModule, actActiveAllModules})
        action->setEnabled(false);
    bool hit = false;
    // The item test comes before the group test, so a press on an item inside a group is handled
    // as an item.
    if (THalvexNavBarItem *item = Bar->ItemAt(Pos)) {
        hit = true;
        if (THalvexModule *module = ModuleOfTag(item->Tag)) {
            // A type-3 module allows delete, hide and edit, and a type-2 module allows only hide.
            // Any other type enables nothing, although the index is still stored in the actions.
            if (module->ModuleType == 3)
                for (QAction *action : {actDeleteModule, actHideModule, actEditModule})
                    action->setEnabled(true);
            else if (module->ModuleType == 2)
                actHideModule->setEnabled(true);
            for (QAction *action : {actDeleteModule, actHideModule, actEditModule})
                action->setData(module->ArrayIndex);
        }
    } else if (THalvexNavBarGroup *group = Bar->GroupAt(Pos)) {
        hit = true;
        THalvexCategory *category = CategoryOfTag(group->Tag);
        // Only categories of type 2 or 3 allow adding a module or reactivating hidden ones, and
        // the category's ArrayIndex becomes the target of both commands.
        if (category && (category->CatType == 2 || category->CatType == 3))
            for (QAction *action : {actNewModule, actActiveAllModules}) {
                action->setEnabled(true);
                action->setData(category->ArrayIndex);
            }
    }
    const auto enabled = [&] {
        for (QAction *action :
             {actNewModule, actEditModule, actDeleteModule, actHideModule, actActiveAllModules})
            if (action->isEnabled())
                return true;
        return false;
    };
    // The menu opens at the cursor only when something was hit and at least one command is
    // enabled.
    if (hit && enabled())
        pmModule->popup(QCursor::pos());
}

void THalvexMainForm::DropFiles(THalvexNavBar *Bar, THalvexNavBarGroup *Group, const QStringList &Files)
{
    Q_UNUSED(Bar);
    // Group must be non-null. Categories of type 0 or 1 refuse drops with a message; paths longer
    // than 255 characters are skipped without a message.
    THalvexCategory *category = CategoryOfTag(Group->Tag);
    if (!category)
        return;
    if (category->CatType <= 1) {
        ShowInfo(QStringLiteral("该栏目不支持拖放！"), this);
        return;
    }
    for (const QString &file : Files)
        if (file.size() <= 255)
            AddNewModule(file, category->ArrayIndex);
}

// The placeholder carries only the path and an ImageIndex of -1, so the other overload derives the
// name and icon from the file.
THalvexModule *THalvexMainForm::AddNewModule(const QString &FilePath, int CatIndex)
{
    THalvexModule temporary;
    temporary.URL = FilePath;
    temporary.ImageIndex = -1;
    return AddNewModule(&temporary, CatIndex);
}

// Returns null for a null Module, an empty URL or an unknown category index; nothing is stored in
// those cases.
THalvexModule *THalvexMainForm::AddNewModule(const THalvexModule *Module, int CatIndex)
{
    THalvexCategory *category = CategoryOfTag(CatIndex);
    if (!Module || Module->URL.isEmpty() || !category)
        return nullptr;
    QString displayName = Module->DisplayName();
    int imageIndex = Module->ImageIndex;
    const QFileInfo file(Module->URL);
    // Only an existing absolute path supplies a default name and icon. The name is the complete
    // base name, for example "report" from "report.tar.gz", or the full file name when that base
    // is empty.
    if (file.isAbsolute() && file.exists()) {
        if (displayName.isEmpty())
            displayName = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
        if (imageIndex < 1) {
            TImageList &small = FImageLists[0];
            // New icon slots start at 100, or at the list size if that is larger. For example, 40
            // icons give slot 100, and 120 icons give slot 120; past kMaxIconIndex no icon is
            // made.
            const int n = std::max<int>(int(small.size()), 100);
            if (n <= kMaxIconIndex) {
                QPixmap picture(16, 16);
                picture.fill(Qt::transparent);
                {
                    QPainter painter(&picture);
                    QFileIconProvider().icon(file).paint(&painter, picture.rect());
                }
                const QString iconFile =
                    RootPath() + sv(paths::kIcon16Dir) + QString::number(n) + QStringLiteral(".bmp");
                QDir().mkpath(QFileInfo(iconFile).absolutePath());
                // A failed save leaves imageIndex as it was, and only a negative value is replaced
                // by the catalogue's default image below.
                if (picture.save(iconFile, "BMP")) {
                    // The list grows to n + 1 entries, with empty icons filling any gap; for
                    // example, 40 entries become 101.
                    if (small.size() <= size_t(n))
                        small.resize(size_t(n) + 1);
                    small[size_t(n)] = QIcon(picture);
                    imageIndex = n;
                }
            }
        }
    }
    if (imageIndex < 0)
        imageIndex = HalvexModuleHelper->GetModuleImageIndex();
    auto module = std::make_unique<THalvexModule>();
    module->Category = category->Category;
    module->SetDisplayName(displayName);
    // ModuleName is set to the display name as well, and it later names the bar item and is the
    // key actDeleteModuleExecute deletes by.
    module->ModuleName = displayName;
    module->URL = Module->URL;
    module->ModuleType = 3;
    module->ImageIndex = imageIndex;
    // A non-positive ActionType defaults to 7.
    module->ActionType = Module->ActionType > 0 ? Module->ActionType : 7;
    module->SetActive(true);
    module->SetEnabled(true);
    module->SetVisible(true);
    THalvexModule *added = nullptr;
    try {
        // The helper takes ownership of the module, and added points at the stored copy.
        added = HalvexModuleHelper->AddNewModule(std::move(module));
    } catch (const std::exception &e) {
        // The user sees no box for a link that could not be stored, but the log says why.
        LogCaughtException(QStringLiteral("storing a link module"), e);
        return nullptr;
    }
    added->Position = category->Position;
    // A bar item is made only when the category's BarGroup is still alive and is a
    // THalvexNavBarGroup; ConnectNavItem wires its clicks like the other items.
    if (auto *group = qobject_cast<THalvexNavBarGroup *>(category->BarGroup.data())) {
        THalvexNavBarItem *item = group->AddItem(added->DisplayName(), IconOf(16, added->ImageIndex),
                                                 added->ArrayIndex, added->Description);
        item->setObjectName(QStringLiteral("Item_") + added->ModuleName);
        ConnectNavItem(item);
        added->BarItem = item;
    }
    return added;
}

// The global ::AddNewModule runs with the category index stored by DoOnMouseDown, not this class's
// overloads of the same name.
void THalvexMainForm::actNewModuleExecute()
{
    ::AddNewModule(actNewModule->data().toInt());
}

void THalvexMainForm::actEditModuleExecute()
{
    if (THalvexModule *module = ModuleOfTag(actEditModule->data().toInt()))
        ::EditModule(module);
}

void THalvexMainForm::actDeleteModuleExecute()
{
    THalvexModule *module = ModuleOfTag(actDeleteModule->data().toInt());
    if (!module)
        return;
    // Nothing changes unless the user answers yes.
    if (ShowQuestion(QStringLiteral("确定要删除导航“%1”吗？").arg(module->DisplayName()), mbsYesNo, this) !=
        mrYes)
        return;
    const TModuleCloseAction action = CloseModule(*module, true);
    // Only a hide or free outcome from CloseModule removes the catalogue entry and its icon files;
    // otherwise the bar item is just hidden.
    if (action == mcaHide || action == mcaFree) {
        const int imageIndex = module->ImageIndex;
        // The name and image index are copied before DeleteModule, which removes the module from
        // the catalogue.
        const QString name = module->ModuleName;
        if (module->BarItem)
            qobject_cast<QWidget *>(module->BarItem.data())->hide();
        HalvexModuleHelper->DeleteModule(name);
        // Indexes below 100 are not link icons, so they are kept. Otherwise every file named after
        // the index with any extension is removed, for example 105.bmp.
        if (imageIndex >= 100) {
            const QDir dir(RootPath() + sv(paths::kIcon16Dir));
            for (const QString &file :
                 dir.entryList({QString::number(imageIndex) + QStringLiteral(".*")}, QDir::Files))
                QFile::remove(dir.filePath(file));
        }
    } else if (module->BarItem) {
        qobject_cast<QWidget *>(module->BarItem.data())->hide();
    }
}

void THalvexMainForm::actActiveAllModulesExecute()
{
    THalvexCategory *category = CategoryOfTag(actActiveAllModules->data().toInt());
    if (!category)
        return;
    // Matching is case-insensitive on the category; only modules that are visible but inactive are
    // switched back on.
    for (const auto &module : HalvexModuleHelper->Modules)
        if (module->Category.compare(category->Category, Qt::CaseInsensitive) == 0 && module->Visible() &&
            !module->Active())
            HalvexModuleHelper->SaveModuleActive(module->ArrayIndex, true);
}

void THalvexMainForm::actChangeSkinExecute(int ModuleIndex)
{
    if (THalvexModule *module = ModuleOfTag(ModuleIndex)) {
        SelectSkinName(module->URL);
        // The module's URL is taken as the skin name, and it is saved as the default only when
        // SelectSkinName accepted it. A refused name leaves FSkinName unchanged, so it is not
        // stored unless it was already current.
        if (HalvexSystemConfig && FSkinName == module->URL)
            HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.DEFAULTSKINNAME"), module->URL);
    }
}

void THalvexMainForm::SelectSkinName(const QString &Name)
{
    // A skin is a base name: a style sheet of that name in the skin folder, else in the
    // program's resources. A name with a folder in it is refused.
    const QString name = Name.trimmed();
    // An empty name or "NONE" in any case clears the skin and the application style sheet.
    if (name.isEmpty() || name.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0) {
        FSkinName.clear();
        qApp->setStyleSheet(QString());
        return;
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')))
        return;
    QString sheet;
    const QDir dir(RootPath() + sv(paths::kSkinStyleDir));
    const QString wanted = name + QStringLiteral(".qss");
    // An exact file name is tried first, then a case-insensitive scan, where the last matching
    // entry wins.
    QString found = dir.exists(wanted) ? wanted : QString();
    if (found.isEmpty())
        for (const QString &entry : dir.entryList({QStringLiteral("*.qss")}, QDir::Files))
            if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
                found = entry;
    // An unreadable sheet still sets FSkinName, and the application then gets an empty style
    // sheet.
    QFile file(found.isEmpty() ? QStringLiteral(":/skins/") + wanted : dir.filePath(found));
    if (file.open(QIODevice::ReadOnly))
        sheet = QString::fromUtf8(file.readAll());
    FSkinName = name;
    qApp->setStyleSheet(sheet);
}

void THalvexMainForm::HalvexUserManage()
{
    // Made by name: the profile windows sit beside the main window, not below it.
    const std::unique_ptr<THalvexCustomForm> form(
        CreateHalvexObjectAs<THalvexCustomForm>(QStringLiteral("THalvexUserInfoForm")));
    // form is null when creation by name yields nothing, and unique_ptr deletes the form once
    // ShowModal returns.
    if (form)
        form->ShowModal();
}
