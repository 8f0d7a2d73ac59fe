/*
 * Runs a callback on a fresh QThread and reports its end back on the executor's own thread.
 * Execute resets the run state and starts a THalvexCommonThread. With ShowProgress it then blocks,
 * either in the shared progress window or in a local event loop. The thread's finished signal is
 * queued to OnThreadCompleted, which copies the exception state, frees the thread, marks the run
 * completed, ends any pending wait and calls OnCompleted. SetProgressWindow swaps the process-wide
 * progress port atomically.
 */
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

namespace {

std::atomic<IHalvexProgressWindow *> g_progressWindow{nullptr};

void logWorkerFailure(const QString &message)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                 "worker thread work failed: " + message.toStdString());
}

} // namespace

THalvexCommonThread::THalvexCommonThread(QObject *parent) : QThread(parent) {}

THalvexCommonThread::~THalvexCommonThread()
{
    // Whoever frees the thread waits for its end; it is never cut short.
    wait();
}

void THalvexCommonThread::run()
{
    // Reset at the start so that the flags describe this run only.
    FExceptionRaised = false;
    FExceptionMessage.clear();
    if (!OnExecute)
        return;
    try {
        OnExecute(Sender ? Sender : this);
    } catch (const EAbort &) {
        FExceptionRaised = true;
    } catch (const EHalvexError &e) {
        FExceptionRaised = true;
        FExceptionMessage = e.Message();
    } catch (const std::exception &e) {
        FExceptionRaised = true;
        FExceptionMessage = QString::fromUtf8(e.what());
    } catch (...) {
        FExceptionRaised = true;
        FExceptionMessage = QStringLiteral("unknown exception");
    }
    if (FExceptionRaised && !FExceptionMessage.isEmpty())
        logWorkerFailure(FExceptionMessage);
}

THalvexCommonThreadExecutor::THalvexCommonThreadExecutor(QObject *parent) : QObject(parent) {}

THalvexCommonThreadExecutor::~THalvexCommonThreadExecutor()
{
    StopAndWait();
    if (FWaitLoop)
        FWaitLoop->exit();
}

void THalvexCommonThreadExecutor::StopAndWait()
{
    if (FThread) {
        RequestStop();
        FThread->wait();
    }
}

void THalvexCommonThreadExecutor::Execute()
{
    // A previous run is waited for and its thread freed before the run state is reset for the new
    // one.
    if (FThread) {
        FThread->wait();
        FThread.reset();
    }
    FStopRequested = false;
    FExceptionRaised = false;
    FExceptionMessage.clear();
    FCompleted = false;

    FThread = std::make_unique<THalvexCommonThread>();
    FThread->OnExecute = OnExecute;
    FThread->Sender = this;
    // Queued to this object in the main thread: dropped if the executor is gone by then.
    connect(FThread.get(), &QThread::finished, this, &THalvexCommonThreadExecutor::OnThreadCompleted,
            Qt::QueuedConnection);
    FThread->start();
    if (!ShowProgress)
        return;

    // The QPointer shows whether the executor was destroyed during the nested loops, so no member
    // is touched after that.
    QPointer<THalvexCommonThreadExecutor> self(this);
    IHalvexProgressWindow *progress = g_progressWindow.load();
    // Only the executor that finds the window not showing marks itself owner and later calls
    // Finish; the others fall through to the local loop.
    if (progress && !progress->IsShowing()) {
        FOwnsProgressWindow = true;
        progress->ShowModal();
    }
    // Another executor's window already stands in front, or the window went away early:
    // wait here until this work has completed.
    if (self && !FCompleted) {
        QEventLoop loop;
        FWaitLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
        if (self)
            FWaitLoop = nullptr;
    }
    if (self)
        FOwnsProgressWindow = false;
}

void THalvexCommonThreadExecutor::ExecuteServingEvents(const char *Where)
{
    // The wait below serves events until completion, so holding the database lock here could block
    // work that needs it.
    halvex::db::HalvexDBLock().AssertNotHeld(Where);
    ShowProgress = false;
    Execute();
    // Running() ends inside the completion's delivery, which runs OnCompleted before returning.
    while (Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void THalvexCommonThreadExecutor::OnThreadCompleted()
{
    // Ignores a delivery when there is no thread or completion was already handled, so one run
    // never completes twice.
    if (!FThread || FCompleted)
        return;
    // finished is emitted from the thread just before it ends; the wait makes sure it has ended
    // before its flags are read and it is freed.
    FThread->wait();
    FExceptionRaised = FThread->ExceptionRaised();
    FExceptionMessage = FThread->ExceptionMessage();
    FThread.reset();
    FCompleted = true;
    // Only a progress run can have a window or a wait loop to close.
    if (ShowProgress) {
        if (IHalvexProgressWindow *progress = g_progressWindow.load(); FOwnsProgressWindow && progress)
            progress->Finish();
        if (FWaitLoop)
            FWaitLoop->exit();
    }
    // The completion runs inside Qt's event delivery: its exceptions go to the catcher there.
    if (OnCompleted)
        HalvexGuard(this, [this] { OnCompleted(this); });
}

IHalvexProgressWindow::~IHalvexProgressWindow() = default;

IHalvexProgressWindow *SetProgressWindow(IHalvexProgressWindow *Window)
{
    // Returns the previous port, so a caller can put it back.
    return g_progressWindow.exchange(Window);
}
