/*
 * Runs THalvexDataSet over a four-row in-memory account table. It covers filter expressions of the
 * kinds the program writes, malformed filters that must leave the old one in force, and cursor
 * movement, Locate and field conversions. Each filter case opens a fresh set, so no case sees
 * another's filter.
 */
#include "framework/core/unit/data/unitHalvexDataSet.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// Rows of a small account table: ID, Name, AccountType (text), Active, Amount, Created.
void openAccounts(THalvexDataSet &set)
{
    // Row 2 has no Amount or Created, and row 4 has no AccountType; the null cases below rest on
    // these gaps.
    const QDateTime t1 = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    set.Open({{"ID", ftInteger},
              {"Name", ftString},
              {"AccountType", ftString},
              {"Active", ftBoolean},
              {"Amount", ftFloat},
              {"Created", ftDateTime}},
             {
                 {1, "Alpha", "0", true, 10.5, t1},
                 {2, "beta", "2", false, QVariant(), QVariant()},
                 {3, "O'Brien", "2", true, -3.0, t1.addDays(1)},
                 {4, "Gamma_x", QVariant(), true, 0.0, t1},
             });
}

QList<int> visibleIds(THalvexDataSet &set)
{
    QList<int> ids;
    for (set.First(); !set.Eof(); set.Next())
        ids << set.FieldByName("ID")->AsInteger();
    return ids;
}

} // namespace

TEST(DataSetFilter, ExpressionsTheSystemWrites)
{
    struct Case
    {
        const char *filter;
        QList<int> ids;
    };
    // Rows come back in ID order. Null cells match no comparison, so row 2 drops out of Amount >=
    // 0 and row 4 out of AccountType <> '2'. Created > t1 keeps only row 3, because rows 1 and 4
    // equal t1 and row 2 is null. not like '%a%' leaves O'Brien, the one name without a lowercase
    // a.
    const Case cases[] = {
        {"AccountType = '2'", {2, 3}},
        {"(AccountType like '0') or (AccountType like '2')", {1, 2, 3}},
        {"Active = False ", {2}},
        {"ACTIVE = true and ID > 1", {3, 4}},
        {"Name = 'O''Brien'", {3}},
        {"Name like 'a%'", {}}, // LIKE is case-sensitive
        {"Name like '%a'", {1, 2}},
        {"Name like 'Gamma_x'", {4}},
        {"Name not like '%a%'", {3}},
        {"AccountType is null", {4}},
        {"AccountType is not null and not (ID = 1)", {2, 3}},
        {"AccountType <> '2'", {1}}, // NULL is never equal or unequal
        {"Amount >= 0", {1, 4}},
        {"Amount < -1.5", {3}},
        {"Created > '2024-01-02 03:04:05'", {3}},
        {"[AccountType] = 2", {2, 3}}, // a number against text compares as numbers
        {"\"Name\" = 'beta' or ID = 4", {2, 4}},
        {"Active", {1, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        THalvexDataSet set;
        openAccounts(set);
        set.SetFilter(QString::fromUtf8(c.filter));
        // The filter is set before filtering is switched on; turning it off afterwards must bring
        // back all four rows.
        set.SetFiltered(true);
        const QList<int> &expected = c.ids;
        EXPECT_EQ(visibleIds(set), expected);
        EXPECT_EQ(set.RecordCount(), expected.size());
        set.SetFiltered(false);
        EXPECT_EQ(set.RecordCount(), 4);
    }
}

TEST(DataSetFilter, MalformedFiltersAreErrorsAndKeepTheOldFilter)
{
    THalvexDataSet set;
    openAccounts(set);
    set.SetFilter("ID = 1");
    set.SetFiltered(true);
    // Each bad text must throw and leave both Filter() and the visible rows as they were under ID
    // = 1.
    for (const char *bad : {"ID = ", "Name = 'open", "NoSuchField = 1", "(ID = 1", "ID = 1 ID", "ID ~ 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(set.SetFilter(QString::fromUtf8(bad)), EDatabaseError);
        EXPECT_EQ(set.Filter(), QStringLiteral("ID = 1"));
        EXPECT_EQ(set.RecordCount(), 1);
    }
    // An injected quote cannot leave the literal: the whole text is one value.
    set.SetFilter("Name = 'x'' or ''1''=''1'");
    // The literal is x' or '1'='1 as a single value, and no Name equals it.
    EXPECT_EQ(set.RecordCount(), 0);
}

TEST(DataSet, CursorMovesAsTheSystemExpects)
{
    THalvexDataSet set;
    // A set that was never opened reports RecNo -1, while an open set filtered down to nothing
    // reports 0 at the end of this test.
    EXPECT_TRUE(set.Eof());
    EXPECT_EQ(set.RecNo(), -1);
    EXPECT_EQ(set.RecordCount(), 0);
    EXPECT_FALSE(set.Locate("ID", 1));

    openAccounts(set);
    EXPECT_TRUE(set.Bof());
    EXPECT_FALSE(set.Eof());
    EXPECT_EQ(set.RecNo(), 1);
    // Last leaves Eof true on the last row, and Next on the last row sets Eof while keeping RecNo
    // at 4.
    set.Last();
    EXPECT_TRUE(set.Eof());
    EXPECT_EQ(set.RecNo(), 4);
    set.Prior();
    EXPECT_FALSE(set.Eof());
    EXPECT_EQ(set.FieldValues("name").toString(), QStringLiteral("O'Brien"));
    set.Next();
    set.Next();
    EXPECT_TRUE(set.Eof());
    EXPECT_EQ(set.RecNo(), 4);

    EXPECT_TRUE(set.Locate("name", "ALPHA", loCaseInsensitive));
    EXPECT_EQ(set.RecNo(), 1);
    // Field names are separated by semicolons and paired in order with the list values; with
    // loPartialKey, O' matches O'Brien as a prefix.
    EXPECT_TRUE(set.Locate("Name;AccountType", QVariantList{"O'", "2"}, loPartialKey));
    EXPECT_EQ(set.RecNo(), 3);
    EXPECT_FALSE(set.Locate("Name", "alpha"));
    EXPECT_EQ(set.RecNo(), 3);

    set.First();
    EXPECT_EQ(set.FieldByName("Active")->AsString(), QStringLiteral("True"));
    EXPECT_EQ(set.FieldByName("Created")->AsString(), QStringLiteral("2024-01-02 03:04:05"));
    set.Next();
    EXPECT_TRUE(set.FieldByName("Amount")->IsNull());
    EXPECT_EQ(set.FieldByName("Amount")->AsString(), QString());
    EXPECT_EQ(set.FieldByName("Amount")->AsInteger(), 0);
    EXPECT_THROW(set.FieldByName("Missing"), EDatabaseError);
    EXPECT_EQ(set.FindField("Missing"), nullptr);

    set.SetFilter("ID = 99");
    set.SetFiltered(true);
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_TRUE(set.Eof());
    EXPECT_EQ(set.RecNo(), 0);
    EXPECT_FALSE(set.FieldValues("ID").isValid());
}
