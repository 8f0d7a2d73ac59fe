/*
 * Installs an application message hook for the recorder's lifetime and puts the previous hook back
 * when it goes. The hook appends each message and the thread it ran on, and lets the optional
 * predicate mark a message handled.
 */
#pragma once

#include "platform/qt/HalvexMessages.h"

#include <QThread>

#include <functional>
#include <vector>

namespace halvex::test {

// Records what the application hook sees and restores the previous hook afterwards.
class HookRecorder
{
public:
    explicit HookRecorder(std::function<bool(const msg::THalvexMessage &)> handle = {})
    {
        m_previous = msg::SetApplicationMessageHook([this, handle](msg::THalvexMessage &m, bool &handled) {
            seen.push_back(m);
            threads.push_back(QThread::currentThread());
            // Every message is recorded, even one the predicate leaves unhandled. Without a
            // predicate, nothing is ever marked handled.
            if (handle && handle(m))
                handled = true;
        });
    }
    ~HookRecorder() { msg::SetApplicationMessageHook(m_previous); }
    HookRecorder(const HookRecorder &) = delete;
    HookRecorder &operator=(const HookRecorder &) = delete;
    std::vector<msg::THalvexMessage> seen;
    std::vector<QThread *> threads;

private:
    msg::ApplicationMessageHook m_previous;
};

} // namespace halvex::test
