#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/desktop/formDesktop.h"
#include "framework/main/desktop/frameDesktop.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/login/formMiniLogin.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "framework/main/widgets/cxCloseablePageControl.h"
#include "framework/main/widgets/formFloatControl.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "support/ArgRecorder.h"
#include "support/Guards.h"
#include "support/RecordingLauncher.h"
#include "support/RecordingTray.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace halvex::test;

// A module frame whose answers a test sets: its close answer, a page-change refusal, an
// activation failure.
class TDeskTestFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDeskTestFrame(QWidget *owner = nullptr) : THalvexCustomFrame(owner) {}
    void CloseQuery(QObject *, TModuleCloseAction &Action, bool Flag) override
    {
        Action = Flag ? mcaFree : closeAnswer;
    }
    void DesktopPageChanging(THalvexModule *, bool &AllowChange) override { AllowChange = allowLeave; }
    void SetActive(bool Value) override
    {
        if (Value && failActivation)
            throw EHalvexError(QStringLiteral("页面坏了"));
        THalvexCustomFrame::SetActive(Value);
        activations += Value ? 1 : 0;
        activeCalls.push_back(Value);
    }
    // The module class refuses to open modules named "refused".
    static bool OnActiveMouduleEvent(TActiveModuleEventContext *Context)
    {
        return Context->ModuleName != QLatin1String("refused");
    }
    TModuleCloseAction closeAnswer = mcaFree;
    bool allowLeave = true;
    int activations = 0;
    std::vector<bool> activeCalls;
    static inline bool failActivation = false;
};

// A pop-up form the test registers under the catalogue's class name for a while.
class TDeskTestPopUp : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDeskTestPopUp(QWidget *owner = nullptr) : THalvexCustomForm(owner) {}
};

namespace {

THalvexClassRegistrar<TDeskTestFrame> g_deskFrame("TDeskTestFrame");

// The main window as the manager sees it.
struct FakeHost : IHalvexDesktopHost
{
    FakeHost()
    {
        window.setObjectName(QStringLiteral("main"));
        window.setGeometry(150, 110, 300, 600);
        auto *action = new QAction(&window);
        action->setObjectName(QStringLiteral("actSettings"));
        QObject::connect(action, &QAction::triggered,
                         [this, action] { actionTags.push_back(action->data().toInt()); });
    }
    QWidget *HostForm() override { return &window; }
    QWidget *WorkPanel() override { return nullptr; }
    bool Refreshing() const override { return refreshing; }
    void ChangeMainFormStyle(bool Simple) override { styles.push_back(Simple); }
    THalvexToolBarParts ToolBarParts() override { return parts; }
    QWidget window;
    THalvexToolBarParts parts;
    bool refreshing = false;
    std::vector<int> actionTags;
    std::vector<bool> styles;
};

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The core's globals and a catalogue built in memory: category "top" (level 1), "deep" (level 2).
class Desktop : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }
    void SetUp() override
    {
        previousHelper = HalvexModuleHelper;
        HalvexModuleHelper = &helper;
        category("top", 1);
        category("deep", 2);
        previousRoot = HalvexGlobals->RootPath;
        HalvexGlobals->RootPath = QString::fromStdString(root.path().string() + "/");
        TDeskTestFrame::failActivation = false;
    }
    void TearDown() override
    {
        manager.reset();
        flushDeletes();
        HalvexGlobals->RootPath = previousRoot;
        HalvexModuleHelper = previousHelper;
    }
    void category(const char *name, int level)
    {
        auto c = std::make_unique<THalvexCategory>();
        c->Category = QString::fromLatin1(name);
        c->Level = level;
        c->ArrayIndex = int(helper.Categories.size());
        helper.CategoryList.insert(c->Category, c.get());
        helper.Categories.push_back(std::move(c));
    }
    THalvexModule *module(const char *name, int actionType, const char *cat = "deep",
                          const char *frameClass = "TDeskTestFrame")
    {
        auto m = std::make_unique<THalvexModule>();
        m->ModuleName = QString::fromLatin1(name);
        m->SetDisplayName(QString::fromLatin1(name) + QStringLiteral("页"));
        m->Category = QString::fromLatin1(cat);
        m->ActionType = actionType;
        m->FrameClassName = QString::fromLatin1(frameClass);
        m->SetActive(true);
        m->SetEnabled(true);
        m->SetVisible(true);
        m->ArrayIndex = int(helper.Modules.size());
        m->UIPageID = -1;
        helper.ModuleList.insert(m->ModuleName.toLower(), m.get());
        helper.Modules.push_back(std::move(m));
        return helper.Modules.back().get();
    }
    THalvexDesktopManager &desk()
    {
        if (!manager)
            manager = std::make_unique<THalvexDesktopManager>(host);
        return *manager;
    }
    TcxCloseablePageControl &pages() { return *desk().PageMain(); }
    TDeskTestFrame *frameOf(const THalvexModule *m)
    {
        return qobject_cast<TDeskTestFrame *>(m->Frame.data());
    }

    TempDir root;
    QString previousRoot;
    THalvexModuleHelper helper;
    THalvexModuleHelper *previousHelper = nullptr;
    FakeHost host;
    std::unique_ptr<THalvexDesktopManager> manager;
};

} // namespace

TEST_F(Desktop, ActionTypesOpenWhatTheyName)
{
    fs::create_directories(root.path() / "bin/tools");
    fs::copy_file(argRecorderPath(), root.path() / "bin/tools/Reader");
    THalvexModule *action = module("settings", atMainFormAction);
    action->ActionName = QStringLiteral("actSettings");
    THalvexModule *noAction = module("noaction", atMainFormAction);
    noAction->ActionName = QStringLiteral("actMissing");
    THalvexModule *frame = module("frame", atModuleFrame);
    THalvexModule *program = module("reader", atExternalProgram);
    program->URL = QStringLiteral("tools\\Reader.exe");
    program->ExtProps = QStringLiteral("-open \"季度 报表.xls\"");
    THalvexModule *outside = module("outside", atExternalProgram);
    outside->URL = QStringLiteral("sh");
    THalvexModule *other = module("other", 3);
    THalvexModule *popUp = module("popup", atPopUpForm, "deep", "TDeskPopUpName");

    RecordingLauncher launcher;
    ScriptedPresenter presenter;
    {
        const ScopedClassRegistration popUpClass(
            QStringLiteral("TDeskPopUpName"), [](QWidget *parent) { return new TDeskTestPopUp(parent); },
            &TDeskTestPopUp::staticMetaObject);
        for (THalvexModule *m : {action, noAction, frame, program, outside, other, popUp})
            desk().ActiveModule(m->ArrayIndex);
    }

    EXPECT_EQ(host.actionTags, std::vector<int>{action->ArrayIndex}) << "the action gets the module as tag";
    ASSERT_EQ(pages().count(), 1) << "only the frame module gets a page";
    EXPECT_EQ(pages().Sheet(0)->Tag, frame->ArrayIndex);
    EXPECT_EQ(pages().tabText(0).trimmed(), QStringLiteral("frame页"));
    ASSERT_TRUE(frameOf(frame));
    EXPECT_TRUE(frameOf(frame)->Active());
    EXPECT_EQ(desk().ActiveModuleIndex(), frame->ArrayIndex);
    EXPECT_FALSE(pages().tabBar()->isVisibleTo(&pages())) << "one module at a time by default";
    for (THalvexModule *m : {action, noAction, program, outside, other})
        EXPECT_FALSE(m->Frame) << m->ModuleName.toStdString();

    ASSERT_EQ(launcher.launches().size(), 1u) << "a program found on PATH never starts";
    EXPECT_EQ(launcher.launches()[0].argv,
              (QStringList{HalvexGlobals->RootPath + "bin/tools/Reader", "-open", "季度 报表.xls"}));
    EXPECT_EQ(launcher.launches()[0].workDir, HalvexGlobals->RootPath + "bin/tools");
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("系统无法正常打开软件，请检查该软件是否已经正确安装。"));

    QPointer<QWidget> form = popUp->Form;
    ASSERT_TRUE(qobject_cast<TDeskTestPopUp *>(form.data())) << "made by the overriding registration";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMaximized());
    EXPECT_FALSE(HalvexClasses().IsRegistered(QStringLiteral("TDeskPopUpName")));
    delete form;
}

TEST_F(Desktop, ClassEventDecidesAndReopeningTheActiveModuleMakesNoPage)
{
    THalvexModule *refused = module("refused", atModuleFrame);
    THalvexModule *open = module("open", atModuleFrame);
    THalvexModule *plain = module("plain", atModuleFrame, "deep", "QWidget");
    for (THalvexModule *m : {refused, open, plain})
        desk().RegisterActiveModuleEventContext(*m);
    EXPECT_FALSE(desk().ActiveModuleEventContext(QStringLiteral("plain"))) << "not a frame class";
    ASSERT_TRUE(desk().ActiveModuleEventContext(QStringLiteral("OPEN")));

    desk().ActiveModule(refused->ArrayIndex);
    EXPECT_FALSE(refused->Frame);
    desk().ActiveModule(open->ArrayIndex, false, {});
    const TActiveModuleEventContext *context = desk().ActiveModuleEventContext(QStringLiteral("open"));
    EXPECT_EQ(context->ModuleIndex, open->ArrayIndex);
    EXPECT_EQ(context->ModuleDisplayName, QStringLiteral("open页"));
    ASSERT_EQ(pages().count(), 1);
    TDeskTestFrame *frame = frameOf(open);
    desk().ActiveModule(open->ArrayIndex);
    EXPECT_EQ(pages().count(), 1);
    EXPECT_EQ(frameOf(open), frame);
    EXPECT_EQ(frame->activations, 1);
}

TEST_F(Desktop, RequestsDuringARefreshWaitAndReplayInOrder)
{
    THalvexModule *first = module("first", atModuleFrame);
    THalvexModule *second = module("second", atModuleFrame);
    THalvexModule *top = module("top", atModuleFrame, "top");
    auto *ready = new TDeskTestFrame;
    QPointer<TDeskTestFrame> freed = new TDeskTestFrame;
    host.refreshing = true;
    desk().ActiveModule(second->ArrayIndex);
    desk().ActiveModule(first->ArrayIndex, true);
    desk().ActiveModule(top->ArrayIndex);
    desk().ActiveModule(-1, false, QStringLiteral("就绪"), ready);
    EXPECT_TRUE(top->Frame) << "a module of a level-1 category is never deferred";
    EXPECT_FALSE(first->Frame);
    EXPECT_FALSE(second->Frame);
    ASSERT_EQ(desk().ActiveModuleContexts().size(), 2u);

    host.refreshing = false;
    desk().RecurActiveModuleContext();
    EXPECT_TRUE(desk().ActiveModuleContexts().empty());
    ASSERT_EQ(pages().count(), 4);
    QStringList order;
    for (int i = 0; i < pages().count(); ++i)
        order << pages().tabText(i).trimmed();
    EXPECT_EQ(order, (QStringList{"top页", "就绪", "second页", "first页"}));
    EXPECT_FALSE(pages().isTabVisible(3)) << "the background request stays hidden";
    EXPECT_EQ(desk().ActiveModuleIndex(), second->ArrayIndex);
    delete freed;
}

TEST_F(Desktop, FreedFrameOfADeferredRequestIsNotReplayed)
{
    module("deep1", atModuleFrame);
    QPointer<TDeskTestFrame> frame = new TDeskTestFrame;
    host.refreshing = true;
    desk().ActiveModule(0, false, QStringLiteral("页"), frame);
    ASSERT_EQ(desk().ActiveModuleContexts().size(), 1u);
    EXPECT_EQ(desk().ActiveModuleContexts()[0].Frame, frame.data());
    delete frame;
    EXPECT_FALSE(desk().ActiveModuleContexts()[0].Frame) << "the request holds a guarded reference";
    host.refreshing = false;
    desk().RecurActiveModuleContext();
    EXPECT_EQ(pages().count(), 1) << "the module opens with a frame of its own";
}

TEST_F(Desktop, ActivationFailureDropsThePageAndReportsIt)
{
    THalvexModule *broken = module("broken", atModuleFrame);
    ScriptedPresenter presenter;
    THalvexDeployment deployment = RandomHalvexDeployment();
    deployment.LogKey = "13572468";
    SetHalvexDeployment(deployment);
    TempDir logDir;
    THalvexLogHelper log(QString::fromStdString(logDir.path().string() + "/"),
                         QString::fromStdString(logDir.path().string() + "/"));
    THalvexLogHelper *previousLog = std::exchange(HalvexLogHelper, &log);
    TDeskTestFrame::failActivation = true;
    desk().ActiveModule(broken->ArrayIndex);
    HalvexLogHelper = previousLog;
    flushDeletes();
    const auto lines = log.ReadLog(log.SystemLogFile());
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->contains(QStringLiteral("系统出现错误：页面坏了")));
    EXPECT_EQ(pages().count(), 0);
    EXPECT_FALSE(broken->Frame);
    EXPECT_EQ(broken->UIPageID, -1);
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Caption, QStringLiteral("系统错误"));
    EXPECT_EQ(presenter.last().Text, QStringLiteral("系统出现错误：页面坏了"));
    EXPECT_EQ(presenter.last().Kind, TMessageKind::Error);
}

TEST_F(Desktop, ClosingPagesByStartupIndexAndTheLastVisiblePageClosesTheDesktop)
{
    THalvexModule *kept = module("kept", atModuleFrame);
    kept->StartupIndex = -2;
    THalvexModule *normal = module("normal", atModuleFrame);
    desk().ActiveModule(kept->ArrayIndex);
    desk().ActiveModule(normal->ArrayIndex);
    THalvexDesktopFrame *frame = desk().DesktopFrame();
    int closes = 0;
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
    EXPECT_EQ(normal->UIPageID, -1);
    EXPECT_EQ(kept->UIPageID, 0);
    EXPECT_EQ(closes, 1) << "the last visible page closed";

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
    for (THalvexModule *m : {a, b, c})
        desk().ActiveModule(m->ArrayIndex);
    frameOf(b)->closeAnswer = mcaNone;
    EXPECT_THROW(desk().DesktopFrame()->CloseAllModules(false), EAbort);
    flushDeletes();
    EXPECT_FALSE(c->Frame) << "closed before the refusal";
    EXPECT_TRUE(b->Frame);
    EXPECT_TRUE(a->Frame) << "never reached";
    EXPECT_EQ(pages().count(), 2);

    desk().DesktopFrame()->CloseAllModules(true);
    flushDeletes();
    EXPECT_EQ(pages().count(), 0);
}

TEST_F(Desktop, HostedFramesCloseTheirOwnPage)
{
    THalvexModule *m = module("m", atModuleFrame);
    desk().ActiveModule(m->ArrayIndex);
    auto *ready = new TDeskTestFrame;
    desk().ActiveModule(ready, QStringLiteral("就绪"), false);
    ASSERT_EQ(pages().count(), 2);
    ready->CloseFrame(nullptr, true);
    flushDeletes();
    ASSERT_EQ(pages().count(), 1);
    EXPECT_EQ(pages().Sheet(0)->Tag, m->ArrayIndex);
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
    frameOf(b)->allowLeave = false;
    pages().setCurrentIndex(0);
    EXPECT_EQ(pages().currentIndex(), 1) << "vetoed";
    EXPECT_EQ(desk().ActiveModuleIndex(), b->ArrayIndex);
    frameOf(b)->allowLeave = true;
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
        THalvexCategory *category = helper.Categories[group == topGroup ? 0 : 1].get();
        category->NavBar = &bar;
        category->BarGroup = group;
    }
    THalvexModule *a = module("a", atModuleFrame, "top");
    THalvexModule *b = module("b", atModuleFrame);
    desk().ActiveModule(a->ArrayIndex);
    desk().ActiveModule(b->ArrayIndex);
    EXPECT_EQ(bar.ActiveGroup(), deepGroup);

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
    ASSERT_TRUE(desk().DesktopFrame()->pagesMainClosePage(0, true, true));
    flushDeletes();
    EXPECT_EQ(desk().ActiveModuleIndex(), b->ArrayIndex);
    EXPECT_EQ(bar.ActiveGroup(), deepGroup);
    desk().ActiveModule(a->ArrayIndex);
    EXPECT_EQ(bar.ActiveGroup(), topGroup);
    ASSERT_TRUE(desk().DesktopFrame()->pagesMainClosePage(pages().currentIndex(), true, true));
    flushDeletes();
    EXPECT_EQ(bar.ActiveGroup(), deepGroup) << "the page before it, c's";

    // A ready frame's page follows the module of the frame on it.
    auto *ready = new TDeskTestFrame;
    ready->SetModule(b);
    desk().ActiveModule(ready, QStringLiteral("就绪"), false);
    EXPECT_EQ(bar.ActiveGroup(), deepGroup);
}

// The main window's category pages close through the work area as through the main window: a
// category's module only when forced (else its frame is only deactivated), a ready frame by its answer.
TEST_F(Desktop, CategoryPagesCloseAsTheMainWindowsDo)
{
    QTabWidget categoryPages;
    desk().DesktopFrame()->pageCategory = &categoryPages;
    THalvexModule *top = module("top", atModuleFrame, "top");
    helper.Categories[0]->Module = top;
    desk().ActiveModule(top->ArrayIndex);
    auto *modulePage = new QWidget;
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
        EXPECT_EQ(desk().DesktopFrame()->pagesCateClosePage(0, true, false), c.closed);
        flushDeletes();
        EXPECT_EQ(categoryPages.count(), c.pagesLeft);
        EXPECT_EQ(categoryPages.count() == 2 && !categoryPages.isTabVisible(0), c.hidden);
        if (categoryPages.count() == 2) {
            ready->closeAnswer = mcaFree;
            EXPECT_TRUE(desk().DesktopFrame()->pagesCateClosePage(0, true, true));
            flushDeletes();
        }
    }
    const int page = categoryPages.indexOf(modulePage);
    frameOf(top)->activeCalls.clear();
    EXPECT_FALSE(desk().DesktopFrame()->pagesCateClosePage(page, true, false));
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
    const THalvexConfigKeyName key = ConfigKeyName("UI.MAINFORMASDESKTOP");
    const QString previous = HalvexSystemConfig->GetGlobalValue(key);
    HalvexSystemConfig->SetGlobalValue(key, QStringLiteral("1"));
    HalvexSystemConfig->LoadGlobalConfig();
    QTabWidget categoryPages;
    auto *webPage = new QWidget;
    categoryPages.addTab(webPage, QStringLiteral("网页"));
    categoryPages.addTab(new QWidget, QStringLiteral("其他"));
    THalvexModule *web = module("web", atBrowserFrame, "top");
    web->DirectTabsheet = webPage;
    THalvexModule *work = module("work", atModuleFrame);

    desk().ActiveModule(web->ArrayIndex);
    ASSERT_TRUE(frameOf(web));
    EXPECT_EQ(frameOf(web)->parentWidget(), webPage);
    EXPECT_EQ(desk().ActivePCModuleIndex(), web->ArrayIndex);
    desk().ActiveModule(web->ArrayIndex);
    EXPECT_EQ(frameOf(web)->activeCalls, (std::vector<bool>{false, true, false, true}));

    struct Case
    {
        int categoryPage;
        std::vector<bool> calls;
    };
    for (const Case &c : {Case{1, {}}, Case{0, {false, true}}}) {
        categoryPages.setCurrentIndex(c.categoryPage);
        desk().ActiveModule(work->ArrayIndex);
        frameOf(web)->activeCalls.clear();
        EXPECT_TRUE(desk().DesktopFrame()->pagesMainClosePage(0, true, false));
        flushDeletes();
        EXPECT_EQ(frameOf(web)->activeCalls, c.calls) << "category page " << c.categoryPage;
    }
    EXPECT_EQ(host.styles.back(), true) << "the simple style after the last page";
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
        QCoreApplication::processEvents();
        const bool shown = std::find(posted.begin(), posted.end(), WM_SHOWONLINESERVICE) != posted.end();
        EXPECT_EQ(asked, c.asksToLogIn) << c.user << c.offline;
        EXPECT_EQ(synchronising, c.asksToLogIn) << "flag set while shown";
        EXPECT_EQ(shown, !c.asksToLogIn) << "no service without a login";
        if (MiniLoginForm) {
            EXPECT_FALSE(MiniLoginForm->SynIMOnlineService) << "cleared afterwards";
        }
    }
    delete MiniLoginForm.data();
    SetApplicationMessageHook(previousHook);
    HalvexGlobals->CurrentUserName = previousUser;
    HalvexGlobals->OfflineLogin = previousOffline;
    HalvexSystemConfig->SetGlobalValue(key, previousForce);
}

TEST_F(Desktop, MenuBarStandsAtTheConfiguredOffset)
{
    TestDatabase db; // the configuration keeps values in the local database
    QMenu menu(QStringLiteral("业务"));
    helper.Categories[0]->DesktopMenuIndex = 0;
    helper.Categories[0]->MenuGroup = &menu;
    const THalvexConfigKeyName key = ConfigKeyName("UI.SHOWDESTOPMENU");
    struct Case
    {
        const char *value;
        int left; // -1: out of sight at the frame's right edge
    };
    for (const Case &c : {Case{"40", 40}, Case{"0", 0}, Case{"", -1}, Case{"-3", -1}, Case{"左", -1}}) {
        HalvexSystemConfig->SetGlobalValue(key, QString::fromUtf8(c.value));
        THalvexDesktopFrame frame;
        frame.resize(600, 400);
        frame.show();
        frame.DoRefresh();
        ASSERT_TRUE(frame.bdcMainMenu->isVisible());
        EXPECT_EQ(frame.barMainMenu->x(), c.left < 0 ? 600 : c.left) << c.value;
        frame.resize(500, 400);
        EXPECT_EQ(frame.barMainMenu->x(), c.left < 0 ? 500 : c.left) << c.value << " after a resize";
        EXPECT_EQ(frame.cbKeepLive->y(), frame.bdcMainMenu->height() + 4) << "below the bar";
    }
    HalvexSystemConfig->SetGlobalValue(key, QString());
}

TEST_F(Desktop, CloseButtonSitsOnTheActiveTabUnlessListed)
{
    TcxCloseablePageControl control;
    control.resize(600, 300);
    control.show();
    for (const char *caption : {"甲", "乙", "丙"})
        control.AddSheet(QString::fromUtf8(caption), -1, false);
    control.setCurrentIndex(1);
    EXPECT_EQ(control.CloseButtonTab(), 1);
    EXPECT_TRUE(control.tabText(1).endsWith(QLatin1Char(' '))) << "room made for the button";
    EXPECT_EQ(control.tabText(0), QStringLiteral("甲"));
    const QRect tab = control.tabBar()->tabRect(1);
    EXPECT_TRUE(tab.contains(control.CloseBtn()->geometry())) << "inside the active tab";

    control.AddNoCloseTab(QStringLiteral(" 丙 "));
    control.setCurrentIndex(2);
    EXPECT_EQ(control.CloseButtonTab(), -1);
    EXPECT_EQ(control.tabText(2), QStringLiteral("丙")) << "no padding without a button";
    control.DelNoCloseTab(QStringLiteral("丙"));
    EXPECT_EQ(control.CloseButtonTab(), 2);

    control.OnAllowCloseBtnEvent = [](bool &allow) { allow = false; };
    control.setCurrentIndex(0);
    EXPECT_EQ(control.CloseButtonTab(), -1);
    EXPECT_TRUE(control.NoCloseList().contains(QStringLiteral("甲")));

    control.OnAllowCloseBtnEvent = nullptr;
    control.DelNoCloseTab(QStringLiteral("甲"));
    bool allowClose = false;
    control.OnCanClose = [&](bool &canClose) { canClose = allowClose; };
    QTest::mouseClick(control.CloseBtn(), Qt::LeftButton);
    EXPECT_EQ(control.count(), 3) << "refused";
    allowClose = true;
    QTest::mouseClick(control.CloseBtn(), Qt::LeftButton);
    EXPECT_EQ(control.count(), 2);
}

TEST_F(Desktop, BusEventsCarryTheFramesGuid)
{
    const int before = MessageEventHandler->AppMessageEventCount();
    QString renderName;
    {
        THalvexDesktopFrame frame;
        renderName = frame.RenderOnlineServicerEventName();
        EXPECT_TRUE(renderName.startsWith(QStringLiteral("IMEventRenderOnlineServicer{")));
        EXPECT_EQ(frame.LoginHalvexEventName(), QStringLiteral("LoginHalvex") + frame.FrameGUID());
        EXPECT_EQ(MessageEventHandler->AppMessageEventCount(), before + 2);
        EXPECT_EQ(frame.IMModuleName(), QStringLiteral("BG_IM"));

        THalvexDesktopFrame other;
        EXPECT_NE(other.RenderOnlineServicerEventName(), renderName) << "each frame its own names";

        THalvexMessage answer;
        answer.Msg = halvex::msg::WM_IMRENDERONLINESERVICER;
        answer.WParam = 1;
        bool handled = false;
        MessageEventHandler->AppMessage(answer, handled);
        EXPECT_TRUE(frame.btnOnlineService->isVisibleTo(&frame));
        EXPECT_TRUE(frame.btnOnlineService->isEnabled());
    }
    EXPECT_EQ(MessageEventHandler->AppMessageEventCount(), before);
}

TEST_F(Desktop, WorkAreaWindowAsksBeforeClosingItsPages)
{
    THalvexModule *m = module("m", atModuleFrame);
    desk().ActiveModule(m->ArrayIndex);
    THalvexDesktopForm *form = desk().DesktopForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quessa工作桌面"));
    EXPECT_TRUE(form->isVisible());
    ScriptedPresenter presenter;
    presenter.answer(mrNo);
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m->Frame);
    EXPECT_EQ(presenter.last().Text, QStringLiteral("确定关闭所有工作区吗？"));
    presenter.answer(mrYes);
    form->close();
    flushDeletes();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(m->Frame);
}

// Both windows framed: docking compares and places frame rectangles, so a pair docked by dragging
// counts as attached.
TEST_F(Desktop, WorkAreaWindowDocksBesideTheMainWindow)
{
    THalvexDesktopForm *form = desk().DesktopForm();
    host.window.show();
    form->show();
    ASSERT_TRUE(processUntil([&] {
        return host.window.frameGeometry() != host.window.geometry() &&
               form->frameGeometry() != form->geometry();
    })) << "the offscreen platform frames its windows";
    EXPECT_EQ(form->width(), 680) << "UI.BIZFORMWIDTH; the status panels do not widen it";
    const QRect main = host.window.frameGeometry();
    struct Case
    {
        const char *name;
        int gap;
        QPoint expected;
    };
    const Case cases[] = {
        {"11 pixels away stays", 11, {main.x() + main.width() + 11, 300}},
        {"10 pixels away snaps", 10, {main.x() + main.width(), main.y()}},
    };
    for (const Case &c : cases) {
        form->move(main.x() + main.width() + 200, 300);
        QRect rect(QPoint(main.x() + main.width() + c.gap, 300), form->frameGeometry().size());
        form->TryAttachMainForm(rect);
        EXPECT_EQ(form->pos(), c.expected) << c.name;
        EXPECT_EQ(form->frameGeometry().topLeft(), c.expected) << c.name;
    }
    // A window manager's edge resistance stops a drag flush at the edge but lower: it levels too.
    form->move(main.x() + main.width(), main.y() + 32);
    QRect flush = form->frameGeometry();
    form->TryAttachMainForm(flush);
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(main.x() + main.width(), main.y()))
        << "flush and lower";
    EXPECT_EQ(CalcFormRelativePos(form->frameGeometry(), host.window.frameGeometry()), RePosRgAttached)
        << "docked by dragging";

    // Docked beside it, the work-area window goes along when the main window fills the screen.
    ASSERT_TRUE(desk().DesktopFormSizeChangeByMForm());
    EXPECT_EQ(host.window.frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(form->frameGeometry().left(), host.window.frameGeometry().width());
    EXPECT_EQ(form->frameGeometry().right() + 1, QGuiApplication::primaryScreen()->geometry().width());
    form->move(form->pos() + QPoint(1, 0));
    EXPECT_FALSE(desk().DesktopFormSizeChangeByMForm()) << "no longer attached";
}

TEST_F(Desktop, ToolBarModeAndBackRestoreTheMainWindow)
{
    QWidget &window = host.window;
    auto *sheet = new QWidget(&window);
    sheet->setGeometry(0, 0, 300, 89);
    auto *logo = new QLabel(sheet);
    logo->setGeometry(10, 20, 48, 48);
    auto *tabs = new QTabWidget(&window);
    for (const char *name : {"a", "b", "c"})
        tabs->addTab(new QWidget, QString::fromLatin1(name));
    auto *status = new QWidget(&window);
    auto *restore = new QLabel(&window);
    auto *rrestore = new QLabel(&window);
    restore->hide();
    rrestore->hide();
    QRect logoRect;
    host.parts = {logo, sheet, tabs, status, restore, rrestore, &logoRect};
    TestDatabase db; // the configuration keeps values in the local database
    const THalvexConfigKeyName key = ConfigKeyName("UI.MAINFORMSTATEWHENMAXBIZFORM");
    const QString previous = HalvexSystemConfig->GetGlobalValue(key);
    const auto setState = [&](TMainFormState State) {
        HalvexSystemConfig->SetGlobalValue(key, QString::number(int(State)));
        HalvexSystemConfig->LoadGlobalConfig();
    };
    setState(mwsTooBarToScreenRight);
    const QRect configured(HalvexSystemConfig->FormInitLeft(), HalvexSystemConfig->FormInitTop(),
                           HalvexSystemConfig->SimpleStyleFWidth(), HalvexSystemConfig->SimpleStyleFHeight());
    window.show();
    SetFrameRect(window, configured);
    ASSERT_TRUE(processUntil([&] { return window.frameGeometry() == configured; }));
    const Qt::WindowFlags flags = window.windowFlags();

    desk().InitiToolBarMode();
    const int width = tabs->tabBar()->sizeHint().width() + 12;
    EXPECT_EQ(window.geometry(), QRect(QGuiApplication::primaryScreen()->geometry().width() - width,
                                       HalvexSystemConfig->FormInitTop(), width, 3 * 48 + 89 + 34));
    EXPECT_TRUE(
        window.windowFlags().testFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(rrestore->isVisible());
    EXPECT_FALSE(restore->isVisible());
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(logoRect, QRect(10, 20, 48, 48));
    EXPECT_EQ(logo->geometry(), QRect(0, 37, width - 5, width - 5));

    desk().ToolBarRestore();
    EXPECT_TRUE(processUntil([&] { return window.frameGeometry() == configured; }))
        << "the configured frame rectangle again";
    EXPECT_EQ(window.windowFlags(), flags);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(rrestore->isVisible());
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(logo->geometry(), logoRect);

    setState(mwsHideToTray);
    RecordingTray tray;
    desk().InitiToolBarMode();
    EXPECT_FALSE(window.isVisible()) << "hidden to the tray";
    EXPECT_EQ(window.windowFlags(), flags);
    tray.available = false;
    window.showNormal();
    desk().InitiToolBarMode();
    EXPECT_TRUE(window.isVisible() && window.isMinimized()) << "minimised where no tray brings it back";
    HalvexSystemConfig->SetGlobalValue(key, previous);
    HalvexSystemConfig->LoadGlobalConfig();
}

TEST_F(Desktop, FloatWindowGivesTheBarBack)
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *first = new QWidget;
    auto *second = new QWidget;
    layout->addWidget(first);
    QWidget otherPage;
    second->setParent(&otherPage);
    THalvexFloatControlForm::ShowControl(first, 10, 20);
    THalvexFloatControlForm *window = THalvexFloatControlForm::Instance();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(first->parentWidget(), window->pnlFloadt);
    EXPECT_EQ(window->pos(), QPoint(10, 20));

    THalvexFloatControlForm::ShowControl(second, 30, 40);
    EXPECT_EQ(first->parentWidget(), &page) << "the first bar went home";
    EXPECT_EQ(layout->indexOf(first), 0);
    EXPECT_EQ(second->parentWidget(), window->pnlFloadt);

    THalvexFloatControlForm::HideControl();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(second->parentWidget(), &otherPage);
    THalvexFloatControlForm::ShowLastFloatControl();
    EXPECT_EQ(second->parentWidget(), window->pnlFloadt);
    EXPECT_EQ(window->pos(), QPoint(30, 40));
    THalvexFloatControlForm::HideControl();
}

#include "DesktopTest.moc"
