/*
 * Checks the thread executor from the outside: the work set in OnExecute runs on a thread other
 * than the main one, and OnCompleted runs on the main thread with the executor as sender. With
 * ShowProgress on, Execute blocks in the modal loop of the progress form until the work ends;
 * without it, Execute returns at once. A Gate shared between the test and the work fixes when the
 * work may finish. Vectors of labels record the order in which completions and returns happen, so
 * each test can compare the whole sequence in one check.
 */
#include "framework/core/ui/formShowProgress.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "support/QtPrinters.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace halvex::test;

namespace {

// A gate the work waits at until the test opens it.
class Gate
{
public:
    // Sets the flag under the lock before notifying, so a wait that begins after open still
    // returns at once through its predicate.
    void open()
    {
        std::scoped_lock lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wakeups and against an open that came before the
        // wait.
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Once set, it stays set: a gate opens only once.
    bool m_open = false;
};

// The thread that owns the application object, taken here as the main thread.
QThread *mainThread()
{
    return QApplication::instance()->thread();
}

TEST(Executor, WithoutProgressExecuteReturnsAtOnceAndCompletesOnTheMainThread)
{
    THalvexCommonThreadExecutor executor;
    // Without progress, Execute must return before the work ends; the gate keeps the work running
    // so that this can be checked.
    executor.ShowProgress = false;
    executor.Parameters << "in=1";
    Gate gate;
    QThread *workThread = nullptr;
    QThread *completionThread = nullptr;
    QObject *workSender = nullptr;
    QObject *completionSender = nullptr;
    executor.OnExecute = [&](QObject *sender) {
        gate.wait();
        workThread = QThread::currentThread();
        workSender = sender;
        // The sender is the executor itself, so the work can append to its Parameters; the check
        // after completion shows the appended value.
        static_cast<THalvexCommonThreadExecutor *>(sender)->Parameters << "out=2";
    };
    executor.OnCompleted = [&](QObject *sender) {
        completionThread = QThread::currentThread();
        completionSender = sender;
    };
    executor.Execute();
    EXPECT_EQ(completionThread, nullptr) << "Execute returned while the work waits";
    EXPECT_TRUE(executor.Running());
    gate.open();
    // The completion reaches the main thread only while it serves events, so the test waits by
    // serving them rather than by blocking.
    ASSERT_TRUE(processUntil([&] { return completionThread != nullptr; }));
    EXPECT_NE(workThread, mainThread());
    EXPECT_EQ(completionThread, mainThread());
    EXPECT_EQ(workSender, &executor);
    EXPECT_EQ(completionSender, &executor);
    EXPECT_EQ(executor.Parameters, (QStringList{"in=1", "out=2"}));
    EXPECT_FALSE(executor.ExceptionRaised());
    EXPECT_FALSE(executor.Running());
}

// With progress on, Execute blocks in the form's modal loop; the zero-delay timer fires inside
// that loop while the work still waits at the gate.
TEST(Executor, WithProgressTheModalWindowStandsUntilTheWorkEnds)
{
    THalvexCommonThreadExecutor executor;
    Gate gate;
    std::vector<std::string> order;
    bool progressModalDuringWork = false;
    bool progressClosedAtCompletion = false;
    executor.OnExecute = [&](QObject *) { gate.wait(); };
    executor.OnCompleted = [&](QObject *) {
        // At completion the form is either no longer modal or already has a modal result, which
        // means it is on its way out.
        progressClosedAtCompletion =
            !ShowProgressForm->IsModal() || ShowProgressForm->ModalResult() != mrNone;
        order.push_back("completed");
    };
    // Inside the modal loop: look at the window, then let the work finish.
    QTimer::singleShot(0, [&] {
        progressModalDuringWork = ShowProgressForm && ShowProgressForm->isVisible() &&
                                  QApplication::activeModalWidget() == ShowProgressForm;
        // The user cannot close it.
        ShowProgressForm->close();
        gate.open();
    });
    executor.Execute();
    order.push_back("after Execute");
    EXPECT_TRUE(progressModalDuringWork);
    EXPECT_TRUE(progressClosedAtCompletion);
    // Completion runs before Execute returns, not after it.
    EXPECT_EQ(order, (std::vector<std::string>{"completed", "after Execute"}));
    EXPECT_FALSE(ShowProgressForm->isVisible());
}

// The inner Execute starts from inside the outer run's modal loop, while the progress window is
// already up.
TEST(Executor, NestedRunWithProgressWaitsForItsOwnWork)
{
    THalvexCommonThreadExecutor outer;
    THalvexCommonThreadExecutor inner;
    Gate outerGate;
    std::vector<std::string> order;
    bool windowStillUp = false;
    outer.OnExecute = [&](QObject *) { outerGate.wait(); };
    outer.OnCompleted = [&](QObject *) { order.push_back("outer completed"); };
    // The inner work ends at once; the inner Execute must still wait for its own completion before
    // it returns.
    inner.OnExecute = [](QObject *) {};
    inner.OnCompleted = [&](QObject *) { order.push_back("inner completed"); };
    QTimer::singleShot(0, [&] {
        inner.Execute(); // the progress window already stands for the outer run
        order.push_back("inner returned");
        windowStillUp = ShowProgressForm->isVisible();
        outerGate.open();
    });
    outer.Execute();
    order.push_back("outer returned");
    EXPECT_EQ(order, (std::vector<std::string>{"inner completed", "inner returned", "outer completed",
                                               "outer returned"}));
    EXPECT_TRUE(windowStillUp) << "the inner run does not take the outer run's window away";
    EXPECT_FALSE(ShowProgressForm->isVisible());
}

// ExecuteServingEvents keeps serving the main thread's events while the work runs, but shows no
// progress form.
TEST(Executor, ServingEventsRunsTheMainThreadWhileWaitingAndReturnsAfterTheCompletion)
{
    // The work can only end when the main thread serves a timer: a wait that does not serve events
    // never returns.
    THalvexCommonThreadExecutor executor;
    Gate gate;
    std::vector<std::string> order;
    bool progressShown = false;
    executor.OnExecute = [&](QObject *) { gate.wait(); };
    executor.OnCompleted = [&](QObject *) { order.push_back("completed"); };
    QTimer::singleShot(0, [&] {
        progressShown = ShowProgressForm && ShowProgressForm->isVisible();
        order.push_back("event served");
        gate.open();
    });
    executor.ExecuteServingEvents("the executor test");
    order.push_back("returned");
    EXPECT_EQ(order, (std::vector<std::string>{"event served", "completed", "returned"}));
    EXPECT_FALSE(progressShown) << "the caller's windows stay in front";
    EXPECT_FALSE(executor.Running());
}

// Each case pairs a kind of work with the result flags and message that the executor must report.
TEST(Executor, FailingOrMissingWorkStillCompletes)
{
    struct Case
    {
        const char *what;
        TNotifyEvent work;
        bool showProgress;
        bool raised;
        QString message;
    };
    const Case cases[] = {
        {"system exception with progress",
         [](QObject *) { throw EHalvexError(QStringLiteral("服务调用失败")); }, true, true,
         QStringLiteral("服务调用失败")},
        {"std exception without progress", [](QObject *) { throw std::runtime_error("boom"); }, false, true,
         QStringLiteral("boom")},
        {"abort is silent", [](QObject *) { Abort(); }, false, true, QString()},
        {"no work", nullptr, true, false, QString()},
    };
    // Each case gets its own executor and its own stderr capture, so log lines from one case
    // cannot satisfy another.
    for (const Case &c : cases) {
        // The core logs through its own early-log hook, which writes to standard error here.
        ::testing::internal::CaptureStderr();
        THalvexCommonThreadExecutor executor;
        executor.ShowProgress = c.showProgress;
        executor.OnExecute = c.work;
        bool completed = false;
        executor.OnCompleted = [&](QObject *) { completed = true; };
        executor.Execute();
        ASSERT_TRUE(processUntil([&] { return completed; })) << c.what;
        EXPECT_EQ(executor.ExceptionRaised(), c.raised) << c.what;
        EXPECT_EQ(executor.ExceptionMessage(), c.message) << c.what;
        const std::string logged = ::testing::internal::GetCapturedStderr();
        // An empty expected message means nothing about a failure may be logged; otherwise the log
        // line must carry the message.
        if (c.message.isEmpty())
            EXPECT_EQ(logged.find("work failed"), std::string::npos) << c.what;
        else
            EXPECT_NE(logged.find("work failed: " + c.message.toStdString()), std::string::npos) << c.what;
        if (c.showProgress) {
            EXPECT_FALSE(ShowProgressForm->isVisible()) << c.what;
        }
    }
}

TEST(Executor, DestroyedWhileTheWorkRunsWaitsForIt)
{
    Gate started;
    std::atomic<bool> workEnded{false};
    bool completed = false;
    auto executor = std::make_unique<THalvexCommonThreadExecutor>();
    executor->ShowProgress = false;
    executor->OnExecute = [&](QObject *sender) {
        auto *self = static_cast<THalvexCommonThreadExecutor *>(sender);
        started.open();
        // The work spins until the stop request, which only the destructor raises in this test.
        while (!self->StopRequested())
            QThread::yieldCurrentThread();
        // Still uses the executor after the stop request: it must be alive.
        self->Parameters << "late";
        workEnded = true;
    };
    executor->OnCompleted = [&](QObject *) { completed = true; };
    executor->Execute();
    started.wait();
    // The destructor must raise the stop request and wait for the work; workEnded is atomic
    // because the work thread writes it and this thread reads it.
    executor.reset();
    EXPECT_TRUE(workEnded) << "the destructor waited for the work";
    // Delivers any completion that might have been posted; none may arrive for an executor that
    // was destroyed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed) << "no completion for an executor that is gone";
}

} // namespace
