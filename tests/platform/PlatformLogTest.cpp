/*
 * Checks that a sink set with setLogSink gets each logMessage with its level and text, and that an
 * empty sink stops delivery to it.
 */
#include "platform/PlatformLog.h"

#include <gtest/gtest.h>

using namespace halvex::platform;

TEST(PlatformLog, SinkReceivesMessagesUntilReset)
{
    std::vector<std::pair<LogLevel, std::string>> seen;
    setLogSink([&](LogLevel l, const std::string &t) { seen.emplace_back(l, t); });
    logMessage(LogLevel::Warning, "disk almost full");
    setLogSink({});
    logMessage(LogLevel::Info, "to stderr");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, LogLevel::Warning);
    EXPECT_EQ(seen[0].second, "disk almost full");
}
