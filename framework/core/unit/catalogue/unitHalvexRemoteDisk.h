#pragma once

#include "HalvexCoreExport.h"

#include <QString>
#include <QStringList>

// Questions about the machine's drives: which removable and optical drives are mounted, whether a
// drive is fixed or removable, and whether the program runs from a removable disk (a USB stick).
//
// A drive is a mount point written with a trailing "/" ("/media/user/STICK/"); the kinds are
// those of the block device behind it, read from /proc/self/mountinfo and /sys: removable when
// its disk's "removable" flag is 1 or it is a memory card (mmcblk, but not an embedded "MMC"),
// optical for SCSI type 5 (sr*), fixed for any other block device. Mounts without a block device (tmpfs,
// proc, network file systems, overlays) are no drive of these kinds. "Remote disk" means a removable drive,
// not a network drive.
class HALVEX_CORE_EXPORT THalvexRemoteDiskHelper
{
public:
    enum TDriveKind
    {
        dkUnknown = 0,
        dkRemovable = 2,
        dkFixed = 3,
        dkCDROM = 5
    };

    // Every mounted removable drive, in mount-point order.
    static QStringList GetAllAvailableRemoteDisk();
    static QStringList GetAllAvailableCDROM();
    // Whether Drive is a fixed (removable) drive; an empty Drive means the program's drive.
    static bool IsFixedDisk(const QString &Drive = QString());
    static bool IsRemoteDisk(const QString &Drive = QString());
    // The program's drive is removable and the program's file exists there.
    static bool IsUDiskPlugin();

    // The kind of a mount point given exactly (dkUnknown for a path that is no mount point).
    static TDriveKind DriveKind(const QString &Drive);
    // The drive (mount point) holding the running program.
    static QString ProgramDrive();

    // Tests: a folder standing for "/" (proc, sys and the program's file are read below it), and
    // the program's path. Empty values restore the machine's own.
    static void SetSystemRoot(const QString &root);
    static void SetExecutablePath(const QString &path);
};
