// The main window under the offscreen platform with a fixture catalogue: the frame classes and the fixture
// its test files share.
#pragma once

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

// A frame class whose activation answer the test sets; it counts the questions.
class TGateFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    // The Q_INVOKABLE constructor lets the class be created by name through Qt's meta-object
    // system; module LINK1 in the fixture names it as its frame class.
    Q_INVOKABLE explicit TGateFrame(QWidget *owner = nullptr) : THalvexCustomFrame(owner) {}
    // Each call records the module name in asked and answers with allow; both are static, so they
    // keep their values from one test to the next unless a test resets them.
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
    // Setting the action to mcaNone is how this frame refuses every close query, whatever the
    // other arguments say.
    void CloseQuery(QObject *, TModuleCloseAction &Action, bool) override { Action = mcaNone; }
};

namespace halvex::test {

// The package's globals, a real root and database, and a fixture catalogue:
//   HOMEPAGE (level 1) with its own module HOME, and a child category that must not matter;
//   TAX (level 1) with the groups LINKS (type 2) and FORMS (type 1);
//   SC (level 1) with a shortcut child (type 4) and an ordinary child.
class MainWindow : public ::testing::Test
{
protected:
    // The packages start once for the whole suite rather than once per test.
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }

    // Each test starts with empty Module, Category and ModuleProps tables, its own module helper
    // installed as the global one, and nobody logged in.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        for (const char *table : {"Module", "Category", "ModuleProps"})
            db->exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        previousHelper = HalvexModuleHelper;
        HalvexModuleHelper = helper.get();
        HalvexGlobals->LoggedIn = false;
        // These hooks replace terminating and logging out: each terminate pushes its code onto
        // exitCodes, and each logout adds one to logouts.
        THalvexMainForm::TerminateHook = [this](int code) { exitCodes.push_back(code); };
        THalvexMainForm::LoginLogOutHook = [this] { ++logouts; };
    }
    void TearDown() override
    {
        // The form is deleted first, while the helper and database still exist; the QPointer is
        // null if the form was never created or was already destroyed, and deleting null does
        // nothing.
        delete form.data();
        THalvexMainForm::TerminateHook = nullptr;
        THalvexMainForm::LoginLogOutHook = nullptr;
        // The global helper is put back before the fixture's own helper is freed, so the global
        // never points at a freed helper.
        HalvexModuleHelper = previousHelper;
        helper.reset();
        db.reset();
    }

    // Inserts a category labelled key + "-label", for example "TAX-label", with ImageIndex2 -1 and
    // MenuIndex 0; "Index" is quoted because INDEX is an SQL keyword.
    void category(const QString &key, int catType, int level, int index, const QString &parent = {})
    {
        db->exec("insert into Category (Category, CatType, Level, \"Index\", Parent, Label, ImageIndex2, "
                 "MenuIndex) "
                 "values (?, ?, ?, ?, ?, ?, -1, 0)",
                 {key, catType, level, index, parent, key + "-label"});
    }
    // Each module gets display name name + "-label", Index 0 and ModuleType 1; an empty frameClass
    // and startup 0 are the defaults.
    void module(int id, const QString &category, const QString &name, const QString &frameClass = {},
                int startup = 0)
    {
        db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, "
                 "FrameClassName, "
                 "StartupIndex) values (?, ?, ?, ?, 0, 1, ?, ?)",
                 {id, category, name, name + "-label", frameClass, startup});
    }
    // Only LINK1 is given a frame class, TGateFrame, and no module gets a startup index other than
    // 0.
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
    // Construction is always followed by afterConstruction, and the form is kept in the QPointer
    // that TearDown deletes.
    THalvexMainForm &create()
    {
        form = new THalvexMainForm;
        form->afterConstruction();
        return *form;
    }
    // A group is found by the object name "Group_" plus its category, for example "Group_LINKS";
    // nullptr means the bar has no such group.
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
        // The drop point is the centre of the caption button in viewport coordinates, and the
        // assertion checks that the bar's own hit test maps that point to the target before any
        // event is sent.
        const QPoint at =
            target->CaptionButton()->mapTo(bar->viewport(), target->CaptionButton()->rect().center());
        ASSERT_EQ(bar->GroupAt(at), target) << at.x() << "," << at.y();
        // A drag-enter is sent before the drop, in the same order a real drag delivers them.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar->viewport(), &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar->viewport(), &event);
    }

    // Shows the window on the page and hands back the page's navigation bar once it shows.
    THalvexNavBar *showPage(THalvexMainForm &w, int page)
    {
        w.show();
        // The window is shown before the tab switches, and processUntil waits for the page's bar
        // to become visible; a null or hidden bar is recorded as a failure, but it is still
        // returned.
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
        // The frame is created as a child of the sheet, so the page added below holds it.
        new TStubbornFrame(sheet);
        Child<QTabWidget>(w, "pageCategory")->addTab(sheet, QStringLiteral("ready frame"));
        return sheet;
    }

    // Created afresh in SetUp and released in TearDown after the form is deleted.
    std::unique_ptr<TestDatabase> db;
    // Each test object gets its own helper, which SetUp installs as the global one.
    std::unique_ptr<THalvexModuleHelper> helper = std::make_unique<THalvexModuleHelper>();
    THalvexModuleHelper *previousHelper = nullptr;
    QPointer<THalvexMainForm> form;
    std::vector<int> exitCodes;
    int logouts = 0;
    RecordingTray tray;
};

} // namespace halvex::test
