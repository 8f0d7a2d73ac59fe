// The main window's category pages and navigation bars, their filters and its styles.
#include "MainFormFixture.h"

using namespace halvex::test;
using namespace halvex::msg;

namespace {

// Registered once for the whole program: the catalogue fixture names the class.
THalvexClassRegistrar<TGateFrame> g_gate("TGateFrame");

TEST_F(MainWindow, PagesFollowTheCatalogue)
{
    fixture();
    THalvexMainForm &w = create();
    EXPECT_TRUE(w.IsMainWindow());
    EXPECT_EQ(ApplicationMainForm(), &w);
    EXPECT_EQ(HalvexModuleHelper->Observer(), nullptr) << "set when the window is inited";
    w.RefreshForm();
    EXPECT_EQ(HalvexModuleHelper->Observer(), &w.Navigator());
    ASSERT_EQ(Child<QTabWidget>(w, "pageCategory")->count(), 3);
    EXPECT_EQ(Child<QTabWidget>(w, "pageCategory")->tabText(1), QStringLiteral("TAX-label"));
    EXPECT_EQ(w.Navigator().NavBarOfPage(0), nullptr) << "a category with its own module has no bar";
    EXPECT_EQ(HalvexModuleHelper->GetCategoryByName("HOMEPAGE")->Module->ModuleName, QStringLiteral("HOME"));

    THalvexNavBar *tax = w.Navigator().NavBarOfPage(1);
    ASSERT_NE(tax, nullptr);
    ASSERT_EQ(tax->Groups().size(), 2u);
    EXPECT_EQ(group(tax, "FORMS")->Items().size(), 1u);

    THalvexNavBar *sc = w.Navigator().NavBarOfPage(2);
    ASSERT_EQ(sc->Groups().size(), 1u) << "the shortcut category is the only group";
    EXPECT_NE(group(sc, "SC_S"), nullptr);
    EXPECT_TRUE(Child<QTabWidget>(w, "pageCategory")->tabBar()->isVisibleTo(&w));
    EXPECT_TRUE(w.findChild<QAction *>("actLogout")) << "actions keep their names";
}

TEST_F(MainWindow, ASinglePageHidesItsTab)
{
    category("ONLY", 1, 1, 0);
    category("ONLYKID", 1, 2, 0, "ONLY");
    module(1, "ONLYKID", "M1");
    THalvexMainForm &w = create();
    w.RefreshForm();
    ASSERT_EQ(Child<QTabWidget>(w, "pageCategory")->count(), 1);
    EXPECT_FALSE(Child<QTabWidget>(w, "pageCategory")->tabBar()->isVisibleTo(&w));
}

// The pages are added without measuring their tabs each time; the tabs are measured once they are all
// in, hidden or shown, to the same rectangles a later measure gives.
TEST_F(MainWindow, CategoryTabsAreMeasuredOnceThePagesAreIn)
{
    fixture();
    THalvexMainForm &w = create();
    QTabBar *tabs = Child<QTabWidget>(w, "pageCategory")->tabBar();
    const auto rects = [tabs] {
        std::vector<QRect> all;
        for (int page = 0; page < tabs->count(); ++page)
            all.push_back(tabs->tabRect(page));
        return all;
    };
    const auto measureAgain = [tabs] {
        QEvent font(QEvent::FontChange);
        QApplication::sendEvent(tabs, &font);
    };
    for (const bool shown : {false, true}) {
        if (shown) {
            w.show();
            ASSERT_TRUE(processUntil([&] { return tabs->isVisible(); }));
            w.refreshCategorys();
        } else {
            w.RefreshForm();
        }
        const std::vector<QRect> built = rects();
        ASSERT_EQ(built.size(), 3u);
        for (const QRect &tab : built)
            EXPECT_GE(tab.width(), tabs->fontMetrics().horizontalAdvance(QStringLiteral("TAX-label")) / 2)
                << (shown ? "shown" : "hidden");
        measureAgain();
        EXPECT_EQ(rects(), built) << (shown ? "shown" : "hidden");
    }
}

// Only the page shown has updates on, so a page change walks two pages rather than all of them; the
// page shown, the one left and a bar floating out of a hidden page follow.
TEST_F(MainWindow, OnlyTheShownCategoryPageTakesUpdates)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    QTabWidget *pages = Child<QTabWidget>(w, "pageCategory");
    const auto updating = [pages] {
        std::vector<bool> all;
        for (int page = 0; page < pages->count(); ++page)
            all.push_back(pages->widget(page)->updatesEnabled());
        return all;
    };
    ASSERT_EQ(pages->count(), 3);
    const int first = pages->currentIndex();
    EXPECT_EQ(updating(), (std::vector<bool>{first == 0, first == 1, first == 2}));

    THalvexNavBar *tax = showPage(w, 1);
    ASSERT_TRUE(tax);
    EXPECT_EQ(updating(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(tax->updatesEnabled());
    EXPECT_TRUE(tax->Groups().front()->CaptionButton()->updatesEnabled());
    pages->setCurrentIndex(2);
    EXPECT_EQ(updating(), (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(tax->updatesEnabled()) << "the page left";

    THalvexFloatControlForm::ShowControl(tax, 0, 0);
    EXPECT_TRUE(tax->updatesEnabled()) << "floating out of a hidden page";
    THalvexFloatControlForm::HideControl();
    w.refreshCategorys();
    const std::vector<bool> rebuilt = updating();
    EXPECT_TRUE(rebuilt[size_t(pages->currentIndex())]) << "the rebuilt pages";
    EXPECT_EQ(std::count(rebuilt.begin(), rebuilt.end(), true), 1);
}

// A right press on an item, enabled or not, reaches the bar at the item's place.
TEST_F(MainWindow, RightPressOnAnItemReachesItsBar)
{
    fixture();
    module(6, "FORMS", "FORM2");
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexNavBar *bar = showPage(w, 1);
    ASSERT_TRUE(bar);
    for (const char *name : {"FORM1", "FORM2"}) {
        auto *item =
            qobject_cast<THalvexNavBarItem *>(HalvexModuleHelper->GetModuleByName(name)->BarItem.data());
        ASSERT_TRUE(item && item->isVisible()) << name;
        if (QByteArray(name) == "FORM2")
            item->setEnabled(false);
        QSignalSpy pressed(bar, &THalvexNavBar::RightButtonDown);
        QTest::mousePress(item, Qt::RightButton, Qt::NoModifier, item->rect().center());
        QTest::mouseRelease(item, Qt::RightButton, Qt::NoModifier, item->rect().center());
        ASSERT_EQ(pressed.count(), 1) << name;
        EXPECT_EQ(bar->ItemAt(pressed.front().front().toPoint()), item) << name;
    }
}

// The catalogue's changes reach the module's navigation item, and the Home module's the Home button.
TEST_F(MainWindow, CatalogueChangesReachTheItemsOfTheirModules)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexModule *form = HalvexModuleHelper->GetModuleByName("FORM1");
    auto *item = qobject_cast<QToolButton *>(form->BarItem.data());
    ASSERT_TRUE(item);
    form->SetDisplayName(QStringLiteral("表单一"));
    EXPECT_EQ(item->text(), QStringLiteral("表单一"));
    form->SetEnabled(false);
    EXPECT_FALSE(item->isEnabled());
    form->SetActive(false);
    EXPECT_TRUE(item->isHidden());
    form->SetActive(true);
    form->SetEnabled(true);
    EXPECT_FALSE(item->isHidden());
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), QStringLiteral("表单一"));

    THalvexModule *home = HalvexModuleHelper->GetModuleByName("HOME");
    home->SetActive(false);
    EXPECT_TRUE(Child<QToolButton>(w, "btnHome")->isHidden());
    home->SetActive(true);
    EXPECT_FALSE(Child<QToolButton>(w, "btnHome")->isHidden());
    home->SetEnabled(false);
    EXPECT_TRUE(Child<QToolButton>(w, "btnHome")->isHidden());
    home->SetEnabled(true);
    home->SetVisible(false); // the button follows Enabled and Active only
    EXPECT_FALSE(Child<QToolButton>(w, "btnHome")->isHidden());
}

// Category names match in any letter case; groups, items and menu entries keep the catalogue's order.
TEST_F(MainWindow, CategoryNamesMatchInAnyLetterCaseInCatalogueOrder)
{
    fixture();
    category("FORMS2", 1, 2, 2, "tax");
    module(6, "forms", "FORM2");
    module(7, "Forms", "FORM3");
    module(8, "FORMS2", "FORM4");
    db->exec("update Category set MenuLevel = Level, MenuIndex = \"Index\"");
    THalvexMainForm &w = create();
    w.RefreshForm();

    QStringList inCatalogue;
    for (const auto &m : helper->Modules)
        if (m->Category.compare(QLatin1String("FORMS"), Qt::CaseInsensitive) == 0)
            inCatalogue << QStringLiteral("Item_") + m->ModuleName;
    ASSERT_EQ(inCatalogue.size(), 3);
    THalvexNavBar *tax = w.Navigator().NavBarOfPage(1);
    ASSERT_TRUE(tax);
    QStringList items;
    for (const auto &item : group(tax, "FORMS")->Items())
        items << item->objectName();
    EXPECT_EQ(items, inCatalogue);
    ASSERT_NE(group(tax, "FORMS2"), nullptr) << "a child whose parent is written in another case";
    EXPECT_EQ(group(tax, "FORMS2")->Items().size(), 1u);

    auto *forms = Child<QMenu>(w, "dxBarPopupMainMenu")->findChild<QMenu *>("Menu_FORMS");
    ASSERT_TRUE(forms);
    QStringList entries;
    for (QAction *a : forms->actions())
        if (!a->isSeparator())
            entries << a->objectName().replace(QLatin1String("Action_"), QLatin1String("Item_"));
    EXPECT_EQ(entries, inCatalogue);
    EXPECT_TRUE(Child<QMenu>(w, "dxBarPopupMainMenu")->findChild<QMenu *>("Menu_FORMS2"));
}

// A work area made after the refresh (the first module opened later) is activated as a refresh
// activates it: its menu bar is built. A later refresh tells the active page's frame it shows again.
TEST_F(MainWindow, RefreshActivatesTheWorkAreaAndShowsItsActivePageAgain)
{
    fixture();
    db->exec("update Category set DesktopMenuIndex = 0, MenuLevel = Level, MenuIndex = \"Index\" "
             "where Category = 'TAX'");
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName) values (6, 'FORMS', 'PAGE1', 'PAGE1-label', 1, 1, 1, 'THalvexCustomFrame')");
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexModule *page = helper->GetModuleByName(QStringLiteral("PAGE1"));
    w.ActiveModule(page->ArrayIndex, false);
    THalvexDesktopFrame *desk = w.DesktopManager()->DesktopFrame();
    EXPECT_TRUE(desk->Active());
    ASSERT_EQ(desk->barMainMenu->actions().size(), 1);
    EXPECT_EQ(desk->barMainMenu->actions().front()->menu()->objectName(), QStringLiteral("Menu_TAX"));

    auto *frame = qobject_cast<THalvexCustomFrame *>(page->Frame.data());
    ASSERT_TRUE(frame);
    std::vector<QObject *> shown;
    frame->OnShow = [&](QObject *Sender) { shown.push_back(Sender); };
    w.RefreshForm();
    EXPECT_EQ(shown, std::vector<QObject *>{&w});
    w.DesktopManager()->PageMain()->setTabVisible(0, false);
    w.RefreshForm();
    EXPECT_EQ(shown.size(), 1u) << "a hidden tab is not shown again";
}

// Without a page to select, the first visible page becomes active, and each hidden page met on the
// way shows page 0's tab.
TEST_F(MainWindow, RefreshWithoutAChosenPageShowsPageZerosTab)
{
    fixture();
    db->exec("update Category set VisibleFilter = '0000001' where Category = 'HOMEPAGE'");
    THalvexMainForm &w = create();
    w.SetFilter(ffNoAccount, true);
    w.RefreshForm();
    EXPECT_TRUE(Child<QTabWidget>(w, "pageCategory")->isTabVisible(0));
    EXPECT_EQ(Child<QTabWidget>(w, "pageCategory")->currentIndex(), 1);
}

// The status bar is built when the main window first shows after the login, not while the login window
// shows; then it carries the support lines, and while an update runs the update timer shows its picture
// in status panel 3.
TEST_F(MainWindow, StatusBarComesWithTheMainWindowAndShowsTheUpdatePicture)
{
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTPHONE"), QStringLiteral("12366"));
    HalvexSystemConfig->LoadGlobalConfig();
    bool over = false;
    const ScopedValue updateOver(THalvexMainForm::UpdateOverQuery, [&] { return over; });
    THalvexMainForm &w = create();
    w.ShowLoginForm();
    ASSERT_TRUE(w.isVisible());
    EXPECT_FALSE(w.findChild<QStatusBar *>());
    EXPECT_FALSE(w.findChild<QStatusBar *>(QStringLiteral("dxStatusBar")));

    w.ShowMainForm();
    ASSERT_TRUE(Child<QStatusBar>(w, "dxStatusBar"));
    EXPECT_TRUE(Child<QStatusBar>(w, "dxStatusBar")->isVisibleTo(&w));
    EXPECT_EQ(Child<QLabel>(w, "StatusPanel2")->text(), QStringLiteral("服务热线：12366"));
    EXPECT_TRUE(Child<QTimer>(w, "TimerUpdate")->isActive());
    auto *picture = Child<QLabel>(w, "StatusPanel3")->findChild<QLabel *>(QStringLiteral("imgUpdate"));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(processUntil([&] { return picture->isVisibleTo(&w); }));
    over = true;
    EXPECT_TRUE(processUntil([&] { return !picture->isVisibleTo(&w); }));

    // Back to the login window and out again: the one bar hides and shows.
    w.ShowLoginForm();
    EXPECT_FALSE(Child<QStatusBar>(w, "dxStatusBar")->isVisibleTo(&w));
    w.ShowMainForm();
    EXPECT_EQ(w.findChildren<QStatusBar *>().size(), 1);
    EXPECT_TRUE(Child<QStatusBar>(w, "dxStatusBar")->isVisibleTo(&w));
}

TEST_F(MainWindow, CatalogueChangesReachTheWindow)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexModule *form1 = HalvexModuleHelper->GetModuleByName("FORM1");
    auto *item = qobject_cast<QWidget *>(form1->BarItem.data());
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isHidden());
    HalvexModuleHelper->SaveModuleActive(form1->ArrayIndex, false);
    EXPECT_TRUE(item->isHidden());
    HalvexModuleHelper->SaveModuleActive(form1->ArrayIndex, true);
    EXPECT_FALSE(item->isHidden());
}

TEST_F(MainWindow, AClickedItemBecomesTheCurrentOneOfItsBar)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    auto *link =
        qobject_cast<THalvexNavBarItem *>(HalvexModuleHelper->GetModuleByName("LINK1")->BarItem.data());
    auto *form1 =
        qobject_cast<THalvexNavBarItem *>(HalvexModuleHelper->GetModuleByName("FORM1")->BarItem.data());
    link->click();
    EXPECT_TRUE(link->property("ActiveItem").toBool());
    form1->click();
    EXPECT_FALSE(link->property("ActiveItem").toBool());
    EXPECT_TRUE(form1->property("ActiveItem").toBool());
}

TEST_F(MainWindow, SkinsAreBaseNamesOfStyleSheetsInTheSkinFolder)
{
    THalvexMainForm &w = create();
    const QString dir = db->rootPath() + QStringLiteral("images/skin/styles/");
    QDir().mkpath(dir);
    QFile sheet(dir + QStringLiteral("Blue.qss"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("QWidget { color: #123456; }");
    sheet.close();
    QFile outside(db->rootPath() + QStringLiteral("data/evil.qss"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("QWidget { color: red; }");
    outside.close();

    w.SelectSkinName(QStringLiteral("blue")); // any letter case
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#123456")));
    w.SelectSkinName(QStringLiteral("../../data/evil"));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#123456"))) << "a path is no skin name";
    w.SelectSkinName(QStringLiteral("NONE"));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(MainWindow, FilterHidesModulesAndTabs)
{
    fixture();
    db->exec("update Module set VisibleFilter = '0000001' where ModuleName = 'FORM1'");
    db->exec("update Category set VisibleFilter = '0000001' where Category = 'SC'");
    THalvexMainForm &w = create();
    w.SetFilter(ffNoAccount, true);
    w.RefreshForm();
    EXPECT_TRUE(
        qobject_cast<QWidget *>(HalvexModuleHelper->GetModuleByName("FORM1")->BarItem.data())->isHidden());
    EXPECT_FALSE(Child<QTabWidget>(w, "pageCategory")->isTabVisible(2));
    EXPECT_TRUE(Child<QTabWidget>(w, "pageCategory")->isTabVisible(1));
}

// A category is chosen by its name and found by its page's caption, its display name; a name without a
// page of its own (a second-level category, an unknown one) leaves the current page.
TEST_F(MainWindow, ActivatingACategoryShowsThePageCaptionedWithItsDisplayName)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    Child<QTabWidget>(w, "pageCategory")->setCurrentIndex(0);
    w.ActiveCategory(QStringLiteral("SC"));
    EXPECT_EQ(Child<QTabWidget>(w, "pageCategory")->currentIndex(), 2);
    w.ActiveCategory(QStringLiteral("tax"));
    EXPECT_EQ(Child<QTabWidget>(w, "pageCategory")->currentIndex(), 1);
    for (const char *name : {"FORMS", "TAX-label", "NONE"}) {
        w.ActiveCategory(QString::fromLatin1(name));
        EXPECT_EQ(Child<QTabWidget>(w, "pageCategory")->currentIndex(), 1) << name;
    }
}

// Full screen folds the category column away and back, but only while the window shows and the column
// is not already folded into the narrow strip of the normal style.
TEST_F(MainWindow, FullScreenFoldsTheCategoryColumnUnlessItIsHidden)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    w.show();
    w.FullScrean(true);
    EXPECT_TRUE(Child<QWidget>(w, "pnlLeft")->isHidden());
    w.FullScrean(false);
    EXPECT_FALSE(Child<QWidget>(w, "pnlLeft")->isHidden());

    w.hide();
    w.FullScrean(true);
    EXPECT_FALSE(Child<QWidget>(w, "pnlLeft")->isHidden()) << "a hidden window keeps its column";

    w.ChangeMainFormStyle(true);
    w.FullScrean(true);
    EXPECT_TRUE(Child<QWidget>(w, "pnlLeft")->isHidden()) << "the simple style shows the column";
    w.FullScrean(false);
    w.ChangeMainFormStyle(false);
    w.FullScrean(true);
    EXPECT_FALSE(Child<QWidget>(w, "pnlLeft")->isHidden()) << "the normal style's strip stays";
}

// The mouse on a tab shows that category's description at once; the hint follows the tab.
TEST_F(MainWindow, HoveredTabsShowTheirCategorysDescription)
{
    fixture();
    db->exec("update Category set Description = Category || ' described' where Level = 1");
    THalvexMainForm &w = create();
    w.RefreshForm();
    w.show();
    QTabBar *tabs = Child<QTabWidget>(w, "pageCategory")->tabBar();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(w.Navigator().CurrentPage(), -1);
    const std::pair<int, QString> moves[] = {
        {1, "TAX described"}, {2, "SC described"}, {0, "HOMEPAGE described"}};
    for (const auto &[page, hint] : moves) {
        const QPoint at = tabs->tabRect(page).center();
        QMouseEvent move(QEvent::MouseMove, at, tabs->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tabs, &move);
        EXPECT_EQ(w.Navigator().CurrentPage(), page);
        EXPECT_EQ(QToolTip::text(), hint) << page;
    }
}

// In the narrow full style a clicked tab floats its navigation bar beside the tabs; a page with
// its own module, a disabled category and the simple style float nothing.
TEST_F(MainWindow, NarrowStyleFloatsTheClickedPagesBar)
{
    fixture();
    db->exec("update Category set EnabledFilter = '0000001' where Category = 'TAX'");
    THalvexMainForm &w = create();
    w.SetFilter(ffNoAccount, true);
    w.RefreshForm();
    THalvexFloatControlForm::HideControl();
    QTabBar *tabs = Child<QTabWidget>(w, "pageCategory")->tabBar();
    THalvexNavBar *scBar = w.Navigator().NavBarOfPage(2);
    ASSERT_NE(scBar, nullptr);
    ASSERT_NE(w.Navigator().NavBarOfPage(1), nullptr);
    const auto click = [&](int page) {
        const QPoint at = tabs->tabRect(page).center();
        QMouseEvent release(QEvent::MouseButtonRelease, at, tabs->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tabs, &release);
    };
    const auto floating = [] {
        THalvexFloatControlForm *f = THalvexFloatControlForm::Instance();
        return f && f->isVisible() ? f->CurrentControl() : nullptr;
    };

    w.SetDisplay(QStringLiteral("主窗口"), QStringLiteral("张三(zhangsan)"),
                 QStringLiteral("某某商贸有限公司"));
    w.ChangeMainFormStyle(true);
    click(2);
    EXPECT_EQ(floating(), nullptr) << "simple style";
    EXPECT_EQ(Child<QStackedWidget>(w, "pageTool")->currentWidget(), Child<QWidget>(w, "sheetTool"));
    EXPECT_TRUE(Child<QLabel>(w, "imgLogo")->isVisible());

    w.ChangeMainFormStyle(false);
    // The narrow column shows the strip with the menu button and the company instead of the logo.
    EXPECT_EQ(Child<QStackedWidget>(w, "pageTool")->currentWidget(), Child<QWidget>(w, "tabLogo"));
    EXPECT_TRUE(Child<QToolButton>(w, "btnMenu2")->isVisible());
    EXPECT_FALSE(Child<QToolButton>(w, "btnMenu2")->icon().isNull());
    EXPECT_FALSE(Child<QLabel>(w, "imgLogo")->isVisible());
    EXPECT_EQ(Child<QLabel>(w, "lblTaxCaption")->text(), "某某商贸有限公司");
    EXPECT_EQ(Child<QWidget>(w, "pnlLogo")->height(), 26);
    for (int page : {0, 1}) {
        click(page);
        EXPECT_EQ(floating(), nullptr) << page;
    }
    click(2);
    EXPECT_EQ(floating(), scBar);
    EXPECT_EQ(THalvexFloatControlForm::Instance()->x(),
              Child<QTabWidget>(w, "pageCategory")->widget(2)->mapToGlobal(QPoint(0, 0)).x());
    THalvexFloatControlForm::HideControl();
    EXPECT_EQ(scBar->parentWidget(), Child<QTabWidget>(w, "pageCategory")->widget(2))
        << "the bar goes back to its page";

    click(2);
    ASSERT_EQ(floating(), scBar);
    w.refreshCategorys();
    EXPECT_EQ(floating(), nullptr) << "rebuilt pages take the old page's bar back";
}

// The narrow full style with the tabs down the side: the column shows the system's own pictures, not
// the toolkit's logo, and ends where the tabs end, so no sliver of a page's navigation bar shows
// between the tabs and the work area.
TEST_F(MainWindow, NarrowSideTabsColumnShowsTheSystemsPicturesAndNoBar)
{
    fixture();
    struct LeftTabs
    {
        LeftTabs() { set(QStringLiteral("1")); }
        ~LeftTabs() { set(QStringLiteral("0")); }
        static void set(const QString &value)
        {
            HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.CATEGORYPAGELEFTTAB"), value);
            HalvexSystemConfig->LoadGlobalConfig();
        }
    } leftTabs;
    THalvexMainForm &w = create();
    w.RefreshForm();
    w.ChangeMainFormStyle(true);
    w.ChangeMainFormStyle(false);
    QApplication::processEvents();
    auto *pages = Child<QTabWidget>(w, "pageCategory");
    ASSERT_EQ(pages->tabPosition(), QTabWidget::West);
    ASSERT_TRUE(pages->tabBar()->isVisible());

    const QImage toolkitLogo =
        QApplication::style()->standardIcon(QStyle::SP_TitleBarMenuButton).pixmap(16, 16).toImage();
    auto *menu = Child<QToolButton>(w, "btnMenu2");
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->icon().pixmap(16, 16).toImage(), SkinApplicationIcon().pixmap(16, 16).toImage());
    auto *column = Child<QWidget>(w, "pnlLeft");
    for (QToolButton *button : column->findChildren<QToolButton *>()) {
        if (button->isVisible() && !button->icon().isNull()) {
            EXPECT_NE(button->icon().pixmap(16, 16).toImage(), toolkitLogo)
                << button->objectName().toStdString();
        }
    }
    for (QLabel *label : column->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->pixmap().isNull()) {
            EXPECT_NE(label->pixmap().scaled(16, 16).toImage(), toolkitLogo)
                << label->objectName().toStdString();
        }
    }

    const auto rightEdge = [&w](QWidget *widget) {
        return widget->mapTo(&w, QPoint(widget->width(), 0)).x();
    };
    EXPECT_GE(rightEdge(pages->tabBar()), rightEdge(column)) << "the tabs reach the column's edge";
    EXPECT_EQ(Child<QWidget>(w, "pnlMain")->mapTo(&w, QPoint(0, 0)).x(), rightEdge(column))
        << "the work area follows the column";
    // The pages' stack holds the navigation bars: none of it shows.
    EXPECT_TRUE(pages->widget(0)->parentWidget()->visibleRegion().isEmpty());
}

} // namespace

// The fixture's frame classes get their meta objects here, once for the program.
#include "moc_MainFormFixture.cpp"
