#include "update/unitHalvexStagedInstall.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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

// Written whole and flushed to disk before it replaces the previous journal.
void writeJournal(const QString &file, const Journal &j)
{
    QByteArray text = kMagic + "\n";
    text += QByteArray("state ") + (j.Placed ? "placed" : "placing") + "\n";
    text += "staging " + enc(j.Staging) + "\nbackup " + enc(j.Backup) + "\ndest " + enc(j.Dest) + "\n";
    for (const JournalFile &f : j.Files)
        text += QByteArray("file ") + (f.Existed ? "1 " : "0 ") + enc(f.Rel) + "\n";
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw EHalvexError(QStringLiteral("cannot write the install journal %1").arg(file));
}

bool readJournal(const QString &file, Journal &j)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = in.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != kMagic)
        return false;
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
    return true;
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

// Why a journal is none this root's installer could have written (empty when it could): the staging
// folder is one NewStagingFolder makes, the backup folder lies beside it, the destination lies inside the
// root, and every file has a plain relative name and lands outside the data folder. Anything else came
// from elsewhere (an unpacked archive, a hand) and is not acted on.
QString implausibility(const Journal &j, const QString &updateDir)
{
    static const QRegularExpression stagingName(QStringLiteral("^staging-[0-9A-F]{12}/$"));
    if (!j.Staging.startsWith(updateDir) || !stagingName.match(j.Staging.mid(updateDir.size())).hasMatch())
        return QStringLiteral("staging folder %1").arg(j.Staging);
    if (j.Backup != j.Staging.chopped(1) + QStringLiteral(".backup/"))
        return QStringLiteral("backup folder %1").arg(j.Backup);
    const QString root = QDir::cleanPath(QFileInfo(updateDir.chopped(1)).path());
    const QString dest = QDir::cleanPath(j.Dest);
    QString inner = j.Dest;
    while (inner.endsWith(QLatin1Char('/')))
        inner.chop(1);
    if (!j.Dest.startsWith(QLatin1Char('/')) || climbs(inner.mid(1)) ||
        !(dest == root || dest.startsWith(root + QLatin1Char('/'))))
        return QStringLiteral("destination %1").arg(j.Dest);
    const QString data = root + QLatin1Char('/') +
                         QString::fromLatin1(paths::kDataDir.data(), qsizetype(paths::kDataDir.size()));
    const auto dataId = idOf(data);
    const auto inData = [&](const QString &path) {
        return QDir::cleanPath(path).startsWith(data) || QDir::cleanPath(path) + QLatin1Char('/') == data ||
               landsIn(path, dataId);
    };
    if (inData(dest))
        return QStringLiteral("destination %1 in the data folder").arg(j.Dest);
    for (const JournalFile &f : j.Files) {
        if (climbs(f.Rel))
            return QStringLiteral("file %1").arg(f.Rel);
        if (inData(dest + QLatin1Char('/') + f.Rel))
            return QStringLiteral("file %1 in the data folder").arg(f.Rel);
    }
    return QString();
}

} // namespace

THalvexStagedInstall::THalvexStagedInstall(const QString &UpdateDir) : FUpdateDir(AddDirSuffix(UpdateDir)) {}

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
    j.Dest = AddDirSuffix(Dest);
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
        writeJournal(JournalFile(), j);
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
        writeJournal(JournalFile(), j);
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
    if (readJournal(JournalFile(), j)) {
        if (const QString why = implausibility(j, FUpdateDir); !why.isEmpty()) {
            // Left as it is, with the update folder: nothing is moved, run or deleted on its word.
            LogError(QStringLiteral("升级安装记录不是本程序所写，未恢复（%1）：").arg(why) + JournalFile());
            return true;
        }
        if (!j.Placed)
            rollBack(j);
        removeTree(j.Backup);
        removeTree(j.Staging);
    }
    QFile::remove(JournalFile());
    removeStrays();
    return true;
}

namespace {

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
