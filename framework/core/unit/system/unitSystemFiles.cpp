/*
 * Wraps POSIX file operations for the core: temporary files, path tests and joining, file
 * attributes, listing by wildcard or extension, deleting, clearing and copying. Folder clearing
 * and tree removal open each folder with DirFd and work relative to its descriptor through
 * listEntries, so symbolic links are unlinked rather than followed. Wildcard listing and extension
 * search use opendir and lstat on path strings instead. Several Windows-style entry points return
 * empty results or hand back their input unchanged. toNative and fromNative convert between
 * QString and std::string as UTF-8.
 */
#include "framework/core/unit/system/unitSystem.h"

#include "platform/HalvexPaths.h"
#include "platform/VersionInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// The core's own file routines over the system: the walks never follow links, so they stay on the
// system calls (descriptors relative to the parent folder) rather than on Qt or std::filesystem.
namespace paths = halvex::platform::paths;
namespace fs = std::filesystem;

namespace {

std::string toNative(const QString &path)
{
    return path.toStdString();
}
QString fromNative(const std::string &path)
{
    return QString::fromStdString(path);
}

// Strips trailing "/" (but keeps "/" itself).
std::string withoutTrailingSlash(std::string path)
{
    // "/a//" becomes "/a" and "///" becomes "/", since the loop stops at one character.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isRootOrEmpty(const std::string &path)
{
    // "/" and any run of slashes count as root; callers use this to refuse clearing, listing or
    // removing the whole file system or an empty path.
    return path.empty() || withoutTrailingSlash(path) == "/";
}

// An open folder descriptor (never through a link) that closes itself.
class DirFd
{
public:
    // openat yields -1 when the name is missing, is not a folder, or is a symbolic link
    // (O_NOFOLLOW), so callers check get() before using it.
    DirFd(int parent, const char *name)
        : m_fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    ~DirFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so that only one object ever closes the descriptor.
    DirFd(const DirFd &) = delete;
    DirFd &operator=(const DirFd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

struct DirEntry
{
    std::string name;
    bool isDir = false; // a real folder, not a link to one
};

// The entries of an open folder ("." and ".." left out).
std::vector<DirEntry> listEntries(int fd)
{
    std::vector<DirEntry> entries;
    // fdopendir hands the descriptor to the DIR and closedir closes it, so a duplicate is passed
    // and the caller's fd stays open.
    const int dup = ::dup(fd);
    if (dup < 0)
        return entries;
    DIR *dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return entries;
    }
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st
        {
        };
        // AT_SYMLINK_NOFOLLOW describes the entry itself, so a link to a folder gets isDir false;
        // an entry that cannot be stat'ed, for example one removed meanwhile, is left out.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back({e->d_name, S_ISDIR(st.st_mode)});
    }
    ::closedir(dir);
    return entries;
}

// Clears the folder open as fd; keep decides which files go (null: all).
bool clearFolder(int fd, bool removeDirs, const QStringList *extNames)
{
    bool result = true;
    for (const DirEntry &e : listEntries(fd)) {
        // Names starting with "." are never touched, at any depth.
        if (e.name[0] == '.')
            continue;
        if (e.isDir) {
            bool cleared = false;
            {
                DirFd sub(fd, e.name.c_str());
                // The sub-descriptor closes at the end of this block, before the emptied folder is
                // removed below.
                cleared = sub.get() >= 0 && clearFolder(sub.get(), removeDirs, extNames);
            }
            // Failures do not stop the walk: result only records them, and the remaining entries
            // are still processed.
            result = cleared && result;
            if (cleared && removeDirs)
                result = ::unlinkat(fd, e.name.c_str(), AT_REMOVEDIR) == 0 && result;
            continue;
        }
        if (extNames) {
            const QString name = QString::fromStdString(e.name);
            // Only the last three characters are compared, case-sensitively: "data.txt" gives
            // "txt", so an entry in extNames must be three characters without the dot to match.
            const QString last3 = name.right(3);
            bool match = false;
            for (const QString &ext : *extNames) {
                if (last3 == ext) {
                    match = true;
                    break;
                }
            }
            if (!match)
                continue;
        }
        result = ::unlinkat(fd, e.name.c_str(), 0) == 0 && result;
    }
    return result;
}

bool clearDir(const QString &Dir, bool RemoveDir, const QStringList *extNames)
{
    const std::string dir = withoutTrailingSlash(toNative(Dir));
    if (isRootOrEmpty(dir))
        return false;
    struct stat st
    {
    };
    // lstat rejects a link to a folder as well as anything that is not a folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    bool result;
    {
        DirFd fd(AT_FDCWD, dir.c_str());
        if (fd.get() < 0)
            return false;
        result = clearFolder(fd.get(), RemoveDir, extNames);
    }
    // The folder itself is removed only when every entry was cleared, and rmdir succeeds only on
    // an empty folder.
    if (RemoveDir && result)
        result = ::rmdir(dir.c_str()) == 0;
    return result;
}

// Windows wildcard matching: "*" any run, "?" one character, case ignored.
bool globMatch(QStringView name, QStringView mask)
{
    // A greedy match with one backtrack point: starM and starN remember the last "*" and where it
    // began consuming, so on a mismatch the star takes one more character and matching resumes
    // after it. Matching "Report.txt" against "r*.t?t": "r" matches "R" case-folded, the star
    // grows until ".t" lines up, "?" takes "x" and the last "t" matches.
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m].toCaseFolded() == name[n].toCaseFolded())) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

bool matchesMask(const QString &name, const QString &mask)
{
    // "*" and "*.*" match every name, including names with no dot.
    if (mask == u"*" || mask == u"*.*")
        return true;
    if (name == u"." || name == u"..")
        return globMatch(name, mask);
    // "x.*" also matches "x"; "x." matches only names without an extension.
    if (mask.endsWith(u".*") && !name.contains(u'.') && globMatch(name, QStringView(mask).chopped(2)))
        return true;
    // "readme." matches "readme" by matching the mask without its final dot; a mask ending in ".."
    // falls through to plain matching.
    if (mask.endsWith(u'.') && !mask.endsWith(u"..") && !name.contains(u'.'))
        return globMatch(name, QStringView(mask).chopped(1));
    return globMatch(name, mask);
}

void findFileList(const std::string &dir, const QString &mask, bool recursive, QStringList &out)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent *e = ::readdir(d)) {
        struct stat st
        {
        };
        // dir ends in "/", so dir + name is the entry's path; lstat keeps a link to a folder from
        // being descended into.
        const bool isDir = ::lstat((dir + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.emplace_back(e->d_name, isDir);
    }
    ::closedir(d);
    for (const auto &[name, isDir] : entries) {
        const QString qname = QString::fromStdString(name);
        if (!matchesMask(qname, mask))
            continue;
        // In recursive mode a folder is searched only if its own name matches the mask, and
        // folders are then not listed themselves. Results are bare names with no folder part, and
        // with recursion off "." and ".." are listed when the mask matches them.
        if (recursive && isDir) {
            if (name != "." && name != "..")
                findFileList(dir + name + "/", mask, recursive, out);
            continue;
        }
        out.append(qname);
    }
}

void findByExt(const std::string &dir, const QString &prefix, const QStringList &exts, QStringList &list,
               bool recursive, bool subFolder)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::pair<std::string, mode_t>> entries;
    while (dirent *e = ::readdir(d)) {
        // Hidden entries, along with "." and "..", are skipped.
        if (e->d_name[0] == '.')
            continue;
        struct stat st
        {
        };
        if (::lstat((dir + e->d_name).c_str(), &st) == 0)
            entries.emplace_back(e->d_name, st.st_mode);
    }
    ::closedir(d);
    for (const auto &[name, mode] : entries) {
        const QString qname = QString::fromStdString(name);
        if (S_ISDIR(mode)) {
            // Nested folders pass their own path as prefix and subFolder true, so their matches
            // read "dir/sub/name.ext" whether or not the caller asked for paths.
            if (recursive)
                findByExt(dir + name + "/", fromNative(dir + name), exts, list, recursive, true);
            continue;
        }
        // Only regular files match; links, devices and the like are skipped.
        if (!S_ISREG(mode))
            continue;
        const QString last3 = qname.right(3);
        for (const QString &ext : exts) {
            // Unlike clearFolder, this three-character comparison ignores case, so "TXT" matches
            // "txt".
            if (last3.compare(ext, Qt::CaseInsensitive) == 0) {
                if (subFolder)
                    list.append(prefix + u'/' + qname);
                else
                    list.append(prefix + qname);
                break;
            }
        }
    }
}

// Removes a file, a link or a folder tree without following links.
bool removeTree(const std::string &path, std::string *failed)
{
    struct stat st
    {
    };
    // On any failure *failed names the path that failed and false is returned; the walk continues
    // past failures so as much as possible is removed.
    if (::lstat(path.c_str(), &st) != 0) {
        *failed = path;
        return false;
    }
    // A file or a symbolic link, even one to a folder, is unlinked and never followed.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) == 0)
            return true;
        *failed = path;
        return false;
    }
    bool ok = true;
    {
        DirFd fd(AT_FDCWD, path.c_str());
        if (fd.get() < 0) {
            *failed = path;
            return false;
        }
        for (const DirEntry &e : listEntries(fd.get())) {
            if (e.isDir) {
                // Subfolders recurse by path string, each opening its own descriptor.
                ok = removeTree(path + "/" + e.name, failed) && ok;
            } else if (::unlinkat(fd.get(), e.name.c_str(), 0) != 0) {
                *failed = path + "/" + e.name;
                ok = false;
            }
        }
    }
    // The folder is removed only if all of its contents went.
    if (ok && ::rmdir(path.c_str()) != 0) {
        *failed = path;
        ok = false;
    }
    return ok;
}

QString errorText(const std::string &path, int err)
{
    return QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + fromNative(path);
}

} // namespace

QString OSGetTempDir()
{
    return fromNative(paths::tempDir());
}

QString OSGetTempFileName(const QString &Prefix)
{
    // mkstemps replaces "XXXXXX" with unique characters and keeps the 4-character ".tmp" suffix;
    // Prefix contributes at most 3 characters, so "report" gives "repXXXXXX.tmp" before
    // substitution.
    std::string name = paths::tempDir() + toNative(Prefix.left(3)) + "XXXXXX.tmp";
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return QString();
    ::close(fd);
    return fromNative(name);
}

QString OSGetWindowsDir()
{
    return QString();
}

QString OSGetSystemDir()
{
    return QString();
}

bool OSDirExists(const QString &Dir)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a folder counts as a folder.
    return !Dir.isEmpty() && ::stat(toNative(Dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void OSForceDirectories(const QString &Dir)
{
    const std::string dir = withoutTrailingSlash(toNative(Dir));
    // An existing folder, the root and an empty path return at once; create_directories reports
    // through ec, and nothing is passed back to the caller.
    if (isRootOrEmpty(dir) || OSDirExists(fromNative(dir)))
        return;
    std::error_code ec;
    fs::create_directories(dir, ec);
}

QString AddDirSuffix(const QString &Path)
{
    QString p = Path.trimmed();
    if (!p.isEmpty() && !p.endsWith(u'/'))
        p += u'/';
    return p;
}

bool OSPathIsAbsolute(const QString &Path)
{
    if (Path.startsWith(u'/'))
        return true;
    // Also accepts a drive form such as "C:\" or "c:/" with an ASCII letter, so Windows-style
    // absolute paths count.
    return Path.size() > 2 && Path[0].isLetter() && Path[0].unicode() < 128 && Path[1] == u':' &&
           (Path[2] == u'\\' || Path[2] == u'/');
}

QString GetAbsolutePath(const QString &BasePath, const QString &RelativePath)
{
    QString relative = RelativePath;
    relative.replace(u'\\', u'/');
    QString base = BasePath;
    base.replace(u'\\', u'/');
    // A relative part starting with "/" after the backslash swap replaces the base entirely;
    // otherwise the base gets a "/" and the relative part is appended, e.g. "/a" and "../b" give
    // "/a/../b" before paths::lexicallyNormal runs.
    QString joined = relative.startsWith(u'/') ? relative : AddDirSuffix(base) + relative;
    if (!joined.startsWith(u'/'))
        return QDir::cleanPath(joined); // a relative result keeps the ".." that lead out of it
    return fromNative(paths::lexicallyNormal(toNative(joined)));
}

QString EnvironmentVariablePathToAbsolutePath(const QString &Path)
{
    // Only a leading "%NAME%" is expanded, and second must be at least 3, so the name has two or
    // more characters: "%HOME%/docs" with HOME set to "/home/u" gives "/home/u/docs". An unset
    // name leaves the path unchanged.
    if (Path.size() <= 3 || !Path.startsWith(u'%'))
        return Path;
    const qsizetype second = Path.indexOf(u'%', 1);
    if (second < 3)
        return Path;
    const QString name = Path.mid(1, second - 1);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(name))
        return Path;
    QString result = Path;
    result.replace(result.indexOf(u'%' + name + u'%'), name.size() + 2, env.value(name));
    return result;
}

bool OSValidFileName(const QString &Name)
{
    if (Name.isEmpty())
        return false;
    for (const QChar c : Name) {
        // Only these six characters are refused; "/" and control characters pass.
        if (c == u'<' || c == u'>' || c == u'"' || c == u'[' || c == u']' || c == u'|')
            return false;
    }
    return true;
}

QString OSShortToLongFileName(const QString &Name)
{
    struct stat st
    {
    };
    // An empty string means the path is missing; lstat lets a dangling link count as present.
    if (Name.isEmpty() || ::lstat(toNative(Name).c_str(), &st) != 0)
        return QString();
    const QString trimmed = fromNative(withoutTrailingSlash(toNative(Name)));
    // Gives the last path component, so "/a/b/" gives "b".
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString OSLongToShortFileName(const QString &Name)
{
    return OSShortToLongFileName(Name);
}

QString OSShortToLongPath(const QString &Path)
{
    return Path;
}

QString OSLongToShortPath(const QString &Path)
{
    return Path;
}

qint64 OSGetFileSize(const QString &FileName)
{
    struct stat st
    {
    };
    // -1 means missing or a folder; stat follows links, so a link reports its target's size.
    if (FileName.isEmpty() || ::stat(toNative(FileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<qint64>(st.st_size);
}

QString OSGetFileType(const QString &FileName)
{
    // What a file manager's type column shows: the shared MIME database's description of the type
    // found from the name and the content, in the user's language.
    const QFileInfo info(FileName);
    if (FileName.isEmpty() || !info.exists())
        return QString();
    return QMimeDatabase().mimeTypeForFile(info).comment();
}

QDateTime OSFileDateTime(const QString &FileName)
{
    struct stat st
    {
    };
    if (FileName.isEmpty() || ::stat(toNative(FileName).c_str(), &st) != 0)
        return QDateTime();
    // Keeps millisecond precision: 12 s and 345,678,901 ns give 12345 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 +
                                          st.st_mtim.tv_nsec / 1000000);
}

bool OSFileHasAttr(const QString &FileName, int Attr)
{
    const std::string path = toNative(FileName);
    struct stat st
    {
    };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    int attrs = 0;
    // Read-only means the owner write bit is clear, hidden means the last name starts with ".",
    // and regular files count as archive.
    if (!(st.st_mode & S_IWUSR))
        attrs |= faReadOnly;
    const std::string trimmed = withoutTrailingSlash(path);
    if (trimmed.substr(trimmed.rfind('/') + 1).starts_with('.'))
        attrs |= faHidden;
    if (S_ISDIR(st.st_mode))
        attrs |= faDirectory;
    else if (S_ISREG(st.st_mode))
        attrs |= faArchive;
    // All requested bits must be present, so Attr 0 is true for any existing path.
    return (attrs & Attr) == Attr;
}

std::unique_ptr<TOSFileVersionInfo> OSFileVersionInfo(const QString &FileName)
{
    const auto info = halvex::platform::readFileVersionInfo(toNative(FileName));
    if (!info)
        return nullptr;
    auto result = std::make_unique<TOSFileVersionInfo>();
    result->ProductName = fromNative(info->ProductName);
    result->ProductVersion = fromNative(info->ProductVersion);
    result->FileDescription = fromNative(info->FileDescription);
    result->LegalCopyright = fromNative(info->LegalCopyright);
    result->FileVersion = fromNative(info->FileVersion);
    result->CompanyName = fromNative(info->CompanyName);
    result->LegalTradeMarks = fromNative(info->LegalTradeMarks);
    result->InternalName = fromNative(info->InternalName);
    result->OriginalFileName = fromNative(info->OriginalFileName);
    return result;
}

bool OSDeleteFiles(const QString &Mask)
{
    // A relative mask is resolved against the process's working folder, then split at the last "/"
    // into a folder and a wildcard mask.
    const QString full = GetAbsolutePath(QString::fromStdString(fs::current_path().string()), Mask);
    const qsizetype slash = full.lastIndexOf(u'/');
    const QString folder = full.left(slash + 1);
    const QString mask = full.mid(slash + 1);
    const std::string dir = toNative(folder);
    bool any = false;
    for (const QString &name : FindFileList(folder, mask, false)) {
        const std::string path = dir + toNative(name);
        struct stat st
        {
        };
        // Folders are skipped; a link is unlinked itself.
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        // The first failed unlink returns false, and files already removed stay gone; true means
        // at least one file was removed, so no match also gives false.
        if (::unlink(path.c_str()) != 0)
            return false;
        any = true;
    }
    return any;
}

bool OSDeleteFilesEx(const QStringList &)
{
    return false;
}

bool OSClearDir(const QString &Dir, bool RemoveDir)
{
    return clearDir(Dir, RemoveDir, nullptr);
}

bool OSClearDirByExtName(const QString &Dir, bool RemoveDir, const QStringList &ExtNames)
{
    return clearDir(Dir, RemoveDir, &ExtNames);
}

QStringList FindFileList(const QString &Dir, const QString &Mask, bool Recursive)
{
    QStringList out;
    if (isRootOrEmpty(toNative(Dir)))
        return out;
    // withTrailingSlash is needed because findFileList builds entry paths as dir + name.
    findFileList(paths::withTrailingSlash(toNative(Dir)), Mask, Recursive, out);
    return out;
}

void FindFilesByExName(const QString &Dir, const QStringList &ExtNames, bool WithPath, QStringList &List,
                       bool Recursive)
{
    if (isRootOrEmpty(toNative(Dir)))
        return;
    // With WithPath the prefix is Dir exactly as given, joined to top-level names without adding a
    // "/".
    findByExt(paths::withTrailingSlash(toNative(Dir)), WithPath ? Dir : QString(), ExtNames, List, Recursive,
              false);
}

bool CopyFileOrDir(const QString &Source, const QString &Dest, quintptr)
{
    const fs::path source = withoutTrailingSlash(toNative(Source));
    fs::path dest = withoutTrailingSlash(toNative(Dest));
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec || !fs::exists(status) || dest.empty())
        return false;
    // Copying onto an existing folder places the source inside it under the source's own name;
    // otherwise the missing parent folders of dest are created first.
    if (fs::is_directory(dest, ec))
        dest /= source.filename();
    else if (dest.has_parent_path())
        fs::create_directories(dest.parent_path(), ec); // the shell's copy makes missing folders
    if (ec)
        return false;
    const auto options =
        fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks;
    // A folder source needs dest created first so that fs::copy copies its contents into it.
    if (fs::is_directory(status))
        fs::create_directories(dest, ec);
    if (ec)
        return false;
    fs::copy(source, dest, options, ec);
    return !ec;
}

void ToRecycle(quintptr, const QString &Files)
{
    // Files holds NUL-separated paths; each is removed permanently with removeTree, and the first
    // failure throws with the failing path, leaving earlier items removed.
    const QStringList items = Files.split(QChar(u'\0'), Qt::SkipEmptyParts);
    if (items.isEmpty())
        throw EHalvexError(errorText("", ENOENT));
    for (const QString &item : items) {
        const std::string path = withoutTrailingSlash(toNative(item));
        if (isRootOrEmpty(path))
            throw EHalvexError(errorText(path, EPERM));
        std::string failed;
        if (!removeTree(path, &failed))
            throw EHalvexError(errorText(failed, errno ? errno : EIO));
    }
}

void ByteArrayToFIle(const QByteArray &Bytes, const QString &FileName)
{
    QFile file(FileName);
    // Truncate discards existing contents; a short write or a failed flush throws with Qt's error
    // text and the file name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EHalvexError(file.errorString() + QStringLiteral(": ") + FileName);
    if (file.write(Bytes) != Bytes.size() || !file.flush())
        throw EHalvexError(file.errorString() + QStringLiteral(": ") + FileName);
}

QByteArray FileToByteArray(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EHalvexError(file.errorString() + QStringLiteral(": ") + FileName);
    QByteArray bytes = file.readAll();
    // readAll has no separate failure result, so the device error is checked afterwards.
    if (file.error() != QFileDevice::NoError)
        throw EHalvexError(file.errorString() + QStringLiteral(": ") + FileName);
    return bytes;
}

QString GetResourceAsString(const QString &ResName, const QString &ResType)
{
    QFile file(QStringLiteral(":/") + ResType + u'/' + ResName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty())
        return QString();
    // Every line, the last included, ends with "\r\n": "a\nb\n" and "a\r\nb" both give
    // "a\r\nb\r\n". A trailing "\n" leaves an empty last item after the split, and it is dropped
    // here.
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    QString result;
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        result += line + QStringLiteral("\r\n");
    }
    return result;
}

QString GetResourceStreamAsString(const QString &ResName, const QString &ResType)
{
    QFile file(QStringLiteral(":/") + ResType + u'/' + ResName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The resource bytes come back as Base64 text without padding.
    return QString::fromLatin1(OSBase64Encode(file.readAll()));
}
