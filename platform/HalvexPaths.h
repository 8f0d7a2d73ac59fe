#pragma once

#include <optional>
#include <string>
#include <string_view>

// The fixed folder and file names of an installed root ("<root>/bin/", "<root>/data/", ...)
// and the one normaliser for path text that comes from outside the program.
namespace halvex::platform::paths {

// Folders under the root, each with its trailing separator.
inline constexpr std::string_view kBinDir = "bin/";
inline constexpr std::string_view kDataDir = "data/";
inline constexpr std::string_view kUpdateDir = "update/";
inline constexpr std::string_view kImagesDir = "images/";
inline constexpr std::string_view kSkinDir = "images/skin/";
inline constexpr std::string_view kCustomImagesDir = "images/custom/";
inline constexpr std::string_view kModuleDynamicIconDir = "images/moduledynamicicon/";
inline constexpr std::string_view kIcon16Dir = "images/icon16/";
inline constexpr std::string_view kIcon24Dir = "images/icon24/";
inline constexpr std::string_view kIcon32Dir = "images/icon32/";
inline constexpr std::string_view kIcon48Dir = "images/icon48/";
inline constexpr std::string_view kFlashTrayIconDir = "images/flashtrayicon/";
inline constexpr std::string_view kSoundDir = "sound/";
inline constexpr std::string_view kReportDir = "qvReport/";
inline constexpr std::string_view kRegistryDir = "data/registry/";
// Beside the running program.
inline constexpr std::string_view kLogDir = "Log/";

// Skin folders under kSkinDir + <skin name> + "/".
inline constexpr std::string_view kSkinCommonDir = "common/";
inline constexpr std::string_view kSkinGridButtonDir = "gridButton/";
inline constexpr std::string_view kSkinMainDir = "main/";
inline constexpr std::string_view kSkinPopupDir = "popup/";

// Files under the root.
inline constexpr std::string_view kSkinConfigFile = "images/skin/config.ini";
inline constexpr std::string_view kMainTopBaseBmpFile = "images/login/basebmp.jpg";
inline constexpr std::string_view kSkinStyleDir = "images/skin/styles/"; // <skin name>.qss
inline constexpr std::string_view kDatabaseFile = "data/HalvexDB.db";
inline constexpr std::string_view kDeploymentFile = "data/halvex.deploy";
inline constexpr std::string_view kLocalMachineHive = "data/registry/HKLM.ini";
inline constexpr std::string_view kDbUpdateScript = "update/dbupdate.sql"; // delivered with an update
inline constexpr std::string_view kRootDbUpdateScript = "dbupdate.sql";    // run at start by the misc facade
// A script that failed is kept beside itself under this suffix.
inline constexpr std::string_view kFailedScriptSuffix = ".failed";
// A newly delivered program waits beside the old one under its name and this suffix.
inline constexpr std::string_view kNewProgramSuffix = "_new";
inline constexpr std::string_view kHelpFile = "bin/help.chm";
// Files beside the running program.
inline constexpr std::string_view kHalvexLogFile = "HalvexLog.txt";
inline constexpr std::string_view kErrorLogFile = "ErrorLog.txt";
inline constexpr std::string_view kRegProtocolFile = "RegProtocol.txt";

// Programs in kBinDir, and the names the system's data gives them.
inline constexpr std::string_view kMainProgram = "Halvex";
inline constexpr std::string_view kMainProgramWindowsName = "Halvex.exe";
inline constexpr std::string_view kLoaderProgram = "HalvexLoader";
inline constexpr std::string_view kLoaderProgramWindowsName = "HalvexLoader.exe";
// The version sidecar beside each program: "<program>" + kVersionSidecarSuffix.
inline constexpr std::string_view kVersionSidecarSuffix = ".verinfo";

// Environment overrides.
inline constexpr const char *kRegistryDirVariable = "HALVEX_REGISTRY_DIR";
inline constexpr const char *kDeploymentFileVariable = "HALVEX_DEPLOYMENT_FILE";

// A program or package name as the system's data writes it, as it is named on this system:
// "Halvex.exe" -> "Halvex", "x.bpl" -> "libx.so", "y.dll" -> "liby.so"; other names unchanged.
// The extension compares without regard to case.
std::string nativeProgramName(std::string_view windowsName);

// Normalises path text from outside the program (database rows, configuration values, server
// replies, archive entries, INI values): "\" becomes "/", "." and ".." are resolved as text,
// and a relative path is taken against base. Refused (nullopt): empty text, a NUL byte, a
// drive-letter path ("C:..."), a UNC path ("\\server\share"), and any result that is not
// inside base (which must be absolute), an absolute path included. The base itself is inside.
// A trailing separator of the input is kept. Links are not followed: callers that open the
// result inside a folder others can write to must still open it without following links.
std::optional<std::string> normaliseForeignPath(std::string_view path, std::string_view base);

// Resolves "." and ".." of an absolute path as text and collapses repeated separators; keeps
// a trailing separator. Returns an empty text when ".." would climb above "/".
std::string lexicallyNormal(std::string_view absolutePath);

// True when path is base or lies below it (both lexically normal and absolute).
bool isInside(std::string_view path, std::string_view base);

// The path of an existing file or folder: path itself when it exists, else the path whose
// parts below the first missing one match case-insensitively (ASCII), the first match in each
// folder winning. Empty when nothing matches. Data files the system names on a case-blind
// file system (skins, icons, INI files) are found through this.
std::string findPathIgnoringCase(const std::string &path);

// $XDG_CONFIG_HOME/halvex/ (or ~/.config/halvex/), with its trailing separator.
std::string userConfigDir();

// The folder for temporary files ($TMPDIR when it is an absolute path, else /tmp), with its
// trailing separator.
std::string tempDir();

// Appends "/" when text is not empty and does not already end in one.
std::string withTrailingSlash(std::string text);

} // namespace halvex::platform::paths
