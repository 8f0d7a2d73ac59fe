// The INI reader: listing, reading, writing, and a saved form that reads back to the same
// sections, keys and values.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A carriage return left at a line's end in a file of LF lines is not kept by design (a written
// line never ends in one), so values compare without them.
std::string withoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    halvex::platform::IniFile ini;
    ini.loadFromBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    ini.writeString("Fuzz", "Key", "Value");
    ini.deleteKey("Fuzz", "Other");

    halvex::platform::IniFile again;
    again.loadFromBytes(ini.toBytes());
    if (again.sections() != ini.sections())
        std::abort();
    for (const std::string &section : ini.sections()) {
        if (again.keys(section) != ini.keys(section))
            std::abort();
        for (const std::string &key : ini.keys(section)) {
            if (withoutCarriageReturns(again.readString(section, key)) !=
                withoutCarriageReturns(ini.readString(section, key)))
                std::abort();
            (void)ini.readInteger(section, key, 0);
        }
    }
    if (again.readString("Fuzz", "Key") != "Value")
        std::abort();
    return 0;
}
