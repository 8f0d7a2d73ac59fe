/*
 * Exercises a message layer modelled on window messages, driven by a Qt event loop. A receiver
 * wraps a callback and hands out a handle. PostMessage queues a copy that is delivered only when
 * posted events are dispatched, and SendMessage returns the handler's Result at once, even when
 * called from another thread. A recorder hook sees every message before the receiver does, and can
 * swallow one. A message may carry an object that lives as long as some copy of the message holds
 * it.
 */
#include "platform/qt/HalvexMessages.h"
#include "support/MessageHookRecorder.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace halvex::msg;
using halvex::test::HookRecorder;

namespace {

// Bumps the shared counter when destroyed, so a test can count how many carried objects were freed
// and when.
struct Counted
{
    explicit Counted(std::atomic<int> *freed) : freed(freed) {}
    ~Counted() { ++*freed; }
    std::atomic<int> *freed;
};

// Posted messages arrive only when queued events are dispatched; this runs them right away in the
// calling thread instead of entering an event loop.
void drainPosted()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace

TEST(MessageLayer, PostedWindowMessageReachesReceiverInOrderAfterTheHook)
{
    std::vector<THalvexMessage> got;
    THalvexMessageReceiver receiver([&](THalvexMessage &m) { got.push_back(m); });
    HookRecorder hook;
    const HalvexHandle h = receiver.Handle();
    EXPECT_TRUE(PostMessage(h, WM_UPDATESTS, 3, 10));
    EXPECT_TRUE(PostMessage(h, WM_UPDATESTS, 4, 10));
    EXPECT_TRUE(got.empty()); // nothing before the loop runs
    drainPosted();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].WParam, 3);
    EXPECT_EQ(got[1].WParam, 4);
    // The delivered copy carries the receiver's own handle in Window.
    EXPECT_EQ(got[0].Window, h);
    // The hook recorded both messages as well, and it runs before delivery.
    ASSERT_EQ(hook.seen.size(), 2u);
    EXPECT_EQ(hook.seen[0].Msg, WM_UPDATESTS);
}

TEST(MessageLayer, HandledByHookIsNotDelivered)
{
    int delivered = 0;
    THalvexMessageReceiver receiver([&](THalvexMessage &) { ++delivered; });
    // The predicate returns true for WM_TRAY, which marks it handled: the hook records both
    // messages, but only WM_ACTIVEMODULE reaches the receiver, giving 1 delivered and 2 seen.
    HookRecorder hook([](const THalvexMessage &m) { return m.Msg == WM_TRAY; });
    PostMessage(receiver.Handle(), WM_TRAY, 0, WM_LBUTTONDOWN);
    PostMessage(receiver.Handle(), WM_ACTIVEMODULE);
    drainPosted();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(hook.seen.size(), 2u);
}

TEST(MessageLayer, DeadHandlesRefuseAndQueuedMessagesToThemAreDropped)
{
    int delivered = 0;
    auto receiver = std::make_unique<THalvexMessageReceiver>([&](THalvexMessage &) { ++delivered; });
    const HalvexHandle h = receiver->Handle();
    // Queued while the receiver lives; destroying the receiver must drop it rather than deliver it
    // to a freed callback.
    ASSERT_TRUE(PostMessage(h, WM_CLOSEMODULE));
    HookRecorder hook;
    receiver.reset();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_CLOSEMODULE));
    EXPECT_EQ(SendMessage(h, WM_CLOSEMODULE), 0);
    drainPosted();
    EXPECT_EQ(delivered, 0);
    // A dropped message does not reach the hook either, although the hook was installed before the
    // drain.
    EXPECT_TRUE(hook.seen.empty());
}

TEST(MessageLayer, PostsFromWorkersArriveInTheMainThreadWithTheirObjectFreedOnce)
{
    HookRecorder hook;
    std::atomic<int> freed{0};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            THalvexMessage m;
            m.Msg = WM_SERVICEDENIED;
            m.WParam = i;
            // Each message owns a Counted; moving the message into PostMessage moves its ownership
            // into the queue.
            m.SetObject(std::make_unique<Counted>(&freed));
            PostMessage(std::move(m));
        }
    });
    worker.join();
    EXPECT_EQ(freed.load(), 0); // still queued with their messages
    drainPosted();
    ASSERT_EQ(hook.seen.size(), 50u);
    for (size_t i = 0; i < hook.seen.size(); ++i) {
        EXPECT_EQ(hook.seen[i].WParam, qintptr(i));
        // A message posted with no handle has Window 0, yet the hook still sees it, in the main
        // thread.
        EXPECT_EQ(hook.seen[i].Window, 0u);
        EXPECT_EQ(hook.threads[i], qApp->thread());
    }
    hook.seen.clear(); // the recorder's copies held the objects too
    EXPECT_EQ(freed.load(), 50);
}

TEST(MessageLayer, ObjectIsHandedOverOnlyAsItsOwnType)
{
    THalvexMessage m;
    m.SetObject(std::make_shared<QString>("notice"));
    // ObjectAs gives nullptr when the requested type differs from the stored type, so a wrong cast
    // never yields a pointer.
    EXPECT_EQ(m.ObjectAs<int>(), nullptr);
    ASSERT_NE(m.ObjectAs<QString>(), nullptr);
    EXPECT_EQ(*m.ObjectAs<QString>(), "notice");
}

TEST(MessageLayer, SendAnswersSynchronouslyAlsoFromAWorker)
{
    QThread *ranIn = nullptr;
    THalvexMessageReceiver receiver([&](THalvexMessage &m) {
        ranIn = QThread::currentThread();
        m.Result = m.WParam + m.LParam;
    });
    EXPECT_EQ(SendMessage(receiver.Handle(), WM_MOVEDESKTOPFORM, 2, 5), 7);

    std::atomic<bool> done{false};
    qintptr fromWorker = 0;
    const HalvexHandle h = receiver.Handle();
    std::thread worker([&] {
        fromWorker = SendMessage(h, WM_MOVEDESKTOPFORM, 20, 22);
        done = true;
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection); // wake the loop below
    });
    // The handler must run in the main thread, so the loop is run here until the worker's blocked
    // SendMessage has been answered.
    if (!halvex::test::processUntil([&] { return done.load(); })) {
        worker.detach(); // still blocked in SendMessage: the process ends with this failure
        FAIL() << "the worker's SendMessage was not answered";
    }
    worker.join();
    EXPECT_EQ(fromWorker, 42);
    EXPECT_EQ(ranIn, qApp->thread());
}

TEST(MessageLayer, VirtualKeys)
{
    struct Case
    {
        int qt;
        std::uint32_t vk;
    };
    // Return and Enter both map to VK_RETURN, letters and digits to their ASCII codes, F5 to 116,
    // and an unmapped key to 0.
    const Case cases[] = {{Qt::Key_Tab, VK_TAB},      {Qt::Key_Return, VK_RETURN},
                          {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Backspace, VK_BACK},
                          {Qt::Key_Right, VK_RIGHT},  {Qt::Key_Delete, VK_DELETE},
                          {Qt::Key_A, 'A'},           {Qt::Key_7, '7'},
                          {Qt::Key_F5, 116},          {Qt::Key_unknown, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(VirtualKeyOf(c.qt), c.vk) << c.qt;
}

TEST(MessageLayer, AReceiverOfAnotherThreadGetsItsMessagesThere)
{
    QThread worker;
    worker.start();
    QSemaphore arrived;
    std::atomic<QThread *> ranIn{nullptr};
    auto *receiver = new THalvexMessageReceiver([&](THalvexMessage &m) {
        ranIn = QThread::currentThread();
        if (m.Msg == WM_UPDATESTS)
            arrived.release();
    });
    receiver->moveToThread(&worker);
    ASSERT_TRUE(PostMessage(receiver->Handle(), WM_UPDATESTS));
    QCoreApplication::sendPostedEvents(); // the main thread hands it on
    // Waits up to ten seconds for the handler, which runs in the worker thread's own event loop.
    ASSERT_TRUE(arrived.tryAcquire(1, 10000));
    EXPECT_EQ(ranIn.load(), &worker);
    // The receiver lives in the worker thread, so it is deleted through that thread's event loop
    // and not here.
    receiver->deleteLater();
    worker.quit();
    worker.wait();
}
