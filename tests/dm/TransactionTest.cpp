/*
 * Checks THalvexTransaction, a scope guard over the test database's transaction: Commit keeps the
 * work, leaving the scope unended rolls it back, and a rollback that fails in the destructor is
 * logged, never thrown. The last test plays each sequence of Commit and Rollback on one guard,
 * alone and inside an outer guard. It checks that only the first end acts, that later ends throw
 * EDatabaseError, and that afterwards no transaction is open and the database lock is free. The
 * helpers read and write CodeTable rows named 'T'.
 */
#include "support/TestDatabase.h"

#include "framework/core/dm/dmCustomMain.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "support/Guards.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using halvex::test::TestDatabase;

namespace {

int codeRows(const TestDatabase &db)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM CodeTable WHERE Name = 'T'")).toInt();
}

void insertCode(const TestDatabase &db)
{
    db.exec(QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES ('T', '1', 'x')"));
}

TEST(HalvexTransaction, CommitKeepsAndLeavingScopeRollsBack)
{
    TestDatabase db;
    {
        THalvexTransaction transaction(db.dm());
        insertCode(db);
        // Committed before the guard leaves scope, so its destructor has nothing to undo and the
        // row stays.
        transaction.Commit();
    }
    EXPECT_EQ(codeRows(db), 1);
    EXPECT_FALSE(db.dm().InTransaction());

    // The exception leaves the block, the guard's destructor rolls back, and only then does
    // EXPECT_THROW catch it.
    EXPECT_THROW(
        {
            THalvexTransaction transaction(db.dm());
            insertCode(db);
            throw std::runtime_error("writer failed");
        },
        std::runtime_error);
    EXPECT_EQ(codeRows(db), 1) << "the second row was rolled back";
    EXPECT_FALSE(db.dm().InTransaction());

    // The lock is free again: another transaction begins at once.
    THalvexTransaction next(db.dm());
    next.Commit();
}

TEST(HalvexTransaction, FailedRollbackInDestructorIsLoggedNotThrown)
{
    const halvex::test::ScopedLogCapture log;
    TestDatabase db;
    // A guard ended on another thread than the one that began it: its rollback is refused.
    auto transaction = std::make_unique<THalvexTransaction>(db.dm());
    // The destructor runs on the second thread; had it thrown, the implicitly noexcept destructor
    // would have called std::terminate.
    std::thread([&] { transaction.reset(); }).join();
    const std::string logged = log.text();
    EXPECT_NE(logged.find("Rollback of an unfinished transaction failed"), std::string::npos) << logged;
    EXPECT_NE(logged.find("belongs to another thread"), std::string::npos) << logged;
    // The refused rollback left the transaction open on this thread, so the test ends it here.
    db.dm().Rollback();
    EXPECT_FALSE(db.dm().InTransaction());
}

// Ends of one guard, alone and inside an outer transaction: the first end does its work, every
// later one is refused and touches nothing, so an inner guard never ends the outer level.
TEST(HalvexTransaction, AGuardEndsOnceAndNeverReachesTheOuterLevel)
{
    enum End
    {
        Commit,
        Rollback
    };
    struct Case
    {
        const char *what;
        std::vector<End> ends;
        bool kept; // the row written inside the guard survives its ends
    };
    // A row survives only when the first end is Commit; every second end must throw.
    const Case cases[] = {
        {"rollback", {Rollback}, false},
        {"commit then rollback", {Commit, Rollback}, true},
        {"double commit", {Commit, Commit}, true},
        {"rollback then commit", {Rollback, Commit}, false},
        {"double rollback", {Rollback, Rollback}, false},
    };
    TestDatabase db;
    for (const bool nested : {false, true})
        for (const Case &c : cases) {
            const std::string what = std::string(c.what) + (nested ? ", nested" : "");
            // Left empty when not nested, so the inner guard is then the outermost level.
            std::optional<THalvexTransaction> outer;
            if (nested)
                outer.emplace(db.dm());
            {
                THalvexTransaction inner(db.dm());
                insertCode(db);
                for (size_t i = 0; i < c.ends.size(); ++i) {
                    auto end = [&] { c.ends[i] == Commit ? inner.Commit() : inner.Rollback(); };
                    // Only the first end may succeed; each later one must throw EDatabaseError.
                    if (i == 0)
                        EXPECT_NO_THROW(end()) << what;
                    else
                        EXPECT_THROW(end(), EDatabaseError) << what;
                }
            }
            EXPECT_EQ(codeRows(db), c.kept ? 1 : 0) << what;
            // When nested, the inner commit or rollback ended only the inner level, and the outer
            // one is still open.
            EXPECT_EQ(db.dm().InTransaction(), nested) << what << ": the outer level is still open";
            if (outer) {
                outer->Rollback();
                // Even a committed inner row goes, because the outer rollback undoes it.
                EXPECT_EQ(codeRows(db), 0) << what << ": the outer rollback undoes the inner work";
            }
            EXPECT_FALSE(db.dm().InTransaction()) << what;
            EXPECT_FALSE(halvex::db::HalvexDBLock().HeldByCurrentThread()) << what;
            // Clears the rows so each case starts from none.
            db.exec(QStringLiteral("DELETE FROM CodeTable WHERE Name = 'T'"));
        }
}

} // namespace
