/*
 * Keeps class, ProgID and type-library registrations in one INI file whose sections are registry
 * key paths and whose "@" entries are default values. Writers build key names from the GUID text
 * that guidToString makes and hand one edit to changeRegistry, which runs it inside updateIniFile
 * and turns the outcome into an HRESULT. Readers load the file afresh on each call.
 * CLSIDFromProgID completes the cycle: it checks the ProgID's characters, reads "<ProgID>\CLSID"
 * and parses that text back with guidFromString.
 */
#include "platform/automation/ClassRegistry.h"

#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"
#include "platform/automation/WideText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace halvex::automation {

using platform::IniFile;

namespace {

constexpr std::string_view kDefaultValue = "@";
constexpr std::string_view kDispatchProxyStub = "{00020424-0000-0000-C000-000000000046}";

// "" selects the default value's "@" entry, as in the hives.
std::string valueName(std::string_view name)
{
    return name.empty() ? std::string(kDefaultValue) : std::string(name);
}

HRESULT changeRegistry(const std::function<void(IniFile &)> &change)
{
    const std::string path = registryFilePath();
    std::error_code ec;
    // create_directories reports through ec, which is not looked at, so the result comes from
    // updateIniFile alone.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const bool saved = platform::updateIniFile(path, [&](IniFile &ini, bool existed) {
        if (!existed) {
            // A new file is UTF-8 with LF, like the registry hives.
            ini.setEncoding(IniFile::Encoding::Utf8Bom);
            ini.setLineBreak("\n");
        }
        change(ini);
        // The edit always asks for the save.
        return true;
    });
    return saved ? S_OK : E_ACCESSDENIED;
}

void deleteKeyTree(IniFile &ini, std::string_view key)
{
    // Both sides are folded with IniFile::foldName and the prefix ends in a backslash, so
    // "CLSID\{A}" takes "clsid\{a}\InprocServer32" but not "CLSID\{A}X".
    const std::string prefix = IniFile::foldName(key) + "\\";
    for (const std::string &section : ini.sections()) {
        if (IniFile::sameName(section, key) || IniFile::foldName(section).starts_with(prefix))
            ini.eraseSection(section);
    }
}

bool validProgId(std::u16string_view progId)
{
    // Allows 1 to 255 characters of ASCII letters, digits, '.', '_' and '-'. Because the ProgID
    // becomes part of a section name, this also keeps backslashes and INI markup out of the
    // lookup.
    if (progId.empty() || progId.size() > 255)
        return false;
    for (char16_t c : progId) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'.' || c == u'_' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

std::string parentFolder(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // Keeps the trailing slash: "/usr/lib/x.so" gives "/usr/lib/", and a path with no slash gives
    // "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::string registryFilePath()
{
    const char *path = std::getenv(kAutomationRegistryVariable);
    // A non-empty variable names the file outright; an empty one falls back to the config folder.
    if (path && path[0])
        return path;
    return platform::paths::userConfigDir() + "registry/HKCR.ini";
}

std::string guidToString(const GUID &g)
{
    // 38 characters of text plus the terminator fit in 40.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
    return buffer;
}

bool guidFromString(std::string_view text, GUID *guid)
{
    static constexpr std::string_view shape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (text.size() != shape.size())
        return false;
    std::string digits;
    // Walks the shape one character at a time: braces and dashes must match exactly, and each 'X'
    // place must hold a hex digit, which is collected, giving 32 digits in order.
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        if (shape[i] != 'X') {
            if (c != shape[i])
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        } else {
            digits += c;
        }
    }
    // The offsets index those 32 digits: Data1 takes 0–7, Data2 8–11, Data3 12–15, and Data4's
    // eight bytes the pairs from 16. So "{01234567-89AB-CDEF-0011-223344556677}" gives Data1
    // 0x01234567 and Data4[0] 0x00.
    auto hex = [&](size_t from, size_t count) { return std::stoul(digits.substr(from, count), nullptr, 16); };
    GUID g;
    g.Data1 = static_cast<uint32_t>(hex(0, 8));
    g.Data2 = static_cast<uint16_t>(hex(8, 4));
    g.Data3 = static_cast<uint16_t>(hex(12, 4));
    for (size_t i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(hex(16 + 2 * i, 2));
    *guid = g;
    return true;
}

HRESULT registerClass(const ClassRegistration &reg, const std::string &modulePath)
{
    const std::string clsid = guidToString(reg.clsid);
    const std::string classKey = "CLSID\\" + clsid;
    // Every entry goes into one edit, so all of them are saved together in one updateIniFile call.
    return changeRegistry([&](IniFile &ini) {
        ini.writeString(classKey, kDefaultValue, reg.description);
        ini.writeString(classKey + "\\InprocServer32", kDefaultValue, modulePath);
        ini.writeString(classKey + "\\InprocServer32", "ThreadingModel", reg.threadingModel);
        ini.writeString(reg.progId, kDefaultValue, reg.description);
        ini.writeString(reg.progId + "\\CLSID", kDefaultValue, clsid);
        ini.writeString(classKey + "\\ProgID", kDefaultValue, reg.progId);
        if (reg.typeLib) {
            ini.writeString(classKey + "\\Version", kDefaultValue, reg.version);
            ini.writeString(classKey + "\\Typelib", kDefaultValue, guidToString(*reg.typeLib));
        }
    });
}

HRESULT unregisterClass(const CLSID &clsid, std::string_view progId)
{
    return changeRegistry([&](IniFile &ini) {
        // The class key goes before the ProgID key; an empty progId leaves ProgID keys untouched.
        deleteKeyTree(ini, "CLSID\\" + guidToString(clsid));
        if (!progId.empty())
            deleteKeyTree(ini, progId);
    });
}

HRESULT registerTypeLib(const TypeLibRegistration &reg, const std::string &modulePath)
{
    const std::string libid = guidToString(reg.libid);
    // major 1 and minor 0 give "1.0" and the key "TypeLib\{LIBID}\1.0".
    const std::string version = std::to_string(reg.major) + "." + std::to_string(reg.minor);
    const std::string libKey = "TypeLib\\" + libid + "\\" + version;
    return changeRegistry([&](IniFile &ini) {
        ini.writeString(libKey, kDefaultValue, reg.helpString);
        ini.writeString(libKey + "\\0\\win32", kDefaultValue, modulePath);
        ini.writeString(libKey + "\\FLAGS", kDefaultValue, "0");
        ini.writeString(libKey + "\\HELPDIR", kDefaultValue, parentFolder(modulePath));
        for (const auto &itf : reg.interfaces) {
            const std::string key = "Interface\\" + guidToString(itf.iid);
            ini.writeString(key, kDefaultValue, itf.name);
            ini.writeString(key + "\\ProxyStubClsid", kDefaultValue, kDispatchProxyStub);
            ini.writeString(key + "\\ProxyStubClsid32", kDefaultValue, kDispatchProxyStub);
            ini.writeString(key + "\\TypeLib", kDefaultValue, libid);
            ini.writeString(key + "\\TypeLib", "Version", version);
        }
    });
}

std::optional<std::string> readRegistryValue(std::string_view key, std::string_view name)
{
    IniFile ini;
    // A file that does not load counts as missing, the same as an absent value.
    if (!ini.load(registryFilePath()) || !ini.valueExists(key, valueName(name)))
        return std::nullopt;
    return ini.readString(key, valueName(name));
}

bool registryKeyExists(std::string_view key)
{
    IniFile ini;
    return ini.load(registryFilePath()) && ini.sectionExists(key);
}

HRESULT CLSIDFromProgID(const OLECHAR *progId, CLSID *clsid) noexcept
{
    if (!clsid)
        return E_POINTER;
    try {
        // A null progId becomes an empty name, which validProgId refuses.
        const std::u16string_view name = progId ? std::u16string_view(progId) : std::u16string_view();
        if (!validProgId(name))
            return CO_E_CLASSSTRING;
        const auto value = readRegistryValue(toUtf8(name) + "\\CLSID");
        return value && guidFromString(*value, clsid) ? S_OK : CO_E_CLASSSTRING;
    } catch (const std::exception &) {
        // Because the function is noexcept, a standard exception from the conversion or the lookup
        // is reported as E_OUTOFMEMORY.
        return E_OUTOFMEMORY;
    }
}

} // namespace halvex::automation
