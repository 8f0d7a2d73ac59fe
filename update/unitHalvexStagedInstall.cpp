#include "update/unitHalvexStagedInstall.h"

#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace paths = halvex::platform::paths;

const char *const kJournalName = "install.journal";
const char *const kLockName = "install.lock";
const QByteArray kMagic = "HALVEX-INSTALL 1";

struct JournalFile
{
    QString Rel;
    bool Existed = false;
};

struct Journal
{
    bool Placed = false;
    QString Staging, Backup, Dest;
    std::vector<JournalFile> Files;
};

fs::path native(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QByteArray enc(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

QString dec(const QByteArray &text)
{
    return QUrl::fromPercentEncoding(text);
}

QByteArray journalTag(const QByteArray &key, const QByteArray &text)
{
    return QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256);
}

// Written whole and flushed to disk before it replaces the previous journal. Its last line is a tag
// over the text before it, keyed with a secret of this deployment: a journal of the same shape
// written by anyone else (an unpacked archive, a hand) has no valid tag and is never obeyed.
void writeJournal(const QString &file, const Journal &j, const QByteArray &key)
{
    if (key.isEmpty())
        throw EHalvexError(QStringLiteral("no deployment settings to sign the install journal %1").arg(file));
    QByteArray text = kMagic + "\n";
    text += QByteArray("state ") + (j.Placed ? "placed" : "placing") + "\n";
    text += "staging " + enc(j.Staging) + "\nbackup " + enc(j.Backup) + "\ndest " + enc(j.Dest) + "\n";
    for (const JournalFile &f : j.Files)
        text += QByteArray("file ") + (f.Existed ? "1 " : "0 ") + enc(f.Rel) + "\n";
    text += "tag " + journalTag(key, text).toHex() + "\n";
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(text) != text.size() || !out.commit())
        throw EHalvexError(QStringLiteral("cannot write the install journal %1").arg(file));
}

// Every byte compared, so the time taken says nothing of where a forged tag goes wrong.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// Why the journal is none this installation wrote (empty when it is): its last line must be the tag
// of the text before it under the deployment's key.
QString readJournal(const QString &file, Journal &j, const QByteArray &signingKey)
{
    if (signingKey.isEmpty())
        return QStringLiteral("no deployment key to check its tag");
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    const QByteArray all = in.read(1 << 24);
    const qsizetype tagAt = all.endsWith('\n') ? all.lastIndexOf('\n', all.size() - 2) + 1 : 0;
    const QByteArray body = all.left(tagAt), tagLine = all.mid(tagAt);
    if (tagAt <= 0 || !tagLine.startsWith("tag ") ||
        !sameBytes(QByteArray::fromHex(tagLine.mid(4).trimmed()), journalTag(signingKey, body)))
        return QStringLiteral("no valid tag");
    const QList<QByteArray> lines = body.split('\n');
    if (lines.isEmpty() || lines.front() != kMagic)
        return QStringLiteral("unknown form");
    for (const QByteArray &line : lines) {
        const int blank = line.indexOf(' ');
        const QByteArray key = line.left(blank), value = line.mid(blank + 1);
        if (key == "state")
            j.Placed = value == "placed";
        else if (key == "staging")
            j.Staging = dec(value);
        else if (key == "backup")
            j.Backup = dec(value);
        else if (key == "dest")
            j.Dest = dec(value);
        else if (key == "file" && value.size() > 2)
            j.Files.push_back({dec(value.mid(2)), value.startsWith('1')});
    }
    return QString();
}

bool exists(const QString &path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(native(path), ec));
}

void removeTree(const QString &path)
{
    std::error_code ec;
    if (!path.isEmpty())
        fs::remove_all(native(path), ec);
}

void moveFile(const QString &from, const QString &to)
{
    std::error_code ec;
    fs::create_directories(native(to).parent_path(), ec);
    fs::rename(native(from), native(to), ec);
    if (ec)
        throw EHalvexError(
            QStringLiteral("cannot move %1 to %2: %3").arg(from, to, QString::fromStdString(ec.message())));
}

// Puts every replaced file back and takes away every new one; what never moved stays as it is.
void rollBack(const Journal &j)
{
    for (auto it = j.Files.rbegin(); it != j.Files.rend(); ++it) {
        const QString target = j.Dest + it->Rel, backup = j.Backup + it->Rel;
        std::error_code ec;
        if (it->Existed) {
            if (exists(backup))
                fs::rename(native(backup), native(target), ec);
        } else if (!exists(j.Staging + it->Rel)) {
            fs::remove(native(target), ec);
        }
    }
}

// A program by its first bytes: an ELF image or a script with its interpreter line. A plain copy and
// a zip entry written without Unix bits (as Windows archivers do) say nothing of execution.
bool isProgramFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == QByteArray::fromHex("7f454c46") || head.startsWith("#!");
}

// A file that replaces another takes its permission bits; a new one keeps what it has (its archive
// entry's execute bits) within 0755, so a package never makes a file writable for others. A program
// in the program folder is executable for those who may read it.
void keepPermissions(const QString &staged, const QString &target, bool program)
{
    // The system calls are the staged install's file safety: the target's mode read without following a link.
    struct stat st;
    const std::string from = QFile::encodeName(staged).toStdString();
    mode_t mode;
    if (::lstat(QFile::encodeName(target).toStdString().c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 0777;
    else if (::lstat(from.c_str(), &st) == 0)
        mode = st.st_mode & 0755;
    else
        return;
    if (program)
        mode |= (mode & 0444) >> 2;
    if (::chmod(from.c_str(), mode) != 0)
        throw EHalvexError(QStringLiteral("cannot set the permissions of %1").arg(staged));
}

std::optional<std::pair<dev_t, ino_t>> idOf(const QString &path)
{
    // stat(2) itself: device and inode tell one folder under two names; no platform routine gives them.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// True when Path, or a folder above it, is the folder Id names (by place, not by spelling: a link or
// a second mount of it counts).
bool landsIn(const QString &path, const std::optional<std::pair<dev_t, ino_t>> &id)
{
    if (!id)
        return false;
    for (QString at = QDir::cleanPath(path);;) {
        if (idOf(at) == id)
            return true;
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            return false;
        at = parent;
    }
}

// A relative name with an empty, "." or ".." part.
bool climbs(const QString &rel)
{
    const QStringList parts = rel.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return true;
    return false;
}

// The place Path names inside the root, spelt from the canonical root, or empty when it lies outside
// it or a folder on its way is a link or no folder: the recovery acts on places, never through
// links (the last part is renamed or removed, which does not follow it).
QString placeInRoot(const QString &path, const QString &root, const QString &canonicalRoot)
{
    if (!path.startsWith(root))
        return QString();
    QString rel = path.mid(root.size());
    const bool folder = rel.endsWith(QLatin1Char('/'));
    while (rel.endsWith(QLatin1Char('/')))
        rel.chop(1);
    if (rel.isEmpty())
        return canonicalRoot + QLatin1Char('/');
    if (climbs(rel))
        return QString();
    const QStringList parts = rel.split(QLatin1Char('/'));
    QString at = canonicalRoot;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += QLatin1Char('/') + parts[i];
        struct stat st;
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0) {
            if (errno == ENOENT)
                break;
            return QString();
        }
        if (!S_ISDIR(st.st_mode))
            return QString();
    }
    return canonicalRoot + QLatin1Char('/') + rel + (folder ? QStringLiteral("/") : QString());
}

// Why a journal is none this root's installer could have written (empty when it could), with its
// folders respelt as the places they are: the staging folder is one NewStagingFolder makes, the backup
// folder lies beside it, and every path it names lies inside the root (by place) and outside the data
// folder. The tag already says this installation wrote it; this keeps a root changed since (a link
// put in the way) from leading the recovery out.
QString implausibility(Journal &j, const QString &updateDir)
{
    static const QRegularExpression stagingName(QStringLiteral("^staging-[0-9A-F]{12}/$"));
    if (!j.Staging.startsWith(updateDir) || !stagingName.match(j.Staging.mid(updateDir.size())).hasMatch())
        return QStringLiteral("staging folder %1").arg(j.Staging);
    if (j.Backup != j.Staging.chopped(1) + QStringLiteral(".backup/"))
        return QStringLiteral("backup folder %1").arg(j.Backup);
    const QString root = QFileInfo(updateDir.chopped(1)).path() + QLatin1Char('/');
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return QStringLiteral("root %1 not found").arg(root);
    const QString data = canonicalRoot + QLatin1Char('/') +
                         QString::fromLatin1(paths::kDataDir.data(), qsizetype(paths::kDataDir.size()));
    const auto dataId = idOf(data);
    const auto inData = [&](const QString &path) {
        return QDir::cleanPath(path).startsWith(data) || QDir::cleanPath(path) + QLatin1Char('/') == data ||
               landsIn(path, dataId);
    };
    Journal placed = j;
    placed.Staging = placeInRoot(j.Staging, root, canonicalRoot);
    placed.Backup = placeInRoot(j.Backup, root, canonicalRoot);
    placed.Dest = placeInRoot(j.Dest, root, canonicalRoot);
    if (placed.Staging.isEmpty() || placed.Backup.isEmpty())
        return QStringLiteral("update folder %1 not inside the root").arg(updateDir);
    if (placed.Dest.isEmpty() || !j.Dest.endsWith(QLatin1Char('/')))
        return QStringLiteral("destination %1").arg(j.Dest);
    if (inData(placed.Dest))
        return QStringLiteral("destination %1 in the data folder").arg(j.Dest);
    for (const JournalFile &f : j.Files) {
        if (climbs(f.Rel))
            return QStringLiteral("file %1").arg(f.Rel);
        for (const QString &folder : {j.Staging, j.Backup, j.Dest})
            if (placeInRoot(folder + f.Rel, root, canonicalRoot).isEmpty())
                return QStringLiteral("file %1 not inside the root").arg(folder + f.Rel);
        if (inData(placed.Dest + f.Rel))
            return QStringLiteral("file %1 in the data folder").arg(f.Rel);
    }
    j = placed;
    return QString();
}

} // namespace

THalvexStagedInstall::THalvexStagedInstall(const QString &UpdateDir)
    : JournalKey(HalvexDeploymentLoaded() ? HalvexDeployment().InstallJournalKey() : QByteArray()),
      FUpdateDir(AddDirSuffix(QDir(UpdateDir).absolutePath()))
{
}

QString THalvexStagedInstall::JournalFile() const
{
    return FUpdateDir + QLatin1String(kJournalName);
}

QString THalvexStagedInstall::NewStagingFolder() const
{
    QDir().mkpath(FUpdateDir);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString folder = FUpdateDir + QStringLiteral("staging-") + GetGUID(false).left(12) + '/';
        if (QDir().mkdir(folder))
            return folder;
    }
    throw EHalvexError(QStringLiteral("cannot make a staging folder in %1").arg(FUpdateDir));
}

void THalvexStagedInstall::Place(const QString &Staging, const QString &Dest) const
{
    Journal j;
    j.Staging = AddDirSuffix(Staging);
    j.Backup = j.Staging.chopped(1) + QStringLiteral(".backup/");
    j.Dest = AddDirSuffix(QDir(Dest).absolutePath());
    int number = 0;
    const auto step = [&] {
        if (OnStep)
            OnStep(number);
        ++number;
    };
    bool journalWritten = false;
    try {
        QDirIterator files(j.Staging, QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString rel = files.next().mid(j.Staging.size());
            j.Files.push_back({rel, exists(j.Dest + rel)});
            const bool program = !ProgramFolder.isEmpty() && (j.Dest + rel).startsWith(ProgramFolder) &&
                                 isProgramFile(j.Staging + rel);
            keepPermissions(j.Staging + rel, j.Dest + rel, program);
        }
        step();
        writeJournal(JournalFile(), j, JournalKey);
        journalWritten = true;
        for (const ::JournalFile &f : j.Files) {
            step();
            if (f.Existed)
                moveFile(j.Dest + f.Rel, j.Backup + f.Rel);
            step();
            moveFile(j.Staging + f.Rel, j.Dest + f.Rel);
        }
        step();
        j.Placed = true;
        writeJournal(JournalFile(), j, JournalKey);
        step();
    } catch (...) {
        if (journalWritten && !j.Placed)
            rollBack(j);
        removeTree(j.Staging);
        removeTree(j.Backup);
        QFile::remove(JournalFile());
        throw;
    }
    removeTree(j.Backup);
    removeTree(j.Staging);
    QFile::remove(JournalFile());
}

bool THalvexStagedInstall::Recover() const
{
    // Staging folders of an install that stopped before its journal was written hold nothing placed.
    const auto removeStrays = [this] {
        const QStringList strays =
            QDir(FUpdateDir).entryList({QStringLiteral("staging-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &stray : strays)
            removeTree(FUpdateDir + stray);
    };
    if (!exists(JournalFile())) {
        removeStrays();
        return false;
    }
    Journal j;
    QString why = readJournal(JournalFile(), j, JournalKey);
    if (why.isEmpty())
        why = implausibility(j, FUpdateDir);
    if (!why.isEmpty()) {
        // Left as it is, with the update folder: nothing is moved, run or deleted on its word.
        LogError(QStringLiteral("升级安装记录不是本程序所写，未恢复（%1）：").arg(why) + JournalFile());
        return true;
    }
    if (!j.Placed)
        rollBack(j);
    removeTree(j.Backup);
    removeTree(j.Staging);
    QFile::remove(JournalFile());
    removeStrays();
    return true;
}

namespace {

// The install lock is the staged install's file safety: descriptors, flock and inode checks that no
// platform routine offers.
bool flockRetrying(int fd, int operation)
{
    int rc;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

// Leaves the lock as its holder: the name goes first, so nobody takes the old file afterwards.
void releaseNamed(const std::string &path, int fd)
{
    ::unlink(path.c_str());
    ::close(fd);
}

enum : int
{
    kBusy = -1,
    kStale = -2
};

// Locks the file under path (waiting or not); the descriptor when the locked file is still the one
// under that name, kStale when its holder removed it meanwhile, kBusy otherwise.
int lockNamed(const std::string &path, bool wait)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return kBusy;
    if (!flockRetrying(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) {
        ::close(fd);
        return kBusy;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
        return fd;
    ::close(fd);
    return kStale;
}

// Takes the folder's gate, then the lock; the gate is let go once the lock is had or refused. A
// lock lost to a holder that was leaving is taken again (with the gate held, only that holder could
// have had it) until stop() says the caller no longer waits.
int takeLock(const std::string &folder, const std::string &path, bool wait, const std::function<bool()> &stop)
{
    const int gate = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gate < 0)
        return kBusy;
    int fd = kBusy;
    if (flockRetrying(gate, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) {
        do
            fd = lockNamed(path, wait);
        while (fd == kStale && !stop());
    }
    ::close(gate);
    return fd;
}

// The waiting form bounded by time: the waits sleep in the kernel on a helper thread, and one that
// outlasts the limit is abandoned (the helper lets go of whatever it takes later).
int takeLockWaiting(const std::string &folder, const std::string &path, std::chrono::milliseconds limit)
{
    struct Pending
    {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false, Abandoned = false;
        int Fd = kBusy;
    };
    const auto pending = std::make_shared<Pending>();
    try {
        std::thread([pending, folder, path] {
            const int fd = takeLock(folder, path, true, [&pending] {
                std::scoped_lock lock(pending->Lock);
                return pending->Abandoned;
            });
            std::unique_lock lock(pending->Lock);
            if (pending->Abandoned) {
                lock.unlock();
                if (fd >= 0)
                    releaseNamed(path, fd);
                return;
            }
            pending->Fd = fd;
            pending->Finished = true;
            pending->Done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return kBusy;
    }
    std::unique_lock lock(pending->Lock);
    if (pending->Done.wait_for(lock, limit, [&pending] { return pending->Finished; }))
        return pending->Fd;
    pending->Abandoned = true;
    return kBusy;
}

} // namespace

THalvexInstallLock::THalvexInstallLock(const QString &UpdateDir, bool Wait,
                                       std::chrono::milliseconds WaitLimit)
{
    QDir().mkpath(UpdateDir);
    const std::string folder = QFile::encodeName(UpdateDir).toStdString();
    FPath = QFile::encodeName(AddDirSuffix(UpdateDir) + QLatin1String(kLockName)).toStdString();
    const int fd = Wait ? takeLockWaiting(folder, FPath, WaitLimit)
                        : takeLock(folder, FPath, false, [] { return true; });
    FFd = fd >= 0 ? fd : -1;
}

THalvexInstallLock::~THalvexInstallLock()
{
    if (FFd >= 0)
        releaseNamed(FPath, FFd);
}
