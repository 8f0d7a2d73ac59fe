// The filter expressions of the data set, evaluated on a few rows of every column type.
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    THalvexDataSet set;
    const QDateTime t = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    set.Open({{"ID", ftInteger},
              {"Name", ftString},
              {"Active", ftBoolean},
              {"Amount", ftFloat},
              {"Created", ftDateTime}},
             {{1, "Alpha", true, 10.5, t},
              {2, "O'Brien", false, QVariant(), QVariant()},
              {3, QVariant(), true, -3.0, t}});
    try {
        set.SetFilter(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
        set.SetFiltered(true);
        for (set.First(); !set.Eof(); set.Next())
            (void)set.FieldByName("ID");
    } catch (const EHalvexError &) {
        // A malformed filter or an unknown field is an error, as expected.
    }
    return 0;
}
