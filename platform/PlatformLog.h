#pragma once

#include <functional>
#include <string>

// A logging hook for code that runs before (or without) the system's log writers: the
// platform layer and early start-up report through it, and the log units connect a sink
// once they exist. Without a sink, messages go to standard error.
namespace halvex::platform {

enum class LogLevel
{
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3
};

using LogSink = std::function<void(LogLevel level, const std::string &utf8Text)>;

// Replaces the sink and returns the previous one; an empty sink restores the standard-error default.
LogSink setLogSink(LogSink sink);
void logMessage(LogLevel level, const std::string &utf8Text);
// The system's own log (syslog, the user facility): for lines of a start that has no log of its own yet.
void systemLogMessage(LogLevel level, const std::string &utf8Text);

} // namespace halvex::platform
