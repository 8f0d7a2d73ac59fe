#include "update/threadAutoUpdate.h"

#include "framework/core/unit/system/unitHalvexException.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "platform/PlatformLog.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateEngine.h"
#include "update/unitHalvexVersionControl.h"

#include <QCoreApplication>
#include <QMetaObject>

TAutoUpdateThread *AutoUpdateThread = nullptr;
TManualUpdateThread *ManualUpdateThread = nullptr;
std::atomic<bool> UpdateOver{true};

namespace {
constexpr int kShortestInterval = 1800;
constexpr int kFallbackInterval = 7200;

// The engine behind the threads. Its own pass cannot tell a failed check from "nothing new", so
// the pass is made of its steps here, under the engine's busy flag.
class TEngineUpdateRunner : public IHalvexUpdateRunner
{
public:
    int CheckUpdate() override
    {
        // Versions recorded earlier wait as well, so a failed check still counts them.
        check();
        ArrayOfPackageVersion waiting;
        HalvexPackageVersionHelper->GetUnInstalledPackageVersions(waiting);
        return int(waiting.size());
    }
    int CheckUpdateAndGetAllPackages() override
    {
        if (!HalvexUpdateEngine->TryBeginPass())
            return 0;
        int recorded = -1;
        if (!supportAddressSet()) {
            HalvexUpdateEngine->EndPass();
            return recorded;
        }
        try {
            recorded = check();
            // Packages recorded by earlier passes are fetched even when this check failed.
            HalvexUpdateEngine->GetAllPackages();
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("update check"), e);
            recorded = -1;
        }
        HalvexUpdateEngine->EndPass();
        return recorded;
    }
    void UpdateHalvexLoaderFromLocal() override { HalvexUpdateEngine->UpdateHalvexLoaderFromLocal(); }

private:
    // The versions the answer recorded; -1 when there was no answer or the server reported an error.
    // Without a support service address there is nothing to call: one line says so, no request fails.
    static bool supportAddressSet()
    {
        if (HalvexSystemConfig && !HalvexSystemConfig->HalvexServiceURLSupport().trimmed().isEmpty())
            return true;
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            halvex::platform::logMessage(halvex::platform::LogLevel::Info,
                                         "update check: no support service address is configured");
        return false;
    }

    static int check()
    {
        if (!supportAddressSet())
            return -1;
        const std::unique_ptr<UpdateEntity> entity = HalvexUpdateEngine->CheckUpdate();
        if (!entity || entity->errCode != QLatin1String("0"))
            return -1;
        return HalvexUpdateEngine->HandlerUpdateInfo(entity.get());
    }
};

TEngineUpdateRunner g_engineRunner;
TUpdateStatusWindowMaker g_statusWindowMaker;
std::atomic<IHalvexUpdateRunner *> g_runner{nullptr};

void initVersionControl()
{
    if (HalvexVersionControl)
        HalvexVersionControl->Init();
}
} // namespace

IHalvexUpdateRunner::~IHalvexUpdateRunner() = default;

IHalvexUpdateRunner *UpdateRunner()
{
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
    return seconds < kShortestInterval ? kFallbackInterval : seconds;
}

void TAutoUpdateThread::Stop()
{
    {
        std::lock_guard lock(FLock);
        FStopped = true;
    }
    FWake.notify_all();
}

bool TAutoUpdateThread::waitUnlessStopped(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FLock);
    return !FWake.wait_for(lock, timeout, [this] { return FStopped; });
}

void TAutoUpdateThread::run()
{
    if (!waitUnlessStopped(std::chrono::milliseconds(30)))
        return;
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

void StopAutoUpdateThread()
{
    // The destructor stops and joins the loop.
    delete std::exchange(AutoUpdateThread, nullptr);
}

TManualUpdateThread::TManualUpdateThread(QObject *parent) : QThread(parent)
{
    initVersionControl();
}

TManualUpdateThread::~TManualUpdateThread()
{
    wait();
}

void TManualUpdateThread::run()
{
    int count = -1;
    try {
        if (IHalvexUpdateRunner *runner = UpdateRunner())
            count = runner->CheckUpdateAndGetAllPackages();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("manual update check"), e);
        count = -1;
    }
    if (OnUpdateCompleted && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [event = OnUpdateCompleted, count] { event(count); },
            Qt::QueuedConnection);
}
