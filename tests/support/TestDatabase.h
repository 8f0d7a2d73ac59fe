#pragma once

#include "support/TestSupport.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/config/unitDeployment.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace halvex::test {

// A temporary installed root with a real encrypted local database:
//
//   <root>/bin/ data/ update/ images/ sound/ qvReport/
//   <root>/data/HalvexDB.db      copy of a template made once per test process from
//                                db/schema.sql and db/seed.sql (keying costs a PBKDF2 run)
//   <root>/data/halvex.deploy    the process's deployment settings (random values, mode 0600)
//
// While the object lives:
//   - HalvexDeployment() returns those settings (SetHalvexDeployment);
//   - HalvexDM points at a THalvexDM opened on the copy (unless constructed with open = false);
//   - HalvexGlobals->RootPath is the root, when the session globals exist.
// The previous HalvexDM and RootPath come back when it goes. It does not call
// halvex_core_initialize(): a test that needs the package's globals declares a CorePackage
// (support/Guards.h) before it.
//
//   halvex::test::TestDatabase db;
//   db.exec("INSERT INTO CodeTable (Name, Code, Description) VALUES (?, ?, ?)", {"A", "1", "x"});
//   EXPECT_EQ(db.scalar("SELECT count(*) FROM CodeTable WHERE Name = 'A'").toInt(), 1);
class TestDatabase
{
public:
    explicit TestDatabase(bool open = true);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // The root with its trailing "/".
    QString rootPath() const;
    QString databaseFile() const;
    QString deploymentFile() const;

    // Opens HalvexDM on the copy (when not open) / closes and frees it.
    void open();
    void close();
    THalvexDM &dm() const;

    // Runs SQL on HalvexDM (positional parameters); rows changed.
    int exec(const QString &sql, const QVariantList &params = {}) const;
    // The first column of the first row (null when there is none).
    QVariant scalar(const QString &sql, const QVariantList &params = {}) const;

    // The settings of this process (the template's key).
    static const THalvexDeployment &deployment();
    // db/schema.sql and db/seed.sql of the source tree.
    static QString schemaSql();
    static QString seedSql();

private:
    TempDir m_dir;
    std::unique_ptr<THalvexDM> m_dm;
    THalvexDM *m_previousDM = nullptr;
    QString m_previousRoot;
    bool m_hadGlobals = false;
};

} // namespace halvex::test
