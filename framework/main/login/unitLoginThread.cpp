#include "framework/main/login/unitLoginThread.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include <memory>

TLoginThread::TLoginThread(TServerCall Call, QObject *parent) : QThread(parent), FCall(std::move(Call)) {}

TLoginThread::~TLoginThread()
{
    Terminate();
    wait();
}

void TLoginThread::run()
{
    auto result = std::make_shared<TLoginResult>();
    try {
        *result = FCall();
    } catch (const std::exception &e) {
        // A failing call still reaches the handler, with no reply.
        result->Reply.reset();
        LogCaughtException(QStringLiteral("the login call"), e);
        GotExceptionNoDlg(nullptr, e);
    }
    // The thread object lives in the main thread, so this runs there; it is dropped when the
    // object is gone first.
    QMetaObject::invokeMethod(
        this, [this, result] { DoOnCompleted(*result); }, Qt::QueuedConnection);
}

void TLoginThread::DoOnCompleted(TLoginResult &Result)
{
    if (!FTerminated && OnCompleted)
        OnCompleted(std::move(Result));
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

bool TImSyncWait::Armed() const
{
    std::scoped_lock lock(FLock);
    return FArmed;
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
