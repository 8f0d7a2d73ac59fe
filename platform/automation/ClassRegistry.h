#pragma once

#include "platform/automation/ComTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The registration file: the classes root of the registry, one INI file in the hives' format
// (one section per key named as Windows writes it under HKEY_CLASSES_ROOT, "@" for a key's
// default value). HALVEX_AUTOMATION_REGISTRY names it; without it the user's
// "<config>/halvex/registry/HKCR.ini". Every change runs through updateIniFile under the
// file's lock, so registrations from several processes lose nothing.
namespace halvex::automation {

inline constexpr const char *kAutomationRegistryVariable = "HALVEX_AUTOMATION_REGISTRY";

std::string registryFilePath();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as the registry writes GUIDs.
std::string guidToString(const GUID &guid);
// Accepts that form in either case; false for anything else.
bool guidFromString(std::string_view text, GUID *guid);

struct ClassRegistration
{
    CLSID clsid;
    std::string progId;
    std::string description;
    std::string threadingModel;
    std::optional<GUID> typeLib; // with it, the class key gets "Typelib" and "Version"
    std::string version;         // "major.minor"
};

// Writes the class key (description, InprocServer32 with the module path and threading
// model, ProgID, Version, Typelib) and the ProgID's key. E_ACCESSDENIED when the file cannot
// be written.
HRESULT registerClass(const ClassRegistration &reg, const std::string &modulePath);
// Deletes the class key and then the ProgID's key, each with all its sub-keys.
HRESULT unregisterClass(const CLSID &clsid, std::string_view progId);

struct TypeLibRegistration
{
    GUID libid;
    std::string helpString;
    unsigned major;
    unsigned minor;
    struct Interface
    {
        IID iid;
        std::string name;
    };
    std::vector<Interface> interfaces;
};

// The type library's key "TypeLib\{LIBID}\<major.minor>" (help string, the module path under
// "0\win32", FLAGS, HELPDIR) and an "Interface\{IID}" key per dispatch interface.
HRESULT registerTypeLib(const TypeLibRegistration &reg, const std::string &modulePath);

// A value of the registration file ("" names the default value); nullopt when missing.
std::optional<std::string> readRegistryValue(std::string_view key, std::string_view name = {});
bool registryKeyExists(std::string_view key);

// The class a ProgID names: CO_E_CLASSSTRING for a ProgID that is not registered or not a
// ProgID (letters, digits, '.', '_' and '-' only).
HRESULT CLSIDFromProgID(const OLECHAR *progId, CLSID *clsid) noexcept;

} // namespace halvex::automation
