/*
 * Routes messages to a replaceable sink kept in a function-local hook, and falls back to standard
 * error with a level tag; the syslog path is written directly and bypasses any sink.
 */
#include "platform/PlatformLog.h"

#include "platform/HookHolder.h"

#include <cstdio>
#include <syslog.h>

namespace halvex::platform {

namespace {
HookHolder<void(LogLevel, const std::string &)> &sinkHook()
{
    static HookHolder<void(LogLevel, const std::string &)> h;
    return h;
}
} // namespace

LogSink setLogSink(LogSink sink)
{
    return sinkHook().set(std::move(sink));
}

void logMessage(LogLevel level, const std::string &utf8Text)
{
    if (const LogSink sink = sinkHook().get()) {
        sink(level, utf8Text);
        return;
    }
    // Both tables are indexed by the LogLevel value 0 to 3, so their order must follow the enum.
    static const char *names[] = {"debug", "info", "warning", "error"};
    std::fprintf(stderr, "[halvex %s] %s\n", names[static_cast<int>(level)], utf8Text.c_str());
}

void systemLogMessage(LogLevel level, const std::string &utf8Text)
{
    static const int priorities[] = {LOG_DEBUG, LOG_INFO, LOG_WARNING, LOG_ERR};
    ::syslog(LOG_USER | priorities[static_cast<int>(level)], "%s", utf8Text.c_str());
}

} // namespace halvex::platform
