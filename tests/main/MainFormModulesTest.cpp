// Opening and closing modules from the main window: drops, menus, messages, the work area, sub main windows.
#include "MainFormFixture.h"

using namespace halvex::test;
using namespace halvex::msg;

namespace {

// Dropping a file makes a user link only on a group that takes drops. The test checks that a drop
// on FORMS is refused with a message and no new row, while a drop on LINKS adds a type-3 module
// with an icon and an item, which then opens as a document.
TEST_F(MainWindow, DroppedFilesBecomeLinksOnATypeTwoGroupOnly)
{
    fixture();
    // Created before the window so that every message box shown during the drops is recorded; the
    // first drop must add exactly one entry and the second none.
    ScriptedPresenter presenter;
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexNavBar *bar = showPage(w, 1);
    ASSERT_TRUE(bar);
    // Page 1 holds the FORMS and LINKS groups, and its bar accepts drops while that page is
    // current.
    EXPECT_TRUE(bar->viewport()->acceptDrops()) << "the page of a type-2 category takes files";
    // Switching to the tab at index 2 must turn drops off on page 1's bar, which shows that
    // acceptDrops follows the current page.
    Child<QTabWidget>(w, "pageCategory")->setCurrentIndex(2);
    EXPECT_FALSE(bar->viewport()->acceptDrops());
    // Back to page 1 so the drops below land on a bar that takes them.
    Child<QTabWidget>(w, "pageCategory")->setCurrentIndex(1);

    const QString file =
        QString::fromStdString(db->rootPath().toStdString()) + QStringLiteral("data/报表.txt");
    {
        // The file only has to exist; opening it for writing creates it empty, and leaving the
        // scope closes it before the drop.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Counts user links (ModuleType 3) in the database, so a refused drop can be told apart from
    // one that wrote a row.
    const auto links = [&] { return db->scalar("select count(*) from Module where ModuleType = 3").toInt(); };
    drop(bar, group(bar, "FORMS"), {file});
    ASSERT_EQ(presenter.shown().size(), 1u);
    // The refusal comes as a message, not as a silent no-op.
    EXPECT_EQ(presenter.last().Text, QStringLiteral("该栏目不支持拖放！"));
    EXPECT_EQ(links(), 0);

    drop(bar, group(bar, "LINKS"), {file});
    EXPECT_EQ(presenter.shown().size(), 1u);
    ASSERT_EQ(links(), 1);
    // The new link is appended to the helper's module list, so the last entry is the one just
    // dropped.
    THalvexModule *link = HalvexModuleHelper->Modules.back().get();
    // The display name is the file's base name without its extension.
    EXPECT_EQ(link->DisplayName(), QStringLiteral("报表"));
    EXPECT_EQ(link->ModuleType, 3);
    EXPECT_EQ(link->Category, QStringLiteral("LINKS"));
    EXPECT_EQ(link->ImageIndex, 100);
    // Giving the link an image index also writes that index's 16-pixel bitmap under the root path.
    EXPECT_TRUE(QFileInfo::exists(db->rootPath() + QStringLiteral("images/icon16/100.bmp")));
    // LINKS had one item before the drop, so the new link makes two.
    EXPECT_EQ(group(bar, "LINKS")->Items().size(), 2u);
    EXPECT_EQ(db->scalar("select count(*) from Module where ModuleType = 3 and Category = 'LINKS'").toInt(),
              1);

    // A document link opens with the desktop's opener, never as a program.
    RecordingLauncher launcher;
    // With the launcher recording, opening the link is captured instead of starting an external
    // program.
    w.ActiveModule(link->ArrayIndex, false);
    ASSERT_EQ(launcher.launches().size(), 1u);
    EXPECT_EQ(launcher.launches()[0].kind, RecordingLauncher::Kind::Document);
}

// The system menu follows the menu levels and order of the catalogue; a menu item, a tool-bar button
// and the Home button each open their module on a page of the work area.
TEST_F(MainWindow, MenusToolBarAndHomeOpenTheirModules)
{
    fixture();
    // Reverses the order of the categories in the menu. A category with Index 0 gets MenuIndex 2
    // and one with Index 2 gets 0, so the expected top-level order below is the reverse of the
    // catalogue's.
    db->exec("update Category set MenuLevel = Level, MenuIndex = 2 - \"Index\"");
    db->exec("update Module set FrameClassName = 'THalvexCustomFrame', ActionType = 1 "
             "where ModuleName in ('FORM1', 'SHORT1')");
    // HOME's frame class is the test frame, whose static list records each module it is asked
    // about.
    db->exec("update Module set FrameClassName = 'TGateFrame', ActionType = 1 where ModuleName = 'HOME'");
    // A ToolBarIndex puts SHORT1 on the tool bar. Its Description is appended to the label after
    // "--" to form the tooltip checked below.
    db->exec("update Module set ToolBarIndex = 1, Description = 'short' where ModuleName = 'SHORT1'");
    THalvexMainForm &w = create();
    w.RefreshForm();

    QStringList top;
    for (QAction *a : Child<QMenu>(w, "dxBarPopupMainMenu")->actions())
        if (a->menu())
            top << a->menu()->objectName();
    // Only actions that carry a sub-menu are category menus; plain module entries are skipped.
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
        // Opening on the work area needs three things: a frame, the desktop manager naming this
        // module as active, and the frame inside the manager's main page widget.
        return m.Frame && w.DesktopManager()->ActiveModuleIndex() == m.ArrayIndex &&
               w.DesktopManager()->PageMain()->isAncestorOf(m.Frame);
    };
    const auto askedAgain = [&](THalvexModule &m) {
        // The Home case expects exactly one query naming HOME, and the frame sitting on the
        // level-1 page at tab 0 rather than on the work area.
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
    // isVisibleTo checks visibility relative to the window, so it holds even if the window itself
    // is not on screen.
    EXPECT_TRUE(Child<QToolButton>(w, "btnHome")->isVisibleTo(&w))
        << "the home module exists, is enabled and active";
    // The switch is static and shared across tests, so it is raised only around the presses and
    // lowered again after the loop.
    TGateFrame::allow = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THalvexModule *module = helper->GetModuleByName(QString::fromLatin1(c.module));
        ASSERT_TRUE(module);
        // Cleared per case so that askedAgain compares against this press alone.
        TGateFrame::asked.clear();
        c.press();
        EXPECT_TRUE(c.shown(*module));
    }
    TGateFrame::allow = false;
}

TEST_F(MainWindow, ContextMenuActionsFollowTheClickedEntry)
{
    fixture();
    // Adds a user link (type 3) and a shared module (type 2) to LINKS beside the catalogue's
    // LINK1. The enabled actions differ by module type.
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
        // A missing item fails the case but still returns a point, so the loop can go on.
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
        // The order matches the actions vector above.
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
        // The signal is emitted directly, with no mouse event; it alone must set the actions'
        // enabled states and pop the menu.
        emit bar->RightButtonDown(c.at());
        std::vector<bool> enabled;
        for (QAction *a : actions)
            enabled.push_back(a->isEnabled());
        EXPECT_EQ(enabled, c.enabled);
        // The context menu shows only when at least one of its actions is enabled; the FORMS cases
        // leave it hidden.
        EXPECT_EQ(Child<QMenu>(w, "pmModule")->isVisible(),
                  std::find(enabled.begin(), enabled.end(), true) != enabled.end());
        // Hidden before the next case so that each case starts from a closed menu.
        Child<QMenu>(w, "pmModule")->hide();
    }

    const auto active = [&] {
        return db->scalar("select Active from Module where ModuleName = 'SHARED'").toInt();
    };
    // The right-click selects SHARED for the actions that follow. The menu is closed only so the
    // action can be triggered directly.
    emit bar->RightButtonDown(itemPoint("SHARED"));
    Child<QMenu>(w, "pmModule")->hide();
    // Hiding clears the module's Active column in the database.
    Child<QAction>(w, "actHideModule")->trigger();
    EXPECT_EQ(active(), 0);
    emit bar->RightButtonDown(groupPoint("LINKS"));
    Child<QMenu>(w, "pmModule")->hide();
    // Triggered in the context of the LINKS group, "show all" sets SHARED's Active column back to
    // 1.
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
    // Leading and trailing blanks, including the tab, are trimmed before the name is looked up.
    m.Text = QStringLiteral("  LINK1 \t");
    PostMessage(m);
    // An unknown name must not reach the frame class; the expected list holds LINK1 alone.
    m.Text = QStringLiteral("NOSUCH");
    PostMessage(m);
    // Both posted messages are delivered here, in the order they were posted.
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
    // Turning LINK1 into a user link with a URL means opening it goes to the launcher as a URL.
    link->ModuleType = kUserLinkModuleType;
    link->URL = QStringLiteral("https://example.org/");
    // The event context is registered on the desktop manager beforehand; the class must still be
    // asked only once per opening.
    w.DesktopManager()->RegisterActiveModuleEventContext(*link);
    RecordingLauncher launcher;
    TGateFrame::asked.clear();
    TGateFrame::allow = true;
    struct Case
    {
        const char *name;
        bool active;
        // The counts add up across cases, since nothing is cleared between them. The second case
        // expects the same totals, so an inactive module adds no query and no launch.
        size_t asked;
        size_t launches;
    } cases[] = {
        {"active", true, 1, 1},
        {"not active", false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each opening; the inactive pass must leave both counters unchanged.
        link->SetActive(c.active);
        w.ActiveModule(link->ArrayIndex, false);
        EXPECT_EQ(TGateFrame::asked.size(), c.asked);
        EXPECT_EQ(launcher.launches().size(), c.launches);
    }
    TGateFrame::allow = false;
    ASSERT_EQ(launcher.launches().size(), 1u);
    // The one launch is for the URL, not for a document.
    EXPECT_EQ(launcher.launches()[0].kind, RecordingLauncher::Kind::Url);
}

// Message 7319 and deleting a user link close the module through the work area: the frame leaves its
// page, is freed and the module forgets the page.
TEST_F(MainWindow, CloseMessageAndDeletedLinkCloseTheModuleThroughTheWorkArea)
{
    fixture();
    // PAGE1 is an ordinary frame module in FORMS. USERPAGE is a user link (type 3) with a frame
    // class, so deleting it must close its page too.
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName, URL) values (6, 'FORMS', 'PAGE1', 'PAGE1-label', 1, 1, 1, "
             "'THalvexCustomFrame', ''), "
             "(7, 'LINKS', 'USERPAGE', 'USERPAGE-label', 2, 3, 1, 'THalvexCustomFrame', 'page')");
    THalvexMainForm &w = create();
    w.RefreshForm();
    ScriptedPresenter presenter;
    // Any message box on the close path is answered Yes, so the delete goes through without a
    // person.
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
             // LParam carries the module's array index, which the close message uses to find the
             // module.
             msg.LParam = m.ArrayIndex;
             SendMessage(msg);
         }},
        {"deleted link", "USERPAGE",
         [&](THalvexModule &m) {
             // The delete action reads its target index from the action's data, as the context
             // menu would have set it.
             Child<QAction>(w, "actDeleteModule")->setData(m.ArrayIndex);
             Child<QAction>(w, "actDeleteModule")->trigger();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THalvexModule *module = helper->GetModuleByName(QString::fromLatin1(c.module));
        ASSERT_TRUE(module);
        w.ActiveModule(module->ArrayIndex, false);
        // A guarded pointer turns null once the frame is deleted, which lets the test check that
        // it was freed.
        QPointer<QWidget> frame = module->Frame.data();
        ASSERT_TRUE(frame);
        ASSERT_GE(module->UIPageID, 0);
        QWidget *page = frame->parentWidget();
        c.close(*module);
        // Taking the frame off its page happens at once, before any deferred deletion runs.
        EXPECT_NE(frame->parentWidget(), page) << "taken off its page";
        // The frame is freed with deleteLater, so deferred deletes are flushed before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(frame) << "freed";
        // A deleted link may no longer be in the helper, so its page fields are checked only if it
        // is still found.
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
    // PAGE1's visible filter has its ninth character set, matching filter 9 raised below. PAGE2
    // has no filter and stays visible.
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
    // Set after both pages are open. The refresh below must not reopen PAGE2, because a work-area
    // page is showing.
    page2->StartupIndex = 1; // would open again, were no work-area page shown
    QPointer<QWidget> frame2 = page2->Frame.data();

    w.SetFilter(9, true);
    // The refresh covers filter 9 only, the one just changed.
    w.RefreshForm(std::vector<int>{9});
    // PAGE1's frame is freed deferred, so the queue is flushed before checking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page1->Frame) << "hidden by the filter: its page closed";
    ASSERT_EQ(desk->PageMain()->count(), 1);
    // The remaining sheet's Tag holds the array index of the module it shows.
    EXPECT_EQ(desk->PageMain()->Sheet(0)->Tag, page2->ArrayIndex);
    // The same frame object stays, so PAGE2 was neither closed nor opened again.
    EXPECT_EQ(page2->Frame.data(), frame2.data());
}

TEST_F(MainWindow, AModuleOpensThroughItsItemElseItsMenuEntry)
{
    fixture();
    db->exec(
        "update Module set FrameClassName = 'THalvexCustomFrame', ActionType = 1 where ModuleName = 'FORM1'");
    // TOPPAGE sits in category TOP and LOST in NOWHERE. LOST is the case expected not to open.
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
        // The reference overload is used here, not the index overload used by the other tests.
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
    // SUBTAX has the main-window class as its frame class with ActionType 8, so opening it creates
    // a sub-main window. SUBSTART is an ordinary frame module.
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName) values (6, 'FORMS', 'SUBTAX', '税务子窗口', 1, 1, 8, 'THalvexMainForm'), "
             "(7, 'FORMS', 'SUBSTART', 'SUBSTART-label', 2, 1, 1, 'THalvexCustomFrame')");
    THalvexMainForm &w = create();
    w.RefreshForm();
    THalvexModule *start = helper->GetModuleByName(QStringLiteral("SUBSTART"));
    THalvexModule *subtax = helper->GetModuleByName(QStringLiteral("SUBTAX"));
    ASSERT_TRUE(start && subtax);
    ASSERT_FALSE(start->Frame);
    // Marked as a start-up module only after the main refresh, so it opens during the sub-main
    // window's refresh and not the main window's.
    start->StartupIndex = 1; // the sub-main window's start-up module
    // Opening SUBTAX builds the sub-main window. Its refresh asks for SUBSTART, and that request
    // is held until the refresh ends.
    w.ActiveModule(subtax->ArrayIndex, false);
    QPointer<THalvexMainForm> sub = qobject_cast<THalvexMainForm *>(subtax->Form.data());
    ASSERT_TRUE(sub);
    ASSERT_TRUE(start->Frame) << "replayed when the sub-main window's refresh ended";
    THalvexDesktopManager *desk = sub->DesktopManager();
    EXPECT_NE(desk, HalvexDesktopManager) << "the sub-main window's own work area";
    EXPECT_TRUE(desk->PageMain()->isAncestorOf(start->Frame));
    // No opening is left pending on the sub-main window's manager once the held request has run.
    EXPECT_TRUE(desk->ActiveModuleContexts().empty());
    // The sub-main window is deleted here so it does not outlive the test.
    delete sub.data();
}

TEST_F(MainWindow, ASecondInstanceLeavesTheMainWindowsObjectsAlone)
{
    fixture();
    THalvexMainForm &w = create();
    // A second form built on the stack must not replace the global main-form pointers or add a
    // second tray icon.
    THalvexMainForm sub;
    EXPECT_FALSE(sub.IsMainWindow());
    EXPECT_EQ(ApplicationMainForm(), &w);
    EXPECT_EQ(HalvexMainForm.data(), &w);
    // Exactly one Add call is recorded on the tray: the one made for the first window.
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
    // The global desktop manager is the main window's own.
    EXPECT_EQ(HalvexDesktopManager, desk) << "the main window's manager";
    ASSERT_EQ(desk->PageMain()->count(), 1);
    ASSERT_TRUE(page->Frame);
    EXPECT_TRUE(desk->PageMain()->isAncestorOf(page->Frame));
    EXPECT_EQ(desk->ActiveModuleIndex(), page->ArrayIndex);
    // The work area is a separate window, and opening a frame module shows it.
    EXPECT_TRUE(desk->DesktopForm()->isVisible()) << "the work-area window beside the main window";

    // A ready frame the window is asked to show gets a page of its own.
    auto *ready = new THalvexCustomFrame;
    ready->Caption = QStringLiteral("就绪");
    THalvexMessage m;
    m.Window = HandleOf(&w);
    m.Msg = WM_ACTIVEMODULE;
    // WParam 1 with an attached object asks the window to show a frame that already exists, not to
    // look up a module.
    m.WParam = 1;
    m.SetObject(std::make_shared<QPointer<QWidget>>(ready));
    SendMessage(m);
    ASSERT_EQ(desk->PageMain()->count(), 2);
    // The tab text is compared trimmed, since only the caption itself is checked.
    EXPECT_EQ(desk->PageMain()->tabText(1).trimmed(), QStringLiteral("就绪"));
}

TEST_F(MainWindow, MainWindowClassAsPopUpModuleBecomesASubMainWindowOfItsParentCategory)
{
    fixture();
    db->exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, ActionType, "
             "FrameClassName) values (6, 'FORMS', 'SUBTAX', '税务子窗口', 1, 1, 8, 'THalvexMainForm')");
    THalvexMainForm &w = create();
    // Filter 9 is set before the refresh so that the sub-main window inherits it.
    w.SetFilter(9, true); // an offline login
    w.RefreshForm();
    THalvexModule *module = helper->GetModuleByName(QStringLiteral("SUBTAX"));
    ASSERT_TRUE(module);
    w.ActiveModule(module->ArrayIndex, false);
    QPointer<THalvexMainForm> sub = qobject_cast<THalvexMainForm *>(module->Form.data());
    ASSERT_TRUE(sub);
    EXPECT_NE(sub.data(), &w);
    ASSERT_TRUE(sub->MainCategory());
    // FORMS is a level-2 category under TAX, so the sub-main window takes TAX as its main
    // category.
    EXPECT_EQ(sub->MainCategory()->Category, QStringLiteral("TAX"));
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("税务子窗口"));
    // mid(8, 1) is the ninth character, which is filter 9 as set on the main window.
    EXPECT_EQ(sub->Filter().mid(8, 1), QStringLiteral("1")) << "the session's offline flag";
    EXPECT_TRUE(sub->isVisible());
    EXPECT_TRUE(sub->isMaximized());
    // The sub-main window is not owned by the test's window, so it is freed here.
    delete sub.data();
}

} // namespace
