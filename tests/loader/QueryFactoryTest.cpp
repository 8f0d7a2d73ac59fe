// The loader's table-routed query factory and its SQL table scanner.
#include "loader/unitHalvexDBQueryFactoryImpl.h"

#include "framework/core/dm/unitHalvexDBQuerySQLCipherImpl.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// This is the exact message that both the parser and the factory raise for a statement they cannot
// read.
const char kBadSql[] = "SQL语法不符合SQL-92规范！";

TEST(SQLParser, TableNamesOfTheStatementForms)
{
    struct Case
    {
        const char *sql;
        const char *table; // nullptr: raises
    };
    // Each expected value is the parser's exact output, upper-cased. An empty string is a result,
    // not an error, unlike the nullptr cases.
    const Case cases[] = {
        {"insert into Module (ID, Name) values (1, 'a')", "MODULE"},
        {"INSERT INTO Module", ""},
        {"UPDATE SystemConfig SET Value = 1", "SYSTEMCONFIG"},
        {"DELETE FROM User WHERE ID = 3", "USER"},
        {"DELETE FROM User", ""},
        {"EMPTY TABLE Notices", "NOTICES"},
        {"select * from (select * from Account where ID > 1) t", "ACCOUNT"},
        {"select * from (select * from Account) t", "ACCOUNT)"},
        {"SELECT (SELECT MAX(ID) FROM Module) AS M, Name FROM Category", "CATEGORY"},
        {"SELECT 'from' AS X, Code FROM CodeTable", "CODETABLE"},
        {"SELECT 'it''s from' AS X, [a]]from] FROM CodeTable WHERE 1", "CODETABLE"},
        {"SELECT count(*) FROM\r\nModule\r\nWHERE ID = 1", "MODULE"},
        {"  select * from Module  ", "MODULE"},
        {"FROM x SELECT 1", ""},
        {"SELECT Name, Code", nullptr},
        {"VACUUM", nullptr},
        {"SELECT (SELECT 1 FROM Module)", nullptr}, // the last FROM is nested
        {"SELECT 'from'", nullptr},
        {"SELECT * FROM\tModule\tWHERE ID = 1", "MODULEWHERE"}, // tabs are removed, not blanked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        if (c.table) {
            EXPECT_EQ(TSQLParser().GetTableName(QString::fromUtf8(c.sql)), QString::fromUtf8(c.table));
        } else {
            // Only EHalvexError is caught; a call that returns, or any other exception, fails the
            // case.
            try {
                TSQLParser().GetTableName(QString::fromUtf8(c.sql));
                ADD_FAILURE() << "no exception";
            } catch (const EHalvexError &e) {
                EXPECT_EQ(e.Message(), QString::fromUtf8(kBadSql));
            }
        }
    }
}

// A query class of its own, to see the routing.
class TRoutedQuery : public THalvexDBQuerySQLCipherImpl
{
    Q_OBJECT

public:
    // Deriving from the SQLCipher query keeps it a working query, while its own type lets
    // qobject_cast tell a routed instance from the default one. Q_OBJECT needs the moc include at
    // the end of the file.
    explicit TRoutedQuery(QObject *owner = nullptr) : THalvexDBQuerySQLCipherImpl(owner) {}
};

TEST(QueryFactory, RoutesByTheCodeTableAndFallsBackToTheDefaultClass)
{
    halvex::test::CorePackage core;
    halvex::test::TestDatabase db;
    // Rows under kTableDbConfigCode map an upper-cased table name (Code) to a query class name
    // (Description): MODULE maps to the registered class, CATEGORY to a name nothing registers.
    db.exec("INSERT INTO CodeTable (Name, Code, Description) VALUES (?, ?, ?)",
            {QString::fromLatin1(kTableDbConfigCode), "MODULE", "TRoutedQueryForTest"});
    db.exec("INSERT INTO CodeTable (Name, Code, Description) VALUES (?, ?, ?)",
            {QString::fromLatin1(kTableDbConfigCode), "CATEGORY", "NoSuchQueryClass"});
    // Registers the class under the name that the MODULE row gives.
    THalvexClassRegistrar<TRoutedQuery> routed("TRoutedQueryForTest");

    // The loader's factory is the registered one; it reads its table at its first use.
    THalvexDBQuery::ResetFactory();
    struct Case
    {
        const char *sql;
        bool routed;
    };
    // Lower-case SQL still routes, since the parser upper-cases the name. DELETE FROM Module
    // without WHERE yields no table, so it falls back, and a blank statement gives the default
    // instead of raising.
    const Case cases[] = {
        {"SELECT count(*) FROM Module", true},
        {"select count(*) from module where ID > 0", true},
        {"UPDATE Module SET Name = Name WHERE 0", true},
        {"SELECT count(*) FROM Category", false},  // unregistered class: the default
        {"SELECT count(*) FROM CodeTable", false}, // no entry
        {"DELETE FROM Module", false},             // no table read
        {"   ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        std::unique_ptr<THalvexDBQuery> query(THalvexDBQuery::CreateInstance(QString::fromLatin1(c.sql)));
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(qobject_cast<TRoutedQuery *>(query.get()) != nullptr, c.routed);
        // Routed or not, every instance is a SQLCipher query.
        EXPECT_NE(qobject_cast<THalvexDBQuerySQLCipherImpl *>(query.get()), nullptr);
    }
    // A routed query works on the real database.
    EXPECT_EQ(THalvexDBQuery::QueryCount(QStringLiteral("SELECT count(*) FROM Module WHERE ID < 0")), 0);

    // Unlike a blank statement, one the parser rejects is not given the default class: the
    // parser's error reaches the caller.
    try {
        THalvexDBQuery::QueryCount(QStringLiteral("VACUUM"));
        ADD_FAILURE() << "an unreadable statement was run";
    } catch (const EHalvexError &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(kBadSql));
    }
    // Reset again so that later uses read the code table anew rather than keep this test's
    // routing.
    THalvexDBQuery::ResetFactory();
}

} // namespace

#include "QueryFactoryTest.moc"
