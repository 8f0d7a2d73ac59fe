/*
 * Thin wrappers over the platform registry and INI helpers that convert between QString and
 * std::string. Missing values read as empty text or as the caller's default instead of failing.
 * INI file names are matched to an existing file ignoring letter case, so reads and writes reach
 * the same file whatever case the caller used.
 */
#include "framework/core/unit/system/unitSystem.h"

#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

namespace reg = halvex::platform::registry;
namespace paths = halvex::platform::paths;

namespace {

reg::Root rootOf(const QString &root)
{
    return reg::rootFromName(root.toStdString());
}

// Falls back to the name as given when no file matches, so a new file is created with the caller's
// spelling.
std::string existingIniPath(const QString &fileName)
{
    const std::string path = fileName.toStdString();
    const std::string found = paths::findPathIgnoringCase(path);
    return found.empty() ? path : found;
}

} // namespace

QString ReadRegKey(const QString &Key, const QString &Name)
{
    const std::string key = Key.toStdString();
    // Always uses the current user's tree; a missing key is created first, and empty text comes
    // back if that fails.
    if (!reg::keyExists(reg::Root::CurrentUser, key) && !reg::createKey(reg::Root::CurrentUser, key))
        return QString();
    return QString::fromStdString(
        reg::readString(reg::Root::CurrentUser, key, Name.toStdString()).value_or(""));
}

QString ReadRegKeyValue(const QString &Spec)
{
    // Accepts "root,key,name", or "key,name" for the current user; any other count, including one
    // from a comma inside the key, gives empty text.
    const QStringList parts = Spec.split(u',');
    if (parts.size() == 3)
        return ReadRegKeyValue(parts[0], parts[1], parts[2]);
    if (parts.size() == 2)
        return ReadRegKeyValue(QStringLiteral("HKEY_CURRENT_USER"), parts[0], parts[1]);
    return QString();
}

QString ReadRegKeyValue(const QString &Root, const QString &Key, const QString &Name)
{
    return QString::fromStdString(
        reg::readString(rootOf(Root), Key.toStdString(), Name.toStdString()).value_or(""));
}

void WriteRegKeyValue(const QString &Root, const QString &Key, const QString &Name, const QString &Value)
{
    reg::writeString(rootOf(Root), Key.toStdString(), Name.toStdString(), Value.toStdString());
}

void DeleteRegKeyOrValue(const QString &Root, const QString &Key, const QString &Name)
{
    // An empty name deletes the whole key, not one value.
    if (Name.isEmpty())
        reg::deleteKey(rootOf(Root), Key.toStdString());
    else
        reg::deleteValue(rootOf(Root), Key.toStdString(), Name.toStdString());
}

QString ReadIniFile(const QString &FileName, const QString &Section, const QString &Ident,
                    const QString &Default)
{
    halvex::platform::IniFile ini;
    if (FileName.isEmpty() || !ini.load(existingIniPath(FileName)))
        return Default;
    const std::string section = Section.toStdString();
    const std::string ident = Ident.toStdString();
    // An existing but empty value returns empty text, not Default.
    if (!ini.valueExists(section, ident))
        return Default;
    return QString::fromStdString(ini.readString(section, ident));
}

void WriteIniFile(const QString &FileName, const QString &Section, const QString &Ident, const QString &Value)
{
    // An empty file name writes nothing.
    if (FileName.isEmpty())
        return;
    // The file lock also orders the threads of this process.
    halvex::platform::updateIniFile(existingIniPath(FileName), [&](halvex::platform::IniFile &ini, bool) {
        ini.writeString(Section.toStdString(), Ident.toStdString(), Value.toStdString());
        return true;
    });
}
