/*
 * Tests THalvexStartup, which starts the core, then the registered packages, then the steps, in
 * that order. Stopping runs in reverse, with the core last. Made-up start and stop functions
 * append to startupJournal, so each test compares the call order. Failures are shown through a
 * ScriptedPresenter, and anything that had started is stopped again.
 */
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "support/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What the made-up packages and steps did, in order.
std::vector<std::string> startupJournal;

// Records "+N" in the journal, so each template instance marks a distinct package or step.
template <int N> void start()
{
    startupJournal.push_back("+" + std::to_string(N));
}
template <int N> void stop()
{
    startupJournal.push_back("-" + std::to_string(N));
}
void failingStart()
{
    // Stands for a package whose start throws; its message must reach the presenter.
    throw std::runtime_error("package 3 cannot start");
}

class Startup : public ::testing::Test
{
protected:
    // The journal is a global shared by the tests, so it is cleared before each one.
    void SetUp() override { startupJournal.clear(); }
};

TEST_F(Startup, PackagesThenStepsStartInOrderAndStopInReverseAroundTheCore)
{
    {
        // Kept in a block so its destructor runs, and its stop order is checked after the block.
        THalvexStartup startup;
        startup.AddPackage(QStringLiteral("one"), start<1>, stop<1>)
            .AddPackage(QStringLiteral("two"), start<2>, stop<2>)
            .AddStep(QStringLiteral("step"), start<9>, stop<9>);
        ASSERT_TRUE(startup.Start());
        EXPECT_NE(HalvexGlobals, nullptr) << "the core starts first";
        EXPECT_EQ(startupJournal, (std::vector<std::string>{"+1", "+2", "+9"}));
    }
    EXPECT_EQ(startupJournal, (std::vector<std::string>{"+1", "+2", "+9", "-9", "-2", "-1"}));
    EXPECT_EQ(HalvexGlobals, nullptr) << "the core stops last";
}

TEST_F(Startup, AFailingPackageIsShownAndWhatStartedIsStopped)
{
    halvex::test::ScriptedPresenter presenter;
    THalvexStartup startup;
    startup.AddPackage(QStringLiteral("one"), start<1>, stop<1>)
        .AddPackage(QStringLiteral("two"), start<2>, stop<2>)
        .AddPackage(QStringLiteral("three"), failingStart, stop<3>)
        .AddStep(QStringLiteral("step"), start<9>, stop<9>);
    // The third package throws, so only the first two are stopped, in reverse, and the step never
    // runs.
    EXPECT_FALSE(startup.Start());
    EXPECT_EQ(startupJournal, (std::vector<std::string>{"+1", "+2", "-2", "-1"}))
        << "the failed package and the steps after it are not stopped, for they never started";
    EXPECT_FALSE(startup.Started());
    EXPECT_EQ(HalvexGlobals, nullptr);
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_TRUE(presenter.last().Text.contains(QLatin1String("package 3 cannot start")));
}

TEST_F(Startup, ADatabaseThatCannotOpenIsShownAndThePackagesStayStarted)
{
    halvex::test::ScriptedPresenter presenter;
    THalvexStartup startup;
    startup.AddPackage(QStringLiteral("one"), start<1>, stop<1>);
    ASSERT_TRUE(startup.Start());
    // A root that cannot exist makes the database open fail.
    HalvexGlobals->RootPath = QStringLiteral("/nonexistent/halvex-root/");
    EXPECT_FALSE(startup.OpenDatabase(false)) << "without a desktop";
    EXPECT_TRUE(presenter.shown().empty()) << "no box waits where no one sees it";
    EXPECT_FALSE(startup.OpenDatabase(true));
    // After a failed open, HalvexDM stays null.
    EXPECT_EQ(HalvexDM, nullptr);
    ASSERT_EQ(presenter.shown().size(), 1u);
    // The user reads the system's language; the English detail went to standard error and the log.
    EXPECT_EQ(presenter.last().Text, QStringLiteral("程序无法启动：本地数据库无法打开，原因已写入日志。"));
    EXPECT_TRUE(startup.Started());
    startup.Stop();
    // Stop still stops the package that started, although the database never opened.
    EXPECT_EQ(startupJournal, (std::vector<std::string>{"+1", "-1"}));
}

} // namespace
