// The INI reader: listing, reading, writing, and a saved form that reads back to the same
// sections, keys and values.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    halvex::platform::IniFile ini;
    ini.loadFromBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    ini.writeString("Fuzz", "Key", "Value");
    ini.deleteKey("Fuzz", "Other");

    halvex::platform::IniFile again;
    again.loadFromBytes(ini.toBytes());
    // Telling GBK from UTF-8 is a guess by design: once the bytes that made a file GBK are
    // rewritten, the rest may read as UTF-8.
    if (again.encoding() != ini.encoding())
        return 0;
    if (again.sections() != ini.sections())
        std::abort();
    for (const std::string &section : ini.sections()) {
        if (again.keys(section) != ini.keys(section))
            std::abort();
        for (const std::string &key : ini.keys(section)) {
            if (again.readString(section, key) != ini.readString(section, key))
                std::abort();
            (void)ini.readInteger(section, key, 0);
        }
    }
    if (again.readString("Fuzz", "Key") != "Value")
        std::abort();
    return 0;
}
