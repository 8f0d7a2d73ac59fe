// The work area: the module frame and pop-up classes, the main window as the manager sees it, and the fixture
// its test files share.
#pragma once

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

// A module frame whose answers a test sets: its close answer, a page-change refusal, an
// activation failure.
class TDeskTestFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    // Being Q_INVOKABLE lets the frame be created from a module's FrameClassName, which module()
    // sets to "TDeskTestFrame" by default.
    Q_INVOKABLE explicit TDeskTestFrame(QWidget *owner = nullptr) : THalvexCustomFrame(owner) {}
    // When Flag is set the answer is always mcaFree, whatever closeAnswer holds. Otherwise the
    // test's chosen answer is returned.
    void CloseQuery(QObject *, TModuleCloseAction &Action, bool Flag) override
    {
        Action = Flag ? mcaFree : closeAnswer;
    }
    // Setting allowLeave to false makes this frame refuse to let the desktop move off its page.
    void DesktopPageChanging(THalvexModule *, bool &AllowChange) override { AllowChange = allowLeave; }
    // When failActivation is set, activation throws before the base call, so neither the frame's
    // state nor the counters change. Deactivation never throws. activations counts only
    // activations, while activeCalls keeps every value in call order.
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
        // Only the exact name "refused" is turned away; the comparison is case-sensitive.
        return Context->ModuleName != QLatin1String("refused");
    }
    TModuleCloseAction closeAnswer = mcaFree;
    bool allowLeave = true;
    int activations = 0;
    std::vector<bool> activeCalls;
    // The flag is static and shared by every frame, so Desktop::SetUp resets it to false before
    // each test.
    static inline bool failActivation = false;
};

// A pop-up form the test registers under the catalogue's class name for a while.
class TDeskTestPopUp : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDeskTestPopUp(QWidget *owner = nullptr) : THalvexCustomForm(owner) {}
};

namespace halvex::test {

// The main window as the manager sees it.
struct FakeHost : IHalvexDesktopHost
{
    // The host window sits at 150,110 with size 300 x 600. Triggering its actSettings action
    // appends that action's data tag to actionTags.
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
    // Every requested style change is recorded, with true meaning the simple style.
    void ChangeMainFormStyle(bool Simple) override { styles.push_back(Simple); }
    THalvexToolBarParts ToolBarParts() override { return parts; }
    QWidget window;
    THalvexToolBarParts parts;
    bool refreshing = false;
    std::vector<int> actionTags;
    std::vector<bool> styles;
};

// Tests here run no event loop, so objects released with deleteLater are destroyed only when this
// delivers the pending DeferredDelete events.
inline void flushDeletes()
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
        // The catalogue's root becomes a temporary folder, with a trailing slash appended to its
        // path.
        HalvexGlobals->RootPath = QString::fromStdString(root.path().string() + "/");
        TDeskTestFrame::failActivation = false;
    }
    void TearDown() override
    {
        // The manager is destroyed first and its deferred deletions flushed, while the helper and
        // root it was built with are still installed. Only then are the globals restored.
        manager.reset();
        flushDeletes();
        HalvexGlobals->RootPath = previousRoot;
        HalvexModuleHelper = previousHelper;
    }
    // Each category's ArrayIndex equals its position in Categories, and CategoryList finds it by
    // its exact name. The helper owns it through the unique_ptr.
    void category(const char *name, int level)
    {
        auto c = std::make_unique<THalvexCategory>();
        c->Category = QString::fromLatin1(name);
        c->Level = level;
        c->ArrayIndex = int(helper.Categories.size());
        helper.CategoryList.insert(c->Category, c.get());
        helper.Categories.push_back(std::move(c));
    }
    // Each module starts active, enabled and visible, with UIPageID -1 and a display name of its
    // name plus a suffix. It is listed under its lower-case name, and the returned pointer stays
    // valid because the helper owns it.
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
    // The manager is built on first use, so a test can add modules and set up the host before the
    // manager sees them.
    THalvexDesktopManager &desk()
    {
        if (!manager)
            manager = std::make_unique<THalvexDesktopManager>(host);
        return *manager;
    }
    TcxCloseablePageControl &pages() { return *desk().PageMain(); }
    TDeskTestFrame *frameOf(const THalvexModule *m)
    {
        // Null when the module has no frame or its frame is another class.
        return qobject_cast<TDeskTestFrame *>(m->Frame.data());
    }

    TempDir root;
    QString previousRoot;
    THalvexModuleHelper helper;
    THalvexModuleHelper *previousHelper = nullptr;
    FakeHost host;
    // Members are destroyed in reverse order, so the manager, declared last, goes before the host
    // and helper it refers to.
    std::unique_ptr<THalvexDesktopManager> manager;
};

} // namespace halvex::test
