#include "platform/PlatformLog.h"

#include <cstdio>
#include <mutex>

namespace halvex::platform {

namespace {
std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}
LogSink &sinkSlot()
{
    static LogSink s;
    return s;
}
} // namespace

void setLogSink(LogSink sink)
{
    std::scoped_lock lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void logMessage(LogLevel level, const std::string &utf8Text)
{
    LogSink sink;
    {
        std::scoped_lock lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(level, utf8Text);
        return;
    }
    static const char *names[] = {"debug", "info", "warning", "error"};
    std::fprintf(stderr, "[halvex %s] %s\n", names[static_cast<int>(level)], utf8Text.c_str());
}

} // namespace halvex::platform
