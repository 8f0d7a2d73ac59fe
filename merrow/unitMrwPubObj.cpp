/*
 * Implements the library's single utility object: it finds the library's own folder, picks a work
 * folder, reads and writes settings-file values, writes registry values in the user's hive and
 * keeps a diagnostic log that is on only while a marker file exists. The constructor fixes the
 * order: log state from the marker, then the work folder (which may write WorkPath), then AppPath,
 * then JsTime. UnzipFile hands unzipAll a check that runs over the staged members before they
 * move; either refusal throws. GetMrwPubObj and FreeMrwPubObj guard the one instance with a mutex.
 */
#include "merrow/unitMrwPubObj.h"

#include "merrow/unitMrwTransforms.h"
#include "platform/AppendFile.h"
#include "platform/GbkCodec.h"
#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A log larger than this is deleted, but only when SetLogSwitch finds the marker; WriteLog never
// checks the size.
constexpr std::uintmax_t kMaxLogBytes = 1000000;
// GetPrivateProfileString's buffer held 2048 characters with the closing zero.
constexpr std::size_t kMaxIniValue = 2047;

// Errors are swallowed through ec, so a path that cannot be examined counts as absent.
bool fileExists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// The per-user data folder: $XDG_DATA_HOME, else ~/.local/share; empty when neither is known.
std::string userDataFolder()
{
    // Only absolute values are used; a relative XDG_DATA_HOME falls through to HOME, e.g.
    // HOME=/home/u gives "/home/u/.local/share/".
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return fs::path(xdg).string() + "/";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return fs::path(home).string() + "/.local/share/";
    return {};
}

// Copies only a regular source onto a missing target and ignores errors, so a per-user copy that
// exists is never overwritten.
void copyWhenMissing(const std::string &from, const std::string &to)
{
    std::error_code ec;
    if (fs::is_regular_file(from, ec) && !fs::exists(to, ec))
        fs::copy_file(from, to, fs::copy_options::skip_existing, ec);
}

struct LocalTime
{
    std::tm tm{};
    int millis = 0;
};

LocalTime localNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    LocalTime t;
    localtime_r(&seconds, &t.tm);
    // The epoch count in milliseconds modulo 1000: a count ending in ...12345 gives 345.
    t.millis =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

// A program or a library: execute bits, a shared-library name ("x.so", "x.so.1.2") or ELF bytes.
// The system calls are the unzip's file safety: the file's own type and bytes, no link followed.
bool isProgramOrLibrary(const std::string &path, const std::string &name)
{
    struct stat st
    {
    };
    // lstat, so a symbolic link is not a regular file here and yields false.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // For example "libx.so.1.2" matches through ".so." and "x.so" through the suffix; any execute
    // bit also matches.
    if ((st.st_mode & 0111) != 0 || name.ends_with(".so") || name.find(".so.") != std::string::npos)
        return true;
    char magic[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr char kElf[4] = {'\x7F', 'E', 'L', 'F'};
    // A file shorter than four bytes fails the read-length test and counts as not ELF.
    const bool elf =
        ::read(fd, magic, sizeof magic) == ssize_t(sizeof magic) && std::memcmp(magic, kElf, 4) == 0;
    ::close(fd);
    return elf;
}

// True when Path, or a folder above it, is the folder Id names: judged by the place (device and
// inode), so a link to the folder, a bind mount of it or another spelling counts as well.
bool insideFolder(const std::string &path, const std::optional<std::pair<dev_t, ino_t>> &id)
{
    if (!id)
        return false;
    // The deepest part that exists, resolved as the kernel resolves it (links, ".."); its folders
    // upwards are then the real ones.
    std::error_code ec;
    fs::path at = fs::absolute(path, ec);
    // For "/a/b/c" where only "/a" exists, the walk stops at "/a", which is then canonicalised.
    while (!ec && !fs::exists(at, ec) && at.has_relative_path())
        at = at.parent_path();
    at = fs::canonical(at, ec);
    if (ec)
        return false;
    for (;;) {
        struct stat st
        {
        };
        // stat follows links, and the match is on device and inode; the loop climbs to "/", where
        // has_relative_path is false.
        if (::stat(at.c_str(), &st) == 0 && st.st_dev == id->first && st.st_ino == id->second)
            return true;
        if (!at.has_relative_path())
            return false;
        at = at.parent_path();
    }
}

// The unzip's staged members before they move: none may replace the library's own file (under
// any name), and in the library's folder and below (wherever it is reached from) none may be or
// replace a program or library.
void refuseLibraryFiles(const std::string &staged, const std::string &destination, const std::string &own,
                        const std::string &moduleFolder)
{
    std::optional<std::pair<dev_t, ino_t>> folderId;
    struct stat folder
    {
    };
    // When the folder is unknown or cannot be stat'ed, folderId stays empty, insideFolder is false
    // for every target, and only the own-file check applies.
    if (!moduleFolder.empty() && ::stat(moduleFolder.c_str(), &folder) == 0)
        folderId = std::make_pair(folder.st_dev, folder.st_ino);
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(staged)) {
        // is_regular_file follows links, so the is_symlink test is what excludes links that point
        // at regular files.
        if (!e.is_regular_file() || e.is_symlink())
            continue;
        const std::string member = e.path().string();
        // The target mirrors the member's path below staged: staged "/tmp/s", member
        // "/tmp/s/sub/a.so" and destination "/d" give "/d/sub/a.so".
        const std::string target = destination + member.substr(staged.size());
        const std::string name = e.path().filename().string();
        std::error_code ec;
        // symlink_status, so a link already at the target counts as existing without being
        // followed.
        const bool exists = fs::exists(fs::symlink_status(target, ec));
        // equivalent compares the files themselves, so a hard link or another spelling of the
        // library's path is caught too.
        if (exists && !own.empty() && fs::equivalent(own, target, ec))
            throw std::runtime_error("Refused to replace the library file \"" + target + "\".");
        if (!insideFolder(fs::path(target).parent_path().string(), folderId))
            continue;
        // Both the incoming member and the file it would overwrite are tested.
        if (isProgramOrLibrary(member, name) || (exists && isProgramOrLibrary(target, name)))
            throw std::runtime_error("Refused to unzip a program or library into the library's folder: \"" +
                                     target + "\".");
    }
}

std::optional<std::pair<dev_t, ino_t>> folderIdOf(const fs::path &path)
{
    struct stat st
    {
    };
    // nullopt for a missing path or one that is not a folder, so such folders are left out of the
    // live list.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// The update and data folders of the roots an unzip into Destination writes into: the library's own
// root (the folder above its "bin/") and every folder above Destination that holds a root's
// deployment file. The loader acts on what lies there (an install journal, a pending script).
std::vector<std::pair<dev_t, ino_t>> liveFoldersFor(const std::string &destination,
                                                    const std::string &moduleFolder)
{
    namespace paths = halvex::platform::paths;
    std::vector<fs::path> roots;
    const fs::path module = fs::path(moduleFolder).parent_path();
    // parent_path drops the trailing slash on both sides: a module folder "/opt/x/bin/" gives
    // "/opt/x/bin", and when its name equals kBinDir's, "/opt/x" becomes a root.
    if (module.filename() == fs::path(std::string(paths::kBinDir)).parent_path())
        roots.push_back(module.parent_path());
    std::error_code ec;
    fs::path at = fs::absolute(destination, ec);
    while (!ec && !fs::exists(at, ec) && at.has_relative_path())
        at = at.parent_path();
    at = fs::canonical(at, ec);
    // Climbs from the deepest existing folder of the destination to "/", adding each folder that
    // holds the deployment file; a canonicalisation error adds none.
    for (; !ec; at = at.parent_path()) {
        std::error_code absent;
        if (fs::is_regular_file(at / std::string(paths::kDeploymentFile), absent))
            roots.push_back(at);
        if (!at.has_relative_path())
            break;
    }
    std::vector<std::pair<dev_t, ino_t>> live;
    for (const fs::path &root : roots)
        for (const std::string_view folder : {paths::kUpdateDir, paths::kDataDir})
            if (const auto id = folderIdOf(root / fs::path(std::string(folder)).parent_path()))
                live.push_back(*id);
    return live;
}

// No staged member lands in a root's update or data folder (by place, whatever the spelling), as
// with the system's own unzip.
void refuseLiveFolders(const std::string &staged, const std::string &destination,
                       const std::string &moduleFolder)
{
    const std::vector<std::pair<dev_t, ino_t>> live = liveFoldersFor(destination, moduleFolder);
    // The destination itself is refused first, so an archive with no members is refused too.
    for (const auto &id : live)
        if (insideFolder(destination, id))
            throw std::runtime_error("Refused to unzip into a live folder of the root: \"" + destination +
                                     "\".");
    // Every entry is checked here, folders and links included, unlike refuseLibraryFiles.
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(staged)) {
        const std::string target = destination + e.path().string().substr(staged.size());
        for (const auto &id : live)
            if (insideFolder(target, id))
                throw std::runtime_error("Refused to unzip into a live folder of the root: \"" + target +
                                         "\".");
    }
}

// A plain pointer: the library's exit frees the object, after the static destructors ran.
std::mutex g_instanceLock;
TMrwPubObj *g_instance = nullptr;

} // namespace

TMrwPubObj::TMrwPubObj(int Value, bool WriteRegistry) : FValue(Value), FWriteRegistry(WriteRegistry)
{
    // The marker is looked for in the module folder here; SetLogSwitch later looks in the work
    // folder.
    FLogEnabled = fileExists(ModuleFolder() + FLogMarker);
    // Starting point for the first JsTime interval in WriteLog.
    FLastTick = std::chrono::steady_clock::now();
    // The work folder first, so that a failed hive write can already be logged in it.
    WorkFolder();
    if (FWriteRegistry)
        WriteAppRegValue("AppPath", ModuleFolder());
    // A missing key reads as "1", so JsTime is on unless the file holds another value.
    JsTime = ReadConfigValue(FIniSection, "JsTime", false, "1") == "1";
}

std::string TMrwPubObj::ModuleFolder()
{
    if (FModuleFolder.empty()) {
        // The address of GetMrwPubObj locates this library's file rather than the host program's;
        // an empty result leaves FModuleFolder empty, so the lookup is repeated on the next call.
        const std::string file =
            halvex::platform::modulePathOf(reinterpret_cast<const void *>(&GetMrwPubObj));
        if (!file.empty())
            FModuleFolder = fs::path(file).parent_path().string() + "/";
    }
    return FModuleFolder;
}

std::string TMrwPubObj::WorkFolder()
{
    if (!FWorkFolder.empty())
        return FWorkFolder;
    std::string folder;
    // MultiClient is read from the module folder's settings file, since the work folder is not
    // known yet; a missing key means "0".
    if (ReadIniValue(ModuleFolder() + FIniFile, FIniSection, false, "0", "MultiClient") == "1") {
        folder = userDataFolder();
        // Without a per-user folder FWorkFolder stays empty, so every later call repeats this
        // lookup and returns an empty string.
        if (!folder.empty()) {
            folder += "Corvalin/";
            std::error_code ec;
            fs::create_directories(folder, ec);
            FWorkFolder = folder;
            copyWhenMissing(ModuleFolder() + FIniFile, folder + FIniFile);
            copyWhenMissing(ModuleFolder() + FSecondConfig, folder + FSecondConfig);
        }
    } else {
        folder = ModuleFolder();
        FWorkFolder = folder;
    }
    if (FWriteRegistry)
        WriteAppRegValue("WorkPath", folder);
    return folder;
}

std::string TMrwPubObj::IniFileName()
{
    // An absolute settings-file name is used as it stands; any other is placed under the work
    // folder.
    if (!FIniFile.empty() && FIniFile.front() == '/')
        return FIniFile;
    return WorkFolder() + FPathPart + FIniFile;
}

std::string TMrwPubObj::ReadIniValue(const std::string &File, const std::string &Section, bool WriteBack,
                                     const std::string &Default, const std::string &Key)
{
    halvex::platform::IniFile ini;
    ini.load(File);
    std::string value = ini.valueExists(Section, Key) ? ini.readString(Section, Key) : Default;
    if (value.size() > kMaxIniValue)
        value.resize(kMaxIniValue);
    // A missing key already took Default, so a non-empty Default is never written back; only an
    // empty stored value, or a missing key with an empty Default, triggers the write.
    if (WriteBack && value.empty()) {
        value = Default;
        WriteIniValue(File, Section, Default, Key);
    }
    return value;
}

bool TMrwPubObj::WriteIniValue(const std::string &File, const std::string &Section, const std::string &Value,
                               const std::string &Key)
{
    // Returns updateIniFile's result; the callback ignores its bool argument and always reports a
    // change.
    return halvex::platform::updateIniFile(File, [&](halvex::platform::IniFile &ini, bool) {
        ini.writeString(Section, Key, Value);
        return true;
    });
}

std::string TMrwPubObj::ReadConfigValue(const std::string &Section, const std::string &Key, bool WriteBack,
                                        const std::string &Default)
{
    return ReadIniValue(IniFileName(), Section, WriteBack, Default, Key);
}

bool TMrwPubObj::WriteRegValue(int Kind, const std::string &KeyPath, const std::string &Value,
                               const std::string &Name)
{
    // Backslashes are trimmed at both ends: "\SOFTWARE\Qolv\Qolv\" becomes "SOFTWARE\Qolv\Qolv".
    std::string key = KeyPath;
    while (!key.empty() && key.front() == '\\')
        key.erase(0, 1);
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    std::string stored = Value;
    if (Kind == 4) {
        std::int32_t number = 0;
        // The whole text must parse as a 32-bit number: "12" stays "12", while "12a", "" or a
        // value out of range become "0"; either kind is still written as a string.
        const auto [end, ec] = std::from_chars(Value.data(), Value.data() + Value.size(), number);
        stored = std::to_string(ec == std::errc() && end == Value.data() + Value.size() ? number : 0);
    }
    if (halvex::platform::registry::writeString(halvex::platform::registry::Root::CurrentUser, key, Name,
                                                stored))
        return true;
    WriteLog("不能写 '" + Name + "'");
    return false;
}

bool TMrwPubObj::WriteAppRegValue(const std::string &Name, const std::string &Value)
{
    return WriteRegValue(1, FRegPath + FAppName + "\\", Value, Name);
}

void TMrwPubObj::SetAppName(const std::string &Name)
{
    if (Name == FAppName)
        return;
    FAppName = Name;
    // Renaming re-aims the marker and log name: "Foo" gives marker "Foo" and prefix "~Foo".
    // AppPath and WorkPath are not rewritten.
    SetLogSwitch(Name, "~" + Name, false);
}

void TMrwPubObj::SetLogSwitch(const std::string &MarkerName, const std::string &LogPrefix, bool AddTime)
{
    // Fetched before taking FLogLock: WorkFolder can reach WriteLog through a failed registry
    // write, and WriteLog locks the same non-recursive mutex.
    const std::string folder = WorkFolder() + FPathPart;
    std::scoped_lock lock(FLogLock);
    FLogMarker = !MarkerName.empty() ? MarkerName : FAppName;
    if (FLogMarker.empty())
        FLogMarker = "bLog";
    FLogPrefix = !LogPrefix.empty() ? LogPrefix : "~" + FAppName;
    if (AddTime) {
        const LocalTime t = localNow();
        char stamp[64];
        // Day, hour, minute, second and milliseconds: the 5th at 14:03:09.045 gives "05140309045".
        std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%03d", t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min,
                      t.tm.tm_sec, t.millis);
        FLogPrefix += stamp;
    }
    if (fileExists(folder + FLogMarker)) {
        FLogEnabled = true;
        std::error_code ec;
        const std::string log = LogFileName();
        // Only an oversize log is deleted, and only when the marker is present; with AddTime the
        // new name usually matches no file yet.
        if (fs::is_regular_file(log, ec) && fs::file_size(log, ec) > kMaxLogBytes)
            fs::remove(log, ec);
    } else {
        FLogEnabled = false;
    }
}

void TMrwPubObj::WriteLog(const std::string &Text)
{
    // Read without the lock; FLogEnabled is atomic.
    if (!FLogEnabled)
        return;
    try {
        std::scoped_lock lock(FLogLock);
        const LocalTime t = localNow();
        char stamp[96];
        std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d:%03d ", t.tm.tm_year + 1900,
                      t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, t.millis);
        std::string line = stamp;
        const auto tick = std::chrono::steady_clock::now();
        // With JsTime each line carries the milliseconds since the previous line, or since
        // construction for the first.
        if (JsTime)
            line += std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(tick - FLastTick).count()) +
                    " ";
        line += Text + "\r\n";
        // Lines end in CR LF and are converted to GBK before the append.
        halvex::platform::appendLocked(LogFileName(), halvex::platform::utf8ToGbk(line));
        if (JsTime)
            FLastTick = tick;
    } catch (...) {
        // A log that cannot be written must not disturb the sealing.
    }
}

std::string TMrwPubObj::LogFileName() const
{
    // Uses FWorkFolder directly, so it stays const and cannot recurse into WorkFolder; before the
    // work folder is known the name is relative.
    return FWorkFolder + FPathPart + FLogPrefix + ".txt";
}

int TMrwPubObj::ZipFile(const std::string &Source, const std::string &ZipName)
{
    return halvex::merrow::zipOneFile(Source, ZipName);
}

int TMrwPubObj::UnzipFile(const std::string &ZipName, const std::string &DestFolder)
{
    // The library's full file path, for the equivalence test against each target.
    const std::string own = halvex::platform::modulePathOf(reinterpret_cast<const void *>(&GetMrwPubObj));
    const std::string folder = ModuleFolder();
    // The check runs on the staged tree before anything moves; library files are refused first,
    // then live folders, and a throw from either stops the unzip.
    return halvex::merrow::unzipAll(ZipName, DestFolder,
                                    [&](const std::string &staged, const std::string &destination) {
                                        refuseLibraryFiles(staged, destination, own, folder);
                                        refuseLiveFolders(staged, destination, folder);
                                    });
}

TMrwPubObj *GetMrwPubObj(int Value, bool WriteRegistry)
{
    std::scoped_lock lock(g_instanceLock);
    // Value and WriteRegistry matter only on this first creation; later calls return the existing
    // object.
    if (!g_instance)
        g_instance = new TMrwPubObj(Value, WriteRegistry);
    return g_instance;
}

void FreeMrwPubObj()
{
    std::scoped_lock lock(g_instanceLock);
    delete g_instance;
    // Cleared so that a later GetMrwPubObj builds a new instance.
    g_instance = nullptr;
}
