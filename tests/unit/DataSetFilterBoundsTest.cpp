/*
 * Gives SetFilter filters nested or chained far past ordinary size and checks that each one either
 * works or throws EDatabaseError, so deep input cannot exhaust the stack. Cases at 200 brackets or
 * 2001 terms still select the single row with ID 1 out of the two.
 */
#include "framework/core/unit/data/unitHalvexDataSet.h"

#include <gtest/gtest.h>

namespace {

QString repeatedText(const QString &part, int times, const QString &separator = QString())
{
    // Joins times copies of part; repeatedText("ID = 1", 3, " and ") gives ID = 1 and ID = 1 and
    // ID = 1.
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts << part;
    return parts.join(separator);
}

} // namespace

TEST(DataSetFilterBounds, DeepOrLongFiltersAreErrorsNotCrashes)
{
    struct Case
    {
        const char *what;
        QString filter;
        bool accepted;
    };
    const Case cases[] = {
        {"brackets 200 deep", repeatedText("(", 200) + "ID = 1" + repeatedText(")", 200), true},
        {"brackets 200000 deep", repeatedText("(", 200000) + "ID = 1" + repeatedText(")", 200000), false},
        {"200000 NOTs", repeatedText("not ", 200000) + "ID = 1", false},
        {"2001 ANDed terms", repeatedText("ID = 1", 2001, " and "), true},
        {"200000 ANDed terms", repeatedText("ID = 1", 200000, " and "), false},
        {"many bracketed alternatives", repeatedText("(ID = 1)", 1000, " or "), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        THalvexDataSet set;
        set.Open({{"ID", ftInteger}}, {{1}, {2}});
        // Filtering is on before SetFilter, so the SetFilter call itself parses and applies the
        // filter.
        set.SetFiltered(true);
        if (c.accepted) {
            set.SetFilter(c.filter);
            EXPECT_EQ(set.RecordCount(), 1);
        } else {
            EXPECT_THROW(set.SetFilter(c.filter), EDatabaseError);
        }
    }
}
