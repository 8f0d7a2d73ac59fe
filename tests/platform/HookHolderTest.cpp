#include "platform/HookHolder.h"

#include <gtest/gtest.h>

using halvex::platform::HookHolder;

// The call runs outside the holder's lock: a hook may replace itself (or read the holder) while it
// runs, as the catcher's and the log's hooks do.
TEST(HookHolder, SetReturnsThePreviousAndAHookMayReplaceItselfWhileRunning)
{
    HookHolder<int(int)> hook;
    EXPECT_FALSE(hook.get());
    EXPECT_FALSE(hook.set([](int x) { return x + 1; }));
    const auto previous = hook.set([&hook](int x) {
        hook.set(nullptr);
        return x * 2;
    });
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous(1), 2);
    EXPECT_EQ(hook.get()(5), 10);
    EXPECT_FALSE(hook.get());
}
