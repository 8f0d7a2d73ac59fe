/*
 * Unpacks zip, cabinet and RAR archives through the lazily bound libarchive table, keeping every
 * entry inside a target folder. extractArchive canonicalises the target and calls extractInto.
 * extractInto sweeps away staging folders left by dead processes, writes each entry into a fresh
 * staging folder under a shared byte budget, checks that the staged names can replace what the
 * target holds, runs the caller's check, and only then moves the tree into place. The staging
 * folder's destructor removes whatever did not move. The listing and size routines read headers
 * only.
 */
#include "platform/ArchiveExtract.h"

#include "platform/ArchiveLibrary.h"
#include "platform/GbkCodec.h"
#include "platform/HalvexPaths.h"
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::platform::archives {

namespace {

namespace fs = std::filesystem;

// The prefix starts with a dot so staging folders stay hidden; stagingOwner parses the same prefix
// back.
constexpr std::string_view kStagingPrefix = ".extract-";

[[noreturn]] void unsafeEntry(const std::string &name)
{
    throw ArchiveError("压缩包中的文件不安全，拒绝解压：" + name);
}

std::string systemError()
{
    return std::strerror(errno);
}

// Writes the entry's data to target without following a link there.
void writeEntryData(archive *a, const std::string &target, const std::string &archiveFile,
                    std::int64_t &budget, mode_t mode = 0644)
{
    // O_NOFOLLOW makes the open fail when target is a symbolic link, so data is never written
    // through one.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw ArchiveError("Cannot create file \"" + target + "\". " + systemError());
    const void *buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rc;
    // Each block carries its own offset, so pwrite puts it in place; gaps between blocks read back
    // as zeros.
    while ((rc = archiveApi().archive_read_data_block(a, &buffer, &size, &offset)) == ARCHIVE_OK) {
        // The budget is shared by every entry of one extraction: with a limit of 1000 and entries
        // of 600 and 500 bytes, the second entry fails at the block that takes the budget to -100.
        budget -= std::int64_t(size);
        if (budget < 0) {
            ::close(fd);
            throw ArchiveError("压缩包解压后的大小超过上限：" + archiveFile);
        }
        if (::pwrite(fd, buffer, size, off_t(offset)) != ssize_t(size)) {
            ::close(fd);
            throw ArchiveError("Cannot write file \"" + target + "\".");
        }
    }
    ::close(fd);
    // Any result other than ARCHIVE_EOF ends the loop and throws, warnings included.
    if (rc != ARCHIVE_EOF)
        archiveFailed(a, archiveFile);
}

// Creates the folders of a kept path one by one below base, refusing links on the way.
void makeFoldersInside(const std::string &base, const std::string &folder, const std::string &name)
{
    // folder begins with base, and only the part after base is walked, one component per pass: for
    // folder base + "a/b/", the loop checks base + "a/" and then base + "a/b/".
    std::string current = base;
    std::string_view rest = std::string_view(folder).substr(base.size());
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        current += std::string(rest.substr(0, slash)) + "/";
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        struct stat st
        {
        };
        // lstat does not follow links, so a link standing where a folder should be is refused
        // rather than entered.
        if (::lstat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                unsafeEntry(name);
        } else if (::mkdir(current.c_str(), 0755) != 0) {
            throw ArchiveError("Cannot create folder \"" + current + "\".");
        }
    }
}

// The process that made a staging folder ".extract-<pid>-XXXXXX"; nullopt for other names.
std::optional<pid_t> stagingOwner(std::string_view name)
{
    // For example, ".extract-4321-Ab12Cd" gives 4321, while ".extract-4321" (nothing after the
    // pid) and ".extract-0-x" (pid not positive) give nullopt.
    if (!name.starts_with(kStagingPrefix))
        return std::nullopt;
    name.remove_prefix(kStagingPrefix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' ||
        pid <= 0)
        return std::nullopt;
    return pid;
}

// A hidden folder inside the target that an extraction writes into; removed with what it still
// holds unless everything was moved into place.
class StagingFolder
{
public:
    explicit StagingFolder(const std::string &base)
    {
        // mkdtemp replaces the six X's in place, which is why name must be a writable string; the
        // pid lets removeAbandonedStaging tell live owners from dead ones.
        std::string name = base + std::string(kStagingPrefix) + std::to_string(::getpid()) + "-XXXXXX";
        if (!::mkdtemp(name.data()))
            throw ArchiveError("Cannot create folder \"" + name + "\".");
        m_path = name + "/";
    }
    ~StagingFolder()
    {
        std::error_code ignored;
        // Errors are ignored because a destructor must not throw; after a full move, only the
        // merged folders are left here.
        fs::remove_all(m_path, ignored);
    }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// Checks that every staged name can replace what the target holds: a folder only a real folder,
// a file only a regular file. Links in the target are never written through.
void checkPlacement(const std::string &staged, const std::string &target)
{
    // Walks the staged tree, not the target; a name the target does not have is free to take.
    for (const auto &e : fs::directory_iterator(staged)) {
        const std::string name = e.path().filename().string();
        struct stat st
        {
        };
        if (::lstat((target + name).c_str(), &st) != 0)
            continue;
        if (e.is_directory()) {
            if (!S_ISDIR(st.st_mode))
                unsafeEntry(name);
            // Recursing into folders that exist on both sides checks, level by level, how the
            // merge will land.
            checkPlacement(staged + name + "/", target + name + "/");
        } else if (!S_ISREG(st.st_mode)) {
            unsafeEntry(name);
        }
    }
}

// Moves the staged tree into the target: new names by rename, existing folders merged.
void moveIntoPlace(const std::string &staged, const std::string &target)
{
    for (const auto &e : fs::directory_iterator(staged)) {
        const std::string name = e.path().filename().string();
        struct stat st
        {
        };
        // A folder that already exists is merged into, not replaced; any other name replaces the
        // target entry by rename.
        if (e.is_directory() && ::lstat((target + name).c_str(), &st) == 0) {
            moveIntoPlace(staged + name + "/", target + name + "/");
            continue;
        }
        if (::rename((staged + name).c_str(), (target + name).c_str()) != 0)
            throw ArchiveError("Cannot write file \"" + target + name + "\". " + systemError());
    }
}

void extractInto(const std::string &destination, const std::string &archiveFile, Format format,
                 const std::string &password, bool keepFolders, std::int64_t limit,
                 const StagedCheck &beforeMove)
{
    // The archive is opened before anything is created, so an unreadable file leaves the target
    // untouched.
    ReadArchive a = openArchiveForReading(archiveFile, format, password);
    removeAbandonedStaging(destination);
    const StagingFolder staging(destination);
    const std::string &base = staging.path();
    std::int64_t budget = limit;
    // written collects every target path so far, to catch two entries landing on one file.
    std::set<std::string> written;
    archive_entry *entry = nullptr;
    int rc;
    while ((rc = archiveApi().archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK ||
           rc == ARCHIVE_WARN) {
        const std::string name = archiveEntryName(entry);
        const mode_t type = archiveApi().archive_entry_filetype(entry);
        // Only regular files and folders pass; hard links, symbolic links and every other entry
        // type are refused outright.
        if (archiveApi().archive_entry_hardlink(entry) || archiveApi().archive_entry_symlink(entry) ||
            (type != AE_IFREG && type != AE_IFDIR))
            unsafeEntry(name);
        // Refused when normaliseForeignPath gives no path, or when the stored name is absolute in
        // either separator style.
        const std::optional<std::string> resolved = paths::normaliseForeignPath(name, base);
        if (!resolved || name.starts_with('/') || name.starts_with('\\'))
            unsafeEntry(name);
        if (type == AE_IFDIR) {
            // Without keepFolders, folder entries create nothing; an entry that resolves to base
            // itself is skipped.
            if (keepFolders && paths::withTrailingSlash(*resolved) != base)
                makeFoldersInside(base, paths::withTrailingSlash(*resolved), name);
            continue;
        }
        std::string target;
        if (keepFolders) {
            target = *resolved;
            // The folder part, up to and including the last slash, is created before the file is
            // written into it.
            const size_t slash = target.rfind('/');
            makeFoldersInside(base, target.substr(0, slash + 1), name);
        } else {
            // For example, "a/b/readme.txt" lands as base + "readme.txt"; a name ending in a slash
            // leaves bare empty and is refused.
            const std::string bare = resolved->substr(resolved->rfind('/') + 1);
            if (bare.empty())
                unsafeEntry(name);
            target = base + bare;
        }
        // Two entries on one name (once folders are dropped) would silently keep only the last.
        if (!written.insert(target).second)
            throw ArchiveError("压缩包中有多个条目解压到同一文件，拒绝解压：" + name);
        // Where the stored folders are kept, an entry's execute bits are too (programs of a package).
        writeEntryData(a.get(), target, archiveFile, budget,
                       keepFolders ? mode_t(0644 | (archiveApi().archive_entry_perm(entry) & 0111))
                                   : mode_t(0644));
    }
    // Unlike writeEntryData, a header read here may return ARCHIVE_WARN and still be extracted;
    // any other result except ARCHIVE_EOF throws.
    if (rc != ARCHIVE_EOF)
        archiveFailed(a.get(), archiveFile);
    // Placement is checked only once the whole archive is staged, so a refusal here or in
    // beforeMove leaves the target as it was.
    checkPlacement(base, destination);
    if (beforeMove)
        beforeMove(base, destination);
    moveIntoPlace(base, destination);
}

} // namespace

// A process killed mid-extraction never removes its staging folder; the next extraction into
// the same target does, once that process no longer runs.
void removeAbandonedStaging(const std::string &destDir)
{
    std::error_code ec;
    // With an error code, a missing or unreadable target ends the sweep quietly instead of
    // throwing.
    for (const auto &e : fs::directory_iterator(destDir, ec)) {
        const std::optional<pid_t> owner = stagingOwner(e.path().filename().string());
        // Folders of this process are left alone, since another extraction in it may still be
        // running; links named like staging folders are never removed.
        if (owner && *owner != ::getpid() && !processAlive(*owner) && e.is_directory(ec) &&
            !e.is_symlink(ec)) {
            std::error_code ignored;
            fs::remove_all(e.path(), ignored);
        }
    }
}

void ReadArchiveFree::operator()(archive *a) const
{
    archiveApi().archive_read_free(a);
}

[[noreturn]] void archiveFailed(archive *a, const std::string &file)
{
    // libarchive may give no text, so a fixed fallback keeps the message from being empty.
    const char *text = archiveApi().archive_error_string(a);
    throw ArchiveError(file + ": " + (text ? text : "archive error"));
}

ReadArchive openArchiveForReading(const std::string &file, Format format, const std::string &password)
{
    ReadArchive a(archiveApi().archive_read_new());
    switch (format) {
    case Format::Zip:
        archiveApi().archive_read_support_format_zip(a.get());
        // Names without the UTF-8 flag come from Chinese Windows tools.
        archiveApi().archive_read_set_format_option(a.get(), "zip", "hdrcharset", "CP936");
        break;
    case Format::Cab:
        archiveApi().archive_read_support_format_cab(a.get());
        break;
    case Format::Rar:
        archiveApi().archive_read_support_format_rar(a.get());
        // Both RAR readers are enabled, so RAR and RAR5 archives open through the one Format
        // value.
        archiveApi().archive_read_support_format_rar5(a.get());
        break;
    }
    // An empty password adds no passphrase.
    if (!password.empty())
        archiveApi().archive_read_add_passphrase(a.get(), password.c_str());
    // 64 * 1024 is the block size handed to libarchive for reading the file.
    if (archiveApi().archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK)
        archiveFailed(a.get(), file);
    return a;
}

std::string archiveEntryName(archive_entry *entry)
{
    // The UTF-8 form is preferred; the stored name converted from GBK is the fallback, and a
    // missing name becomes an empty string.
    if (const char *utf8 = archiveApi().archive_entry_pathname_utf8(entry))
        return utf8;
    const char *raw = archiveApi().archive_entry_pathname(entry);
    return raw ? gbkToUtf8(raw) : std::string();
}

std::vector<std::string> archiveEntryNames(const std::string &archiveFile, Format format)
{
    ReadArchive a = openArchiveForReading(archiveFile, format, {});
    std::vector<std::string> names;
    archive_entry *entry = nullptr;
    int rc;
    // Unlike extraction, a header read that returns ARCHIVE_WARN ends this loop and throws.
    while ((rc = archiveApi().archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK)
        names.push_back(archiveEntryName(entry));
    if (rc != ARCHIVE_EOF)
        archiveFailed(a.get(), archiveFile);
    return names;
}

std::int64_t archiveUnpackedBytes(const std::string &archiveFile, Format format)
{
    ReadArchive a = openArchiveForReading(archiveFile, format, {});
    std::int64_t total = 0;
    archive_entry *entry = nullptr;
    int rc;
    while ((rc = archiveApi().archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK)
        total += std::max<std::int64_t>(0, archiveApi().archive_entry_size(entry));
    if (rc != ARCHIVE_EOF)
        archiveFailed(a.get(), archiveFile);
    return total;
}

void extractArchive(const std::string &archiveFile, const std::string &destDir, Format format,
                    const std::string &password, bool keepFolders, std::int64_t limitBytes,
                    const StagedCheck &beforeMove)
{
    std::error_code ec;
    // created is recorded before create_directories, so the failure path removes only a folder
    // this call made.
    const bool created = !fs::exists(destDir, ec);
    fs::create_directories(destDir, ec);
    if (ec || !fs::is_directory(destDir))
        throw ArchiveError("Cannot create folder \"" + destDir + "\".");
    // The canonical path resolves links in destDir itself, and the trailing slash lets names be
    // appended directly.
    const std::string destination = paths::withTrailingSlash(fs::canonical(destDir, ec).string());
    if (ec)
        throw ArchiveError("Cannot create folder \"" + destDir + "\".");
    try {
        extractInto(destination, archiveFile, format, password, keepFolders, limitBytes, beforeMove);
    } catch (...) {
        // A target folder made for this extraction goes again.
        if (created)
            ::rmdir(destination.c_str());
        // rmdir removes the target only when it is empty, so nothing already there or already
        // moved in is deleted; the original exception then propagates.
        throw;
    }
}

} // namespace halvex::platform::archives
