/*
 * Tests THalvexRemoteDiskHelper against a fake system tree in a temporary directory instead of the
 * real one. The tree holds sysfs block entries, the /sys/dev/block major:minor links and a
 * /proc/self/mountinfo table. SetSystemRoot points the helper at this tree, and SetExecutablePath
 * sets the program location used to find the program's drive. TearDown clears both, so later tests
 * read the real system.
 */
#include "framework/core/unit/catalogue/unitHalvexRemoteDisk.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

// A machine with a fixed disk sda (two partitions), a USB stick sdb, an optical drive sr0, an SD card
// in a card reader (mmcblk0) and a soldered eMMC (mmcblk1). Card disks report removable 0.
class RemoteDisk : public ::testing::Test
{
protected:
    // The tree follows sysfs: each partition is a subdirectory of its disk with a partition file,
    // and each disk has a removable flag and, for some, a device/type.
    void SetUp() override
    {
        const fs::path root = dir.path();
        const fs::path block = root / "sys/devices/pci0000:00/block";
        writeFile(block / "sda/removable", "0\n");
        writeFile(block / "sda/sda1/partition", "1\n");
        writeFile(block / "sda/sda2/partition", "2\n");
        writeFile(block / "sdb/removable", "1\n");
        writeFile(block / "sdb/sdb1/partition", "1\n");
        writeFile(block / "sr0/removable", "1\n");
        writeFile(block / "sr0/device/type", "5\n");
        writeFile(block / "mmcblk0/removable", "0\n");
        writeFile(block / "mmcblk0/device/type", "SD\n");
        writeFile(block / "mmcblk0/mmcblk0p1/partition", "1\n");
        writeFile(block / "mmcblk1/removable", "0\n");
        writeFile(block / "mmcblk1/device/type", "MMC\n");
        writeFile(block / "mmcblk1/mmcblk1p1/partition", "1\n");
        // These links map the major:minor numbers used in mountinfo to the partition or disk
        // directories.
        fs::create_directories(root / "sys/dev/block");
        link("8:1", "sda/sda1");
        link("8:2", "sda/sda2");
        link("8:17", "sdb/sdb1");
        link("11:0", "sr0");
        link("179:1", "mmcblk0/mmcblk0p1");
        link("179:257", "mmcblk1/mmcblk1p1");
        // The fields are: mount id, parent, major:minor, root, mount point, options, "-",
        // filesystem type and source. A space in a mount point is written as \040. Two mounts
        // stack on /mnt/old, a stick under a fixed partition, and /proc and /run have major 0 with
        // no block link.
        writeFile(root / "proc/self/mountinfo",
                  "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                  "24 22 0:25 / /run rw shared:5 - tmpfs tmpfs rw\n"
                  "25 22 8:2 / /boot/efi rw - vfat /dev/sda2 rw\n"
                  "30 22 8:17 / /media/user/U\\040DISK rw,nosuid - vfat /dev/sdb1 rw\n"
                  "31 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
                  "32 22 8:17 / /mnt/old rw - vfat /dev/sdb1 rw\n"
                  "33 32 8:2 / /mnt/old rw - vfat /dev/sda2 rw\n"
                  "34 22 179:1 / /media/user/CARD rw,nosuid - vfat /dev/mmcblk0p1 rw\n"
                  "35 22 179:257 / /data rw - ext4 /dev/mmcblk1p1 rw\n");
        THalvexRemoteDiskHelper::SetSystemRoot(QString::fromStdString(root.string()));
    }
    void TearDown() override
    {
        THalvexRemoteDiskHelper::SetSystemRoot(QString());
        THalvexRemoteDiskHelper::SetExecutablePath(QString());
    }
    void link(const char *majorMinor, const char *device)
    {
        // The link target is relative: two levels up from sys/dev/block lands in sys, as the links
        // in sysfs are laid out.
        fs::create_directory_symlink(fs::path("../../devices/pci0000:00/block") / device,
                                     dir.path() / "sys/dev/block" / majorMinor);
    }
    void runFrom(const QString &program, bool fileExists)
    {
        THalvexRemoteDiskHelper::SetExecutablePath(program);
        if (fileExists)
            writeFile(dir.path() / program.mid(1).toStdString(), "ELF");
    }

    TempDir dir;
};

} // namespace

TEST_F(RemoteDisk, ListsRemovableAndOpticalDrives)
{
    // The card in the reader is listed although its removable flag is 0, while the eMMC is not.
    // Mount points come back with a trailing slash and \040 decoded to a space, and not in
    // mountinfo order.
    EXPECT_EQ(THalvexRemoteDiskHelper::GetAllAvailableRemoteDisk(),
              (QStringList{"/media/user/CARD/", "/media/user/U DISK/"}));
    EXPECT_EQ(THalvexRemoteDiskHelper::GetAllAvailableCDROM(), QStringList{"/media/cdrom/"});
}

TEST_F(RemoteDisk, KindsOfDrives)
{
    struct Case
    {
        const char *drive;
        bool fixed;
        bool removable;
    };
    // The trailing slash does not matter, but the path must be a mount point exactly. /mnt/old
    // resolves to the later mount (sda2), so it counts as fixed.
    const Case cases[] = {
        {"/", true, false},
        {"/boot/efi", true, false},
        {"/boot/efi/", true, false},
        {"/media/user/U DISK", false, true},
        {"/media/cdrom/", false, false},
        {"/proc", false, false}, // no block device
        {"/run/", false, false},
        {"/media", false, false}, // a folder, not a mount point
        {"/nowhere/", false, false},
        {"/mnt/old", true, false}, // the later mount hides the stick
        {"/media/user/CARD/", false, true},
        {"/data", true, false}, // eMMC
    };
    for (const Case &c : cases) {
        EXPECT_EQ(THalvexRemoteDiskHelper::IsFixedDisk(c.drive), c.fixed) << c.drive;
        EXPECT_EQ(THalvexRemoteDiskHelper::IsRemoteDisk(c.drive), c.removable) << c.drive;
    }
}

TEST_F(RemoteDisk, ProgramOnAUsbStickOrACard)
{
    for (const char *drive : {"/media/user/U DISK/", "/media/user/CARD/"}) {
        SCOPED_TRACE(drive);
        // The executable file exists under the mount, so ProgramDrive resolves to that mount point
        // with its slash.
        runFrom(QString::fromUtf8(drive) + "halvex/bin/Halvex", true);
        EXPECT_EQ(THalvexRemoteDiskHelper::ProgramDrive(), drive);
        EXPECT_TRUE(THalvexRemoteDiskHelper::IsUDiskPlugin());
        EXPECT_TRUE(THalvexRemoteDiskHelper::IsRemoteDisk());
        EXPECT_FALSE(THalvexRemoteDiskHelper::IsFixedDisk());
    }
}

TEST_F(RemoteDisk, ProgramFileMissingOrOnAFixedDisk)
{
    // The path is on the stick, but the file is absent, so IsUDiskPlugin is false.
    runFrom("/media/user/U DISK/gone/Halvex", false);
    EXPECT_FALSE(THalvexRemoteDiskHelper::IsUDiskPlugin());
    runFrom("/opt/halvex/bin/Halvex", true);
    // /opt has no mount of its own, so the program's drive is the root mount on sda1.
    EXPECT_EQ(THalvexRemoteDiskHelper::ProgramDrive(), "/");
    EXPECT_FALSE(THalvexRemoteDiskHelper::IsUDiskPlugin());
    EXPECT_TRUE(THalvexRemoteDiskHelper::IsFixedDisk());
}

TEST(RemoteDiskMachine, ThisMachineHasAProgramDrive)
{
    // Runs with the root cleared by TearDown, so this reads the real machine's tables.
    EXPECT_FALSE(THalvexRemoteDiskHelper::ProgramDrive().isEmpty());
    THalvexRemoteDiskHelper::GetAllAvailableRemoteDisk(); // reads the real tables without failing
}
