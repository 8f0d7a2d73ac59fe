#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The registry stand-in: two hive files in the INI format of IniFile, one section per key
// (the key path as Windows writes it, "SOFTWARE\Vendor\App"), one entry per string value;
// "@" names the key's default value. Key and value names compare without regard to case.
//   HKEY_CURRENT_USER:  $XDG_CONFIG_HOME/halvex/registry/HKCU.ini
//   HKEY_LOCAL_MACHINE: <root>/data/registry/HKLM.ini (root: parent of the program's folder)
// HALVEX_REGISTRY_DIR, when set, holds both files instead. Several processes use the hives:
// every change takes an exclusive lock file beside the hive, reads it afresh, and replaces it
// by rename, so readers never see half a file and no change is lost.
namespace halvex::platform::registry {

enum class Root
{
    CurrentUser,
    LocalMachine
};

// "HKEY_LOCAL_MACHINE" (exactly, case counts) is the local machine; any other text the user.
Root rootFromName(std::string_view name);
std::string hivePath(Root root);
// Overrides the root folder under which the local-machine hive lies (the core sets it from
// its root); empty restores the default.
void setLocalMachineRoot(const std::string &rootPath);

bool keyExists(Root root, std::string_view key);
// nullopt when the key or the value is missing.
std::optional<std::string> readString(Root root, std::string_view key, std::string_view name);
// Creates the key when missing. False when the hive cannot be written or a name cannot be
// stored in a hive line (a line break, "=" in a value name, or a name starting with "[", ";"
// or "#").
bool writeString(Root root, std::string_view key, std::string_view name, std::string_view value);
bool createKey(Root root, std::string_view key);
// False when the value (or key) was not there or the hive cannot be written.
bool deleteValue(Root root, std::string_view key, std::string_view name);
// Removes the key with all its values and sub-keys.
bool deleteKey(Root root, std::string_view key);
std::vector<std::string> valueNames(Root root, std::string_view key);
// The direct sub-keys' last parts.
std::vector<std::string> subKeys(Root root, std::string_view key);

} // namespace halvex::platform::registry
