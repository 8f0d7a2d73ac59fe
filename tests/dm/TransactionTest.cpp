#include "support/TestDatabase.h"

#include "framework/core/dm/dmCustomMain.h"
#include "support/Guards.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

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
        transaction.Commit();
    }
    EXPECT_EQ(codeRows(db), 1);
    EXPECT_FALSE(db.dm().InTransaction());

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
    std::thread([&] { transaction.reset(); }).join();
    const std::string logged = log.text();
    EXPECT_NE(logged.find("Rollback of an unfinished transaction failed"), std::string::npos) << logged;
    EXPECT_NE(logged.find("belongs to another thread"), std::string::npos) << logged;
    db.dm().Rollback();
    EXPECT_FALSE(db.dm().InTransaction());
}

} // namespace
