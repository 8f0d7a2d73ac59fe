/*
 * Drives THalvexPackageLifecycle through a made-up package of three globals. A build callback
 * calls Create or Add for each step in order, and Stop must undo them in reverse. Global<N>
 * appends "+N" on construction and "-N" on destruction to one shared journal, so each test
 * compares the journal with the expected order. The fixture clears the journal before each test.
 * Afterwards it stops the lifecycle and resets the throw switch, so no global or failure carries
 * over to the next test.
 */
#include "framework/core/unit/app/unitHalvexLifecycle.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <gtest/gtest.h>
#include <utility>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Globals of a made-up package; each records its construction and destruction in one journal.
std::vector<std::string> journal;

template <int N> struct Global
{
    // One flag per N: when set, that constructor throws before journaling, so a failed
    // construction leaves no "+N".
    static inline bool fail = false;
    Global()
    {
        if (fail)
            throw std::runtime_error("constructor " + std::to_string(N) + " failed");
        journal.push_back("+" + std::to_string(N));
    }
    ~Global() { journal.push_back("-" + std::to_string(N)); }
};

// Create fills these pointers, and Stop sets them back to null when the lifecycle freed the
// object.
Global<1> *One = nullptr;
Global<2> *Two = nullptr;
Global<3> *Three = nullptr;

// This call order, One, Two, Three, is the start order that Stop must reverse.
void build(THalvexPackageLifecycle &p)
{
    p.Create(QStringLiteral("One"), One);
    p.Create(QStringLiteral("Two"), Two);
    p.Create(QStringLiteral("Three"), Three);
}

class PackageLifecycle : public ::testing::Test
{
protected:
    void SetUp() override { journal.clear(); }
    void TearDown() override
    {
        life.Stop();
        Global<3>::fail = false;
    }
    // The package name becomes the prefix of the start-up error message, as checked below.
    THalvexPackageLifecycle life{QStringLiteral("halvex_sample")};
};

TEST_F(PackageLifecycle, StopsInTheReverseOfTheStartOrder)
{
    life.Start(build);
    life.Start(build); // a second start makes nothing
    EXPECT_TRUE(life.Started());
    ASSERT_NE(Three, nullptr);
    life.Stop();
    EXPECT_FALSE(life.Started());
    // One "+N" each shows that the second Start built nothing.
    EXPECT_EQ(journal, (std::vector<std::string>{"+1", "+2", "+3", "-3", "-2", "-1"}));
    EXPECT_EQ(One, nullptr);
    EXPECT_EQ(Three, nullptr);
}

TEST_F(PackageLifecycle, ThirdConstructorThrowingLeavesNothingAndPackageStopped)
{
    Global<3>::fail = true;
    try {
        life.Start(build);
        FAIL() << "start-up did not fail";
    } catch (const EHalvexError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("halvex_sample: start-up failed at Three: constructor 3 failed"));
    }
    EXPECT_FALSE(life.Started());
    // When Three throws, the globals already made are destroyed in reverse and every pointer is
    // null again.
    EXPECT_EQ(journal, (std::vector<std::string>{"+1", "+2", "-2", "-1"}));
    EXPECT_EQ(One, nullptr);
    EXPECT_EQ(Two, nullptr);
    EXPECT_EQ(Three, nullptr);

    // Once the cause is gone the package starts normally.
    Global<3>::fail = false;
    journal.clear();
    life.Start(build);
    EXPECT_TRUE(life.Started());
    EXPECT_EQ(journal, (std::vector<std::string>{"+1", "+2", "+3"}));
}

TEST_F(PackageLifecycle, FailingDestroyerDoesNotStopTheOthers)
{
    life.Start([](THalvexPackageLifecycle &p) {
        p.Create(QStringLiteral("One"), One);
        // This step throws when Stop runs it; Two, before it in the stop order, and One, after it,
        // are still destroyed.
        p.Add(QStringLiteral("hook"), [] { throw std::runtime_error("hook stuck"); });
        p.Create(QStringLiteral("Two"), Two);
    });
    life.Stop();
    EXPECT_EQ(journal, (std::vector<std::string>{"+1", "+2", "-2", "-1"}));
    EXPECT_EQ(One, nullptr);
}

TEST_F(PackageLifecycle, GlobalMadeElsewhereIsKeptAndNotFreed)
{
    // Constructed by the test itself, so "+2" comes first in the journal. Start finds Two already
    // set and leaves it, and Stop writes no "-2".
    Global<2> theirs;
    Two = &theirs;
    life.Start(build);
    EXPECT_EQ(Two, &theirs);
    life.Stop();
    EXPECT_EQ(Two, &theirs);
    EXPECT_EQ(journal, (std::vector<std::string>{"+2", "+1", "+3", "-3", "-1"}));
    // Cleared before theirs goes out of scope, so nothing later sees a pointer to a dead object.
    Two = nullptr;
}

TEST_F(PackageLifecycle, GlobalItsUserFreedIsNotFreedAgain)
{
    life.Start(build);
    // The "-2" journaled here comes before Stop's "-3" and "-1". Stop finds Two null and does not
    // free it a second time.
    delete std::exchange(Two, nullptr); // as the main window frees the plugins at exit
    life.Stop();
    EXPECT_EQ(journal, (std::vector<std::string>{"+1", "+2", "+3", "-2", "-3", "-1"}));
}

} // namespace
