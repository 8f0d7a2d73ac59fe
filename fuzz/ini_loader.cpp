// The INI reader: listing, reading, writing, and a saved form that reads back to itself.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    halvex::platform::IniFile ini;
    ini.loadFromBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    for (const std::string &section : ini.sections()) {
        for (const std::string &key : ini.keys(section))
            (void)ini.readInteger(section, key, 0);
    }
    ini.writeString("Fuzz", "Key", "Value");
    ini.deleteKey("Fuzz", "Other");

    // A saved form is stable: reading it and saving again gives the same bytes.
    const std::string saved = ini.toBytes();
    halvex::platform::IniFile again;
    again.loadFromBytes(saved);
    if (again.toBytes() != saved || again.readString("Fuzz", "Key") != "Value")
        std::abort();
    return 0;
}
