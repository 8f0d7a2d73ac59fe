#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One server message the thread would show (its source, level, text and the action of its link).
struct HALVEX_MAIN_EXPORT THalvexServerMessage
{
    QString action;
    QString actionType;
    QString createDate;
    QString level;
    QString message;
    QString source;
};

// The periodic message check: 3 s after its start, then every 30 minutes while a user is logged in,
// it looks for server messages (this system has no source of them, so it finds none) and would show
// each in the sliding message window. Stop() wakes it at once and joins it.
class HALVEX_MAIN_EXPORT TMessageThread
{
public:
    TMessageThread();
    ~TMessageThread();
    TMessageThread(const TMessageThread &) = delete;
    TMessageThread &operator=(const TMessageThread &) = delete;

    int FirstDelayMs = 3000;
    int IntervalMs = 1800000;
    // Whether a user is logged in (tests replace it); read by the thread.
    std::function<bool()> LoggedIn;
    // Told after each look for messages (tests count the rounds).
    std::function<void()> OnGetMessages;

    void Start();
    // Asks the thread to end, wakes it and waits for it; nothing when it does not run.
    void Stop();
    bool Running() const { return FThread.joinable(); }

private:
    void Execute();
    std::vector<THalvexServerMessage> GetMessages();
    void ShowMessage(const THalvexServerMessage &Message);
    // Waits Ms or until stopped; false when stopped.
    bool Wait(int Ms);

    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
};

// The running thread (null before the first login and after the login window went).
extern HALVEX_MAIN_EXPORT TMessageThread *MessageThread;
// Starts the thread once (the login window's InitBackgroundThreads).
HALVEX_MAIN_EXPORT void StartMessageThread();
// Stops, joins and frees it (the login window's destruction).
HALVEX_MAIN_EXPORT void StopMessageThread();
