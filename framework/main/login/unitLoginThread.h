#pragma once

// The thread of an online login: runs the server half outside the main thread and hands the
// result to the completion handler in the main thread. It never reads a widget: what it sends
// was captured before it started.

#include "framework/main/HalvexMainExport.h"
#include "framework/main/login/unitLoginLogic.h"

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class HALVEX_MAIN_EXPORT TLoginThread : public QThread
{
    Q_OBJECT
public:
    using TServerCall = std::function<TLoginResult()>;
    using TOnLoginThreadCompleted = std::function<void(TLoginResult Result)>;

    explicit TLoginThread(TServerCall Call, QObject *parent = nullptr);
    // Asks the thread to stop and joins it; a result not yet delivered is dropped.
    ~TLoginThread() override;

    TOnLoginThreadCompleted OnCompleted; // main thread; set before start()
    QObject *Sender = nullptr;
    // The attempt a failing call reports its empty result for.
    quint64 Generation = 0;

    // Cancels: the result is dropped without calling the handler.
    void Terminate()
    {
        FCompletion->Terminated = true;
        requestInterruption();
    }
    bool Terminated() const { return FCompletion->Terminated; }

protected:
    void run() override;

private:
    // What the delivery needs, shared with it: the handler and the result may outlive this object,
    // which can be freed in any event loop that the handler opens.
    struct TCompletion
    {
        // Kept apart from the interruption request, which a finished thread no longer reports.
        std::atomic<bool> Terminated{false};
        TOnLoginThreadCompleted OnCompleted;
    };
    static void DoOnCompleted(TCompletion &Completion, TLoginResult &Result);

    TServerCall FCall;
    std::shared_ptr<TCompletion> FCompletion = std::make_shared<TCompletion>();
};

// The compact window's thread: the same run against the compact window.
class HALVEX_MAIN_EXPORT TMiniLoginThread : public TLoginThread
{
    Q_OBJECT
public:
    using TLoginThread::TLoginThread;
};

// The compact window's post-login wait for the instant-messaging side: armed at login, released
// by the side's ready message, the cancel button or closing; the worker waits on a condition.
class HALVEX_MAIN_EXPORT TImSyncWait
{
public:
    void Arm();
    void Release();
    // Returns once released (at once when not armed).
    void Wait();

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FArmed = false;
};

// Watches the removable disk the program runs from: every Interval while Present() holds; the
// first time it fails, OnGone runs once in the main thread and the watch ends. Stopped and
// joined when destroyed.
class HALVEX_MAIN_EXPORT TRemovableDiskWatchdog : public QObject
{
    Q_OBJECT
public:
    TRemovableDiskWatchdog(std::function<bool()> Present, std::function<void()> OnGone, int IntervalMs = 1500,
                           QObject *parent = nullptr);
    ~TRemovableDiskWatchdog() override;

private:
    std::mutex FLock;
    std::condition_variable FStop;
    bool FStopping = false;
    std::unique_ptr<QThread> FThread;
};
