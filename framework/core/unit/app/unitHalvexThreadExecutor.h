#pragma once

#include "HalvexCoreExport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QEventLoop;

// An event with a sender (the original's notify events).
using TNotifyEvent = std::function<void(QObject *Sender)>;

// The worker thread of the executor: runs OnExecute once with Sender (itself when none).
// Whatever the work throws ends the work; it is logged and kept as a flag, never passed on.
class HALVEX_CORE_EXPORT THalvexCommonThread : public QThread
{
    Q_OBJECT
public:
    explicit THalvexCommonThread(QObject *parent = nullptr);
    ~THalvexCommonThread() override;

    TNotifyEvent OnExecute;
    TNotifyEvent OnCompleted; // kept for callers; the thread does not call it
    QObject *Sender = nullptr;

    // Valid once the thread has ended.
    bool ExceptionRaised() const { return FExceptionRaised; }
    const QString &ExceptionMessage() const { return FExceptionMessage; }

protected:
    void run() override;

private:
    bool FExceptionRaised = false;
    QString FExceptionMessage;
};

// The shared progress window, reached through this port so that the executor needs no window code:
// the window layer installs it when it loads (the form of SetMessagePresenter: the previous port is
// returned). Without a port an executor with ShowProgress still waits for its work, showing nothing.
class HALVEX_CORE_EXPORT IHalvexProgressWindow
{
public:
    virtual ~IHalvexProgressWindow();
    // Whether the window stands (it is made when missing).
    virtual bool IsShowing() = 0;
    // Shows it modally; returns when it closes.
    virtual void ShowModal() = 0;
    // Closes it once the work is done.
    virtual void Finish() = 0;
};
HALVEX_CORE_EXPORT IHalvexProgressWindow *SetProgressWindow(IHalvexProgressWindow *Window);

// Runs OnExecute in a worker thread and then OnCompleted in the main thread, both with the
// executor as sender. With ShowProgress the shared progress window stands modally in front and
// Execute returns only after OnCompleted has run; without it Execute returns at once.
//
// The executor owns its thread: destroying it asks the work to stop (StopRequested) and waits
// for it to end, so the work may use the executor and Parameters until it returns; OnCompleted
// is then not called. Threads are never terminated by force.
class HALVEX_CORE_EXPORT THalvexCommonThreadExecutor : public QObject
{
    Q_OBJECT
public:
    explicit THalvexCommonThreadExecutor(QObject *parent = nullptr);
    ~THalvexCommonThreadExecutor() override;

    TNotifyEvent OnExecute;   // in the worker thread
    TNotifyEvent OnCompleted; // in the main thread, after the work ended
    bool ShowProgress = true;
    // Free-form inputs and outputs: the caller fills them before Execute and reads them in
    // OnCompleted; the work reads and writes them meanwhile.
    QStringList Parameters;

    // Starts the work (a previous run of this executor is waited for first).
    virtual void Execute();

    // Runs the work without the progress window and serves this thread's events until OnCompleted has
    // run, so the caller's windows stay alive meanwhile. The caller holds no database lock, which the
    // work may need (checked in debug builds; Where names the wait).
    void ExecuteServingEvents(const char *Where);

    // Whether the last work ended by an exception, and its message (valid in OnCompleted).
    bool ExceptionRaised() const { return FExceptionRaised; }
    const QString &ExceptionMessage() const { return FExceptionMessage; }

    // Asks the running work to end early; work that takes long checks StopRequested().
    void RequestStop() { FStopRequested = true; }
    bool StopRequested() const { return FStopRequested; }
    bool Running() const { return FThread && !FCompleted; }

protected:
    // Asks the running work to stop and waits for its end. A derived executor whose work uses the
    // derived class's own members calls it first in its destructor (the base destructor runs
    // after those members are gone).
    void StopAndWait();

private:
    void OnThreadCompleted();

    std::unique_ptr<THalvexCommonThread> FThread;
    std::atomic<bool> FStopRequested{false};
    bool FCompleted = true;
    bool FOwnsProgressWindow = false;
    QEventLoop *FWaitLoop = nullptr;
    bool FExceptionRaised = false;
    QString FExceptionMessage;
};
