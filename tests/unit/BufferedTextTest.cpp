// Text cells of a query result are buffered as the engine's bytes and read back as text: NULL, empty,
// multi-byte and long texts over many rows keep their values through reads, filters and Locate.
#include "support/TestDatabase.h"

#include "framework/core/dm/unitHalvexDBQuery.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"

#include <gtest/gtest.h>

using halvex::test::TestDatabase;

namespace {

TEST(BufferedText, TextCellsReadBackAsStoredAcrossBlocksAndArenaChunks)
{
    TestDatabase db;
    db.exec("CREATE TABLE Texts (ID INTEGER PRIMARY KEY, Txt VARCHAR(100), Num INTEGER)");
    const QString longText = QString(40000, QChar(u'长')); // larger than one arena chunk
    struct Case
    {
        const char *name;
        QVariant stored;
    };
    const Case cases[] = {
        {"NULL", QVariant()},        {"empty text", QString("")},
        {"ASCII", QString("plain")}, {"multi-byte", QString("中文 ü")},
        {"long", longText},
    };
    db.dm().StartTransaction();
    for (int i = 0; i < 3000; ++i) {
        const Case &c = cases[i % std::size(cases)];
        db.exec("INSERT INTO Texts (ID, Txt, Num) VALUES (?, ?, ?)", {i + 1, c.stored, i});
    }
    db.dm().Commit();

    auto query = THalvexDBQuery::CreateQuery("SELECT ID, Txt, Num FROM Texts ORDER BY ID");
    THalvexDataSet *set = query->DataSet();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->RecordCount(), 3000);
    int row = 0;
    for (set->First(); !set->Eof(); set->Next(), ++row) {
        const Case &c = cases[row % std::size(cases)];
        TField *text = set->FieldByName("Txt");
        ASSERT_EQ(text->IsNull(), c.stored.isNull()) << c.name << " row " << row;
        ASSERT_EQ(text->AsString(), c.stored.toString()) << c.name << " row " << row;
        ASSERT_EQ(text->Value(), c.stored.isNull() ? QVariant() : QVariant(c.stored.toString())) << c.name;
        ASSERT_EQ(set->FieldByName("Num")->AsInteger(), row);
    }

    set->SetFilter("Txt = '中文 ü' AND Num > 2000");
    set->SetFiltered(true);
    EXPECT_EQ(set->RecordCount(), 200);
    EXPECT_EQ(set->FieldByName("Num")->AsInteger(), 2003);
    set->SetFiltered(false);
    ASSERT_TRUE(set->Locate("Txt;Num", QVariantList{longText, 2999}));
    EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 3000);
    EXPECT_TRUE(set->Locate("Txt", QString("PLA"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 3);
}

} // namespace
