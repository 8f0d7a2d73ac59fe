#include "update/threadAutoUpdate.h"

#include "framework/core/unit/unitHalvexSystem.h"
#include "platform/qt/HalvexMessages.h"
#include "update/formUpdateStatus.h"
#include "update/unitHalvexVersionControl.h"

#include <QCoreApplication>
#include <QMetaObject>

TAutoUpdateThread *AutoUpdateThread = nullptr;
TManualUpdateThread *ManualUpdateThread = nullptr;
std::atomic<bool> UpdateOver{true};

namespace {
std::atomic<IHalvexUpdateRunner *> g_runner{nullptr};

constexpr int kShortestInterval = 1800;
constexpr int kFallbackInterval = 7200;

void initVersionControl()
{
    if (HalvexVersionControl)
        HalvexVersionControl->Init();
}
} // namespace

IHalvexUpdateRunner::~IHalvexUpdateRunner() = default;

IHalvexUpdateRunner *UpdateRunner()
{
    return g_runner.load();
}

IHalvexUpdateRunner *SetUpdateRunner(IHalvexUpdateRunner *runner)
{
    return g_runner.exchange(runner);
}

// ---- one check ----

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
    } catch (...) {
        HasUpdate = false;
    }
}

// ---- the periodic loop ----

TAutoUpdateThread::TAutoUpdateThread(QObject *parent) : QThread(parent)
{
    if (!UpdateStatusForm)
        UpdateStatusForm = new TUpdateStatusForm();
    FStatusWindow = halvex::msg::HandleOf(UpdateStatusForm);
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

void TAutoUpdateThread::DoUpdateChange(int I, int J)
{
    halvex::msg::PostMessage(FStatusWindow, halvex::msg::WM_UPDATESTS, I, J);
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
                runner->CheckUpdateAndGetAllPackages([this](int I, int J) { DoUpdateChange(I, J); });
        } catch (...) {
            // A failed pass is retried after the interval.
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

// ---- the user's check ----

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
            count = runner->CheckUpdateAndGetAllPackages({});
    } catch (...) {
        count = -1;
    }
    if (OnUpdateCompleted && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [event = OnUpdateCompleted, count] { event(count); },
            Qt::QueuedConnection);
}
