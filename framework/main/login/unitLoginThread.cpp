#include "framework/main/login/unitLoginThread.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include <QCoreApplication>

#include <memory>
#include <utility>

TLoginThread::TLoginThread(TServerCall Call, QObject *parent) : QThread(parent), FCall(std::move(Call)) {}

TLoginThread::~TLoginThread()
{
    // A result not yet delivered is dropped: its handler may belong to an object that is going too.
    Terminate();
    wait();
}

void TLoginThread::run()
{
    auto result = std::make_shared<TLoginResult>();
    try {
        *result = FCall();
    } catch (const std::exception &e) {
        // A failing call still reaches the handler of its attempt. The network check inside it answers
        // a failure of its own with "down", so what failed here is the service: no reply from a reached
        // network.
        *result = TLoginResult();
        result->Generation = Generation;
        result->NetworkUp = true;
        LogCaughtException(QStringLiteral("the login call"), e);
    }
    FCompletion->OnCompleted = std::move(OnCompleted);
    // Runs in the main thread; it holds the handler and the result itself, so neither depends on this
    // object, which the application frees once it has finished.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = FCompletion, result] { DoOnCompleted(*completion, *result); }, Qt::QueuedConnection);
}

void TLoginThread::DoOnCompleted(TCompletion &Completion, TLoginResult &Result)
{
    TOnLoginThreadCompleted handler = std::exchange(Completion.OnCompleted, nullptr);
    if (!Completion.Terminated && handler)
        handler(std::move(Result));
    Result.Reply.reset();
}

void TImSyncWait::Arm()
{
    std::scoped_lock lock(FLock);
    FArmed = true;
}

void TImSyncWait::Release()
{
    {
        std::scoped_lock lock(FLock);
        FArmed = false;
    }
    FChanged.notify_all();
}

void TImSyncWait::Wait()
{
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return !FArmed; });
}

TRemovableDiskWatchdog::TRemovableDiskWatchdog(std::function<bool()> Present, std::function<void()> OnGone,
                                               int IntervalMs, QObject *parent)
    : QObject(parent)
{
    FThread.reset(
        QThread::create([this, Present = std::move(Present), OnGone = std::move(OnGone), IntervalMs] {
            std::unique_lock lock(FLock);
            for (;;) {
                lock.unlock();
                const bool present = Present();
                lock.lock();
                if (FStopping)
                    return;
                if (!present) {
                    QMetaObject::invokeMethod(this, OnGone, Qt::QueuedConnection);
                    return;
                }
                if (FStop.wait_for(lock, std::chrono::milliseconds(IntervalMs), [this] { return FStopping; }))
                    return;
            }
        }));
    FThread->start();
}

TRemovableDiskWatchdog::~TRemovableDiskWatchdog()
{
    {
        std::scoped_lock lock(FLock);
        FStopping = true;
    }
    FStop.notify_all();
    FThread->wait();
}
