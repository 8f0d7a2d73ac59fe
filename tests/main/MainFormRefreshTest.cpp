// What a refresh of the main window carries from the catalogue to the items and menu entries.
#include "MainFormFixture.h"

using namespace halvex::test;
using namespace halvex::msg;

namespace {

// What changes in the catalogue between two refreshes reaches the window: a module's items, and its menu
// entries once their menu opens (at once while a menu is open). Two forms in FORMS, menus by level.
class MainWindowRefresh : public MainWindow
{
protected:
    THalvexMainForm &build()
    {
        fixture();
        module(6, "FORMS", "FORM2");
        db->exec("update Category set MenuLevel = Level");
        THalvexMainForm &w = create();
        w.RefreshForm();
        forms = Child<QMenu>(w, "dxBarPopupMainMenu")->findChild<QMenu *>("Menu_FORMS");
        return w;
    }
    static THalvexModule *moduleOf(const char *name) { return HalvexModuleHelper->GetModuleByName(name); }
    static QToolButton *item(const char *name)
    {
        return qobject_cast<QToolButton *>(moduleOf(name)->BarItem.data());
    }
    static QAction *entry(const char *name)
    {
        return qobject_cast<QAction *>(moduleOf(name)->MenuItem.data());
    }
    // The entries of FORMS shown (and enabled) as the menu opens.
    QStringList openedEntries(bool enabledOnly = false)
    {
        forms->popup(QPoint(0, 0));
        QStringList shown;
        for (QAction *a : forms->actions())
            if (!a->isSeparator() && a->isVisible() && (!enabledOnly || a->isEnabled()))
                shown << a->objectName();
        forms->hide();
        return shown;
    }
    void refresh(THalvexMainForm &w, bool filter)
    {
        w.SetFilter(ffNoAccount, filter);
        w.RefreshForm({ffNoAccount});
    }
    // The page of FORMS and LINKS shown, as the user looks at their items.
    static void showTax(THalvexMainForm &w) { Child<QTabWidget>(w, "pageCategory")->setCurrentIndex(1); }
    static QToolButton *seen(THalvexMainForm &w, const char *name)
    {
        showTax(w);
        return item(name);
    }

    QMenu *forms = nullptr;
};

// Visibility and enabled filters; a refresh that changes nothing keeps what shows.
TEST_F(MainWindowRefresh, FilterChangesReachItemsAndMenuEntries)
{
    THalvexMainForm &w = build();
    ASSERT_TRUE(forms);
    moduleOf("FORM1")->VisibleFilter = QStringLiteral("0000001");
    refresh(w, true);
    EXPECT_TRUE(seen(w, "FORM1")->isHidden());
    EXPECT_FALSE(item("FORM2")->isHidden());
    EXPECT_EQ(openedEntries(), QStringList{"Action_FORM2"});
    refresh(w, true);
    EXPECT_TRUE(seen(w, "FORM1")->isHidden()) << "a refresh that changes nothing";
    EXPECT_EQ(openedEntries(), QStringList{"Action_FORM2"});
    moduleOf("FORM1")->VisibleFilter.clear();
    moduleOf("FORM2")->EnabledFilter = QStringLiteral("0000001");
    refresh(w, true);
    EXPECT_FALSE(seen(w, "FORM1")->isHidden());
    EXPECT_FALSE(item("FORM2")->isEnabled());
    EXPECT_EQ(openedEntries(true), QStringList{"Action_FORM1"});
    refresh(w, false);
    EXPECT_TRUE(seen(w, "FORM2")->isEnabled());
    EXPECT_EQ(openedEntries(true), (QStringList{"Action_FORM1", "Action_FORM2"}));

    // While a menu is open its entries follow at once.
    forms->popup(QPoint(0, 0));
    ASSERT_EQ(QApplication::activePopupWidget(), forms);
    moduleOf("FORM2")->SetActive(false);
    EXPECT_FALSE(entry("FORM2")->isVisible());
    forms->hide();
    moduleOf("FORM2")->SetActive(true);
}

// Renamed, removed, added, moved to another category.
TEST_F(MainWindowRefresh, CatalogueEditsReachTheItems)
{
    THalvexMainForm &w = build();
    ASSERT_TRUE(forms);
    moduleOf("FORM2")->SetDisplayName(QStringLiteral("表单二"));
    ASSERT_TRUE(HalvexModuleHelper->DeleteModule(QStringLiteral("FORM1")));
    THalvexModule source;
    source.URL = QStringLiteral("https://halvex.invalid/");
    source.SetDisplayName(QStringLiteral("链接二"));
    THalvexModule *link = w.AddNewModule(&source, HalvexModuleHelper->GetCategoryByName("LINKS")->ArrayIndex);
    ASSERT_TRUE(link);
    refresh(w, false);
    EXPECT_EQ(item("FORM2")->text(), QStringLiteral("表单二"));
    EXPECT_TRUE(seen(w, "FORM1")->isHidden());
    EXPECT_EQ(openedEntries(), QStringList{"Action_FORM2"});
    auto *linkItem = qobject_cast<QWidget *>(link->BarItem.data());
    ASSERT_TRUE(linkItem);
    EXPECT_FALSE(linkItem->isHidden());
    link->VisibleFilter = QStringLiteral("0000001");
    refresh(w, true);
    showTax(w);
    EXPECT_TRUE(linkItem->isHidden());

    moduleOf("FORM2")->Category = QStringLiteral("LINKS");
    w.refreshCategorys();
    refresh(w, true);
    showTax(w);
    THalvexNavBar *tax = w.Navigator().NavBarOfPage(1);
    ASSERT_TRUE(tax);
    QStringList links;
    for (const auto &i : group(tax, "LINKS")->Items())
        if (!i->isHidden())
            links << i->objectName();
    links.sort();
    EXPECT_EQ(links, (QStringList{"Item_FORM2", "Item_LINK1"}));
    EXPECT_EQ(item("FORM2")->text(), QStringLiteral("表单二"));
}

// A refresh while another page shows: the page's items show the filter's state when the page shows,
// whether as the current page or floating beside the tabs, and a floating bar follows at once.
TEST_F(MainWindowRefresh, APageNotShownTakesTheFiltersStateWhenItShows)
{
    THalvexMainForm &w = build();
    auto *pages = Child<QTabWidget>(w, "pageCategory");
    const auto refreshOnHome = [&](bool filter) {
        pages->setCurrentIndex(0);
        refresh(w, filter);
        ASSERT_EQ(pages->currentIndex(), 0);
    };
    moduleOf("FORM1")->VisibleFilter = QStringLiteral("0000001");
    moduleOf("FORM2")->EnabledFilter = QStringLiteral("0000001");
    refreshOnHome(true);
    pages->setCurrentIndex(1);
    EXPECT_TRUE(item("FORM1")->isHidden());
    EXPECT_FALSE(item("FORM2")->isEnabled());
    EXPECT_FALSE(item("LINK1")->isHidden());
    refreshOnHome(false);
    pages->setCurrentIndex(1);
    EXPECT_FALSE(item("FORM1")->isHidden());
    EXPECT_TRUE(item("FORM2")->isEnabled());

    // The narrow full style floats the clicked tab's bar while the home page stays current.
    refreshOnHome(true);
    w.SetDisplay(QStringLiteral("主窗口"), QStringLiteral("张三(zhangsan)"),
                 QStringLiteral("某某商贸有限公司"));
    w.ChangeMainFormStyle(true);
    w.ChangeMainFormStyle(false);
    pages->setCurrentIndex(0);
    THalvexNavBar *tax = w.Navigator().NavBarOfPage(1);
    const QPoint at = pages->tabBar()->tabRect(1).center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, pages->tabBar()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pages->tabBar(), &release);
    ASSERT_TRUE(THalvexFloatControlForm::Instance());
    ASSERT_EQ(THalvexFloatControlForm::Instance()->CurrentControl(), tax);
    ASSERT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(item("FORM1")->isHidden());
    EXPECT_FALSE(item("FORM2")->isEnabled());
    refresh(w, false);
    EXPECT_FALSE(item("FORM1")->isHidden()) << "the floating bar follows the refresh";
    EXPECT_TRUE(item("FORM2")->isEnabled());
    THalvexFloatControlForm::HideControl();
}

} // namespace
