/*
 * Runs the update engine's checks on worker threads: a one-shot check that sets a flag, a periodic
 * check-and-download loop, and a pass the user asked for whose result is posted to the main
 * thread. Each thread reaches the engine through UpdateRunner, which prefers an installed runner
 * and otherwise wraps HalvexUpdateEngine while it exists. The periodic loop clears UpdateOver
 * around each pass and sleeps on a condition variable between passes, so Stop cuts the wait short.
 * Manual threads register themselves so WaitForManualUpdateThreads can join them before the engine
 * goes.
 */
#include "update/threadAutoUpdate.h"

#include "framework/core/unit/system/unitHalvexException.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "update/unitHalvexUpdateEngine.h"
#include "update/unitHalvexVersionControl.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <vector>

TAutoUpdateThread *AutoUpdateThread = nullptr;
TManualUpdateThread *ManualUpdateThread = nullptr;
// Starts true so that "no pass running" holds before the loop has ever started.
std::atomic<bool> UpdateOver{true};

namespace {
constexpr int kShortestInterval = 1800;
constexpr int kFallbackInterval = 7200;

// The engine behind the threads: its own pass, and its check for the one-shot thread.
class TEngineUpdateRunner : public IHalvexUpdateRunner
{
public:
    int CheckUpdate() override
    {
        // Versions recorded earlier wait as well, so a failed check still counts them.
        HalvexUpdateEngine->CheckUpdateAndRecord();
        return HalvexUpdateEngine->CountPendingPackages();
    }
    int CheckUpdateAndGetAllPackages() override { return HalvexUpdateEngine->CheckUpdateAndGetAllPackages(); }
    THalvexUpdatePassResult AwaitOrRunPass() override { return HalvexUpdateEngine->AwaitOrRunPass(); }
    void UpdateHalvexLoaderFromLocal() override { HalvexUpdateEngine->UpdateHalvexLoaderFromLocal(); }
};

TEngineUpdateRunner g_engineRunner;
TUpdateStatusWindowMaker g_statusWindowMaker;
// Atomic because worker threads read it while the main thread may install another runner.
std::atomic<IHalvexUpdateRunner *> g_runner{nullptr};
// The manual threads alive; made and freed in the main thread only.
std::vector<TManualUpdateThread *> g_manualThreads;

void initVersionControl()
{
    if (HalvexVersionControl)
        HalvexVersionControl->Init();
}
} // namespace

IHalvexUpdateRunner::~IHalvexUpdateRunner() = default;

IHalvexUpdateRunner *UpdateRunner()
{
    // Loaded once, so a concurrent SetUpdateRunner cannot change the runner between the test and
    // the return.
    if (IHalvexUpdateRunner *runner = g_runner.load())
        return runner;
    return HalvexUpdateEngine ? &g_engineRunner : nullptr;
}

void SetUpdateStatusWindowMaker(TUpdateStatusWindowMaker Maker)
{
    g_statusWindowMaker = std::move(Maker);
}

IHalvexUpdateRunner *SetUpdateRunner(IHalvexUpdateRunner *runner)
{
    return g_runner.exchange(runner);
}

TCheckUpdateTread::TCheckUpdateTread(QObject *parent) : QThread(parent) {}

TCheckUpdateTread::~TCheckUpdateTread()
{
    wait();
}

void TCheckUpdateTread::run()
{
    // Cleared first, so a missing runner or an exception leaves the answer false.
    HasUpdate = false;
    try {
        if (IHalvexUpdateRunner *runner = UpdateRunner())
            HasUpdate = runner->CheckUpdate() > 0;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("update check"), e);
        HasUpdate = false;
    }
}

TAutoUpdateThread::TAutoUpdateThread(QObject *parent) : QThread(parent)
{
    // Without a maker, or when it answers nullptr, the engine's observer is left as it was.
    IHalvexUpdateObserver *window = g_statusWindowMaker ? g_statusWindowMaker() : nullptr;
    if (HalvexUpdateEngine && window)
        HalvexUpdateEngine->SetObserver(window);
    initVersionControl();
}

TAutoUpdateThread::~TAutoUpdateThread()
{
    Stop();
    wait();
}

int TAutoUpdateThread::CheckUpdateInterval()
{
    const int seconds = HalvexSystemConfig ? HalvexSystemConfig->CheckUpdateInterval() : 0;
    // For example, 600 falls below 1800 and becomes 7200, 3600 stays 3600, and a missing config
    // gives 0 and so 7200.
    return seconds < kShortestInterval ? kFallbackInterval : seconds;
}

void TAutoUpdateThread::Stop()
{
    {
        // Set under the lock so a waiter between its predicate check and its sleep cannot miss the
        // notify.
        std::lock_guard lock(FLock);
        FStopped = true;
    }
    FWake.notify_all();
}

bool TAutoUpdateThread::waitUnlessStopped(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FLock);
    // wait_for with a predicate returns true once stopped and rechecks on spurious wakeups, so
    // negating it gives true only on timeout.
    return !FWake.wait_for(lock, timeout, [this] { return FStopped; });
}

void TAutoUpdateThread::run()
{
    // A stop asked within the first 30 ms ends the thread before any pass.
    if (!waitUnlessStopped(std::chrono::milliseconds(30)))
        return;
    // Read once per thread, so a changed setting applies from the next start.
    const int interval = CheckUpdateInterval();
    do {
        UpdateOver = false;
        try {
            if (IHalvexUpdateRunner *runner = UpdateRunner())
                runner->CheckUpdateAndGetAllPackages();
        } catch (const std::exception &e) {
            // A failed pass is retried after the interval.
            LogCaughtException(QStringLiteral("periodic update check"), e);
        }
        UpdateOver = true;
        // Failed passes count too.
        ++FPassCount;
    } while (waitUnlessStopped(std::chrono::seconds(interval)));
}

void StartAutoUpdateThread()
{
    if (AutoUpdateThread)
        return;
    AutoUpdateThread = new TAutoUpdateThread();
    AutoUpdateThread->start(QThread::LowPriority);
}

// std::exchange clears the global before the delete, so StartAutoUpdateThread can make a new loop
// afterwards.
void StopAutoUpdateThread()
{
    // The destructor stops and joins the loop.
    delete std::exchange(AutoUpdateThread, nullptr);
}

TManualUpdateThread::TManualUpdateThread(QObject *parent) : QThread(parent)
{
    initVersionControl();
    // Registered here and removed in the destructor after its join, both in the main thread, so
    // the list is never changed concurrently.
    g_manualThreads.push_back(this);
}

TManualUpdateThread::~TManualUpdateThread()
{
    wait();
    std::erase(g_manualThreads, this);
}

void WaitForManualUpdateThreads()
{
    // Only joins; the threads stay listed until their owners free them.
    for (TManualUpdateThread *thread : g_manualThreads)
        thread->wait();
}

void TManualUpdateThread::run()
{
    THalvexUpdatePassResult result;
    try {
        if (IHalvexUpdateRunner *runner = UpdateRunner())
            result = runner->AwaitOrRunPass();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("manual update check"), e);
        result = THalvexUpdatePassResult();
    }
    // The callback is copied into the lambda, so the thread object may be freed before the main
    // thread's event loop runs it; without an application instance the result is dropped.
    if (OnUpdateCompleted && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [event = OnUpdateCompleted, result] { event(result); },
            Qt::QueuedConnection);
}

QString UpdatePassFailureText(const THalvexUpdatePassResult &Result)
{
    return PackageFailuresText(Result.Failures);
}
