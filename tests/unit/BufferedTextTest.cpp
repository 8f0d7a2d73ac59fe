// Text cells of a query result are buffered as the engine's bytes and read back as text: NULL, empty,
// multi-byte and long texts over many rows keep their values through reads, filters and Locate. A
// forward pass over the same rows, which holds only the current row, reads the same values.
#include "support/TestDatabase.h"

#include "framework/core/dm/unitHalvexDBQuery.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

// The integer column's cell of row i: NULL, a text the column cannot make a number of, a number beyond
// 32 bits, a number in text, or the row's number.
QVariant numberCell(int i)
{
    if (i % 7 == 0)
        return QVariant();
    if (i % 11 == 0)
        return QString("12abc");
    if (i % 13 == 0)
        return (qint64(1) << 40) + i;
    if (i % 17 == 0)
        return QString(" 2.5");
    return i;
}

// A table with a cell of every kind the engine gives back (NULL, empty text, empty blob, multi-byte and
// long texts, numbers in text, Boolean and date columns) in rows of varying texts.
void fillMixedRows(const TestDatabase &db, int rows)
{
    db.exec("CREATE TABLE Mixed (ID INTEGER PRIMARY KEY, Txt VARCHAR(100), Num INTEGER, Flag BOOLEAN, "
            "Stamp DATETIME, Amount REAL, Loose)");
    const QVariant texts[] = {
        QVariant(),   QString(""), QByteArray(""), QString("中文 ü"), QString(5000, QChar(u'长')),
        QString("42")};
    db.dm().StartTransaction();
    for (int i = 0; i < rows; ++i)
        db.exec("INSERT INTO Mixed VALUES (?, ?, ?, ?, ?, ?, ?)",
                {i + 1, texts[i % std::size(texts)], numberCell(i),
                 i % 3 == 0 ? QVariant("true") : QVariant(i % 2),
                 i % 4 == 0 ? QVariant() : QVariant("2024-01-02 03:04:05"), i * 0.5,
                 i % 2 ? QVariant(QString("t%1").arg(i)) : QVariant(i)});
    db.dm().Commit();
}

// Every field of the current row as text, so a buffered row and a forward row compare as a whole.
std::vector<QString> describeRow(const THalvexDataSet &set)
{
    std::vector<QString> cells;
    for (int i = 0; i < set.FieldCount(); ++i) {
        const TField *f = set.Fields(i);
        std::string_view bytes;
        const bool text = f->TextBytes(&bytes);
        QString number;
        try {
            number = QString("%1/%2/%3").arg(f->AsLargeInt()).arg(f->AsInteger()).arg(f->AsBoolean());
        } catch (const EDatabaseError &) {
            number = "throws";
        }
        cells.push_back(QString("%1 null=%2 str=%3 value=%4/%5 bytes=%6/%7 number=%8")
                            .arg(f->FieldName())
                            .arg(f->IsNull())
                            .arg(f->AsString())
                            .arg(f->Value().typeName() ? f->Value().typeName() : "null")
                            .arg(f->Value().toString())
                            .arg(text)
                            .arg(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())))
                            .arg(number));
    }
    return cells;
}

TEST(ForwardPass, ReadsTheValuesTheBufferedSetReads)
{
    TestDatabase db;
    const int rows = 600; // longer texts than one arena chunk over many rows
    fillMixedRows(db, rows);
    const QString sql = "SELECT * FROM Mixed ORDER BY ID";

    halvex::db::Statement buffered(db.dm().Connection(), sql);
    THalvexDataSet set;
    set.OpenFrom(buffered);
    std::vector<std::vector<QString>> expected;
    for (set.First(); !set.Eof(); set.Next())
        expected.push_back(describeRow(set));
    ASSERT_EQ(expected.size(), size_t(rows));

    halvex::db::Statement forward(db.dm().Connection(), sql);
    int calls = 0;
    THalvexDataSet::ReadForward(forward, [&](THalvexDataSet &pass) {
        ++calls;
        ASSERT_EQ(pass.FieldCount(), set.FieldCount());
        EXPECT_EQ(pass.FieldByName("num")->DataType(), ftInteger);
        size_t row = 0;
        for (pass.First(); !pass.Eof(); pass.Next(), ++row) {
            ASSERT_LT(row, expected.size());
            ASSERT_EQ(describeRow(pass), expected[row]) << "row " << row;
            ASSERT_EQ(pass.RecNo(), int(row) + 1);
            ASSERT_EQ(pass.RecordCount(), int(row) + 1);
        }
        EXPECT_EQ(row, expected.size());
        pass.Next(); // past the end stays there
        EXPECT_TRUE(pass.Eof());
        EXPECT_EQ(pass.FieldByName("ID")->Value(), QVariant());
    });
    EXPECT_EQ(calls, 1);
}

TEST(ForwardPass, RefusesWhatNeedsTheWholeResult)
{
    TestDatabase db;
    fillMixedRows(db, 3);
    const std::pair<const char *, std::function<void(THalvexDataSet &)>> refused[] = {
        {"Prior", [](THalvexDataSet &s) { s.Prior(); }},
        {"Last", [](THalvexDataSet &s) { s.Last(); }},
        {"Locate", [](THalvexDataSet &s) { s.Locate("ID", 2); }},
        {"SetFilter", [](THalvexDataSet &s) { s.SetFilter("ID = 2"); }},
        {"SetFiltered", [](THalvexDataSet &s) { s.SetFiltered(true); }},
        {"First after Next",
         [](THalvexDataSet &s) {
             s.Next();
             s.First();
         }},
    };
    for (const auto &[name, operation] : refused) {
        halvex::db::Statement statement(db.dm().Connection(), "SELECT ID FROM Mixed ORDER BY ID");
        THalvexDataSet::ReadForward(
            statement, [&](THalvexDataSet &pass) { EXPECT_THROW(operation(pass), EDatabaseError) << name; });
    }

    // An empty result: the pass starts at its end.
    halvex::db::Statement none(db.dm().Connection(), "SELECT ID FROM Mixed WHERE ID > 100");
    THalvexDataSet::ReadForward(none, [](THalvexDataSet &pass) {
        EXPECT_TRUE(pass.Eof());
        EXPECT_TRUE(pass.IsEmpty());
        EXPECT_EQ(pass.RecNo(), 0);
        pass.First();
        EXPECT_TRUE(pass.Eof());
    });
}

} // namespace
