/*
 * Runs a worker std::thread that waits FirstDelayMs, then works in rounds. In each round where
 * LoggedIn reports a login it shows every message from GetMessages, 7 s apart, and calls
 * OnGetMessages; then it waits IntervalMs. Every wait is on FWake under FLock and ends early once
 * FStop is set, which makes Execute return. Stop sets FStop, wakes the thread and joins it.
 */
#include "framework/main/notices/threadMessage.h"

#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/notices/formMessage.h"

#include <QCoreApplication>
#include <chrono>

TMessageThread *MessageThread = nullptr;

namespace {
constexpr int kShowMs = 5000;
constexpr int kBetweenMessagesMs = 7000;
} // namespace

// With no globals object the default check reports no login.
TMessageThread::TMessageThread() : LoggedIn([] { return HalvexGlobals && HalvexGlobals->LoggedIn; }) {}

TMessageThread::~TMessageThread()
{
    Stop();
}

void TMessageThread::Start()
{
    if (Running())
        return;
    {
        std::scoped_lock lock(FLock);
        // Reset so that a thread started again after Stop does not end at once.
        FStop = false;
    }
    FThread = std::thread([this] { Execute(); });
}

void TMessageThread::Stop()
{
    if (!Running())
        return;
    {
        std::scoped_lock lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

bool TMessageThread::Wait(int Ms)
{
    std::unique_lock lock(FLock);
    // The predicate is checked first, so an FStop already set returns at once without waiting.
    return !FWake.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FStop; });
}

void TMessageThread::Execute()
{
    if (!Wait(FirstDelayMs))
        return;
    for (;;) {
        // Without a login no round runs and OnGetMessages is not called.
        if (LoggedIn && LoggedIn()) {
            for (const THalvexServerMessage &message : GetMessages()) {
                ShowMessage(message);
                if (!Wait(kBetweenMessagesMs))
                    return;
            }
            if (OnGetMessages)
                OnGetMessages();
        }
        if (!Wait(IntervalMs))
            return;
    }
}

std::vector<THalvexServerMessage> TMessageThread::GetMessages()
{
    // This system has no source of server messages: the list stays empty.
    return {};
}

void TMessageThread::ShowMessage(const THalvexServerMessage &Message)
{
    // Shown by the main thread; the thread does not wait for it, so a stop never waits on the window.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [Message] {
            ShowMessageWindow(nullptr, 0, Message.message, 0, Message.actionType, Message.action, kShowMs);
        },
        Qt::QueuedConnection);
}

void StartMessageThread()
{
    if (MessageThread)
        return;
    MessageThread = new TMessageThread;
    MessageThread->Start();
}

void StopMessageThread()
{
    // Deleting null does nothing, so a call without a running thread just leaves the pointer null.
    delete MessageThread; // stops and joins it
    MessageThread = nullptr;
}
