/*
 * Reads a program's version strings from the INI sidecar beside it; versionSidecarPath builds that
 * path by appending a fixed suffix to the program's path. Both readers first require the program
 * file to exist, then load the sidecar and read names from the kVersionBlock section.
 */
#include "platform/VersionInfo.h"

#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"

#include <sys/stat.h>

namespace halvex::platform {

std::string versionSidecarPath(const std::string &programPath)
{
    return programPath + std::string(paths::kVersionSidecarSuffix);
}

std::optional<FileVersionInfo> readFileVersionInfo(const std::string &programPath)
{
    struct stat st
    {
    };
    // The program file must exist, so a sidecar left beside a removed program gives nullopt.
    if (programPath.empty() || ::stat(programPath.c_str(), &st) != 0)
        return std::nullopt;
    IniFile ini;
    if (!ini.load(versionSidecarPath(programPath)))
        return std::nullopt;
    FileVersionInfo info;
    // Every field comes from the same section, so a sidecar without it still gives an info with
    // empty fields.
    const auto read = [&ini](const char *name) { return ini.readString(kVersionBlock, name); };
    info.ProductName = read("ProductName");
    info.ProductVersion = read("ProductVersion");
    info.FileDescription = read("FileDescription");
    info.LegalCopyright = read("LegalCopyright");
    info.FileVersion = read("FileVersion");
    info.CompanyName = read("CompanyName");
    info.LegalTradeMarks = read("LegalTradeMarks");
    info.InternalName = read("InternalName");
    info.OriginalFileName = read("OriginalFileName");
    return info;
}

std::string readVersionValue(const std::string &programPath, const std::string &name)
{
    struct stat st
    {
    };
    if (programPath.empty() || ::stat(programPath.c_str(), &st) != 0)
        return {};
    IniFile ini;
    if (!ini.load(versionSidecarPath(programPath)))
        return {};
    return ini.readString(kVersionBlock, name);
}

} // namespace halvex::platform
