#pragma once

#include <optional>
#include <string>

// The version of a program, read from the sidecar "<program>.verinfo" that the build writes
// beside it: an INI file whose section "080403A8" (Chinese, code page 936) holds the string
// values a Windows version resource would.
namespace halvex::platform {

struct FileVersionInfo
{
    std::string ProductName;
    std::string ProductVersion;
    std::string FileDescription;
    std::string LegalCopyright;
    std::string FileVersion;
    std::string CompanyName;
    std::string LegalTradeMarks;
    std::string InternalName;
    std::string OriginalFileName;
};

inline constexpr const char *kVersionBlock = "080403A8";

std::string versionSidecarPath(const std::string &programPath);
// nullopt when the program has no sidecar; a sidecar without the block gives empty fields.
std::optional<FileVersionInfo> readFileVersionInfo(const std::string &programPath);
// One value of the block ("FileVersion", ...); empty when the sidecar or the value is missing.
std::string readVersionValue(const std::string &programPath, const std::string &name);

} // namespace halvex::platform
