#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/desktop/formDesktop.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/dialogs/formSetCloseTray.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/notices/formTrayMessageBox.h"
#include "framework/main/notices/unitHalvexNoticeBoard.h"
#include "framework/main/notices/unitMainFormNotices.h"
#include "framework/main/notices/unitMessageNotify.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/widgets/cxCloseablePageControl.h"
#include "framework/main/widgets/formFloatControl.h"
#include "framework/main/window/formMain.h"
#include "framework/main/window/formMainNavigator.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/RecordingLauncher.h"
#include "support/RecordingTray.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace halvex::test;
using namespace halvex::msg;

// A frame class whose activation answer the test sets; it counts the questions.
class TGateFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TGateFrame(QWidget *owner = nullptr) : THalvexCustomFrame(owner) {}
    static bool OnActiveMouduleEvent(TActiveModuleEventContext *context)
    {
        asked.push_back(context->ModuleName);
        return allow;
    }
    static inline std::vector<QString> asked;
    static inline bool allow = false;
};

// A frame that refuses to close.
class TStubbornFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    explicit TStubbornFrame(QWidget *owner = nullptr) : THalvexCustomFrame(owner) {}
    void CloseQuery(QObject *, TModuleCloseAction &Action, bool) override { Action = mcaNone; }
};

namespace {

THalvexClassRegistrar<TGateFrame> g_gate("TGateFrame");

// The package's globals, a real root and database, and a fixture catalogue:
//   HOMEPAGE (level 1) with its own module HOME, and a child category that must not matter;
//   TAX (level 1) with the groups LINKS (type 2) and FORMS (type 1);
//   SC (level 1) with a shortcut child (type 4) and an ordinary child.
class MainWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }

    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        for (const char *table : {"Module", "Category", "ModuleProps"})
            db->exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        previousHelper = HalvexModuleHelper;
        HalvexModuleHelper = helper.get();
        HalvexGlobals->LoggedIn = false;
        THalvexMainForm::TerminateHook = [this](int code) { exitCodes.push_back(code); };
        THalvexMainForm::LoginLogOutHook = [this] { ++logouts; };
    }
    void TearDown() override
    {
        delete form.data();
        THalvexMainForm::TerminateHook = nullptr;
        THalvexMainForm::LoginLogOutHook = nullptr;
        HalvexModuleHelper = previousHelper;
        helper.reset();
        db.reset();
    }

    void category(const QString &key, int catType, int level, int index, const QString &parent = {})
    {
        db->exec("insert into Category (Category, CatType, Level, \"Index\", Parent, Label, ImageIndex2, "
                 "MenuIndex) "
                 "values (?, ?, ?, ?, ?, ?, -1, 0)",
                 {key, catType, level, index, parent, key + "-label"});
    }
    void module(int id, const QString &category, const QString &name, const QString &frameClass = {},
                int startup = 0)
    {
        db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, "
                 "FrameClassName, "
                 "StartupIndex) values (?, ?, ?, ?, 0, 1, ?, ?)",
                 {id, category, name, name + "-label", frameClass, startup});
    }
    void fixture()
    {
        category("HOMEPAGE", 1, 1, 0);
        category("HOMEKID", 1, 2, 0, "HOMEPAGE");
        category("TAX", 2, 1, 1);
        category("LINKS", 2, 2, 0, "TAX");
        category("FORMS", 1, 2, 1, "TAX");
        category("SC", 1, 1, 2);
        category("SC_S", 4, 2, 0, "SC");
        category("SC_X", 1, 2, 1, "SC");
        module(1, "HOMEPAGE", "HOME");
        module(2, "LINKS", "LINK1", "TGateFrame");
        module(3, "FORMS", "FORM1");
        module(4, "SC_S", "SHORT1");
        module(5, "SC_X", "HIDDEN1");
    }
    THalvexMainForm &create()
    {
        form = new THalvexMainForm;
        form->afterConstruction();
        return *form;
    }
    THalvexNavBarGroup *group(THalvexNavBar *bar, const QString &name)
    {
        for (const auto &g : bar->Groups())
            if (g->objectName() == QStringLiteral("Group_") + name)
                return g;
        return nullptr;
    }
    // Drops files on a group's caption through the bar's viewport, as a drag from the desktop does.
    void drop(THalvexNavBar *bar, THalvexNavBarGroup *target, const QStringList &files)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        mime.setUrls(urls);
        const QPoint at =
            target->CaptionButton()->mapTo(bar->viewport(), target->CaptionButton()->rect().center());
        ASSERT_EQ(bar->GroupAt(at), target) << at.x() << "," << at.y();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar->viewport(), &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar->viewport(), &event);
    }

    // Shows the window on the page and hands back the page's navigation bar once it shows.
    THalvexNavBar *showPage(THalvexMainForm &w, int page)
    {
        w.show();
        Child<QTabWidget>(w, "pageCategory")->setCurrentIndex(page);
        THalvexNavBar *bar = w.Navigator().NavBarOfPage(page);
        EXPECT_TRUE(bar && processUntil([&] { return bar->isVisible(); }));
        return bar;
    }

    // A page holding a ready frame that refuses to close.
    static QWidget *addStubbornPage(THalvexMainForm &w)
    {
        auto *sheet = new QWidget;
        sheet->setProperty("Tag", -1);
        new TStubbornFrame(sheet);
        Child<QTabWidget>(w, "pageCategory")->addTab(sheet, QStringLiteral("ready frame"));
        return sheet;
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<THalvexModuleHelper> helper = std::make_unique<THalvexModuleHelper>();
    THalvexModuleHelper *previousHelper = nullptr;
    QPointer<THalvexMainForm> form;
    std::vector<int> exitCodes;
    int logouts = 0;
    RecordingTray tray;
};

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

TEST_F(MainWindow, DroppedFilesBecomeLinksOnATypeTwoGroupOnly)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexNavBar *bar = showPage(w, 1);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->viewport()->acceptDrops()) << "the page of a type-2 category takes files";
    Child<QTabWidget>(w, "pageCategory")->setCurrentIndex(2);
    EXPECT_FALSE(bar->viewport()->acceptDrops());
    Child<QTabWidget>(w, "pageCategory")->setCurrentIndex(1);

    const QString file =
        QString::fromStdString(db->rootPath().toStdString()) + QStringLiteral("data/报表.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const auto links = [&] { return db->scalar("select count(*) from Module where ModuleType = 3").toInt(); };
    drop(bar, group(bar, "FORMS"), {file});
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("该栏目不支持拖放！"));
    EXPECT_EQ(links(), 0);

    drop(bar, group(bar, "LINKS"), {file});
    EXPECT_EQ(presenter.shown().size(), 1u);
    ASSERT_EQ(links(), 1);
    THalvexModule *link = HalvexModuleHelper->Modules.back().get();
    EXPECT_EQ(link->DisplayName(), QStringLiteral("报表"));
    EXPECT_EQ(link->ModuleType, 3);
    EXPECT_EQ(link->Category, QStringLiteral("LINKS"));
    EXPECT_EQ(link->ImageIndex, 100);
    EXPECT_TRUE(QFileInfo::exists(db->rootPath() + QStringLiteral("images/icon16/100.bmp")));
    EXPECT_EQ(group(bar, "LINKS")->Items().size(), 2u);
    EXPECT_EQ(db->scalar("select count(*) from Module where ModuleType = 3 and Category = 'LINKS'").toInt(),
              1);

    // A document link opens with the desktop's opener, never as a program.
    RecordingLauncher launcher;
    w.ActiveModule(link->ArrayIndex, false);
    ASSERT_EQ(launcher.launches().size(), 1u);
    EXPECT_EQ(launcher.launches()[0].kind, RecordingLauncher::Kind::Document);
}

// The system menu follows the menu levels and order of the catalogue; a menu item, a tool-bar button
// and the Home button each open their module on a page of the work area.
TEST_F(MainWindow, MenusToolBarAndHomeOpenTheirModules)
{
    fixture();
    db->exec("update Category set MenuLevel = Level, MenuIndex = 2 - \"Index\"");
    db->exec("update Module set FrameClassName = 'THalvexCustomFrame', ActionType = 1 "
             "where ModuleName in ('FORM1', 'SHORT1')");
    db->exec("update Module set FrameClassName = 'TGateFrame', ActionType = 1 where ModuleName = 'HOME'");
    db->exec("update Module set ToolBarIndex = 1, Description = 'short' where ModuleName = 'SHORT1'");
    THalvexMainForm &w = create();
    w.RefreshForm();

    QStringList top;
    for (QAction *a : Child<QMenu>(w, "dxBarPopupMainMenu")->actions())
        if (a->menu())
            top << a->menu()->objectName();
    EXPECT_EQ(top, QStringList({"Menu_SC", "Menu_TAX", "Menu_HOMEPAGE"})) << "by menu index";
    auto *tax = Child<QMenu>(w, "dxBarPopupMainMenu")->findChild<QMenu *>("Menu_TAX");
    ASSERT_TRUE(tax);
    auto *forms = tax->findChild<QMenu *>("Menu_FORMS");
    ASSERT_TRUE(forms) << "a level-2 category is a sub-menu of its parent";
    QAction *formItem = forms->findChild<QAction *>("Action_FORM1");
    ASSERT_TRUE(formItem);
    EXPECT_EQ(formItem->text(), "FORM1-label");
    ASSERT_EQ(Child<QToolBar>(w, "barBtTool")->actions().size(), 1);
    QAction *toolButton = Child<QToolBar>(w, "barBtTool")->actions().front();
    EXPECT_EQ(toolButton->toolTip(), "SHORT1-label--short");

    // Modules of the work area open on its pages; the home module, on its own level-1 page, is opened
    // again (its frame class is asked).
    const auto onWorkArea = [&](THalvexModule &m) {
        return m.Frame && w.DesktopManager()->ActiveModuleIndex() == m.ArrayIndex &&
               w.DesktopManager()->PageMain()->isAncestorOf(m.Frame);
    };
    const auto askedAgain = [&](THalvexModule &m) {
        return TGateFrame::asked == std::vector<QString>{m.ModuleName} &&
               Child<QTabWidget>(w, "pageCategory")->widget(0)->isAncestorOf(m.Frame);
    };
    struct Case
    {
        const char *name;
        const char *module;
        std::function<void()> press;
        std::function<bool(THalvexModule &)> shown;
    } cases[] = {
        {"menu item", "FORM1", [&] { formItem->trigger(); }, onWorkArea},
        {"tool-bar button", "SHORT1", [&] { toolButton->trigger(); }, onWorkArea},
        {"Home button", "HOME", [&] { QTest::mouseClick(Child<QToolButton>(w, "btnHome"), Qt::LeftButton); },
         askedAgain},
    };
    EXPECT_TRUE(Child<QToolButton>(w, "btnHome")->isVisibleTo(&w))
        << "the home module exists, is enabled and active";
    TGateFrame::allow = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THalvexModule *module = helper->GetModuleByName(QString::fromLatin1(c.module));
        ASSERT_TRUE(module);
        TGateFrame::asked.clear();
        c.press();
        EXPECT_TRUE(c.shown(*module));
    }
    TGateFrame::allow = false;
}

TEST_F(MainWindow, ContextMenuActionsFollowTheClickedEntry)
{
    fixture();
    db->exec(
        "insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType) values "
        "(7, 'LINKS', 'USERLINK', 'USERLINK-label', 1, 3), (8, 'LINKS', 'SHARED', 'SHARED-label', 2, 2)");
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexNavBar *bar = showPage(w, 1);
    ASSERT_TRUE(bar);
    for (const char *name : {"LINKS", "FORMS"})
        group(bar, name)->SetExpanded(true);
    const auto itemPoint = [&](const char *module) {
        const int tag = helper->GetModuleByName(QString::fromLatin1(module))->ArrayIndex;
        for (const char *name : {"LINKS", "FORMS"})
            for (const auto &item : group(bar, name)->Items())
                if (item && item->Tag == tag)
                    return item->mapTo(bar->viewport(), item->rect().center());
        ADD_FAILURE() << module;
        return QPoint();
    };
    const auto groupPoint = [&](const char *name) {
        QToolButton *caption = group(bar, name)->CaptionButton();
        return caption->mapTo(bar->viewport(), caption->rect().center());
    };
    const std::vector<QAction *> actions{
        Child<QAction>(w, "actNewModule"), Child<QAction>(w, "actEditModule"),
        Child<QAction>(w, "actDeleteModule"), Child<QAction>(w, "actHideModule"),
        Child<QAction>(w, "actActiveAllModules")};
    struct Case
    {
        const char *name;
        std::function<QPoint()> at;
        std::vector<bool> enabled; // new, edit, delete, hide, show all
    } cases[] = {
        {"user link", [&] { return itemPoint("USERLINK"); }, {false, true, true, true, false}},
        {"shared module", [&] { return itemPoint("SHARED"); }, {false, false, false, true, false}},
        {"catalogue module", [&] { return itemPoint("LINK1"); }, {false, false, false, false, false}},
        {"group of links", [&] { return groupPoint("LINKS"); }, {true, false, false, false, true}},
        {"group of forms", [&] { return groupPoint("FORMS"); }, {false, false, false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        emit bar->RightButtonDown(c.at());
        std::vector<bool> enabled;
        for (QAction *a : actions)
            enabled.push_back(a->isEnabled());
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(Child<QMenu>(w, "pmModule")->isVisible(),
                  std::find(enabled.begin(), enabled.end(), true) != enabled.end());
        Child<QMenu>(w, "pmModule")->hide();
    }

    const auto active = [&] {
        return db->scalar("select Active from Module where ModuleName = 'SHARED'").toInt();
    };
    emit bar->RightButtonDown(itemPoint("SHARED"));
    Child<QMenu>(w, "pmModule")->hide();
    Child<QAction>(w, "actHideModule")->trigger();
    EXPECT_EQ(active(), 0);
    emit bar->RightButtonDown(groupPoint("LINKS"));
    Child<QMenu>(w, "pmModule")->hide();
    Child<QAction>(w, "actActiveAllModules")->trigger();
    EXPECT_EQ(active(), 1);
}

TEST_F(MainWindow, ActivationMessageOpensTheTrimmedNameAndAsksTheFrameClass)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    TGateFrame::asked.clear();
    THalvexMessage m;
    m.Window = HandleOf(&w);
    m.Msg = WM_ACTIVEMODULE;
    m.Text = QStringLiteral("  LINK1 \t");
    PostMessage(m);
    m.Text = QStringLiteral("NOSUCH");
    PostMessage(m);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(TGateFrame::asked, std::vector<QString>{QStringLiteral("LINK1")});
}

// The module class is asked once per opening, whoever registered its event, and only for a module that
// may open at all; a user link that may not open is not launched either.
TEST_F(MainWindow, ModuleClassIsAskedOnceAndOnlyForAModuleThatMayOpen)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexModule *link = helper->GetModuleByName(QStringLiteral("LINK1"));
    ASSERT_TRUE(link);
    link->ModuleType = kUserLinkModuleType;
    link->URL = QStringLiteral("https://example.org/");
    w.DesktopManager()->RegisterActiveModuleEventContext(*link);
    RecordingLauncher launcher;
    TGateFrame::asked.clear();
    TGateFrame::allow = true;
    struct Case
    {
        const char *name;
        bool active;
        size_t asked;
        size_t launches;
    } cases[] = {
        {"active", true, 1, 1},
        {"not active", false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        link->SetActive(c.active);
        w.ActiveModule(link->ArrayIndex, false);
        EXPECT_EQ(TGateFrame::asked.size(), c.asked);
        EXPECT_EQ(launcher.launches().size(), c.launches);
    }
    TGateFrame::allow = false;
    ASSERT_EQ(launcher.launches().size(), 1u);
    EXPECT_EQ(launcher.launches()[0].kind, RecordingLauncher::Kind::Url);
}

// Message 7319 and deleting a user link close the module through the work area: the frame leaves its
// page, is freed and the module forgets the page.
TEST_F(MainWindow, CloseMessageAndDeletedLinkCloseTheModuleThroughTheWorkArea)
{
    fixture();
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName, URL) values (6, 'FORMS', 'PAGE1', 'PAGE1-label', 1, 1, 1, "
             "'THalvexCustomFrame', ''), "
             "(7, 'LINKS', 'USERPAGE', 'USERPAGE-label', 2, 3, 1, 'THalvexCustomFrame', 'page')");
    THalvexMainForm &w = create();
    w.RefreshForm();
    ScriptedPresenter presenter;
    presenter.answer(mrYes);
    struct Case
    {
        const char *name;
        const char *module;
        std::function<void(THalvexModule &)> close;
    } cases[] = {
        {"message 7319", "PAGE1",
         [&](THalvexModule &m) {
             THalvexMessage msg;
             msg.Window = HandleOf(&w);
             msg.Msg = WM_CLOSEMODULE;
             msg.LParam = m.ArrayIndex;
             SendMessage(msg);
         }},
        {"deleted link", "USERPAGE",
         [&](THalvexModule &m) {
             Child<QAction>(w, "actDeleteModule")->setData(m.ArrayIndex);
             Child<QAction>(w, "actDeleteModule")->trigger();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THalvexModule *module = helper->GetModuleByName(QString::fromLatin1(c.module));
        ASSERT_TRUE(module);
        w.ActiveModule(module->ArrayIndex, false);
        QPointer<QWidget> frame = module->Frame.data();
        ASSERT_TRUE(frame);
        ASSERT_GE(module->UIPageID, 0);
        QWidget *page = frame->parentWidget();
        c.close(*module);
        EXPECT_NE(frame->parentWidget(), page) << "taken off its page";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(frame) << "freed";
        if (THalvexModule *kept = helper->GetModuleByName(QString::fromLatin1(c.module))) {
            EXPECT_FALSE(kept->Frame);
            EXPECT_EQ(kept->UIPageID, -1);
        }
    }
    EXPECT_EQ(db->scalar("select count(*) from Module where ModuleName = 'USERPAGE'").toInt(), 0)
        << "the link is gone";
}

// A refresh closes the work area's pages of modules the filter now hides, and while a page of the work
// area shows, no start-up module opens.
TEST_F(MainWindow, RefreshSweepsTheWorkAreaAndKeepsItsPageInFront)
{
    fixture();
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName, VisibleFilter) values (6, 'FORMS', 'PAGE1', 'PAGE1-label', 1, 1, 1, "
             "'THalvexCustomFrame', '000000001'), (7, 'FORMS', 'PAGE2', 'PAGE2-label', 2, 1, 1, "
             "'THalvexCustomFrame', '')");
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexModule *page1 = helper->GetModuleByName(QStringLiteral("PAGE1"));
    THalvexModule *page2 = helper->GetModuleByName(QStringLiteral("PAGE2"));
    w.ActiveModule(page1->ArrayIndex, false);
    w.ActiveModule(page2->ArrayIndex, false);
    THalvexDesktopManager *desk = w.DesktopManager();
    ASSERT_EQ(desk->PageMain()->count(), 2);
    page2->StartupIndex = 1; // would open again, were no work-area page shown
    QPointer<QWidget> frame2 = page2->Frame.data();

    w.SetFilter(9, true);
    w.RefreshForm(std::vector<int>{9});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page1->Frame) << "hidden by the filter: its page closed";
    ASSERT_EQ(desk->PageMain()->count(), 1);
    EXPECT_EQ(desk->PageMain()->Sheet(0)->Tag, page2->ArrayIndex);
    EXPECT_EQ(page2->Frame.data(), frame2.data());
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

TEST_F(MainWindow, AModuleOpensThroughItsItemElseItsMenuEntry)
{
    fixture();
    db->exec(
        "update Module set FrameClassName = 'THalvexCustomFrame', ActionType = 1 where ModuleName = 'FORM1'");
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName) values (6, 'TOP', 'TOPPAGE', 'TOPPAGE-label', 1, 1, 1, 'THalvexCustomFrame'), "
             "(7, 'NOWHERE', 'LOST', 'LOST-label', 1, 1, 1, 'THalvexCustomFrame')");
    THalvexMainForm &w = create();
    w.RefreshForm();
    struct Case
    {
        const char *module;
        bool opens;
    };
    for (const Case &c : {Case{"FORM1", true}, Case{"TOPPAGE", true}, Case{"LOST", false}}) {
        THalvexModule *module = helper->GetModuleByName(QString::fromLatin1(c.module));
        ASSERT_TRUE(module) << c.module;
        w.ActiveModule(*module);
        EXPECT_EQ(bool(module->Frame), c.opens) << c.module;
        if (c.opens) {
            EXPECT_EQ(w.DesktopManager()->ActiveModuleIndex(), module->ArrayIndex) << c.module;
        }
    }
}

// A sub-main window's start-up module, asked for while the window refreshes, opens in the sub-main
// window's own work area once that refresh is over.
TEST_F(MainWindow, SubMainWindowOpensItsStartupModuleAfterItsRefresh)
{
    fixture();
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName) values (6, 'FORMS', 'SUBTAX', '税务子窗口', 1, 1, 8, 'THalvexMainForm'), "
             "(7, 'FORMS', 'SUBSTART', 'SUBSTART-label', 2, 1, 1, 'THalvexCustomFrame')");
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexModule *start = helper->GetModuleByName(QStringLiteral("SUBSTART"));
    THalvexModule *subtax = helper->GetModuleByName(QStringLiteral("SUBTAX"));
    ASSERT_TRUE(start && subtax);
    ASSERT_FALSE(start->Frame);
    start->StartupIndex = 1; // the sub-main window's start-up module
    w.ActiveModule(subtax->ArrayIndex, false);
    QPointer<THalvexMainForm> sub = qobject_cast<THalvexMainForm *>(subtax->Form.data());
    ASSERT_TRUE(sub);
    ASSERT_TRUE(start->Frame) << "replayed when the sub-main window's refresh ended";
    THalvexDesktopManager *desk = sub->DesktopManager();
    EXPECT_NE(desk, HalvexDesktopManager) << "the sub-main window's own work area";
    EXPECT_TRUE(desk->PageMain()->isAncestorOf(start->Frame));
    EXPECT_TRUE(desk->ActiveModuleContexts().empty());
    delete sub.data();
}

// The first show of the login window with an automatic login only counts, unless the login window is
// to show anyway; a second show always shows.
TEST_F(MainWindow, AutomaticLoginCountsTheFirstShowOfTheLoginWindow)
{
    struct Case
    {
        const char *autoLogin;
        const char *showWhenAuto;
        bool firstShows;
    } cases[] = {
        {"1", "false", false},
        {"1", "true", true},
        {"0", "false", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.autoLogin) + " " + c.showWhenAuto);
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("LOGIN.AUTOLOGIN"),
                                           QString::fromLatin1(c.autoLogin));
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("UI.SHOWLOGFORMWHENAUTOLOGIN"),
                                           QString::fromLatin1(c.showWhenAuto));
        HalvexSystemConfig->LoadGlobalConfig();
        THalvexMainForm &w = create();
        w.ShowLoginForm();
        EXPECT_EQ(w.ShowLoginFormCount(), 1);
        EXPECT_EQ(w.isVisible(), c.firstShows);
        w.ShowLoginForm();
        EXPECT_EQ(w.ShowLoginFormCount(), 2);
        EXPECT_TRUE(w.isVisible());
        delete form.data();
    }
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

TEST_F(MainWindow, ARefusingPageStopsTheLogoutAndLeavesTheSessionAsItWas)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    QWidget *sheet = addStubbornPage(w);
    HalvexGlobals->LoggedIn = true;
    HalvexGlobals->LoginState = QStringLiteral("online");
    ASSERT_TRUE(Child<QTimer>(w, "tmrTrayFlash")->isActive());

    w.actLogoutExecute();
    EXPECT_EQ(logouts, 0);
    EXPECT_TRUE(HalvexGlobals->LoggedIn);
    EXPECT_EQ(HalvexGlobals->LoginState, QStringLiteral("online"));
    EXPECT_TRUE(Child<QTimer>(w, "tmrTrayFlash")->isActive());

    w.actSystemExitExecute(); // logged in: asks first; "no" ends it
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_TRUE(presenter.last().Text.startsWith(QStringLiteral("确认退出")));
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(tray.IconShown());

    delete sheet;
    w.actLogoutExecute();
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(HalvexGlobals->LoginState, QStringLiteral("unavailable"));
}

TEST_F(MainWindow, RefusedExitKeepsTheTrayIcon)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    addStubbornPage(w);
    w.ToCoerceClose();
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(tray.IconShown());
    ASSERT_GE(tray.calls().size(), 3u);
    EXPECT_EQ(tray.calls()[tray.calls().size() - 2].call, RecordingTray::Call::Delete);
}

TEST_F(MainWindow, ResetExitEventEndsTheRunWithoutAQuestion)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    HalvexGlobals->LoggedIn = true;
    ASSERT_TRUE(PostHalvexCommonMessage(QString::fromLatin1(kUpdateAfterResetExitEvent)));
    ASSERT_TRUE(processUntil([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_FALSE(tray.IconShown());
    EXPECT_TRUE(w.UpdateResetFlag());
}

TEST_F(MainWindow, AQuitRequestTakesTheExitThatAsksNothing)
{
    fixture();
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    HalvexGlobals->LoggedIn = true;
    QEvent quit(QEvent::Quit); // what QCoreApplication::quit() sends while the program runs
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_FALSE(w.UpdateResetFlag());
}

TEST_F(MainWindow, CloseBoxAsksUntilToldNotToAndTheStoredChoiceDecides)
{
    fixture();
    TempDir registryDir;
    ScopedEnv registry("HALVEX_REGISTRY_DIR", registryDir.str());
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    w.show();
    HalvexGlobals->LoggedIn = true;
    HalvexSystemConfig->LoadGlobalConfig();
    EXPECT_EQ(HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.SETClOSETRAY")), QStringLiteral("1"))
        << "the delivered default asks";
    const auto answer = [](bool exit, bool doNotAsk, bool confirm) {
        whenModal([=](QWidget *modal) {
            auto *question = qobject_cast<TSetCloseTrayForm *>(modal);
            ASSERT_NE(question, nullptr);
            (exit ? question->rdoExit : question->rdoMin)->click();
            if (doNotAsk)
                question->chkTx->click();
            (confirm ? question->btnConfirm : question->btnCancel)->click();
        });
    };

    answer(false, false, false); // cancelled: the window stays
    w.close();
    EXPECT_TRUE(w.isVisible());

    answer(false, true, true); // to the tray, and do not ask again
    w.close();
    EXPECT_TRUE(w.isHidden()) << "hidden to the (fake) tray";
    EXPECT_EQ(HalvexSystemConfig->MainFormCloseModal(), 0);

    w.show();
    bool ran = false;
    QWidget *asked = nullptr;
    whenModal([&](QWidget *modal) { // runs with nullptr when no modal window came
        ran = true;
        asked = modal;
        if (auto *question = qobject_cast<TSetCloseTrayForm *>(modal))
            question->btnCancel->click();
    });
    w.close();
    ASSERT_TRUE(processUntil([&] { return ran; }));
    EXPECT_EQ(asked, nullptr) << "the stored choice decides";
    EXPECT_TRUE(w.isHidden());
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(presenter.shown().empty());
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SETClOSETRAY"), QStringLiteral("0"));
}

TEST_F(MainWindow, ExitChosenInTheCloseQuestionAsksNoSecondQuestion)
{
    fixture();
    TempDir registryDir;
    ScopedEnv registry("HALVEX_REGISTRY_DIR", registryDir.str());
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.show();
    HalvexGlobals->LoggedIn = true;
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SETClOSETRAY"), QStringLiteral("1"));
    HalvexSystemConfig->SetMainFormCloseModal(1);
    whenModal([](QWidget *modal) {
        auto *question = qobject_cast<TSetCloseTrayForm *>(modal);
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->rdoExit->isChecked()) << "MainFormCloseModal 1";
        question->btnConfirm->click();
    });
    w.close();
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(presenter.shown().empty());
    HalvexSystemConfig->SetMainFormCloseModal(0);
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SETClOSETRAY"), QStringLiteral("0"));
}

// The tray menu enables settings by "SYSTEM.CONFIGURABLE", help by the help file and open unless a
// modal window shows; help opens the file through the launcher or says it is missing.
TEST_F(MainWindow, TrayMenuEnablesItsItemsByTheirRulesAndHelpOpensTheFile)
{
    fixture();
    ScriptedPresenter presenter;
    RecordingLauncher launcher;
    THalvexMainForm &w = create();
    w.show();
    const QString help = HalvexGlobals->RootPath + QStringLiteral("bin/help.chm");
    QFile::remove(help);
    for (const bool configurable : {true, false}) {
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.CONFIGURABLE"),
                                           configurable ? QStringLiteral("1") : QStringLiteral("0"));
        HalvexSystemConfig->LoadGlobalConfig();
        ASSERT_TRUE(tray.click(kTrayRightButtonDown));
        ASSERT_TRUE(processUntil([&] { return Child<QMenu>(w, "pmTray")->isVisible(); }));
        EXPECT_EQ(Child<QAction>(w, "actSystemSetting")->isEnabled(), configurable);
        EXPECT_FALSE(Child<QAction>(w, "actHelpFile")->isEnabled()) << "no help file";
        EXPECT_TRUE(Child<QAction>(w, "actSystemOpen")->isEnabled());
        Child<QMenu>(w, "pmTray")->hide();
    }
    Child<QAction>(w, "actHelpFile")->setEnabled(true); // as when the file went after the menu showed
    Child<QAction>(w, "actHelpFile")->trigger();
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("帮助文档不存在"));
    EXPECT_TRUE(launcher.launches().empty());

    writeFile(help.toStdString(), "help");
    ASSERT_TRUE(tray.click(kTrayRightButtonDown));
    ASSERT_TRUE(processUntil([&] { return Child<QMenu>(w, "pmTray")->isVisible(); }));
    EXPECT_TRUE(Child<QAction>(w, "actHelpFile")->isEnabled());
    Child<QMenu>(w, "pmTray")->hide();
    Child<QAction>(w, "actHelpFile")->trigger();
    ASSERT_EQ(launcher.launches().size(), 1u);
    EXPECT_EQ(launcher.launches().front().kind, RecordingLauncher::Kind::Document);
    EXPECT_EQ(launcher.launches().front().target, help);
    EXPECT_EQ(presenter.shown().size(), 1u);
    QFile::remove(help);
}

TEST_F(MainWindow, WithoutATrayTheCloseBoxMinimises)
{
    fixture();
    tray.available = false;
    THalvexMainForm &w = create();
    w.show();
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
}

TEST_F(MainWindow, TrayClickRestoresTheMinimisedWindow)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    w.showMinimized();
    ASSERT_TRUE(w.isMinimized());
    ASSERT_TRUE(tray.click(kTrayLeftButtonDown));
    ASSERT_TRUE(processUntil([&] { return !w.isMinimized(); }));
    EXPECT_TRUE(w.isVisible());
}

// The tray menu's open restores the window itself, whether it was minimised or hidden to the tray.
TEST_F(MainWindow, TrayMenuOpenRestoresTheMinimisedOrHiddenWindowAtOnce)
{
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    for (const bool minimised : {true, false}) {
        SCOPED_TRACE(minimised ? "minimised" : "hidden");
        if (minimised)
            w.showMinimized();
        else
            w.hide();
        ASSERT_NE(w.isMinimized(), w.isHidden());
        Child<QAction>(w, "actSystemOpen")->trigger();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.isMinimized());
    }
}

// Started for an anonymous login, the first login shows minimised; a later login, or any other
// start, shows the window normally. The login window inside is never left minimised.
TEST_F(MainWindow, AnonymousFirstLoginShowsTheWindowMinimised)
{
    struct Case
    {
        QStringList params;
        int loginTimes;
        bool minimised;
    } cases[] = {
        {{"HALVEXANLG=True"}, 0, true},
        {{"halvexanlg"}, 0, true},
        {{"HALVEXANLG=True"}, 1, false},
        {{"HALVEXANLG=False"}, 0, false},
        {{}, 0, false},
    };
    const int savedTimes = HalvexGlobals->LoginTimes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params.join(' ').toStdString() + " times " + std::to_string(c.loginTimes));
        const THalvexStartupParams previous = SetStartupParams([&] { return c.params; });
        HalvexGlobals->LoginTimes = c.loginTimes;
        THalvexMainForm &w = create();
        auto *login = new QWidget;
        w.HostLoginForm(login);
        w.ShowLoginForm();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.isMinimized(), c.minimised);
        EXPECT_TRUE(login->isVisible());
        EXPECT_FALSE(login->windowState().testFlag(Qt::WindowMinimized));
        EXPECT_EQ(login->parentWidget(), Child<QWidget>(w, "pnlClient"));
        EXPECT_EQ(w.ShowLoginFormCount(), 1);
        delete form.data();
        SetStartupParams(previous);
    }
    HalvexGlobals->LoginTimes = savedTimes;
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

TEST_F(MainWindow, ASecondInstanceLeavesTheMainWindowsObjectsAlone)
{
    fixture();
    THalvexMainForm &w = create();
    THalvexMainForm sub;
    EXPECT_FALSE(sub.IsMainWindow());
    EXPECT_EQ(ApplicationMainForm(), &w);
    EXPECT_EQ(HalvexMainForm.data(), &w);
    EXPECT_EQ(
        std::count_if(tray.calls().begin(), tray.calls().end(),
                      [](const RecordingTray::Record &r) { return r.call == RecordingTray::Call::Add; }),
        1);
}

TEST_F(MainWindow, FrameModulesOpenOnPagesOfTheWorkArea)
{
    fixture();
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName) values (6, 'FORMS', 'PAGE1', 'PAGE1-label', 1, 1, 1, 'THalvexCustomFrame')");
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexModule *page = helper->GetModuleByName(QStringLiteral("PAGE1"));
    ASSERT_TRUE(page);
    w.ActiveModule(page->ArrayIndex, false);
    THalvexDesktopManager *desk = w.DesktopManager();
    EXPECT_EQ(HalvexDesktopManager, desk) << "the main window's manager";
    ASSERT_EQ(desk->PageMain()->count(), 1);
    ASSERT_TRUE(page->Frame);
    EXPECT_TRUE(desk->PageMain()->isAncestorOf(page->Frame));
    EXPECT_EQ(desk->ActiveModuleIndex(), page->ArrayIndex);
    EXPECT_TRUE(desk->DesktopForm()->isVisible()) << "the work-area window beside the main window";

    // A ready frame the window is asked to show gets a page of its own.
    auto *ready = new THalvexCustomFrame;
    ready->Caption = QStringLiteral("就绪");
    THalvexMessage m;
    m.Window = HandleOf(&w);
    m.Msg = WM_ACTIVEMODULE;
    m.WParam = 1;
    m.SetObject(std::make_shared<QPointer<QWidget>>(ready));
    SendMessage(m);
    ASSERT_EQ(desk->PageMain()->count(), 2);
    EXPECT_EQ(desk->PageMain()->tabText(1).trimmed(), QStringLiteral("就绪"));
}

TEST_F(MainWindow, MainWindowClassAsPopUpModuleBecomesASubMainWindowOfItsParentCategory)
{
    fixture();
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName) values (6, 'FORMS', 'SUBTAX', '税务子窗口', 1, 1, 8, 'THalvexMainForm')");
    THalvexMainForm &w = create();
    w.SetFilter(9, true); // an offline login
    w.RefreshForm();
    THalvexModule *module = helper->GetModuleByName(QStringLiteral("SUBTAX"));
    ASSERT_TRUE(module);
    w.ActiveModule(module->ArrayIndex, false);
    QPointer<THalvexMainForm> sub = qobject_cast<THalvexMainForm *>(module->Form.data());
    ASSERT_TRUE(sub);
    EXPECT_NE(sub.data(), &w);
    ASSERT_TRUE(sub->MainCategory());
    EXPECT_EQ(sub->MainCategory()->Category, QStringLiteral("TAX"));
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("税务子窗口"));
    EXPECT_EQ(sub->Filter().mid(8, 1), QStringLiteral("1")) << "the session's offline flag";
    EXPECT_TRUE(sub->isVisible());
    EXPECT_TRUE(sub->isMaximized());
    delete sub.data();
}

} // namespace

#include "MainFormTest.moc"

namespace {

// Posts a notice to the window with the given message.
void postNotice(THalvexMainForm &w, MessageNumber msg, const QString &name, const QString &caption)
{
    auto notice = std::make_shared<THalvexNotice>();
    notice->Name = name;
    notice->Caption = caption;
    THalvexMessage m;
    m.Window = HandleOf(&w);
    m.Msg = msg;
    m.SetObject(std::move(notice));
    ASSERT_TRUE(PostMessage(std::move(m)));
}

bool sameIcon(const QIcon &a, const QIcon &b)
{
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

bool transparent(const QIcon &icon)
{
    if (icon.isNull())
        return false;
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// The package's notification list for one test.
struct PendingNotifications
{
    PendingNotifications() : previous(std::exchange(MessageNotifys, &list)) {}
    ~PendingNotifications() { MessageNotifys = previous; }
    TMessageNotifys list;
    TMessageNotifys *previous;
};

} // namespace

TEST_F(MainWindow, NoticeMessagesAddAndRemoveByName)
{
    fixture();
    THalvexMainForm &w = create();
    ASSERT_NE(w.Notices(), nullptr);
    postNotice(w, WM_ADDNOTIFY, QStringLiteral("TAXDAY"), QStringLiteral("申报期提醒"));
    postNotice(w, WM_ADDNOTIFY, QStringLiteral("TAXDAY"), QStringLiteral("申报期提醒（新）"));
    ASSERT_TRUE(processUntil([&] {
        return w.Notices()->NoticeBoard().Count() == 1 &&
               w.Notices()->NoticeBoard().Notice(QStringLiteral("TAXDAY"))->Caption ==
                   QStringLiteral("申报期提醒（新）");
    }));
    // Removal goes by the name of the notice carried along, not by the object.
    postNotice(w, WM_DELETENOTIFY, QStringLiteral("TAXDAY"), QString());
    ASSERT_TRUE(processUntil([&] { return w.Notices()->NoticeBoard().Count() == 0; }));
}

TEST_F(MainWindow, TrayFlashAlternatesThePendingIconWithATransparentOneUntilOpened)
{
    PendingNotifications pending;
    fixture();
    THalvexMainForm &w = create();
    QPixmap red(16, 16);
    red.fill(Qt::red);
    pending.list.AddMessageNotify(QStringLiteral("新的申报通知"), std::make_unique<QIcon>(red), nullptr,
                                  mntDefault, nullptr);
    // The window's 500 ms timer drives the flash.
    const size_t before = tray.calls().size();
    ASSERT_TRUE(processUntil([&] { return tray.calls().size() > before; }));
    Child<QTimer>(w, "tmrTrayFlash")->stop();

    const QIcon first = tray.icon();
    const bool startedOnFlash = sameIcon(first, QIcon(red));
    EXPECT_TRUE(startedOnFlash || transparent(first));
    for (int tick = 0; tick < 4; ++tick) {
        w.Notices()->FlashTick();
        const bool flashNow = (tick % 2 == 0) != startedOnFlash;
        EXPECT_TRUE(flashNow ? sameIcon(tray.icon(), QIcon(red)) : transparent(tray.icon())) << tick;
        EXPECT_EQ(tray.tip(), QStringLiteral("新的申报通知"));
    }
    w.Notices()->TrayMessageBox()->AcitveMsgNotify(pending.list.Items(0));
    EXPECT_EQ(pending.list.Count(), 0);
    w.Notices()->FlashTick();
    EXPECT_TRUE(sameIcon(tray.icon(), QApplication::windowIcon()));
    EXPECT_EQ(tray.tip(), TrayTipText(ApplicationTitle));
    const size_t settled = tray.calls().size();
    w.Notices()->FlashTick();
    EXPECT_EQ(tray.calls().size(), settled) << "an application icon is not set again";
}

TEST_F(MainWindow, ADoubleClickInChatBoxModeOpensTheNewestNotification)
{
    PendingNotifications pending;
    fixture();
    THalvexMainForm &w = create();
    w.RefreshForm();
    HalvexGlobals->LoggedIn = true;
    pending.list.IsChatMsgBoxMode = true;
    QStringList opened;
    auto open = [&](TMessageNotify *n) { opened.append(n->MsgNotifyContent); };
    pending.list.AddMessageNotify(QStringLiteral("a@im"), QStringLiteral("旧消息"), nullptr, mntGeneralIM,
                                  open, nullptr);
    pending.list.AddMessageNotify(QStringLiteral("b@im"), QStringLiteral("新消息"), nullptr, mntGeneralIM,
                                  open, nullptr);
    ASSERT_TRUE(tray.click(kTrayLeftDoubleClick));
    ASSERT_TRUE(processUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("新消息")});
    EXPECT_EQ(pending.list.Count(), 1);

    // A single click shows the box at the bottom right without opening anything.
    ASSERT_TRUE(tray.click(kTrayLeftButtonDown));
    ASSERT_TRUE(processUntil([&] { return w.Notices()->TrayMessageBox()->isVisible(); }));
    EXPECT_EQ(opened.size(), 1);

    // Logout drops what is pending unopened.
    w.actLogoutExecute();
    EXPECT_EQ(pending.list.Count(), 0);
    EXPECT_EQ(opened.size(), 1);
    HalvexGlobals->LoggedIn = false;
}
