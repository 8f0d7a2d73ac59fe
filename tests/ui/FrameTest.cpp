/*
 * Tests the custom frame base. After-refresh callbacks run on each new activation, either on the
 * main thread or in a worker, and destruction waits for a worker still running. Closing consults
 * CloseQuery and reports a module index or a handle; showing and activation post messages to the
 * main window. Further tests cover creation of registered classes by name and where skin pictures
 * come from. MainWindowStandIn swaps in a receiver as the application's main form and restores the
 * previous one afterwards; drain posts a marker so a test knows every earlier message has arrived.
 */
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/qt/HalvexMessages.h"
#include "products/tresk/ui/treskImage.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace halvex::test;
using namespace halvex::msg;

// A frame that refuses or allows its closing and answers module activation its own way.
class TRefusingFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    // The image sits in the client panel under the name btnSave, where the skin test expects it to
    // be dressed.
    Q_INVOKABLE explicit TRefusingFrame(QWidget *owner = nullptr) : THalvexCustomFrame(owner)
    {
        save = new ttreskImage(pnlClient);
        save->setObjectName(QStringLiteral("btnSave"));
        save->resize(20, 10);
    }
    // A static handler that the class registry publishes for this class; it answers false where
    // the base answers true.
    static bool OnActiveMouduleEvent(TActiveModuleEventContext *) { return false; }
    // Reports the answer the test set, whatever the arguments.
    void CloseQuery(QObject *, TModuleCloseAction &Action, bool) override { Action = answer; }
    TModuleCloseAction answer = mcaFree;
    ttreskImage *save;
};

namespace {

THalvexClassRegistrar<TRefusingFrame> g_refusing("TRefusingFrame");

// Stands in for the main window: records the messages posted to its handle.
struct MainWindowStandIn
{
    // Keeps the previous main form so the destructor can put it back.
    MainWindowStandIn() { previous = SetApplicationMainForm(&receiver); }
    ~MainWindowStandIn() { SetApplicationMainForm(previous); }
    // Waits for a marker posted after whatever came before, so "nothing came" is no timing guess.
    void drain()
    {
        PostMessage(receiver.Handle(), WM_CLOSEMODULE);
        // Posted messages arrive in order, so seeing the marker last means all earlier ones are
        // in; the marker is then dropped.
        ASSERT_TRUE(processUntil([&] { return !got.empty() && got.back().Msg == WM_CLOSEMODULE; }));
        got.pop_back();
    }
    std::vector<THalvexMessage> got;
    THalvexMessageReceiver receiver{[this](THalvexMessage &m) { got.push_back(m); }};
    QObject *previous = nullptr;
};

// True when no timer child of the frame is running, which is where the after-refresh timers live.
bool timersIdle(const THalvexCustomFrame &frame)
{
    for (QTimer *timer : frame.findChildren<QTimer *>()) {
        if (timer->isActive())
            return false;
    }
    return true;
}

} // namespace

TEST(CustomFrame, AfterRefreshCallbacksRunOncePerActivation)
{
    THalvexCustomFrame frame;
    std::atomic<int> inMain{0}, inThread{0};
    QObject *mainSender = &frame;
    // The delay of 10 with false runs on the main thread; the delay of 30 with true runs in a
    // worker.
    frame.SetAfterRefreshCallBack(
        10,
        [&](QObject *Sender) {
            mainSender = Sender;
            ++inMain;
        },
        false);
    frame.SetAfterRefreshCallBack(
        30, [&](QObject *) { ++inThread; }, true);
    // The second callback's timer is the child named AftRefresh1 and carries its 30 ms interval.
    EXPECT_EQ(frame.findChild<QTimer *>(QStringLiteral("AftRefresh1"))->interval(), 30);

    frame.SetActive(true);
    EXPECT_TRUE(frame.Refreshing());
    ASSERT_TRUE(processUntil([&] { return inMain == 1 && inThread == 1 && timersIdle(frame); }));
    // mainSender starts as the frame, so null here shows that the callback was called with no
    // sender.
    EXPECT_EQ(mainSender, nullptr) << "main-thread callbacks get no sender";
    // Finished workers are released, not kept until the frame goes.
    ASSERT_TRUE(processUntil([&] { return frame.ThreadExecutorCount() == 0; }));

    frame.SetActive(true); // already active: no refresh
    EXPECT_TRUE(timersIdle(frame));
    // Deactivating starts nothing; the next activation runs each callback exactly once more.
    frame.SetActive(false);
    EXPECT_TRUE(timersIdle(frame));
    frame.SetActive(true);
    ASSERT_TRUE(processUntil([&] { return inMain == 2 && inThread == 2 && timersIdle(frame); }));
}

// The frame's destructor must wait for a worker that still uses the frame (AddressSanitizer
// reports the use otherwise).
TEST(CustomFrame, DestroyedDuringAThreadedCallbackWaitsForIt)
{
    auto *frame = new THalvexCustomFrame;
    frame->Caption = QString::fromUtf8("still here"); // on the heap, where a late read shows
    std::atomic<bool> started{false};
    std::atomic<bool> sawCaption{false};
    frame->SetAfterRefreshCallBack(
        0,
        [&, frame](QObject *Sender) {
            started = true;
            // A threaded callback receives its executor as the sender, which it polls for a stop
            // request.
            auto *executor = static_cast<THalvexCommonThreadExecutor *>(Sender);
            // Waits until the destructor asks the worker to stop, so the read below happens during
            // destruction.
            while (!executor->StopRequested())
                std::this_thread::yield();
            // Read here, in instrumented code, so that a read after the frame freed it shows.
            std::u16string seen;
            for (const QChar c : frame->Caption)
                seen += char16_t(c.unicode());
            sawCaption = seen == u"still here";
        },
        true);
    frame->SetActive(true);
    ASSERT_TRUE(processUntil([&] { return started.load(); }));
    // The destructor must request a stop and wait, so sawCaption is already set when delete
    // returns.
    delete frame;
    EXPECT_TRUE(sawCaption);
}

TEST(CustomFrame, CloseAsksTheQueryAndReportsModuleIndexOrHandle)
{
    struct Case
    {
        const char *name;
        bool askQuery;
        TModuleCloseAction answer;
        bool withModule;
        bool closes;
    };
    const Case cases[] = {
        {"mcaNone refuses", true, mcaNone, true, false},
        {"mcaFree closes", true, mcaFree, true, true},
        {"mcaHide closes too", true, mcaHide, false, true},
        {"without asking mcaNone does not matter", false, mcaNone, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TRefusingFrame frame;
        THalvexModule module;
        module.ArrayIndex = 7;
        // Without a module, the frame's handle is reported instead of the module's ArrayIndex.
        if (c.withModule)
            frame.SetModule(&module);
        frame.answer = c.answer;
        std::vector<qintptr> closed;
        frame.OnClose = [&](qintptr index) { closed.push_back(index); };
        // With false, CloseQuery is skipped, so even an mcaNone answer closes.
        frame.CloseFrame(&frame, c.askQuery);
        if (!c.closes) {
            EXPECT_TRUE(closed.empty());
            continue;
        }
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0], c.withModule ? qintptr(7) : qintptr(HandleOf(&frame)));
    }
    TModuleCloseAction action = mcaNone;
    THalvexCustomFrame plain;
    // The base CloseQuery answers mcaFree.
    plain.CloseQuery(&plain, action, false);
    EXPECT_EQ(action, mcaFree);
}

TEST(CustomFrame, ShowAndActiveModuleReachTheMainWindow)
{
    MainWindowStandIn main;
    THalvexModule module;
    module.ModuleName = QStringLiteral("网上申报");

    THalvexCustomFrame withModule;
    withModule.SetModule(&module);
    // A frame with a module posts WParam 0 with the module's name.
    withModule.ShowFrame(nullptr);
    auto loose = std::make_unique<THalvexCustomFrame>();
    // A frame without a parent posts WParam 1 with a QPointer to itself.
    loose->ShowFrame(nullptr);
    QWidget parent;
    auto *placed = new THalvexCustomFrame(&parent);
    placed->ShowFrame(nullptr); // has a parent and no module: nothing
    // Posts an activation carrying the given name, with no frame involved.
    THalvexCustomFrame::ActiveModule(QStringLiteral("发票管理"));
    main.drain();

    ASSERT_EQ(main.got.size(), 3u);
    for (const THalvexMessage &m : main.got)
        EXPECT_EQ(m.Msg, WM_ACTIVEMODULE);
    EXPECT_EQ(main.got[0].WParam, 0);
    EXPECT_EQ(main.got[0].Text, module.ModuleName);
    EXPECT_EQ(main.got[1].WParam, 1);
    auto shown = main.got[1].ObjectAs<QPointer<QWidget>>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->data(), loose.get());
    EXPECT_EQ(main.got[2].Text, QStringLiteral("发票管理"));

    // A frame's own main form comes before the application's.
    std::vector<THalvexMessage> own;
    THalvexMessageReceiver ownMain([&](THalvexMessage &m) { own.push_back(m); });
    // A frame's own main form receives its messages instead of the application's.
    withModule.SetMainForm(&ownMain);
    withModule.ShowFrame(nullptr);
    ASSERT_TRUE(processUntil([&] { return own.size() == 1; }));
    EXPECT_EQ(own[0].Text, module.ModuleName);
}

TEST(CustomFrame, RegisteredClassesAreMadeByNameAndAnswerActivationWithoutAnInstance)
{
    QWidget owner;
    // An empty name falls back to the caller's class, and the frame is parented to the owner.
    THalvexCustomFrame *made =
        THalvexCustomFrame::CreateRegisterInstance(&owner, QString(), TRefusingFrame::staticMetaObject);
    ASSERT_TRUE(qobject_cast<TRefusingFrame *>(made));
    EXPECT_EQ(made->parentWidget(), &owner);
    // An unknown name gives null here rather than throwing.
    EXPECT_EQ(THalvexCustomFrame::CreateRegisterInstance(&owner, QStringLiteral("TNoSuchFrame")), nullptr);
    EXPECT_EQ(THalvexCustomFrame::CreateRegisterInstance(&owner, QStringLiteral("THalvexCustomForm")),
              nullptr)
        << "a registered class that is no frame";

    TActiveModuleEventContext context;
    const auto base = HalvexClasses().FindClass(QStringLiteral("THalvexCustomFrame"));
    // The lookup ignores letter case.
    const auto derived = HalvexClasses().FindClass(QStringLiteral("trefusingframe"));
    const auto form = HalvexClasses().FindClass(QStringLiteral("THalvexCustomForm"));
    ASSERT_TRUE(base && derived && form);
    ASSERT_TRUE(base->OnActiveMouduleEvent && derived->OnActiveMouduleEvent);
    EXPECT_TRUE(base->OnActiveMouduleEvent(&context));
    EXPECT_FALSE(derived->OnActiveMouduleEvent(&context));
    EXPECT_FALSE(form->OnActiveMouduleEvent) << "the form base publishes none";
}

TEST(CustomFrame, SkinPicturesNeverComeFromThePopupFolder)
{
    TempDir dir;
    const auto skin = dir.path() / "images/skin/blue";
    writePng(skin / "popup/Save_1.png", Qt::red);
    // Both popup and common hold a normal picture; a frame must take the common one.
    writePng(skin / "common/Save_1.png", Qt::yellow);
    writeFile(dir.path() / "images/skin/config.ini", "[set]\nskin=blue\n");
    GetSkinConfig(QString::fromStdString(dir.str()) + u'/');
    std::unique_ptr<TRefusingFrame> frame(CreateHalvexObjectAs<TRefusingFrame>("TRefusingFrame"));
    // Cleared right after creation, because pictures are applied during creation and later tests
    // must see no skin.
    ClearSkinConfig();
    ASSERT_TRUE(frame);
    EXPECT_EQ(middleColour(frame->save->NavPic()), QColor(Qt::yellow));
}

#include "FrameTest.moc"
