// The desktop manager: opening modules, deferred requests, closing pages, category pages, bus events.
#include "DesktopFixture.h"

namespace fs = std::filesystem;
using namespace halvex::test;

namespace {

// Registered once for the whole program: the catalogue names the class.
THalvexClassRegistrar<TDeskTestFrame> g_deskFrame("TDeskTestFrame");

} // namespace

TEST_F(Desktop, ActionTypesOpenWhatTheyName)
{
    // Copies the argument-recording program to the place the reader module's URL leads to, so its
    // launch can be checked by the arguments it was given.
    fs::create_directories(root.path() / "bin/tools");
    fs::copy_file(argRecorderPath(), root.path() / "bin/tools/Reader");
    THalvexModule *action = module("settings", atMainFormAction);
    action->ActionName = QStringLiteral("actSettings");
    THalvexModule *noAction = module("noaction", atMainFormAction);
    noAction->ActionName = QStringLiteral("actMissing");
    THalvexModule *frame = module("frame", atModuleFrame);
    THalvexModule *program = module("reader", atExternalProgram);
    // The URL is relative, with backslashes and an ".exe" suffix; the expected argv below shows it
    // resolved under RootPath plus "bin/", with forward slashes and no suffix.
    program->URL = QStringLiteral("tools\\Reader.exe");
    // The quoted file name holds a space but must reach the program as one argument, apart from
    // "-open".
    program->ExtProps = QStringLiteral("-open \"季度 报表.xls\"");
    THalvexModule *outside = module("outside", atExternalProgram);
    outside->URL = QStringLiteral("sh");
    // The type number 3 is none of the named kinds used here, and the module is expected to end
    // with no frame.
    THalvexModule *other = module("other", 3);
    // The class name exists only while the scoped registration below lives, so the form must be
    // built inside that block.
    THalvexModule *popUp = module("popup", atPopUpForm, "deep", "TDeskPopUpName");

    // Both are declared before any module opens so that they record the one launch and the one
    // message the openings cause.
    RecordingLauncher launcher;
    ScriptedPresenter presenter;
    {
        // The registration ends with this block; the form it made outlives it, and the test checks
        // below that the name is unregistered again.
        const ScopedClassRegistration popUpClass(
            QStringLiteral("TDeskPopUpName"), [](QWidget *parent) { return new TDeskTestPopUp(parent); },
            &TDeskTestPopUp::staticMetaObject);
        // Opens every module in turn by its array index; each kind takes its own path, and none of
        // them throws here.
        for (THalvexModule *m : {action, noAction, frame, program, outside, other, popUp})
            desk().ActiveModule(m->ArrayIndex);
    }

    // Only the action that exists is triggered; the module naming a missing action fires nothing
    // and gets no frame.
    EXPECT_EQ(host.actionTags, std::vector<int>{action->ArrayIndex}) << "the action gets the module as tag";
    ASSERT_EQ(pages().count(), 1) << "only the frame module gets a page";
    EXPECT_EQ(pages().Sheet(0)->Tag, frame->ArrayIndex);
    // The page caption is the module name followed by "页", compared after trimming.
    EXPECT_EQ(pages().tabText(0).trimmed(), QStringLiteral("frame页"));
    ASSERT_TRUE(frameOf(frame));
    EXPECT_TRUE(frameOf(frame)->Active());
    EXPECT_EQ(desk().ActiveModuleIndex(), frame->ArrayIndex);
    EXPECT_FALSE(pages().tabBar()->isVisibleTo(&pages())) << "one module at a time by default";
    for (THalvexModule *m : {action, noAction, program, outside, other})
        EXPECT_FALSE(m->Frame) << m->ModuleName.toStdString();

    ASSERT_EQ(launcher.launches().size(), 1u) << "a program found on PATH never starts";
    // The first argument is the resolved program path, then ExtProps split at spaces outside
    // quotes.
    EXPECT_EQ(launcher.launches()[0].argv,
              (QStringList{HalvexGlobals->RootPath + "bin/tools/Reader", "-open", "季度 报表.xls"}));
    // The program starts in its own folder, not in the process's current directory.
    EXPECT_EQ(launcher.launches()[0].workDir, HalvexGlobals->RootPath + "bin/tools");
    ASSERT_EQ(presenter.shown().size(), 1u);
    // The one message shown is the failure notice for the module whose program did not start.
    EXPECT_EQ(presenter.last().Text, QStringLiteral("系统无法正常打开软件，请检查该软件是否已经正确安装。"));

    // The pop-up form has no page to own it, so the test keeps a guarded pointer and frees the
    // form itself at the end.
    QPointer<QWidget> form = popUp->Form;
    ASSERT_TRUE(qobject_cast<TDeskTestPopUp *>(form.data())) << "made by the overriding registration";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMaximized());
    EXPECT_FALSE(HalvexClasses().IsRegistered(QStringLiteral("TDeskPopUpName")));
    delete form;
}

// Each registered module gets an event context keyed by its name, which the desktop consults when
// the module opens.
TEST_F(Desktop, ClassEventDecidesAndReopeningTheActiveModuleMakesNoPage)
{
    THalvexModule *refused = module("refused", atModuleFrame);
    THalvexModule *open = module("open", atModuleFrame);
    THalvexModule *plain = module("plain", atModuleFrame, "deep", "QWidget");
    for (THalvexModule *m : {refused, open, plain})
        desk().RegisterActiveModuleEventContext(*m);
    // A module whose class is a plain widget is not a frame class, so registering it creates no
    // context.
    EXPECT_FALSE(desk().ActiveModuleEventContext(QStringLiteral("plain"))) << "not a frame class";
    // The lookup ignores case: "OPEN" finds the context registered for "open".
    ASSERT_TRUE(desk().ActiveModuleEventContext(QStringLiteral("OPEN")));

    desk().ActiveModule(refused->ArrayIndex);
    EXPECT_FALSE(refused->Frame);
    // Opened with no caption, yet the context's display name still comes out as the module name
    // plus "页".
    desk().ActiveModule(open->ArrayIndex, false, {});
    const TActiveModuleEventContext *context = desk().ActiveModuleEventContext(QStringLiteral("open"));
    EXPECT_EQ(context->ModuleIndex, open->ArrayIndex);
    EXPECT_EQ(context->ModuleDisplayName, QStringLiteral("open页"));
    ASSERT_EQ(pages().count(), 1);
    TDeskTestFrame *frame = frameOf(open);
    // Reopening the module already active must reuse its frame: no second page, and the activation
    // count stays at one.
    desk().ActiveModule(open->ArrayIndex);
    EXPECT_EQ(pages().count(), 1);
    EXPECT_EQ(frameOf(open), frame);
    EXPECT_EQ(frame->activations, 1);
}

// While the host reports a refresh, requests for modules of deep categories are queued instead of
// opened; they run later in the order they came.
TEST_F(Desktop, RequestsDuringARefreshWaitAndReplayInOrder)
{
    THalvexModule *first = module("first", atModuleFrame);
    THalvexModule *second = module("second", atModuleFrame);
    THalvexModule *top = module("top", atModuleFrame, "top");
    auto *ready = new TDeskTestFrame;
    QPointer<TDeskTestFrame> freed = new TDeskTestFrame;
    host.refreshing = true;
    desk().ActiveModule(second->ArrayIndex);
    // The second argument asks for a background opening; after the replay this page stays hidden
    // and does not become the active module.
    desk().ActiveModule(first->ArrayIndex, true);
    desk().ActiveModule(top->ArrayIndex);
    // Index -1 with a caption and a ready frame hosts that frame on a page of its own; it is not
    // deferred, which is why "就绪" precedes the replayed pages.
    desk().ActiveModule(-1, false, QStringLiteral("就绪"), ready);
    EXPECT_TRUE(top->Frame) << "a module of a level-1 category is never deferred";
    EXPECT_FALSE(first->Frame);
    EXPECT_FALSE(second->Frame);
    // Only the two deep-category requests wait: second, then first.
    ASSERT_EQ(desk().ActiveModuleContexts().size(), 2u);

    host.refreshing = false;
    // Replays the waiting requests in arrival order and empties the queue, so the final order is
    // top, 就绪, second, first.
    desk().RecurActiveModuleContext();
    EXPECT_TRUE(desk().ActiveModuleContexts().empty());
    ASSERT_EQ(pages().count(), 4);
    QStringList order;
    for (int i = 0; i < pages().count(); ++i)
        order << pages().tabText(i).trimmed();
    EXPECT_EQ(order, (QStringList{"top页", "就绪", "second页", "first页"}));
    EXPECT_FALSE(pages().isTabVisible(3)) << "the background request stays hidden";
    // The background replay of first does not take the active module away from second.
    EXPECT_EQ(desk().ActiveModuleIndex(), second->ArrayIndex);
    delete freed;
}

TEST_F(Desktop, FreedFrameOfADeferredRequestIsNotReplayed)
{
    module("deep1", atModuleFrame);
    // The frame is deleted while its request waits, to check the request does not keep a dangling
    // pointer.
    QPointer<TDeskTestFrame> frame = new TDeskTestFrame;
    host.refreshing = true;
    desk().ActiveModule(0, false, QStringLiteral("页"), frame);
    ASSERT_EQ(desk().ActiveModuleContexts().size(), 1u);
    EXPECT_EQ(desk().ActiveModuleContexts()[0].Frame, frame.data());
    delete frame;
    EXPECT_FALSE(desk().ActiveModuleContexts()[0].Frame) << "the request holds a guarded reference";
    host.refreshing = false;
    desk().RecurActiveModuleContext();
    // With the guarded frame gone, the replay builds a new frame for the module, making a single
    // page.
    EXPECT_EQ(pages().count(), 1) << "the module opens with a frame of its own";
}

TEST_F(Desktop, ActivationFailureDropsThePageAndReportsIt)
{
    THalvexModule *broken = module("broken", atModuleFrame);
    ScriptedPresenter presenter;
    THalvexDeployment deployment = RandomHalvexDeployment();
    // The deployment gets a log key before the log helper below is made, so the helper can write
    // and read the system log.
    deployment.LogKey = "13572468";
    SetHalvexDeployment(deployment);
    TempDir logDir;
    THalvexLogHelper log(QString::fromStdString(logDir.path().string() + "/"),
                         QString::fromStdString(logDir.path().string() + "/"));
    // Swaps in the test's logger so the error lands in the temporary folder; it is restored right
    // after the failing call, before the local logger is destroyed.
    THalvexLogHelper *previousLog = std::exchange(HalvexLogHelper, &log);
    TDeskTestFrame::failActivation = true;
    desk().ActiveModule(broken->ArrayIndex);
    HalvexLogHelper = previousLog;
    // Runs the pending deferred deletions so the dropped page is really gone before pages are
    // counted.
    flushDeletes();
    const auto lines = log.ReadLog(log.SystemLogFile());
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->contains(QStringLiteral("系统出现错误：页面坏了")));
    EXPECT_EQ(pages().count(), 0);
    EXPECT_FALSE(broken->Frame);
    // A failed activation resets the module fully: no frame, no page, and a page id of -1.
    EXPECT_EQ(broken->UIPageID, -1);
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Caption, QStringLiteral("系统错误"));
    EXPECT_EQ(presenter.last().Text, QStringLiteral("系统出现错误：页面坏了"));
    EXPECT_EQ(presenter.last().Kind, TMessageKind::Error);
}

TEST_F(Desktop, ClosingPagesByStartupIndexAndTheLastVisiblePageClosesTheDesktop)
{
    THalvexModule *kept = module("kept", atModuleFrame);
    // With this startup index an unforced close only hides the page and keeps its frame, as the
    // first close below shows.
    kept->StartupIndex = -2;
    THalvexModule *normal = module("normal", atModuleFrame);
    desk().ActiveModule(kept->ArrayIndex);
    desk().ActiveModule(normal->ArrayIndex);
    THalvexDesktopFrame *frame = desk().DesktopFrame();
    int closes = 0;
    // Counts the desktop's close requests, which fire only when no visible page is left.
    frame->OnClose = [&](qintptr) { ++closes; };
    QPointer<TDeskTestFrame> keptFrame = frameOf(kept);

    EXPECT_FALSE(frame->pagesMainClosePage(0, true, false)) << "only hidden";
    EXPECT_EQ(pages().count(), 2);
    EXPECT_FALSE(pages().isTabVisible(0));
    EXPECT_TRUE(keptFrame);
    EXPECT_EQ(closes, 0) << "another page is still visible";

    EXPECT_TRUE(frame->pagesMainClosePage(1, true, false));
    flushDeletes();
    EXPECT_EQ(pages().count(), 1);
    EXPECT_FALSE(normal->Frame);
    // Closing a page clears its module's page id to -1 while the other module keeps id 0.
    EXPECT_EQ(normal->UIPageID, -1);
    EXPECT_EQ(kept->UIPageID, 0);
    // The hidden kept page does not count as visible, so closing the normal page leaves none and
    // asks the desktop to close.
    EXPECT_EQ(closes, 1) << "the last visible page closed";

    // A forced close ignores the startup index and frees the kept frame as well.
    EXPECT_TRUE(frame->pagesMainClosePage(0, true, true)) << "forced";
    flushDeletes();
    EXPECT_FALSE(keptFrame);
    EXPECT_EQ(closes, 2);
}

TEST_F(Desktop, RefusingPageStopsCloseAllModules)
{
    THalvexModule *a = module("a", atModuleFrame);
    THalvexModule *b = module("b", atModuleFrame);
    THalvexModule *c = module("c", atModuleFrame);
    // Opens three pages in the order a, b, c; closing all walks them from the last page back.
    for (THalvexModule *m : {a, b, c})
        desk().ActiveModule(m->ArrayIndex);
    // This answer makes b refuse to close when asked.
    frameOf(b)->closeAnswer = mcaNone;
    // The refusal surfaces as an EAbort, stopping the walk after c is closed and before a is
    // reached.
    EXPECT_THROW(desk().DesktopFrame()->CloseAllModules(false), EAbort);
    flushDeletes();
    EXPECT_FALSE(c->Frame) << "closed before the refusal";
    EXPECT_TRUE(b->Frame);
    EXPECT_TRUE(a->Frame) << "never reached";
    EXPECT_EQ(pages().count(), 2);

    // A forced close-all ignores b's refusal and removes every page.
    desk().DesktopFrame()->CloseAllModules(true);
    flushDeletes();
    EXPECT_EQ(pages().count(), 0);
}

TEST_F(Desktop, HostedFramesCloseTheirOwnPage)
{
    THalvexModule *m = module("m", atModuleFrame);
    desk().ActiveModule(m->ArrayIndex);
    auto *ready = new TDeskTestFrame;
    // Hosts a ready frame that belongs to no module on a page of its own with the given caption.
    desk().ActiveModule(ready, QStringLiteral("就绪"), false);
    ASSERT_EQ(pages().count(), 2);
    // A frame can close its own page; for a ready frame only that page goes, and the module's page
    // stays.
    ready->CloseFrame(nullptr, true);
    flushDeletes();
    ASSERT_EQ(pages().count(), 1);
    EXPECT_EQ(pages().Sheet(0)->Tag, m->ArrayIndex);
    // Closing the module's own frame also clears the module's Frame pointer.
    frameOf(m)->CloseFrame(nullptr, true);
    flushDeletes();
    EXPECT_EQ(pages().count(), 0);
    EXPECT_FALSE(m->Frame);
}

TEST_F(Desktop, FrameMayRefuseToLeaveItsPage)
{
    THalvexModule *a = module("a", atModuleFrame);
    THalvexModule *b = module("b", atModuleFrame);
    desk().ActiveModule(a->ArrayIndex);
    desk().ActiveModule(b->ArrayIndex);
    ASSERT_EQ(pages().currentIndex(), 1);
    // The frame on the current page can veto leaving it; the tab change is undone and the active
    // module stays b.
    frameOf(b)->allowLeave = false;
    pages().setCurrentIndex(0);
    EXPECT_EQ(pages().currentIndex(), 1) << "vetoed";
    EXPECT_EQ(desk().ActiveModuleIndex(), b->ArrayIndex);
    frameOf(b)->allowLeave = true;
    // Once leaving is allowed, the same change goes through and the active module follows the
    // page.
    pages().setCurrentIndex(0);
    EXPECT_EQ(pages().currentIndex(), 0);
    EXPECT_EQ(desk().ActiveModuleIndex(), a->ArrayIndex);
}

TEST_F(Desktop, PageChangeShowsTheModulesNavigationGroupAndEndsItsRefresh)
{
    THalvexNavBar bar;
    THalvexNavBarGroup *topGroup = bar.AddGroup(QStringLiteral("top"));
    THalvexNavBarGroup *deepGroup = bar.AddGroup(QStringLiteral("deep"));
    for (auto *group : {topGroup, deepGroup}) {
        // Category 0 belongs to "top" and category 1 to "deep", matching the order the groups are
        // added.
        THalvexCategory *category = helper.Categories[group == topGroup ? 0 : 1].get();
        category->NavBar = &bar;
        category->BarGroup = group;
    }
    THalvexModule *a = module("a", atModuleFrame, "top");
    THalvexModule *b = module("b", atModuleFrame);
    desk().ActiveModule(a->ArrayIndex);
    desk().ActiveModule(b->ArrayIndex);
    // Opening b, of the deep category, shows the deep group in the navigation bar.
    EXPECT_EQ(bar.ActiveGroup(), deepGroup);

    // Starts a refresh on a's frame while it is not on the shown page.
    frameOf(a)->DoRefresh();
    ASSERT_TRUE(frameOf(a)->Refreshing());
    pages().setCurrentIndex(0);
    EXPECT_EQ(bar.ActiveGroup(), topGroup);
    EXPECT_FALSE(frameOf(a)->Refreshing()) << "the page it changed to";

    // Closing the page shown: the bar follows the page shown next.
    pages().setCurrentIndex(1);
    EXPECT_EQ(bar.ActiveGroup(), deepGroup);
    THalvexModule *c = module("c", atModuleFrame);
    desk().ActiveModule(c->ArrayIndex);
    pages().setCurrentIndex(0);
    // Closes a's page at index 0; the page shown next is b's, so the active module and the bar's
    // group follow b.
    ASSERT_TRUE(desk().DesktopFrame()->pagesMainClosePage(0, true, true));
    flushDeletes();
    EXPECT_EQ(desk().ActiveModuleIndex(), b->ArrayIndex);
    EXPECT_EQ(bar.ActiveGroup(), deepGroup);
    // a reopens on a new page at the end, after c's page.
    desk().ActiveModule(a->ArrayIndex);
    EXPECT_EQ(bar.ActiveGroup(), topGroup);
    ASSERT_TRUE(desk().DesktopFrame()->pagesMainClosePage(pages().currentIndex(), true, true));
    flushDeletes();
    // Closing the shown last page shows the page before it.
    EXPECT_EQ(bar.ActiveGroup(), deepGroup) << "the page before it, c's";

    // A ready frame's page follows the module of the frame on it.
    auto *ready = new TDeskTestFrame;
    // A ready frame given module b makes its page follow b's category when the page is shown.
    ready->SetModule(b);
    desk().ActiveModule(ready, QStringLiteral("就绪"), false);
    EXPECT_EQ(bar.ActiveGroup(), deepGroup);
}

// The main window's category pages close through the work area as through the main window: a
// category's module only when forced (else its frame is only deactivated), a ready frame by its answer.
TEST_F(Desktop, CategoryPagesCloseAsTheMainWindowsDo)
{
    QTabWidget categoryPages;
    // The desktop frame closes category pages through this tab widget; it is cleared at the end
    // because the widget is a local.
    desk().DesktopFrame()->pageCategory = &categoryPages;
    THalvexModule *top = module("top", atModuleFrame, "top");
    helper.Categories[0]->Module = top;
    desk().ActiveModule(top->ArrayIndex);
    auto *modulePage = new QWidget;
    // A page's "Tag" property names its module by array index, with -1 for a ready page that has
    // none.
    modulePage->setProperty("Tag", 0);
    categoryPages.addTab(modulePage, QStringLiteral("模块"));
    struct Case
    {
        const char *name;
        TModuleCloseAction answer;
        bool closed;
        int pagesLeft; // of the two ready pages and the module's page
        bool hidden;
    };
    // Each row pairs a ready frame's answer with the expected result, page count and visibility of
    // an unforced close.
    const Case cases[] = {
        {"refused", mcaNone, false, 2, false},
        {"hidden", mcaHide, true, 2, true},
        {"freed", mcaFree, true, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *readyPage = new QWidget;
        readyPage->setProperty("Tag", -1);
        auto *ready = new TDeskTestFrame(readyPage);
        ready->closeAnswer = c.answer;
        categoryPages.insertTab(0, readyPage, QStringLiteral("就绪"));
        // Unforced close of the ready page just inserted at index 0; the return value says whether
        // it was closed or hidden.
        EXPECT_EQ(desk().DesktopFrame()->pagesCateClosePage(0, true, false), c.closed);
        flushDeletes();
        EXPECT_EQ(categoryPages.count(), c.pagesLeft);
        // Counts as hidden only if the ready page is still there but its tab is no longer visible.
        EXPECT_EQ(categoryPages.count() == 2 && !categoryPages.isTabVisible(0), c.hidden);
        // Removes a leftover ready page with a forced close so each case starts with only the
        // module's page.
        if (categoryPages.count() == 2) {
            ready->closeAnswer = mcaFree;
            EXPECT_TRUE(desk().DesktopFrame()->pagesCateClosePage(0, true, true));
            flushDeletes();
        }
    }
    // The module page's index is looked up again because the inserts and closes above moved it.
    const int page = categoryPages.indexOf(modulePage);
    frameOf(top)->activeCalls.clear();
    EXPECT_FALSE(desk().DesktopFrame()->pagesCateClosePage(page, true, false));
    // An unforced close of a module's category page only deactivates its frame once and reports
    // not closed.
    EXPECT_EQ(frameOf(top)->activeCalls, std::vector<bool>{false}) << "not forced: deactivated only";
    EXPECT_TRUE(top->Frame);
    EXPECT_TRUE(desk().DesktopFrame()->pagesCateClosePage(page, true, true));
    flushDeletes();
    EXPECT_FALSE(top->Frame);
    EXPECT_EQ(categoryPages.count(), 0);
    desk().DesktopFrame()->pageCategory = nullptr;
}

// The browser frame of a module shown on its category page: reloaded on each activation, and when
// the emptied work area gives the main window back to that page (not to another one).
TEST_F(Desktop, BrowserFrameOnACategoryPageReloads)
{
    TestDatabase db; // the configuration keeps values in the local database
    // This setting must be on and loaded before the desktop opens modules, and it is restored and
    // reloaded at the end.
    const THalvexConfigKeyName key = ConfigKeyName("UI.MAINFORMASDESKTOP");
    const QString previous = HalvexSystemConfig->GetGlobalValue(key);
    HalvexSystemConfig->SetGlobalValue(key, QStringLiteral("1"));
    HalvexSystemConfig->LoadGlobalConfig();
    QTabWidget categoryPages;
    auto *webPage = new QWidget;
    categoryPages.addTab(webPage, QStringLiteral("网页"));
    categoryPages.addTab(new QWidget, QStringLiteral("其他"));
    THalvexModule *web = module("web", atBrowserFrame, "top");
    // The browser frame is placed straight on this category page instead of a work-area page.
    web->DirectTabsheet = webPage;
    THalvexModule *work = module("work", atModuleFrame);

    desk().ActiveModule(web->ArrayIndex);
    ASSERT_TRUE(frameOf(web));
    EXPECT_EQ(frameOf(web)->parentWidget(), webPage);
    EXPECT_EQ(desk().ActivePCModuleIndex(), web->ArrayIndex);
    desk().ActiveModule(web->ArrayIndex);
    // Each activation deactivates the browser frame and activates it again, so two activations log
    // two pairs.
    EXPECT_EQ(frameOf(web)->activeCalls, (std::vector<bool>{false, true, false, true}));

    struct Case
    {
        int categoryPage;
        std::vector<bool> calls;
    };
    // Closing the last work-area page reloads the browser frame only while its own category page,
    // index 0, is the current one.
    for (const Case &c : {Case{1, {}}, Case{0, {false, true}}}) {
        categoryPages.setCurrentIndex(c.categoryPage);
        desk().ActiveModule(work->ArrayIndex);
        frameOf(web)->activeCalls.clear();
        EXPECT_TRUE(desk().DesktopFrame()->pagesMainClosePage(0, true, false));
        flushDeletes();
        EXPECT_EQ(frameOf(web)->activeCalls, c.calls) << "category page " << c.categoryPage;
    }
    // Each style switch of the host is recorded; the last one, after the work area empties, is the
    // simple style.
    EXPECT_EQ(host.styles.back(), true) << "the simple style after the last page";
    // The desktop manager is torn down before the setting is restored.
    manager.reset();
    HalvexSystemConfig->SetGlobalValue(key, previous);
    HalvexSystemConfig->LoadGlobalConfig();
}

TEST_F(Desktop, OnlineServiceNeedsAnOnlineSession)
{
    TestDatabase db; // the configuration keeps values in the local database
    using namespace halvex::msg;
    const THalvexConfigKeyName key = ConfigKeyName("SYSTEM.FORCESHOWONLINESERVICE");
    const QString previousForce = HalvexSystemConfig->GetGlobalValue(key);
    HalvexSystemConfig->SetGlobalValue(key, QStringLiteral("true"));
    const QString previousUser = HalvexGlobals->CurrentUserName;
    const bool previousOffline = HalvexGlobals->OfflineLogin;
    std::vector<MessageNumber> posted;
    // Records every message number posted through the application, and keeps the previous hook to
    // restore later.
    ApplicationMessageHook previousHook =
        SetApplicationMessageHook([&](THalvexMessage &m, bool &) { posted.push_back(m.Msg); });

    struct Case
    {
        const char *user;
        bool offline;
        bool asksToLogIn;
    };
    for (const Case &c :
         {Case{"zhangsan", false, false}, Case{"00000000", false, true}, Case{"zhangsan", true, true}}) {
        HalvexGlobals->CurrentUserName = QString::fromLatin1(c.user);
        HalvexGlobals->OfflineLogin = c.offline;
        THalvexDesktopFrame frame;
        posted.clear();
        bool asked = false;
        bool synchronising = false;
        // The compact login window is shown modally; closing it without logging in refuses.
        QTimer::singleShot(0, [&] {
            if (MiniLoginForm && MiniLoginForm->isVisible()) {
                asked = true;
                synchronising = MiniLoginForm->SynIMOnlineService;
                MiniLoginForm->Close();
            }
        });
        frame.btnOnlineServiceClick();
        // Lets the queued check run now when no modal window started, so it cannot spill into the
        // next case.
        QCoreApplication::processEvents();
        const bool shown = std::find(posted.begin(), posted.end(), WM_SHOWONLINESERVICE) != posted.end();
        EXPECT_EQ(asked, c.asksToLogIn) << c.user << c.offline;
        // The synchronising flag is read while the window is shown, before closing it.
        EXPECT_EQ(synchronising, c.asksToLogIn) << "flag set while shown";
        EXPECT_EQ(shown, !c.asksToLogIn) << "no service without a login";
        if (MiniLoginForm) {
            EXPECT_FALSE(MiniLoginForm->SynIMOnlineService) << "cleared afterwards";
        }
    }
    // Frees the login window the cases left behind; the pointer is guarded, so it is null if none
    // was made.
    delete MiniLoginForm.data();
    SetApplicationMessageHook(previousHook);
    HalvexGlobals->CurrentUserName = previousUser;
    HalvexGlobals->OfflineLogin = previousOffline;
    HalvexSystemConfig->SetGlobalValue(key, previousForce);
}

TEST_F(Desktop, BusEventsCarryTheFramesGuid)
{
    // Frames register application message events; the count is taken first so the change each
    // frame makes can be checked.
    const int before = MessageEventHandler->AppMessageEventCount();
    QString renderName;
    {
        THalvexDesktopFrame frame;
        renderName = frame.RenderOnlineServicerEventName();
        // Both event names carry the frame's GUID, so each frame has names of its own.
        EXPECT_TRUE(renderName.startsWith(QStringLiteral("IMEventRenderOnlineServicer{")));
        EXPECT_EQ(frame.LoginHalvexEventName(), QStringLiteral("LoginHalvex") + frame.FrameGUID());
        // Each frame registers its two events when it is constructed.
        EXPECT_EQ(MessageEventHandler->AppMessageEventCount(), before + 2);
        EXPECT_EQ(frame.IMModuleName(), QStringLiteral("BG_IM"));

        THalvexDesktopFrame other;
        EXPECT_NE(other.RenderOnlineServicerEventName(), renderName) << "each frame its own names";

        THalvexMessage answer;
        answer.Msg = halvex::msg::WM_IMRENDERONLINESERVICER;
        answer.WParam = 1;
        bool handled = false;
        // Sent through the shared handler rather than to the frame, so the button change shows the
        // frame is subscribed to the event.
        MessageEventHandler->AppMessage(answer, handled);
        EXPECT_TRUE(frame.btnOnlineService->isVisibleTo(&frame));
        EXPECT_TRUE(frame.btnOnlineService->isEnabled());
    }
    // Both frames unregister their events when destroyed at the end of the block, bringing the
    // count back.
    EXPECT_EQ(MessageEventHandler->AppMessageEventCount(), before);
}

// The fixture's frame classes get their meta objects here, once for the program.
#include "moc_DesktopFixture.cpp"
