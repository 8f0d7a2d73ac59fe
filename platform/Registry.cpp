/*
 * Maps registry keys and string values of two roots onto INI hive files, with one section per key
 * and one entry per value. Every call first turns its key path into one form with normalKey and
 * its value name into an entry name with valueKey, so "" and "@" reach the same entry. Reads load
 * the hive afresh on each call and keep nothing between calls. Every write goes through
 * modifyHive, which makes the hive's folders and runs the edit inside updateIniFile. hivePath
 * picks the file from the environment, the user's config folder or the local-machine root, which
 * setLocalMachineRoot may change from any thread under rootMutex.
 */
#include "platform/Registry.h"

#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"
#include "platform/PlatformLog.h"
#include "platform/Process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace halvex::platform::registry {

namespace {

// The entry name that holds a key's default value: valueKey maps an empty name to it and
// valueNames maps it back.
constexpr std::string_view kDefaultValueName = "@";

// Guards localMachineRoot, which setLocalMachineRoot writes and hivePath reads, from any thread.
std::mutex &rootMutex()
{
    static std::mutex m;
    return m;
}
// Empty means hivePath derives the root from the executable's location; otherwise it ends in a
// slash.
std::string &localMachineRoot()
{
    static std::string r;
    return r;
}

// Key paths are compared as Windows does: "\\" runs collapse, no leading or trailing "\".
std::string normalKey(std::string_view key)
{
    std::string out;
    for (char c : key) {
        // A backslash is dropped at the start or right after another one, so "\SOFTWARE\\App\"
        // becomes "SOFTWARE\App" once the loop below strips the trailing one.
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

std::string valueKey(std::string_view name)
{
    return name.empty() ? std::string(kDefaultValueName) : std::string(name);
}

// Refuses a name that would break a hive line: a line break, "=" in a value name (it would split
// the entry), or a first character that opens an INI section header or comment. The empty name
// passes, since it stands for the default value.
bool storableName(std::string_view name, bool isValueName)
{
    if (name.find_first_of("\r\n") != std::string_view::npos)
        return false;
    if (isValueName && name.find('=') != std::string_view::npos)
        return false;
    return name.empty() || (name.front() != '[' && name.front() != ';' && name.front() != '#');
}

// Makes each folder along the path in turn with mode 0700. For "/a/b/" it tries "/a/" and then
// "/a/b/", skips the lone root "/", and counts an existing folder as success.
bool makeFolders(const std::string &folder)
{
    std::string part;
    for (size_t i = 0; i < folder.size(); ++i) {
        part += folder[i];
        if ((folder[i] == '/' || i + 1 == folder.size()) && part.size() > 1) {
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

IniFile loadHive(Root root)
{
    IniFile ini;
    ini.load(hivePath(root));
    return ini;
}

// Runs change on a fresh copy of the hive under its lock and saves it when change says so.
template <typename Change> bool modifyHive(Root root, Change change)
{
    const std::string path = hivePath(root);
    // rfind('/') + 1 keeps the trailing slash; a path with no slash gives an empty folder, which
    // makeFolders accepts without making anything.
    if (!makeFolders(path.substr(0, path.rfind('/') + 1))) {
        logMessage(LogLevel::Warning, "registry hive folder cannot be made: " + path);
        return false;
    }
    return updateIniFile(path, [&](IniFile &ini, bool existed) {
        if (!existed) {
            // A new hive is UTF-8 with LF: it is the program's own file, read on this system only.
            ini.setEncoding(IniFile::Encoding::Utf8Bom);
            ini.setLineBreak("\n");
        }
        return change(ini);
    });
}

// Section must be longer than parent plus the separator, have a backslash right after parent's
// length, and begin with parent as sameName compares. With parent "A\B", "a\b\C" matches, while
// "A\BC" and "A\B" itself do not.
bool startsWithKey(const std::string &section, const std::string &parent)
{
    return section.size() > parent.size() + 1 && section[parent.size()] == '\\' &&
           IniFile::sameName(std::string_view(section).substr(0, parent.size()), parent);
}

} // namespace

Root rootFromName(std::string_view name)
{
    return name == "HKEY_LOCAL_MACHINE" ? Root::LocalMachine : Root::CurrentUser;
}

void setLocalMachineRoot(const std::string &rootPath)
{
    std::scoped_lock lock(rootMutex());
    // Stored with a trailing slash so hivePath can append the hive's relative path directly.
    localMachineRoot() = rootPath.empty() ? std::string() : paths::withTrailingSlash(rootPath);
}

std::string hivePath(Root root)
{
    const char *dir = std::getenv(paths::kRegistryDirVariable);
    const char *file = root == Root::LocalMachine ? "HKLM.ini" : "HKCU.ini";
    // A non-empty directory variable holds both hives ahead of every other choice; an empty value
    // counts as unset.
    if (dir && dir[0])
        return paths::withTrailingSlash(dir) + file;
    if (root == Root::CurrentUser)
        return paths::userConfigDir() + "registry/" + file;
    std::string base;
    {
        std::scoped_lock lock(rootMutex());
        // Copied under the lock so the rest runs without holding it.
        base = localMachineRoot();
    }
    if (base.empty()) {
        // The root is the parent of the program's folder.
        std::string exe = currentExecutablePath();
        std::string folder = exe.substr(0, exe.rfind('/'));
        // For the executable "/opt/app/bin/tool", folder is "/opt/app/bin" and base is
        // "/opt/app/".
        base = folder.substr(0, folder.rfind('/') + 1);
    }
    return base + std::string(paths::kLocalMachineHive);
}

bool keyExists(Root root, std::string_view key)
{
    return loadHive(root).sectionExists(normalKey(key));
}

std::optional<std::string> readString(Root root, std::string_view key, std::string_view name)
{
    const IniFile ini = loadHive(root);
    const std::string k = normalKey(key);
    const std::string n = valueKey(name);
    // Checked first so that nullopt marks a missing value, apart from a value that is present but
    // empty.
    if (!ini.valueExists(k, n))
        return std::nullopt;
    return ini.readString(k, n);
}

bool writeString(Root root, std::string_view key, std::string_view name, std::string_view value)
{
    const std::string k = normalKey(key);
    // Validation runs before any file is touched, so a refused name, an empty key or a value with
    // a line break leaves the hive as it was.
    if (k.empty() || !storableName(k, false) || !storableName(name, true) ||
        value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    return modifyHive(root, [&](IniFile &ini) {
        ini.writeString(k, valueKey(name), value);
        return true;
    });
}

bool createKey(Root root, std::string_view key)
{
    const std::string k = normalKey(key);
    if (k.empty() || !storableName(k, false))
        return false;
    // A key already present returns without locking or rewriting the hive.
    if (keyExists(root, k))
        return true;
    return modifyHive(root, [&](IniFile &ini) {
        ini.addSection(k);
        return true;
    });
}

bool deleteValue(Root root, std::string_view key, std::string_view name)
{
    const std::string k = normalKey(key);
    const std::string n = valueKey(name);
    return modifyHive(root, [&](IniFile &ini) {
        // Returning false asks modifyHive not to save, and the call reports false for an absent
        // value.
        if (!ini.valueExists(k, n))
            return false;
        ini.deleteKey(k, n);
        return true;
    });
}

bool deleteKey(Root root, std::string_view key)
{
    const std::string k = normalKey(key);
    if (k.empty())
        return false;
    return modifyHive(root, [&](IniFile &ini) {
        bool found = false;
        // Removes the key and every section below it, both compared case-insensitively. When
        // neither exists, found stays false and nothing is saved.
        for (const std::string &section : ini.sections()) {
            if (IniFile::sameName(section, k) || startsWithKey(section, k)) {
                ini.eraseSection(section);
                found = true;
            }
        }
        return found;
    });
}

std::vector<std::string> valueNames(Root root, std::string_view key)
{
    // The default value's "@" entry is reported as "", the name that readString and writeString
    // take for it.
    std::vector<std::string> names = loadHive(root).keys(normalKey(key));
    for (std::string &n : names) {
        if (n == kDefaultValueName)
            n.clear();
    }
    return names;
}

std::vector<std::string> subKeys(Root root, std::string_view key)
{
    const std::string k = normalKey(key);
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    for (const std::string &section : loadHive(root).sections()) {
        std::string rest;
        // An empty key lists the top-level keys, taken from the first part of every section.
        if (k.empty())
            rest = section;
        else if (startsWithKey(section, k))
            rest = section.substr(k.size() + 1);
        else
            continue;
        // Keeps only the part up to the next backslash, so "A\B\C" under "A" gives "B". Seen
        // removes duplicates by IniFile::foldName and keeps the first spelling found.
        rest = rest.substr(0, rest.find('\\'));
        if (!rest.empty() && seen.insert(IniFile::foldName(rest)).second)
            result.push_back(rest);
    }
    return result;
}

} // namespace halvex::platform::registry
