/*
 * Tests the message bus, TMessageEventHandler, which delivers posted messages to registered
 * entries in the main thread. The fixture puts its own bus in place of the global one, installs
 * the hook, and restores both afterwards. Each test posts messages and then calls run() to deliver
 * them. Entries are registered in three ways. A window handle's entry gets messages for that
 * window and the widgets under it. A name-and-number entry joins the other entries for that
 * number, all of which run, latest first. A named event receives a parameter object, and its name
 * matches case-insensitively and ignoring surrounding spaces.
 */
#include "framework/core/unit/app/unitMessageEventHandler.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace halvex::msg;

namespace {

// A bus of its own, installed as the application hook for one test.
class MessageBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previousBus = MessageEventHandler;
        MessageEventHandler = &bus;
        InstallMessageEventHandlerHook();
    }
    void TearDown() override
    {
        // The application hook is cleared before the previous bus is restored, so no message
        // reaches this bus after the fixture ends.
        SetApplicationMessageHook({});
        MessageEventHandler = m_previousBus;
    }
    // Delivers queued events synchronously in the calling thread; posts made before this call are
    // handled here.
    static void run() { QCoreApplication::sendPostedEvents(); }

    TMessageEventHandler bus;

private:
    TMessageEventHandler *m_previousBus = nullptr;
};

class CountedParameter : public THalvexMessageParameter
{
public:
    explicit CountedParameter(std::atomic<int> *freed) : m_freed(freed) {}
    // Counts its own destruction, so a test can tell how often the bus freed a parameter.
    ~CountedParameter() override { ++*m_freed; }

private:
    std::atomic<int> *m_freed;
};

} // namespace

TEST_F(MessageBus, WindowEntryGetsItsChildrensMessagesOnly)
{
    QWidget window, otherWindow;
    // The child is the window's grandchild; Qt parenting frees both with the window.
    auto *child = new QWidget(new QWidget(&window));
    std::vector<HalvexHandle> seenByWindow, seenByOther;
    bus.RegisterMessageEvent(HandleOf(&window),
                             [&](THalvexMessage &m, bool &) { seenByWindow.push_back(m.Window); });
    bus.RegisterMessageEvent(HandleOf(&otherWindow),
                             [&](THalvexMessage &m, bool &) { seenByOther.push_back(m.Window); });

    PostMessage(HandleOf(child), WM_CLOSEMODULE);
    PostMessage(HandleOf(&window), WM_ACTIVEMODULE);
    PostThreadMessage(WM_LOGINHALVEX); // no window: no window entry
    run();
    // The message posted to the grandchild reaches the window's entry with m.Window still the
    // child's handle.
    EXPECT_EQ(seenByWindow, (std::vector<HalvexHandle>{HandleOf(child), HandleOf(&window)}));
    EXPECT_TRUE(seenByOther.empty());

    // A second registration of a handle replaces the first.
    int replaced = 0;
    bus.RegisterMessageEvent(HandleOf(&window), [&](THalvexMessage &, bool &) { ++replaced; });
    PostMessage(HandleOf(child), WM_CLOSEMODULE);
    run();
    EXPECT_EQ(replaced, 1);
    // The replaced handler saw nothing more; the new one ran once.
    EXPECT_EQ(seenByWindow.size(), 2u);
    bus.UnRegisterMessageEvent(HandleOf(&window));
    PostMessage(HandleOf(child), WM_CLOSEMODULE);
    run();
    EXPECT_EQ(replaced, 1);
}

TEST_F(MessageBus, EntriesByNumberAllRunLatestFirstEvenWhenHandled)
{
    std::vector<QString> order;
    // Setting handled does not end the walk: both entries for WM_LOGGEDOUT run, latest first, and
    // the WM_BEFORELOGOUT entry does not run.
    bus.RegisterMessageEvent("first", WM_LOGGEDOUT, [&](THalvexMessage &, bool &handled) {
        order.push_back("first");
        handled = true;
    });
    bus.RegisterMessageEvent("second", WM_LOGGEDOUT, [&](THalvexMessage &, bool &handled) {
        order.push_back("second");
        handled = true;
    });
    bus.RegisterMessageEvent("other", WM_BEFORELOGOUT,
                             [&](THalvexMessage &, bool &) { order.push_back("other"); });
    PostThreadMessage(WM_LOGGEDOUT);
    run();
    EXPECT_EQ(order, (std::vector<QString>{"second", "first"}));
}

TEST_F(MessageBus, NamedEventFromAWorkerArrivesInTheMainThreadAndItsParameterIsFreedOnce)
{
    std::atomic<int> freed{0};
    QThread *ranIn = nullptr;
    QString value;
    int calls = 0;
    bus.RegisterMessageEvent("ServiceNewSession", [&](THalvexMessageParameter *p) {
        ++calls;
        ranIn = QThread::currentThread();
        value = p ? p->GetString("url") : QString();
    });
    std::thread worker([&] {
        auto parameter = std::make_unique<CountedParameter>(&freed);
        parameter->AddString("URL", "http://a");
        // The spaced, lower-case name still reaches "ServiceNewSession", and the key "URL" is read
        // back as "url".
        PostHalvexCommonMessage("  servicenewsession ", std::move(parameter));
        PostHalvexCommonMessage("NoSuchEvent", std::make_unique<CountedParameter>(&freed));
    });
    worker.join();
    // Both parameters stay queued, and unfreed, until their messages are delivered in the main
    // thread.
    EXPECT_EQ(freed.load(), 0);
    run();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ranIn, qApp->thread());
    EXPECT_EQ(value, "http://a");
    EXPECT_EQ(freed.load(), 2); // the unclaimed one too
}

TEST_F(MessageBus, CommonMessageToAWindowIsAnOrdinaryMessage)
{
    QWidget window;
    int named = 0, byNumber = 0;
    bus.RegisterMessageEvent("Ping", [&](THalvexMessageParameter *) { ++named; });
    bus.RegisterMessageEvent("", WM_HALVEXCOMMON, [&](THalvexMessage &, bool &) { ++byNumber; });
    THalvexMessage m;
    m.Window = HandleOf(&window);
    m.Msg = WM_HALVEXCOMMON;
    m.Text = "Ping";
    // To a window, WM_HALVEXCOMMON is handled like any numbered message, so the number entry runs
    // and the named event "Ping" does not.
    PostMessage(m);
    m.Window = 0; // as a thread message only the named event runs
    PostMessage(m);
    run();
    EXPECT_EQ(named, 1);
    EXPECT_EQ(byNumber, 1);
}

TEST_F(MessageBus, NamesReplaceEachOther)
{
    int oldEvent = 0, newEvent = 0;
    bus.RegisterMessageEvent("iJUpdateAfterAppExit", [&](THalvexMessageParameter *) { ++oldEvent; });
    bus.RegisterMessageEvent("IJUPDATEAFTERAPPEXIT", [&](THalvexMessageParameter *) { ++newEvent; });
    // The names differ only in case, so the second registration replaces the first.
    EXPECT_EQ(bus.NamedEventCount(), 1);
    PostHalvexCommonMessage("iJUpdateAfterAppExit");
    run();
    EXPECT_EQ(oldEvent, 0);
    EXPECT_EQ(newEvent, 1);
    bus.UnRegisterMessageEvent("ijupdateafterappexit");
    EXPECT_EQ(bus.NamedEventCount(), 0);

    // Registering by number under a name drops the named event of that name.
    bus.RegisterMessageEvent("Exit", [&](THalvexMessageParameter *) { ++newEvent; });
    // Name-and-number entries and named events share one set of names: this drops "Exit", and the
    // "EXIT" registration below replaces this entry.
    bus.RegisterMessageEvent("exit", WM_UPDATEAFTERAPPEXIT, [](THalvexMessage &, bool &) {});
    EXPECT_EQ(bus.NamedEventCount(), 0);
    EXPECT_EQ(bus.AppMessageEventCount(), 1);
    bus.RegisterMessageEvent("EXIT", WM_UPDATEAFTERAPPEXIT, [](THalvexMessage &, bool &) {});
    EXPECT_EQ(bus.AppMessageEventCount(), 1);
}

TEST_F(MessageBus, HandlerRemovingItselfAndAnotherMidWalk)
{
    std::vector<QString> order;
    bus.RegisterMessageEvent("a", WM_TRAY, [&](THalvexMessage &, bool &) { order.push_back("a"); });
    bus.RegisterMessageEvent("b", WM_TRAY, [&](THalvexMessage &, bool &) { order.push_back("b"); });
    bus.RegisterMessageEvent("c", WM_TRAY, [&](THalvexMessage &, bool &) {
        order.push_back("c");
        // Removing b mid-walk keeps it from running, and d, added during the walk, first runs on
        // the next post: "c", "a", then "d", "a".
        bus.UnRegisterMessageEvent("c");
        bus.UnRegisterMessageEvent("b");
        bus.RegisterMessageEvent("d", WM_TRAY, [&](THalvexMessage &, bool &) { order.push_back("d"); });
    });
    PostThreadMessage(WM_TRAY);
    run();
    EXPECT_EQ(order, (std::vector<QString>{"c", "a"}));
    order.clear();
    PostThreadMessage(WM_TRAY);
    run();
    EXPECT_EQ(order, (std::vector<QString>{"d", "a"}));
}

TEST_F(MessageBus, WindowEntryGetsTheQtInputOfItsWindow)
{
    QWidget window;
    window.show();
    std::vector<MessageNumber> seen;
    // Qt's close request arrives as WM_CLOSE; marking it handled refuses the close, so close()
    // returns false until the entry is removed.
    bus.RegisterMessageEvent(HandleOf(&window), [&](THalvexMessage &m, bool &handled) {
        seen.push_back(m.Msg);
        handled = m.Msg == WM_CLOSE;
    });
    EXPECT_FALSE(window.close());
    bus.UnRegisterMessageEvent(HandleOf(&window));
    EXPECT_TRUE(window.close());
    EXPECT_EQ(seen, std::vector<MessageNumber>{WM_CLOSE});
}
