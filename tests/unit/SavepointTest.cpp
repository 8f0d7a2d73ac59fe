/*
 * Checks nested transactions on THalvexDM: an inner StartTransaction/Commit/Rollback acts within
 * the outer transaction, and only the outer end commits or undoes the work. The tests also check
 * that the database lock is held from the outer begin to the outer end, and that CloseDB rolls
 * back every level. codes() reads the kept 'SP' rows back as one sorted string, and
 * lockFreeForOthers probes the lock from another thread.
 */
#include "support/TestDatabase.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"

#include <gtest/gtest.h>

#include <thread>

using halvex::test::TestDatabase;

namespace {

void insertCode(THalvexDM &dm, const char *code)
{
    // Adds one row with Name 'SP' and the given code.
    dm.Execute(QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('SP', ?)"),
               {QString::fromLatin1(code)});
}

QString codes(const TestDatabase &db)
{
    // Codes are concatenated in sorted order; coalesce turns the NULL that group_concat gives for
    // no rows into an empty string.
    return db
        .scalar(QStringLiteral("SELECT coalesce(group_concat(Code, ''), '') FROM "
                               "(SELECT Code FROM CodeTable WHERE Name = 'SP' ORDER BY Code)"))
        .toString();
}

// Whether a thread other than the caller could take the database lock right now.
bool lockFreeForOthers()
{
    // The probe runs on a new thread so it asks about other threads, not the holder, and it
    // releases the lock at once if it got it.
    bool taken = false;
    std::thread other([&] {
        taken = halvex::db::HalvexDBLock().try_lock();
        if (taken)
            halvex::db::HalvexDBLock().unlock();
    });
    other.join();
    return taken;
}

} // namespace

TEST(DatabaseSavepoints, InnerLevelsCommitIntoAndRollBackOutOfTheOuterOne)
{
    // Each step: 'b' begin, 'c' commit, 'r' rollback, a digit inserts that code.
    struct Case
    {
        const char *name;
        const char *steps;
        const char *kept;
    };
    // Tracing "b1b2b3cr4c": 3 is committed into the middle level, the r then undoes both 2 and 3,
    // 4 goes into the outer level, and the final c keeps "14".
    const Case cases[] = {
        {"inner rollback keeps the outer work", "b1b2rc", "1"},
        {"inner commit is kept by the outer commit", "b1b2cc", "12"},
        {"outer rollback undoes a committed inner level", "b1b2cr", ""},
        {"three levels, the middle one rolled back", "b1b2b3cr4c", "14"},
        {"a rolled-back inner level may be begun again", "b1b2rb3cc", "13"},
    };
    for (const Case &c : cases) {
        // Each case starts on a fresh database, so codes from earlier cases do not carry over.
        TestDatabase db;
        THalvexDM &dm = db.dm();
        for (const char *p = c.steps; *p; ++p) {
            switch (*p) {
            case 'b':
                dm.StartTransaction();
                break;
            case 'c':
                dm.Commit();
                break;
            case 'r':
                dm.Rollback();
                break;
            default:
                // Any other character is treated as a digit and inserted as a one-character code.
                insertCode(dm, QByteArray(1, *p).constData());
            }
        }
        EXPECT_FALSE(dm.InTransaction()) << c.name;
        EXPECT_FALSE(halvex::db::HalvexDBLock().HeldByCurrentThread()) << c.name;
        EXPECT_EQ(codes(db), QString::fromLatin1(c.kept)) << c.name;
    }
}

TEST(DatabaseSavepoints, LockIsHeldFromOuterBeginToOuterEnd)
{
    TestDatabase db;
    THalvexDM &dm = db.dm();
    ASSERT_TRUE(lockFreeForOthers());

    dm.StartTransaction();
    EXPECT_FALSE(lockFreeForOthers());
    dm.StartTransaction();
    insertCode(dm, "1");
    // The inner commit does not end the outer transaction, and the lock stays held.
    dm.Commit();
    EXPECT_TRUE(dm.InTransaction());
    EXPECT_FALSE(lockFreeForOthers());
    dm.StartTransaction();
    // An inner rollback also leaves the outer level open.
    dm.Rollback();
    EXPECT_TRUE(dm.InTransaction());
    EXPECT_FALSE(lockFreeForOthers());
    dm.Commit();

    EXPECT_FALSE(dm.InTransaction());
    EXPECT_TRUE(lockFreeForOthers());
    EXPECT_EQ(codes(db), QStringLiteral("1"));
}

TEST(DatabaseSavepoints, ClosingRollsBackEveryLevelAndFreesTheLock)
{
    TestDatabase db;
    THalvexDM &dm = db.dm();
    dm.StartTransaction();
    insertCode(dm, "1");
    dm.StartTransaction();
    insertCode(dm, "2");
    // Closing with two levels open discards both inserts, as the empty codes after OpenDB show.
    dm.CloseDB();
    EXPECT_TRUE(lockFreeForOthers());
    dm.OpenDB();
    EXPECT_EQ(codes(db), QString());

    // Committing with nothing open is an error and leaves nothing held.
    EXPECT_THROW(dm.Commit(), EDatabaseError);
    EXPECT_TRUE(lockFreeForOthers());
}
