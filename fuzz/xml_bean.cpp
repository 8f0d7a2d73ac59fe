// The XML reader of request and reply documents, and the writer on what it read.
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/xml/unitHalvexCommonXmlBeanParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto bean = THalvexXMLBeanParser::ParseXMLToBean(text);
        if (bean)
            THalvexXMLBeanParser::GenerateXMLFromBean(bean.get());
    } catch (const EHalvexError &) {
        // A name XML refuses cannot be written back: refused, as expected.
    }
    return 0;
}
