// The service reply path from wire text to a document: DES and Base64, then Base64 and zlib, then
// the XML reader, then writing the document again. The first byte picks the layer the rest of the
// input enters at, so each layer is reached without passing the ones before it.
#include "framework/core/unit/system/unitDes.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlBeanParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int layer = data[0] % 3;
    QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        if (layer == 0)
            text = DecryptStrBase64(text, "FUZZKEY8");
        if (layer <= 1)
            text = Zip(text, false, true);
        const auto bean = THalvexXMLBeanParser::ParseXMLToBean(text);
        if (bean)
            THalvexXMLBeanParser::GenerateXMLFromBean(bean.get());
    } catch (const EHalvexError &) {
        // Refusing the input is the expected outcome.
    }
    return 0;
}
