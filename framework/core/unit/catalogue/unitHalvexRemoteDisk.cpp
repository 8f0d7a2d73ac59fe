/*
 * Classifies mounted drives as fixed, removable or CD-ROM from the mount table in
 * /proc/self/mountinfo and the block-device flags under /sys, both read below a settable system
 * root. Each public query reads the mount table anew, finds the mount point it needs (a given
 * drive, or the longest one holding the executable) and then reads sysfs only for that device. One
 * mutex guards the shared root and executable override, so the setters may run on other threads
 * than the queries.
 */
#include "framework/core/unit/catalogue/unitHalvexRemoteDisk.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <mutex>

namespace {

struct Settings
{
    std::mutex lock;
    QString root;
    QString executable;
};

Settings &settings()
{
    // A function-local static is built once, on first use, even under concurrent first calls.
    static Settings s;
    return s;
}

QString systemRoot()
{
    // Returns a copy taken under the lock, so callers use a stable snapshot.
    std::scoped_lock guard(settings().lock);
    return settings().root;
}

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Sysfs flag files are short; trimming drops their newline so "1\n" equals "1", and an
    // unreadable file gives an empty string that matches no flag.
    return QString::fromUtf8(f.read(256)).trimmed();
}

// Undoes the octal escapes of mountinfo paths (\040 for a blank, ...).
QString unescapeMountPath(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        // The escape needs three digits after the backslash; otherwise the backslash is copied as
        // is.
        if (raw[i] == '\\' && i + 3 < raw.size()) {
            bool ok = false;
            const int code = raw.mid(i + 1, 3).toInt(&ok, 8);
            // Base 8: "\040" gives 32, a blank, so "/media/my\040disk" becomes "/media/my disk".
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(raw[i]);
    }
    return QString::fromUtf8(out);
}

THalvexRemoteDiskHelper::TDriveKind kindOfDevice(const QString &root, const QByteArray &majorMinor)
{
    // majorMinor such as "8:1" names a symlink into the device tree, which canonicalFilePath
    // resolves; a missing link gives an empty path.
    const QString link = root + QStringLiteral("/sys/dev/block/") + QString::fromLatin1(majorMinor);
    QString device = QFileInfo(link).canonicalFilePath();
    if (device.isEmpty())
        return THalvexRemoteDiskHelper::dkUnknown; // no block device behind the mount
    // A partition's directory holds a "partition" file, and its parent directory is the whole
    // disk, which carries the removable and type flags.
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        device = QFileInfo(device).absolutePath(); // a partition: the flags are its disk's
    const QString name = QFileInfo(device).fileName();
    if (name.startsWith(QLatin1String("sr")) ||
        readSmallFile(device + QStringLiteral("/device/type")) == QLatin1String("5"))
        return THalvexRemoteDiskHelper::dkCDROM;
    if (readSmallFile(device + QStringLiteral("/removable")) == QLatin1String("1"))
        return THalvexRemoteDiskHelper::dkRemovable;
    // A card reader's disk reports 0 (the reader stays, the card goes); only the soldered eMMC
    // ("MMC") is fixed.
    if (name.startsWith(QLatin1String("mmcblk")) &&
        readSmallFile(device + QStringLiteral("/device/type")) != QLatin1String("MMC"))
        return THalvexRemoteDiskHelper::dkRemovable;
    return THalvexRemoteDiskHelper::dkFixed;
}

// Mount point (with "/") -> the numbers ("8:1") of the device mounted there; a later mount on the same
// point hides the earlier one. A kind is read from /sys only when asked for: a question about one drive
// does not walk every mount's device.
QMap<QString, QByteArray> readMounts()
{
    QMap<QString, QByteArray> mounts;
    QFile f(systemRoot() + QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return mounts;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // Mountinfo fields are blank-separated; from 0, field 2 is the device numbers ("8:1") and
        // field 4 the mount point, so shorter lines are skipped.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        mounts.insert(withSlash(unescapeMountPath(fields[4])), fields[2]);
    }
    return mounts;
}

// The mount points of one kind, in mount-point order.
QStringList mountsOfKind(THalvexRemoteDiskHelper::TDriveKind Kind)
{
    QStringList result;
    const QString root = systemRoot();
    const auto mounts = readMounts();
    for (auto it = mounts.cbegin(); it != mounts.cend(); ++it) {
        if (kindOfDevice(root, it.value()) == Kind)
            result << it.key();
    }
    return result;
}

// An explicit path set by SetExecutablePath wins; otherwise the Qt application's path, or the
// platform's when no application object exists.
QString executablePath()
{
    {
        std::scoped_lock guard(settings().lock);
        if (!settings().executable.isEmpty())
            return settings().executable;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFile::decodeName(halvex::platform::currentExecutablePath().c_str());
}

} // namespace

void THalvexRemoteDiskHelper::SetSystemRoot(const QString &root)
{
    std::scoped_lock guard(settings().lock);
    settings().root = root;
    // Trailing slashes are removed so root + "/proc/..." stays well formed; a root of "/" becomes
    // empty, meaning the real file system.
    while (settings().root.endsWith(QLatin1Char('/')))
        settings().root.chop(1);
}

void THalvexRemoteDiskHelper::SetExecutablePath(const QString &path)
{
    std::scoped_lock guard(settings().lock);
    settings().executable = path;
}

THalvexRemoteDiskHelper::TDriveKind THalvexRemoteDiskHelper::DriveKind(const QString &Drive)
{
    if (Drive.isEmpty())
        return dkUnknown;
    const auto mounts = readMounts();
    // Normalized like the map keys: "/media/usb//" and "/media/usb" both look up "/media/usb/".
    const auto it = mounts.constFind(withSlash(QDir::cleanPath(Drive)));
    return it == mounts.cend() ? dkUnknown : kindOfDevice(systemRoot(), it.value());
}

QString THalvexRemoteDiskHelper::ProgramDrive()
{
    const QString program = QDir::cleanPath(executablePath());
    QString best;
    const auto mounts = readMounts();
    for (auto it = mounts.cbegin(); it != mounts.cend(); ++it) {
        // Longest matching prefix wins: for "/media/usb/app/run" with mounts "/" and
        // "/media/usb/", the result is "/media/usb/"; no mounts give an empty string, which
        // DriveKind reports as unknown.
        if (withSlash(program).startsWith(it.key()) && it.key().size() > best.size())
            best = it.key();
    }
    return best;
}

QStringList THalvexRemoteDiskHelper::GetAllAvailableRemoteDisk()
{
    return mountsOfKind(dkRemovable);
}

QStringList THalvexRemoteDiskHelper::GetAllAvailableCDROM()
{
    return mountsOfKind(dkCDROM);
}

bool THalvexRemoteDiskHelper::IsFixedDisk(const QString &Drive)
{
    // An empty Drive asks about the drive the program runs from.
    return DriveKind(Drive.isEmpty() ? ProgramDrive() : Drive) == dkFixed;
}

bool THalvexRemoteDiskHelper::IsRemoteDisk(const QString &Drive)
{
    return DriveKind(Drive.isEmpty() ? ProgramDrive() : Drive) == dkRemovable;
}

bool THalvexRemoteDiskHelper::IsUDiskPlugin()
{
    if (!IsRemoteDisk())
        return false;
    // The program's path is checked below the system root, e.g. root "/tmp/r" and program
    // "/media/usb/app" test "/tmp/r/media/usb/app".
    return QFileInfo::exists(systemRoot() + QDir::cleanPath(executablePath()));
}
