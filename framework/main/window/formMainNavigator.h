#pragma once

#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/main/HalvexMainExport.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <array>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QTabWidget;
class QWidget;
class IHalvexMainFormSide;
class THalvexNavBar;
class THalvexNavBarGroup;
class THalvexNavBarItem;

// The catalogue as the main window shows it: the icon lists, the category pages with their
// navigation bars, the system menu, the bottom tool bar, the context menu of the bars, dropped
// files and user links, and the page changes. It follows the catalogue's changes as its observer.
class HALVEX_MAIN_EXPORT THalvexMainFormNavigator : public QObject, public IHalvexCatalogueObserver
{
    Q_OBJECT
public:
    // An icon list: index -> icon, empty icons where no file gave one.
    using TImageList = std::vector<QIcon>;

    explicit THalvexMainFormNavigator(IHalvexMainFormSide &Side);
    ~THalvexMainFormNavigator() override;

    // The category pages (pageCategory) in Parent; the window lays them out.
    QTabWidget *CreatePages(QWidget *Parent);
    QTabWidget *Pages() const { return FPages; }
    // The system menu (dxBarPopupMainMenu) and the bars' context menu (pmModule) with its commands.
    void CreateMenus();
    void PopupMainMenu(const QPoint &GlobalPos);
    // Builds the pages, the menus and the tool bar from the catalogue (the window's Init).
    void Build();
    void InitCategories();
    // The navigation bar of a category page (null for a page that shows one module).
    THalvexNavBar *NavBarOfPage(int Page) const;
    const TImageList &ImageList(int Size) const;
    QIcon IconOf(int Size, int Index) const;
    THalvexCategory *CategoryOfTag(int Tag) const;
    THalvexModule *ModuleOfTag(int Tag) const;
    // Marks a navigation item as the current one of its bar.
    void SetdxnbItemState(THalvexNavBarItem *Sender);
    // The filter's result on the category tabs and groups.
    void ApplyFilterToPages();
    void CheckHomeModule();
    // The category tab the mouse last showed the hint of (-1 before).
    int CurrentPage() const { return FCurrentPage; }
    // A bar still floating goes home before its page goes.
    void TakeBackFloatingBar();
    // The narrow column of the full style has room for the category tabs only down its side.
    void SetNarrowColumn(bool Narrow);
    // While the window closes its pages the page-change handler is off.
    void SetPageChanging(bool Value) { FPageChanging = Value; }

    // User links and the context menu's commands.
    THalvexModule *AddNewModule(const THalvexModule *Module, int CatIndex);
    // A link to a file (its name and icon from the file).
    THalvexModule *AddLink(const QString &FilePath, int CatIndex);
    void DeleteModule();
    void ActiveAllModules();

    // IHalvexCatalogueObserver
    void ModuleChanged(THalvexModule &Module, TCatalogueChange Change) override;
    void CategoryChanged(THalvexCategory &Category, TCatalogueChange Change) override;

signals:
    // Whether the home module is there to open (the window's Home button follows).
    void HomeModuleShown(bool Shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *AddModuleAction(const char *Name, const QString &Caption, const QString &Hint = QString());
    void ConnectModuleActions();
    // Modules and child categories by case-folded category name, in catalogue order, made once
    // per build so that building is linear in the catalogue.
    void IndexCatalogue();
    const std::vector<THalvexModule *> &ModulesOf(const QString &Category) const;
    const std::vector<THalvexCategory *> &ChildrenOf(const QString &Category) const;
    void LoadIcons();
    THalvexNavBar *AddCategoryPage(THalvexCategory &Category);
    THalvexNavBar *AddNavBar(THalvexCategory &Category, QWidget *Sheet);
    void AddGroups(THalvexCategory &Category, THalvexNavBar *Bar);
    void ShowExtend(THalvexNavBarGroup *Expanded);
    void IniTopCategoryModule(THalvexCategory &Category);
    void InitModules(THalvexCategory &Category, THalvexNavBarGroup *Group);
    void ConnectNavItem(THalvexNavBarItem *Item);
    void InitMenuCategories(THalvexCategory *Cat, QMenu *SubItem);
    void AddMenuButtons(const QString &Category, QMenu *Menu);
    // Brings the module entries of Menu in step with their modules (as it opens).
    void SyncMenuButtons(QMenu *Menu);
    void InitToolBarItems();
    void DoOnMouseDown(THalvexNavBar *Bar, const QPoint &Pos);
    void DropFiles(THalvexNavBarGroup *Group, const QStringList &Files);
    int AddLinkIcon(const QString &FilePath);
    void OnPageChanged(int Index);
    // Brings a module's navigation item in step with what its buttons last showed.
    void SyncItem(THalvexModule &Module);
    // Brings every item of Bar in step (its page comes to show).
    void SyncBar(THalvexNavBar *Bar);
    // Marks the modules whose items a filter pass sets at once: on the page shown or the floating bar.
    void MarkItemsShownNow();
    bool PageChanging(int NewPage);
    void TabHovered(const QPoint &Pos);
    void TabClicked(const QPoint &Pos);

    QWidget &F;
    IHalvexMainFormSide &FSide;
    QTabWidget *FPages = nullptr;
    QMenu *FMainMenu = nullptr;
    QMenu *FModuleMenu = nullptr;
    QAction *FNewModule = nullptr, *FEditModule = nullptr, *FDeleteModule = nullptr, *FHideModule = nullptr,
            *FActiveAllModules = nullptr;
    std::array<TImageList, 4> FImageLists; // 16, 24, 32, 48
    QHash<QString, std::vector<THalvexModule *>> FModulesByCategory;
    QHash<QString, std::vector<THalvexCategory *>> FChildrenByParent;
    QPointer<THalvexNavBar> FDropBar;
    QPointer<THalvexNavBar> FFloatingBar;
    QPointer<THalvexNavBar> FShownBar; // of the page shown
    bool FFiltering = false;
    bool FItemsMade = false;          // since the last filter pass
    std::vector<bool> FItemsShownNow; // by ArrayIndex, while FFiltering
    int FCurrentPage = -1;
    int FLastPage = -1;
    bool FPageChanging = false;
};
