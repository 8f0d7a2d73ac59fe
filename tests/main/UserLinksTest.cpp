// The main window's user links, driven as a user drives them: added through the group's context menu
// and the link dialog, opened through their navigation items, deleted through the item's context menu;
// and the support address of the status bar. A real database under the offscreen platform.
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/dialogs/dlgAddNewModule.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/widgets/cxCloseablePageControl.h"
#include "framework/main/window/formMain.h"
#include "framework/main/window/formMainNavigator.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/RecordingLauncher.h"
#include "support/RecordingTray.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <optional>

using namespace halvex::test;

namespace {

// Stands in for the browser package: hands out plain frames and keeps them.
struct RecordingBrowser : IHalvexBrowserHook
{
    RecordingBrowser() { previous = SetBrowserHook(this); }
    ~RecordingBrowser() override { SetBrowserHook(previous); }
    QWidget *CreateBrowserFrame(QWidget *parent) override
    {
        frames.push_back(new THalvexCustomFrame(parent));
        return frames.back();
    }
    void ShowURL(const QString &url, bool, const QString &, int, int) override { shown << url; }
    IHalvexBrowserHook *previous = nullptr;
    std::vector<QPointer<QWidget>> frames;
    QStringList shown;
};

// The main window over a catalogue of a home page (module HOME) and a tax page whose group LINKS
// (type 2) takes user links.
class MainWindowLinks : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartSuitePackages(); }
    static void TearDownTestSuite() { StopSuitePackages(); }

    void SetUp() override
    {
        for (const char *table : {"Module", "Category", "ModuleProps"})
            db.exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        db.exec("insert into Category (Category, CatType, Level, \"Index\", Parent, Label, ImageIndex2, "
                "MenuIndex) values ('HOMEPAGE', 1, 1, 0, '', '首页', -1, 0), "
                "('TAX', 2, 1, 1, '', '办税', -1, 0), ('LINKS', 2, 2, 0, 'TAX', '我的链接', -1, 0)");
        db.exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType) "
                "values (1, 'HOMEPAGE', 'HOME', 'home', 0, 1)");
        previousHelper = HalvexModuleHelper;
        HalvexModuleHelper = &helper;
        HalvexGlobals->LoggedIn = false;
    }
    void TearDown() override
    {
        delete form.data();
        HalvexModuleHelper = previousHelper;
    }

    // The window showing the tax page with its links group open.
    THalvexMainForm &create()
    {
        form = new THalvexMainForm;
        form->afterConstruction();
        form->RefreshForm();
        form->show();
        Child<QTabWidget>(*form, "pageCategory")->setCurrentIndex(1);
        bar = form->Navigator().NavBarOfPage(1);
        EXPECT_TRUE(bar && processUntil([&] { return bar->isVisible(); }));
        links()->SetExpanded(true);
        return *form;
    }
    THalvexNavBarGroup *links() const
    {
        for (const auto &g : bar->Groups())
            if (g->objectName() == QStringLiteral("Group_LINKS"))
                return g;
        return nullptr;
    }
    // A right press on the links group's caption or on a link's item, as the bar reports it.
    void rightPress(QWidget *on)
    {
        emit bar->RightButtonDown(on->mapTo(bar->viewport(), on->rect().center()));
        Child<QMenu>(*form, "pmModule")->hide();
    }

    // "新建导航" from the group's context menu, filled in and confirmed.
    void addLink(const QString &name, const QString &url, bool embed)
    {
        rightPress(links()->CaptionButton());
        ASSERT_TRUE(Child<QAction>(*form, "actNewModule")->isEnabled());
        whenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TAddNewModuleDialog *>(modal);
            if (!dialog) {
                ADD_FAILURE() << "not the link dialog";
                modal->close();
                return;
            }
            dialog->edtName->setText(name);
            dialog->beURL->setText(url);
            dialog->cbEmbed->setChecked(embed);
            dialog->btnOK->click();
        });
        Child<QAction>(*form, "actNewModule")->trigger();
    }
    THalvexModule *moduleOfRow(int id) const
    {
        for (const auto &m : helper.Modules)
            if (m->ModuleID == id)
                return m.get();
        return nullptr;
    }
    THalvexModule *newestLink() const
    {
        THalvexModule *newest = nullptr;
        for (const auto &m : helper.Modules)
            if (m->ModuleType == kUserLinkModuleType && (!newest || m->ModuleID > newest->ModuleID))
                newest = m.get();
        return newest;
    }
    static QWidget *itemOf(const THalvexModule &module)
    {
        return qobject_cast<QWidget *>(module.BarItem.data());
    }
    QStringList rows(const QString &sql) const
    {
        QStringList out;
        const int count = db.scalar("select count(*) from (" + sql + ")").toInt();
        for (int i = 0; i < count; ++i)
            out << db.scalar(sql + QStringLiteral(" limit 1 offset %1").arg(i)).toString();
        return out;
    }

    TestDatabase db;
    THalvexModuleHelper helper;
    THalvexModuleHelper *previousHelper = nullptr;
    QPointer<THalvexMainForm> form;
    THalvexNavBar *bar = nullptr;
    RecordingTray tray;
    ScriptedPresenter presenter;
};

// Links are named after their rows, so two may share a display name, even a catalogue module's; deleting
// a link removes its own row only, also for a link stored earlier under its display name.
TEST_F(MainWindowLinks, EachLinkKeepsItsOwnRowAndDeletingOneRemovesOnlyThatRow)
{
    // Stored under its display name, after HOME in catalogue order, so the name finds HOME first.
    db.exec(
        "insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, URL) "
        "values (20, 'LINKS', 'home', 'home', 5, 3, 7, 'https://old.example/')");
    create();
    addLink(QStringLiteral("home"), QStringLiteral("https://a.example/"), false);
    addLink(QStringLiteral("home"), QStringLiteral("https://b.example/"), true);
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_EQ(
        rows("select ID || ' ' || ModuleName || ' ' || DisplayName || ' ' || ActionType from Module "
             "where ModuleType = 3 order by ID"),
        (QStringList{"20 home home 7", "1000 USER_MODULE_1000 home 7", "1001 USER_MODULE_1001 home 6"}));
    ASSERT_EQ(links()->Items().size(), 3u);
    for (const auto &item : links()->Items()) {
        EXPECT_EQ(item->text(), QStringLiteral("home"));
        EXPECT_TRUE(processUntil([&] { return item->isVisible(); }));
    }

    struct Case
    {
        const char *name;
        int id;
    } cases[] = {{"a new link", 1000}, {"a link stored under its display name", 20}};
    int left = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THalvexModule *link = moduleOfRow(c.id);
        ASSERT_TRUE(link && itemOf(*link));
        rightPress(itemOf(*link));
        ASSERT_TRUE(Child<QAction>(*form, "actDeleteModule")->isEnabled());
        presenter.answer(mrYes);
        Child<QAction>(*form, "actDeleteModule")->trigger();
        ASSERT_FALSE(presenter.shown().empty());
        EXPECT_EQ(presenter.last().Text, QStringLiteral("确定要删除导航“home”吗？"));
        EXPECT_EQ(db.scalar("select count(*) from Module where ID = ?", {c.id}).toInt(), 0);
        EXPECT_EQ(db.scalar("select count(*) from Module where ModuleType = 3").toInt(), --left);
        EXPECT_TRUE(itemOf(*link)->isHidden());
        EXPECT_EQ(db.scalar("select ModuleName from Module where ID = 1").toString(), "HOME")
            << "HOME's row stays";
        THalvexModule *home = moduleOfRow(1);
        ASSERT_TRUE(home);
        EXPECT_TRUE(home->Visible());
        EXPECT_GE(home->ArrayIndex, 0);
    }
    EXPECT_TRUE(itemOf(*moduleOfRow(1001))->isVisible());
}

// A new link takes the configuration's index for new modules, which the test root has no picture for: its
// item shows the default icon as the others show theirs, also in a window built again from the database.
TEST_F(MainWindowLinks, LinkWithoutItsPictureShowsTheDefaultIcon)
{
    create();
    addLink(QStringLiteral("税务网站"), QStringLiteral("https://a.example/"), false);
    for (const char *when : {"added", "after a restart"}) {
        SCOPED_TRACE(when);
        THalvexModule *link = newestLink();
        ASSERT_TRUE(link && itemOf(*link));
        EXPECT_EQ(link->ImageIndex, 13);
        EXPECT_TRUE(form->Navigator().ImageList(16).size() <= 13 ||
                    form->Navigator().ImageList(16)[13].isNull());
        EXPECT_FALSE(qobject_cast<QToolButton *>(itemOf(*link))->icon().isNull());
        delete form.data();
        create();
    }
}

// A link opens as it was saved: embedded on a page of the work area, else in the desktop's browser,
// a bare host name as an http address.
TEST_F(MainWindowLinks, LinksOpenAsTheyWereSaved)
{
    RecordingBrowser browser;
    RecordingLauncher launcher;
    create();
    struct Case
    {
        const char *name;
        const char *url;
        bool embed;
        std::optional<QString> launched; // none: shown on a page of the work area
    } cases[] = {
        {"embedded address", "https://a.example/", true, std::nullopt},
        {"address", "https://a.example/", false, "https://a.example/"},
        {"bare host name", "www.example.com", false, "http://www.example.com"},
    };
    THalvexDesktopManager *desk = form->DesktopManager();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        addLink(QString::fromUtf8(c.name), QString::fromLatin1(c.url), c.embed);
        THalvexModule *link = newestLink();
        ASSERT_TRUE(link && itemOf(*link));
        ASSERT_EQ(link->DisplayName(), QString::fromUtf8(c.name));
        const size_t launches = launcher.launches().size();
        const int pages = desk->PageMain()->count();
        qobject_cast<QToolButton *>(itemOf(*link))->click();
        if (c.launched) {
            ASSERT_EQ(launcher.launches().size(), launches + 1);
            EXPECT_EQ(launcher.launches().back().kind, RecordingLauncher::Kind::Url);
            EXPECT_EQ(launcher.launches().back().target, *c.launched);
            EXPECT_EQ(desk->PageMain()->count(), pages);
        } else {
            EXPECT_EQ(launcher.launches().size(), launches);
            ASSERT_FALSE(browser.frames.empty());
            EXPECT_EQ(link->Frame.data(), browser.frames.back().data());
            EXPECT_EQ(desk->PageMain()->count(), pages + 1);
            EXPECT_TRUE(desk->PageMain()->isAncestorOf(link->Frame));
            EXPECT_EQ(desk->ActiveModuleIndex(), link->ArrayIndex);
        }
    }
    EXPECT_TRUE(browser.shown.isEmpty());
}

// Status panel 3 opens the support address; a bare host name is an http address, "nil" opens nothing.
TEST_F(MainWindowLinks, SupportAddressOpensAsAWebAddress)
{
    THalvexMainForm &w = create();
    RecordingLauncher launcher;
    struct Case
    {
        const char *address;
        std::optional<QString> opened;
    } cases[] = {
        {"www.example.com", "http://www.example.com"},
        {" https://support.example/help ", "https://support.example/help"},
        {"nil", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTWEB"),
                                           QString::fromLatin1(c.address));
        w.ShowMainForm();
        const size_t before = launcher.launches().size();
        QTest::mouseClick(Child<QLabel>(w, "StatusPanel3"), Qt::LeftButton);
        ASSERT_EQ(launcher.launches().size(), before + (c.opened ? 1 : 0));
        if (c.opened) {
            EXPECT_EQ(launcher.launches().back().kind, RecordingLauncher::Kind::Url);
            EXPECT_EQ(launcher.launches().back().target, *c.opened);
        }
    }
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTWEB"), QString());
}

// With the desktop's own launcher and no browser to take the address (none on an empty PATH), the support
// address says so in one box instead of doing nothing.
TEST_F(MainWindowLinks, SupportAddressWithoutABrowserIsToldInOneBox)
{
    TempDir empty;
    ScopedEnv path("PATH", empty.str());
    ScopedEnv browser("BROWSER", nullptr);
    ScopedEnv defaultBrowser("DEFAULT_BROWSER", nullptr);
    THalvexMainForm &w = create();
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTWEB"), QStringLiteral("www.example.com"));
    w.ShowMainForm();
    presenter.clear();
    QTest::mouseClick(Child<QLabel>(w, "StatusPanel3"), Qt::LeftButton);
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text,
              QStringLiteral("无法打开网址 http://www.example.com，请确认本机已安装网页浏览器。"));
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.SUPPORTWEB"), QString());
}

} // namespace
