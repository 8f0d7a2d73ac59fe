/*
 * Checks THalvexList as a store of named texts and shared objects, then TMiscDM's look-ups in
 * CodeTable and Category and the category filter text it builds. The list tests show three things.
 * Names match without regard to case. A second add under an existing name replaces the value but
 * keeps the first spelling and place. Objects are destroyed once, when the last shared_ptr to them
 * goes. The database tests seed rows through TestDatabase and check LIKE patterns, ordering and
 * labels, and the filter test also applies the built text to an in-memory THalvexDataSet.
 */
#include "support/TestDatabase.h"

#include "framework/core/dm/dmMisc.h"
#include "framework/core/unit/system/unitHalvexList.h"

#include <gtest/gtest.h>

using halvex::test::TestDatabase;

namespace {

// Counts its own destruction.
class TTracked : public THalvexObject
{
public:
    // Keeps only the counter's address, so the counter must outlive every TTracked made with it.
    explicit TTracked(int *freed) : m_freed(freed) {}
    ~TTracked() override { ++*m_freed; }

private:
    int *m_freed;
};

} // namespace

TEST(HalvexList, NamesIgnoreCaseAndValuesAreBoxedTexts)
{
    THalvexList list;
    list.AddString("Key", "one");
    // "KEY" finds the "Key" entry: the value becomes "two", the count stays 1 and Strings(0) still
    // gives the first spelling.
    list.AddString("KEY", "two");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetString("key"), QStringLiteral("two"));
    EXPECT_EQ(list.Strings(0), QStringLiteral("Key"));

    int freed = 0;
    list.AddObject("Other", std::make_shared<TTracked>(&freed));
    // An entry holding an object has no text, so GetString gives an empty string rather than
    // failing.
    EXPECT_EQ(list.GetString("Other"), QString());
    EXPECT_NE(list.GetObject("other"), nullptr);
    EXPECT_EQ(list.GetObject("missing"), nullptr);
    list.AddString("Num", " 42 ");
    list.AddString("Bad", "4x");
    // Spaces around the digits are allowed, but "4x" is no number, so the default -1 comes back,
    // just as 7 does for a missing name.
    EXPECT_EQ(list.GetInteger("Num", -1), 42);
    EXPECT_EQ(list.GetInteger("Bad", -1), -1);
    EXPECT_EQ(list.GetInteger("Missing", 7), 7);

    THalvexList copy;
    copy.AddString("num", "1");
    // AddStrings merges by name: "Num" finds "num" and overwrites its value in place, Key and Bad
    // are appended in the source's order, and the object entry "Other" is not copied.
    copy.AddStrings(list);
    EXPECT_EQ(copy.Names(), QStringList({"num", "Key", "Bad"}));
    EXPECT_EQ(copy.GetString("NUM"), QStringLiteral(" 42 "));
    EXPECT_FALSE(copy.HasItem("Other"));
}

TEST(HalvexList, SharedAndNestedObjectsAreFreedOnceWithTheirLastHolder)
{
    int freed = 0;
    auto list = std::make_unique<THalvexList>();
    auto shared = std::make_shared<TTracked>(&freed);
    list->AddObject("a", shared);
    list->AddObject("b", shared);
    auto inner = std::make_shared<THalvexList>();
    inner->AddObject("x", std::make_shared<TTracked>(&freed));
    inner->AddObject("y", std::make_shared<TTracked>(&freed));
    list->AddObject("inner", inner);
    // Dropping the local references leaves the list as the only holder, which is what lets the
    // objects die inside FreeAndClearObjectsInList.
    inner.reset();
    shared.reset();

    FreeAndClearObjectsInList(list.get());
    // Three, not four: the object under "a" and "b" is one object and dies once, plus the two held
    // by the nested list.
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(list->Count(), 0);

    // An object another holder still uses survives the list.
    auto kept = std::make_shared<TTracked>(&freed);
    list->AddObject("k", kept);
    // FreeAndClearList destroys the list and nulls the pointer, but "kept" still holds its object,
    // so the count stays at 3 until the reset below.
    FreeAndClearList(list);
    EXPECT_FALSE(list);
    EXPECT_EQ(freed, 3);
    kept.reset();
    EXPECT_EQ(freed, 4);
    FreeAndClearList(list); // null: nothing
    FreeAndClearObjectsInList(nullptr);
}

TEST(MiscDM, CodeTableLookUps)
{
    TestDatabase db;
    TMiscDM misc;
    db.exec(QStringLiteral("DELETE FROM CodeTable WHERE Name = 'HALVEX.ACCOUNT.TYPE'")); // the seeded type
    db.exec(QStringLiteral("INSERT INTO CodeTable (Name, Code, Description) VALUES "
                           "('HALVEX.ACCOUNT.TYPE', '2', 'B'), ('HALVEX.ACCOUNT.TYPE', '0', 'A'),"
                           "('CAT.TAXINFO', 'TAXINFO', '税务信息'), ('HALVEX.ACCOUNT.TYPEX', '9', 'X')"));
    db.exec(
        QStringLiteral("INSERT INTO Category (Category, Label) VALUES ('MAIN', '主页'), ('MAIL', '邮件')"));

    const QMap<QString, QString> types = misc.PrepareCodeTable("HALVEX.ACCOUNT.TYPE");
    // QMap sorts by key, so "0" comes before "2" though "2" was inserted first.
    EXPECT_EQ(types.keys(), QStringList({"0", "2"}));
    // The name is used as a LIKE pattern: "%" also takes in HALVEX.ACCOUNT.TYPEX, giving 2 + 1 = 3
    // rows, while the lower-case name below matches none.
    EXPECT_EQ(misc.PrepareCodeTable("HALVEX.ACCOUNT.TYPE%").size(), 3);
    EXPECT_EQ(misc.PrepareCodeTable("halvex.account.type").size(), 0);

    auto list = misc.PrepareCodeTableToList("HALVEX.ACCOUNT.TYPE");
    // The list keeps the order the rows come back in, here the insert order, unlike the sorted map
    // above.
    EXPECT_EQ(list->Names(), QStringList({"2", "0"}));
    EXPECT_EQ(list->GetString("0"), QStringLiteral("A"));
    auto none = misc.PrepareCodeTableToList("NOTHING");
    // An unknown name still yields a list, just an empty one.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Count(), 0);

    EXPECT_EQ(misc.QueryCodeLabel("TAXINFO"), QStringLiteral("税务信息"));
    EXPECT_EQ(misc.QueryCodeLabel("NOPE"), QString());
    // "_" matches one character, so "MAI_" fits both MAIN and MAIL; the label expected is MAIN's.
    EXPECT_EQ(misc.QueryCategoryLabel("MAI_"), QStringLiteral("主页"));
    EXPECT_EQ(misc.QueryCategoryLabel("NONE"), QString());
    // Relies on a SYSCAT row seeded by TestDatabase, not inserted here.
    EXPECT_EQ(misc.PrepareCodeTable("SYSCAT.%").value("SYSTEM"), QStringLiteral("系统参数"));
}

TEST(MiscDM, CategoryFilterTexts)
{
    struct Case
    {
        const char *categories;
        const char *expected;
    };
    // Each comma-separated part becomes one LIKE term, joined by "or". An empty part ends the
    // list, so "A1,,B2" keeps only A1 and ",A1" gives nothing. Spaces inside a part are kept, and
    // a single quote is doubled.
    const Case cases[] = {
        {"A1,B2", "(Category like 'A1') or (Category like 'B2')"},
        {"A1,", "(Category like 'A1')"},
        {"A1,,B2", "(Category like 'A1')"},
        {",A1", ""},
        {"   ", ""},
        {"", ""},
        {" A1", "(Category like ' A1')"},
        {"x') or ('1'='1", "(Category like 'x'') or (''1''=''1')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.categories);
        EXPECT_EQ(TMiscDM::PrepareCategoryFilter(QString::fromUtf8(c.categories), "Category"),
                  QString::fromUtf8(c.expected));
    }

    // The filter the text makes keeps a quote inside the code.
    THalvexDataSet set;
    set.Open({{"Category", ftString}}, {{"x') or ('1'='1"}, {"A1"}, {"B2"}});
    // With the quotes doubled the whole text is one code, so only the row holding exactly that
    // text passes.
    set.SetFilter(TMiscDM::PrepareCategoryFilter("x') or ('1'='1", "Category"));
    set.SetFiltered(true);
    EXPECT_EQ(set.RecordCount(), 1);
    // "%" inside a code still acts as a wildcard: "A%" takes A1 and "B2" takes B2, so two rows
    // pass; the new filter applies while Filtered stays on.
    set.SetFilter(TMiscDM::PrepareCategoryFilter("A%,B2", "Category"));
    EXPECT_EQ(set.RecordCount(), 2);
}
