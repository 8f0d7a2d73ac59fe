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
std::vector<std::string> journal;

template <int N> void start()
{
    journal.push_back("+" + std::to_string(N));
}
template <int N> void stop()
{
    journal.push_back("-" + std::to_string(N));
}
void failingStart()
{
    throw std::runtime_error("package 3 cannot start");
}

class Startup : public ::testing::Test
{
protected:
    void SetUp() override { journal.clear(); }
};

TEST_F(Startup, PackagesThenStepsStartInOrderAndStopInReverseAroundTheCore)
{
    {
        THalvexStartup startup;
        startup.AddPackage(QStringLiteral("one"), start<1>, stop<1>)
            .AddPackage(QStringLiteral("two"), start<2>, stop<2>)
            .AddStep(QStringLiteral("step"), start<9>, stop<9>);
        ASSERT_TRUE(startup.Start());
        EXPECT_NE(HalvexGlobals, nullptr) << "the core starts first";
        EXPECT_EQ(journal, (std::vector<std::string>{"+1", "+2", "+9"}));
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"+1", "+2", "+9", "-9", "-2", "-1"}));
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
    EXPECT_FALSE(startup.Start());
    EXPECT_EQ(journal, (std::vector<std::string>{"+1", "+2", "-2", "-1"}))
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
    HalvexGlobals->RootPath = QStringLiteral("/nonexistent/halvex-root/");
    EXPECT_FALSE(startup.OpenDatabase());
    EXPECT_EQ(HalvexDM, nullptr);
    EXPECT_EQ(presenter.shown().size(), 1u);
    EXPECT_TRUE(startup.Started());
    startup.Stop();
    EXPECT_EQ(journal, (std::vector<std::string>{"+1", "-1"}));
}

} // namespace
