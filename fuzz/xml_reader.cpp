// Fuzz target of the core's pull XML reader: any input ends in tokens or a reader error, never
// in a crash, a hang or a read out of bounds. The first byte picks the portion size, so the
// split values of long comments, CDATA sections and texts are reached too.

#include "framework/core/xml/XXml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int portionSizes[] = {0, 1, 100, 9000};
    TXmlReader reader;
    reader.SetPortionSize(portionSizes[data[0] % 4]);
    reader.OpenXml(QByteArray(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1)));
    try {
        // Every token consumes input, so the count of tokens is bounded by the input's length.
        for (size_t i = 0; i <= size * 2 + 2; ++i) {
            if (reader.ReadNextToken() == xrtEof)
                return 0;
            (void)reader.ElementPath();
        }
        __builtin_trap(); // more tokens than the input could hold: the reader loops
    } catch (const EHalvexError &) {
        // syntax errors are the expected outcome for most inputs
    }
    return 0;
}
