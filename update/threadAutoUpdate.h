#pragma once

// The update threads: a one-shot check (the loader), the periodic check-and-download loop of the
// running program, and a check the user asked for. None of them touches a window: the periodic
// loop posts its progress to the status window, the manual one hands its result to the main thread.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdatePorts.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// What the threads ask of the update engine. Progress is not part of it: the engine tells its
// observer (the status window). The engine's own runner is used unless another one is installed.
class HALVEX_UPDATE_EXPORT IHalvexUpdateRunner
{
public:
    virtual ~IHalvexUpdateRunner();
    // Asks the server, hands its answer to the update handlers and returns how many package
    // versions wait to be installed (recorded, or announced and recorded once saved).
    virtual int CheckUpdate() = 0;
    // Asks the server, records what it offers and downloads every package not yet downloaded;
    // the packages saved (0 when a pass is already running), -1 when the check failed.
    virtual int CheckUpdateAndGetAllPackages() = 0;
    // The same for a check the user asked for, with the packages not saved: while a pass runs,
    // that pass's result once it ends (not 0 at once). By default a pass of its own.
    virtual THalvexUpdatePassResult AwaitOrRunPass() { return {CheckUpdateAndGetAllPackages(), {}}; }
    // Puts a loader that a pass downloaded in place of the installed one.
    virtual void UpdateHalvexLoaderFromLocal() = 0;
};

// The installed runner, else the engine's (nullptr before the update package has started).
HALVEX_UPDATE_EXPORT IHalvexUpdateRunner *UpdateRunner();
// Installs runner (not owned) and returns the previous one; nullptr goes back to the engine's.
HALVEX_UPDATE_EXPORT IHalvexUpdateRunner *SetUpdateRunner(IHalvexUpdateRunner *runner);

// One check; the creator reads HasUpdate once the thread has finished.
class HALVEX_UPDATE_EXPORT TCheckUpdateTread : public QThread
{
public:
    explicit TCheckUpdateTread(QObject *parent = nullptr);
    ~TCheckUpdateTread() override;

    bool HasUpdate = false; // written by the thread before it finishes

protected:
    void run() override;
};

class IHalvexUpdateObserver;

// How the periodic loop gets its status window: the update package's start hands in the maker,
// which the first loop calls (so the window is made after the main window, as the exit hooks on the
// message-event bus expect) and which answers the same window afterwards.
using TUpdateStatusWindowMaker = std::function<IHalvexUpdateObserver *()>;
HALVEX_UPDATE_EXPORT void SetUpdateStatusWindowMaker(TUpdateStatusWindowMaker Maker);

// The periodic check-and-download loop. Its constructor (main thread) has the status window made,
// sets it as the engine's observer and initialises version control. A stop request ends the wait
// between passes at once.
class HALVEX_UPDATE_EXPORT TAutoUpdateThread : public QThread
{
public:
    explicit TAutoUpdateThread(QObject *parent = nullptr);
    // Stops the loop and waits for it (a pass under way ends first).
    ~TAutoUpdateThread() override;

    // The seconds between passes: "SYSTEM.CHECKUPDATEINTERVAL", where anything below 1800 means 7200.
    static int CheckUpdateInterval();
    // Wakes the loop and makes it end after the pass under way.
    void Stop();
    // Passes completed so far.
    int PassCount() const { return FPassCount.load(); }

protected:
    void run() override;

private:
    // Waits up to timeout unless stopped; false once a stop was asked for.
    bool waitUnlessStopped(std::chrono::milliseconds timeout);

    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopped = false;
    std::atomic<int> FPassCount{0};
};

// Called in the main thread with what the pass did (Count -1 when the check failed).
using TOnUpdateCompleted = std::function<void(const THalvexUpdatePassResult &Result)>;

// The lines telling the packages a pass could not save, for a message box; empty when none failed.
HALVEX_UPDATE_EXPORT QString UpdatePassFailureText(const THalvexUpdatePassResult &Result);

// A check-and-download the user asked for. The user may stop waiting for it, so it can outlive
// the window that started it: WaitForManualUpdateThreads joins it before the engine goes.
class HALVEX_UPDATE_EXPORT TManualUpdateThread : public QThread
{
public:
    // Initialises version control (main thread).
    explicit TManualUpdateThread(QObject *parent = nullptr);
    // Main thread.
    ~TManualUpdateThread() override;

    TOnUpdateCompleted OnUpdateCompleted; // set before start

protected:
    void run() override;
};

// The running periodic loop, made by StartAutoUpdateThread; nullptr otherwise.
extern HALVEX_UPDATE_EXPORT TAutoUpdateThread *AutoUpdateThread;
extern HALVEX_UPDATE_EXPORT TManualUpdateThread *ManualUpdateThread;
// False while a periodic pass runs, True between passes (and when none runs).
extern HALVEX_UPDATE_EXPORT std::atomic<bool> UpdateOver;

// For the main program (main thread): starts the periodic loop when none runs; stops it, waits for
// it and frees it (at exit).
HALVEX_UPDATE_EXPORT void StartAutoUpdateThread();
HALVEX_UPDATE_EXPORT void StopAutoUpdateThread();
// Main thread: waits for every TManualUpdateThread still running (its pass, or the pass it waits
// for, ends first).
HALVEX_UPDATE_EXPORT void WaitForManualUpdateThreads();
