// Start-up parameters, run at start-up, identity-card numbers and the small machine queries of
// the utility library; the GBK cut of the core's GBK door.
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <tuple>

using namespace halvex::test;

namespace {

TEST(StartupParam, MatchesNamesUpperCasedAndKeepsTheValue)
{
    // A bare parameter with no "=" reads as "True"; names match after upper-casing, so
    // "HalvexAnlg" finds "HALVEXANLG". Values keep their case, and only the first "=" splits a
    // name from its value.
    const QStringList params = {"HALVEXANLG", "imjid=u1@host", "IMPASS=Ab=C", "imjid=u2"};
    struct Case
    {
        const char *name;
        const char *expected;
    } cases[] = {
        {"HalvexAnlg", "True"}, {"IMJID", "u2"}, // a later match replaces an earlier one
        {"impass", "Ab=C"},                      // the rest after the first "=", case kept
        {"IMANLG", ""},                          // no parameter of that name
        {"HALVEX", ""},                          // a prefix of a name is not the name
    };
    // Each failure is tagged with the looked-up name, so the broken case can be read off the
    // output.
    for (const Case &c : cases)
        EXPECT_EQ(GetStartupParam(params, c.name), QString::fromUtf8(c.expected)) << c.name;
}

TEST(IdCard, ChecksLengthCharactersAreaCalendarClockAndCheckDigit)
{
    // The core clock is pinned to a fixed moment so the birth-date checks do not drift with the
    // real date. The previous clock is put back at the end, so later tests see it again.
    const THalvexClock previous = SetCoreClock([] { return QDateTime(QDate(2010, 6, 1), QTime(12, 0)); });
    // These cases show five codes. 0 is a valid number, 1 a wrong length or any character that is
    // not an ASCII digit (x or X is allowed only as the check character), 2 an unknown area, 3 an
    // impossible date and 5 a wrong check character. A 15-digit number reads its two-digit year as
    // 19xx and carries no check character.
    struct Case
    {
        const char *id;
        int code;
        const char *msg;
    } cases[] = {
        {"110101199003071233", 0, ""},
        {"11010519491231002x", 0, ""}, // a lower-case check character passes
        {"11010519491231002X", 0, ""},
        {"110101900307123", 0, ""}, // 15 digits: century 19, no check character
        {"110101199003071234", 5, "身份证的校验码不正确!"},
        {"1101011990030712", 1, "身份证号码的长度不正确，必须为15或18位！"},
        {"11010119900307123Y", 1, "身份证号码不合法！"},
        {"11010119900307123３", 1, "身份证号码不合法！"}, // a full-width digit is not a digit
        {"110101 99003071233", 1, "身份证号码不合法！"},
        {"990101199003071233", 2, "身份证号码的前六位地区码不正确！"},
        {"110101199002301233", 3, "身份证号码中的出生日期不正确！"},
        {"110101190002291233", 3, "身份证号码中的出生日期不正确！"}, // 1900 is no leap year
        {"440301200002290015", 0, ""},                               // 2000 is one
        {"110101201101011232", 5, "身份证的校验码不正确!"},          // the check replaces the date finding
        {"110101110101123", 0, ""},
    };
    // The message is compared only when the code is nonzero; the test fixes nothing about msg
    // after a pass.
    for (const Case &c : cases) {
        QString msg;
        EXPECT_EQ(VerifyIDCARD(QString::fromUtf8(c.id), msg), c.code) << c.id;
        if (c.code) {
            EXPECT_EQ(msg, QString::fromUtf8(c.msg)) << c.id;
        }
    }
    // EXPECT does not return early, so this restore still runs after a failed case; an ASSERT
    // above would skip it and leave the pinned clock in place.
    SetCoreClock(previous);
}

TEST(IdCard, BirthDateAfterNowIsReportedWhenTheCheckDigitIsRight)
{
    // The pinned clock lies before the birth date encoded in this number, so once the check
    // character is right only the future-date code 4 can fire.
    const THalvexClock previous = SetCoreClock([] { return QDateTime(QDate(2010, 6, 1), QTime(12, 0)); });
    QString msg;
    // 11010120110101123 weighted sum -> check character computed by the routine itself.
    static const QString base = QStringLiteral("11010120110101123");
    // With these weights and the table below, this base sums to 74, and 74 % 11 = 8 picks '4'. The
    // first valid number of the previous test sums to 174, and 174 % 11 = 9 picks its final '3'.
    // The same base ending in '2' instead of '4' is why that test's next-to-last case gives code 5
    // and not the date code.
    static const int w[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (base[i].unicode() - u'0') * w[i];
    // sum % 11 always lies in 0..10, an index inside the 11-character table.
    const QString id = base + QStringLiteral("10X98765432")[sum % 11];
    EXPECT_EQ(VerifyIDCARD(id, msg), 4);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("身份证号码中的出生日期大于系统当前日期")));
    SetCoreClock([] { return QDateTime(QDate(2011, 1, 2), QTime(0, 0)); });
    // With the clock moved past the encoded birth date, the same number passes, so code 4 came
    // from the clock alone.
    EXPECT_EQ(VerifyIDCARD(id, msg), 0);
    SetCoreClock(previous);
}

TEST(RunAtStartup, WritesAQuotedAutostartEntryAndRemovesIt)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.str()) + "/autostart";
    // The program path holds a space, a double quote and a dollar sign. The Exec line must wrap
    // the path in double quotes and put a backslash before the quote and the dollar, while the
    // space stays as it is inside the quotes.
    SetRunOnOSStartup(true, QStringLiteral("/opt/my app/bin/Halvex\"Loader$"), folder);
    QFile entry(AutostartEntryPath(folder));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    entry.close();
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/my app/bin/Halvex\\\"Loader\\$\"\n")))
        << text.toStdString();
    // An empty program makes the entry point at HalvexLoader in the running program's own folder;
    // only the name after the last "/" and its closing quote are checked.
    SetRunOnOSStartup(true, QString(), folder);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains("/HalvexLoader\"\n"))
        << "beside the running program";
    entry.close();
    // Turning the entry off deletes the file; the second call on the already absent file is only
    // run, to show that case is tolerated.
    SetRunOnOSStartup(false, QString(), folder);
    EXPECT_FALSE(QFile::exists(entry.fileName()));
    SetRunOnOSStartup(false, QString(), folder); // absent: nothing happens
}

TEST(MachineQueries, TablesAndConversions)
{
    // A status value listed in the table, such as 1024 or 4194304, gives its fixed text; 3 is not
    // listed and gives the unknown text.
    EXPECT_EQ(GetPrinterPortName(1024), "正在打印");
    EXPECT_EQ(GetPrinterPortName(3), "未知");
    EXPECT_EQ(GetPrinterPortName(4194304), "门开");
    // Pixels convert through 25.4 mm per inch: 96 pixels at 96 dpi are one inch, 25.4 mm, and 25.4
    // mm at 300 dpi are 300 pixels.
    EXPECT_DOUBLE_EQ(HorPiextoMill(96, 96), 25.4);
    EXPECT_DOUBLE_EQ(VerMilltoPiex(25.4, 300), 300.0);
    // One pixel at 300 dpi is 25.4 / 300 = 0.084666... mm, so an exact match with 0.0847 shows the
    // result is rounded to four decimals.
    EXPECT_DOUBLE_EQ(HorPiextoMill(1, 300), 0.0847);
    // Only the unit is fixed, since the amount depends on the machine.
    EXPECT_TRUE(GetMemory().endsWith("GB"));
}

// A 64-bit system is one: a 64-bit program, or a 32-bit program on a 64-bit kernel; the edition ends
// with the word size.
TEST(MachineQueries, WordSizeOfTheSystemEndsTheEdition)
{
    // The names are uname machine names; "s390x" counts as 64-bit but "s390" does not, and an
    // empty name is never 64-bit.
    for (const char *machine : {"x86_64", "aarch64", "ppc64le", "riscv64", "s390x"})
        EXPECT_TRUE(IsMachine64Bit(QString::fromLatin1(machine))) << machine;
    for (const char *machine : {"i686", "i386", "armv7l", "s390", ""})
        EXPECT_FALSE(IsMachine64Bit(QString::fromLatin1(machine))) << machine;
    // Only a 64-bit build pins the answer, since a 32-bit program may run on either kind of
    // kernel.
    if (sizeof(void *) == 8) {
        EXPECT_TRUE(IsWin64()) << "a 64-bit program runs on a 64-bit system";
    }
    QString edition = QStringLiteral("unchanged");
    // On Linux the routine returns WinNone and overwrites its argument with the edition text, so
    // the initial "unchanged" must not survive.
    EXPECT_EQ(GetWindowsSystemVersion(edition), WinNone);
    const QString wordSize = IsWin64() ? QStringLiteral(" 64位") : QStringLiteral(" 32位");
    EXPECT_TRUE(edition.startsWith(QStringLiteral("Linux "))) << edition.toStdString();
    EXPECT_TRUE(edition.endsWith(wordSize)) << edition.toStdString();
    // The version name is the enum's name, one space, then the same edition text.
    EXPECT_EQ(OSGetOSVerName(), QStringLiteral("WinNone ") + edition);
}

// The 48 bytes of a brand string as processors report it: older ones right-align the text in 47
// characters before the closing NUL, newer ones left-align it and pad with NULs or blanks.
QByteArray rightAligned(const char *text)
{
    // 47 right-justified characters plus the closing NUL make 48 bytes; rightJustified does not
    // truncate, so a longer text would give a longer array.
    return QByteArray(text).rightJustified(47, ' ') + '\0';
}
QByteArray leftInNuls(const char *text)
{
    // NULs fill all 48 bytes, with no separate terminator.
    return QByteArray(text).leftJustified(48, '\0');
}
QByteArray leftInBlanks(const char *text)
{
    // Blanks fill to 47 characters, then one NUL closes the 48 bytes.
    return QByteArray(text).leftJustified(47, ' ') + '\0';
}

// The processor's name is its brand string as the processor reports it, without its padding.
TEST(MachineQueries, ProcessorNameIsTheBrandWithoutItsPadding)
{
    // The name drops the leading blanks of right-aligned brands and the trailing blanks or NULs of
    // left-aligned ones. It ends at the first NUL, and an all-NUL or empty array gives an empty
    // name.
    struct Case
    {
        QByteArray brand;
        const char *name;
    } cases[] = {
        {rightAligned("Intel(R) Pentium(R) 4 CPU 2.80GHz"), "Intel(R) Pentium(R) 4 CPU 2.80GHz"},
        {leftInNuls("Oxide Virtual Turin-like Processor"), "Oxide Virtual Turin-like Processor"},
        {leftInBlanks("AMD Ryzen 7 5800X 8-Core Processor"), "AMD Ryzen 7 5800X 8-Core Processor"},
        {QByteArray("Intel(R) Celeron(R) CPU @ 1.80GHz"), "Intel(R) Celeron(R) CPU @ 1.80GHz"},
        {QByteArray("Two\0Parts", 9), "Two"}, // the text ends at its first NUL
        {QByteArray(48, '\0'), ""},
        {QByteArray(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CpuNameFromBrand(c.brand), QString::fromLatin1(c.name)) << c.brand.toHex(' ').toStdString();
    // On the real processor only non-emptiness is checked, since the name varies by machine.
    EXPECT_FALSE(GetCPU().isEmpty()) << "this processor's";

    // A processor whose brand is not the kernel's model name ("AMD EPYC" on that machine).
    const THalvexCpuBrandReader previous =
        SetCpuBrandReader([] { return leftInNuls("Oxide Virtual Turin-like Processor"); });
    // A replaced brand reader is used in place of the kernel's model name, so GetCPU reports the
    // brand exactly as given.
    EXPECT_EQ(GetCPU(), QStringLiteral("Oxide Virtual Turin-like Processor"));
    SetCpuBrandReader([] { return QByteArray(48, '\0'); });
    // An all-NUL brand yields an empty name.
    EXPECT_EQ(GetCPU(), QString()) << "no brand string";
    // Restoring the saved reader keeps the replacement from reaching later tests.
    SetCpuBrandReader(previous);
}

TEST(MachineQueries, FrequencyFromTheBrandAsTheProcessorReportsIt)
{
    // A GHz counts as 1024 × 1024 and an MHz as 1024, so "@ 3.00GHz" gives 3 × 1048576 = 3145728
    // and "@ 800MHz" gives 819200.
    constexpr double G = 1024.0 * 1024.0, M = 1024.0;
    // The number before GHz or MHz sets the value. Where that text is no number, as with "x.yz",
    // one unit is returned. A brand with neither unit, or no text at all, gives 0.
    struct Case
    {
        QByteArray brand;
        double hz;
    } cases[] = {
        {rightAligned("Intel(R) Core(TM)2 Duo CPU     E8400  @ 3.00GHz"), 3.0 * G},
        {rightAligned("       Intel(R) Core(TM) i7 CPU  920 @ 2.67GHz"), 2.67 * G},
        {leftInNuls("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"), 3.2 * G},
        {leftInBlanks("Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"), 2.4 * G},
        {QByteArray("Intel(R) Celeron(R) CPU @ 1.80GHz"), 1.8 * G}, // the kernel's model name: no padding
        {leftInNuls("Some Processor @ 800MHz"), 800.0 * M},
        {leftInNuls("Some Processor @ x.yzGHz"), 1.0 * G}, // a unit without a number
        {leftInNuls("Some Processor @ x.yzMHz"), 1024.0 * M},
        {leftInBlanks("AMD Ryzen 7 5800X 8-Core Processor"), 0}, // no frequency
        {leftInNuls("AMD EPYC"), 0},
        {QByteArray(48, '\0'), 0},
        {QByteArray(), 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(CpuHzFromBrand(c.brand), c.hz) << c.brand.toHex(' ').toStdString();
#if defined(__x86_64__) || defined(__i386__)
    // On x86 builds the brand is read from the processor raw, so it keeps all 48 bytes, padding
    // included.
    EXPECT_EQ(CpuBrandString().size(), 48) << "this processor's own brand, padding included";
#endif
}

// The machine queries of the utility library that nothing in the system calls yet: their Linux answers.
TEST(MachineQueries, StandInAnswers)
{
    // The vertical conversion uses the same factor as the horizontal one, so 96 pixels at 96 dpi
    // are again 25.4 mm.
    EXPECT_DOUBLE_EQ(VerPiextoMill(96, 96), 25.4) << "vertical and horizontal pixels are the same size";
    EXPECT_DOUBLE_EQ(VerPiextoMill(1, 300), HorPiextoMill(1, 300));
    // Paths come back unchanged, spaces and non-ASCII characters included.
    EXPECT_EQ(OSShortToLongPath(QStringLiteral("/opt/长 名/x")), QStringLiteral("/opt/长 名/x"));

    TempDir dir;
    // For the temporary folder the disk type must be 3. The free amounts must nest: available
    // within free, and free within total.
    const auto disk = OSGetDiskStat(QString::fromStdString(dir.str()));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->DiskType, 3);
    EXPECT_GT(disk->TotalSpace, 0);
    EXPECT_LE(disk->AvailableSpace, disk->TotalFreeSpace);
    EXPECT_LE(disk->TotalFreeSpace, disk->TotalSpace);
    // A path that does not exist yields nullptr.
    EXPECT_EQ(OSGetDiskStat(QString::fromStdString(dir.str()) + QStringLiteral("/missing/x")), nullptr);

    QString pretty;
    QFile release(QStringLiteral("/etc/os-release"));
    // The expected text is PRETTY_NAME with every double quote removed and the rest trimmed.
    // Without a readable file it stays empty, and GetSystemVersion must then be empty too.
    if (release.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QByteArray &line : release.readAll().split('\n'))
            if (line.startsWith("PRETTY_NAME="))
                pretty = QString::fromUtf8(line.mid(12)).remove(u'"').trimmed();
    EXPECT_EQ(GetSystemVersion(), pretty);
}

// The kernel release as major, minor and build; nothing when it does not begin with a number.
TEST(MachineQueries, VersionInfoFromTheKernelRelease)
{
    struct Case
    {
        const char *release;
        int major, minor, build; // -1: no answer
    } cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.15.167.4-microsoft-standard-WSL2", 5, 15, 167},
        {"4.19", 4, 19, 0},
        {"6", 6, 0, 0},
        {"", -1, 0, 0},
        {"generic-6.1", -1, 0, 0},
    };
    for (const Case &c : cases) {
        const auto info = OSWinVersionFromRelease(QString::fromLatin1(c.release));
        if (c.major < 0) {
            EXPECT_EQ(info, nullptr) << c.release;
            continue;
        }
        ASSERT_NE(info, nullptr) << c.release;
        EXPECT_EQ(std::tuple(info->MajorVersion, info->MinorVersion, info->BuildNumber),
                  std::tuple(c.major, c.minor, c.build))
            << c.release;
    }
    EXPECT_NE(OSGetOSVerinfo(), nullptr) << "uname answers on Linux";
}

// The page file counts as a Windows commit limit does, physical memory plus swap, never Linux's
// CommitLimit (half the memory plus swap), which lies below the free memory of an idle machine.
TEST(MachineQueries, PageFileIsPhysicalMemoryPlusSwap)
{
    constexpr qint64 MB = 1048576;
    TempDir dir;
    // MemTotal 33554432 kB is 32768 MB, and MemAvailable 22521856 kB is the 21994 MB of AvailPhys;
    // MemFree is not used. The load is (32768 − 21994) / 32768 ≈ 32.9%, reported as 32.
    const auto meminfo = [&](qint64 committedMb) {
        const std::string text = "MemTotal:       33554432 kB\nMemFree:         1000000 kB\n"
                                 "MemAvailable:   22521856 kB\nSwapTotal:       2097152 kB\n"
                                 "SwapFree:        2097152 kB\nCommitLimit:    12340224 kB\n"
                                 "Committed_AS:   " +
                                 std::to_string(committedMb * 1024) +
                                 " kB\n"
                                 "VmallocTotal:   34359738367 kB\nVmallocUsed:       51200 kB\n";
        writeFile(dir.path() / "meminfo", text);
        return OSMemStatFromFile(QString::fromStdString((dir.path() / "meminfo").string()));
    };
    struct Case
    {
        // The page file is 32768 + 2048 = 34816 MB. Its available part is that total minus
        // Committed_AS: 34816 − 4096 = 30720 MB, or 0 once 40000 MB are committed. CommitLimit
        // plays no part.
        qint64 committedMb, availPageFileMb; // committed beyond the total leaves nothing
    } cases[] = {{4096, 34816 - 4096}, {40000, 0}};
    for (const Case &c : cases) {
        const auto status = meminfo(c.committedMb);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->TotalPhys, quint64(32768 * MB));
        EXPECT_EQ(status->AvailPhys, 21994 * MB);
        EXPECT_EQ(status->MemoryLoad, 32);
        EXPECT_EQ(status->TotalPageFile, 34816 * MB) << "32768 MB of memory and 2048 MB of swap";
        EXPECT_EQ(status->AvailPageFile, c.availPageFileMb * MB) << c.committedMb;
        // Used virtual space equals VmallocUsed: 51200 kB = 50 MB.
        EXPECT_EQ(status->TotalVirtual - status->AvailVirtual, 50 * MB);
    }
    // A file without MemTotal gives nullptr, and so does a missing file.
    writeFile(dir.path() / "meminfo", "MemFree: 1000 kB\n");
    EXPECT_EQ(OSMemStatFromFile(QString::fromStdString((dir.path() / "meminfo").string())), nullptr);
    EXPECT_EQ(OSMemStatFromFile(QString::fromStdString((dir.path() / "missing").string())), nullptr);

    QFile proc(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(proc.open(QIODevice::ReadOnly));
    qint64 total = 0;
    for (const QByteArray &line : proc.readAll().split('\n'))
        if (line.startsWith("MemTotal:") || line.startsWith("SwapTotal:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().split(' ').front().toLongLong() * 1024;
    const auto status = OSGetMemStat();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->TotalPageFile, total);
    // The available physical memory must fit within the page-file total.
    EXPECT_LE(status->AvailPhys, status->TotalPageFile) << "the about box's line reads sensibly";
}

// The extended version record from the kernel's release and the distribution's release file.
TEST(MachineQueries, ExtendedVersionRecordFromKernelAndReleaseFile)
{
    const QString debian = QStringLiteral("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                                          "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    // 60 copies of one CJK character at three UTF-8 bytes each make 180 bytes.
    const QString longName = QString(60, QChar(0x4E2D)); // 180 bytes of UTF-8
    // PRETTY_NAME may be double- or single-quoted, and backslash escapes inside double quotes are
    // undone. VERSION_ID's first two numbers become the service pack: "22.04" gives 22 and 4, and
    // "rolling" gives 0 and 0. A kernel release that does not start with a digit fails.
    struct Case
    {
        QString kernel, release;
        bool ok;
        quint32 major, minor, build;
        QString csd;
        quint16 spMajor, spMinor;
    } cases[] = {
        {"6.1.0-18-amd64", debian, true, 6, 1, 0, "Debian GNU/Linux 12 (bookworm)", 12, 0},
        {"5.15.0-91-generic", "PRETTY_NAME='Ubuntu 22.04.3 LTS'\nVERSION_ID=22.04\n", true, 5, 15, 0,
         "Ubuntu 22.04.3 LTS", 22, 4},
        {"6.18.44-fc-v1782", "PRETTY_NAME=\"Say \\\"hi\\\" \\$5\"\nVERSION_ID=rolling\n", true, 6, 18, 44,
         "Say \"hi\" $5", 0, 0},
        {"4.19", "PRETTY_NAME=\"" + longName + "\"", true, 4, 19, 0, longName.left(42), 0, 0}, // 126 bytes
        {"6.6", QString(), true, 6, 6, 0, QString(), 0, 0},
        {"generic-6.1", debian, false, 0, 0, 0, QString(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel.toStdString());
        TOSVersionInfoEx info;
        // Filling with 0x5A makes any field the routine leaves untouched show up as nonzero bytes.
        // After a failure every checked field must read 0.
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(OSVersionInfoFrom(c.kernel, c.release, info), c.ok);
        // A successful fill sets the size field to 156 and the platform id to 2; a failed one
        // leaves both at 0.
        EXPECT_EQ(info.dwOSVersionInfoSize, c.ok ? 156u : 0u);
        EXPECT_EQ(std::tuple(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber),
                  std::tuple(c.major, c.minor, c.build));
        EXPECT_EQ(info.dwPlatformId, c.ok ? 2u : 0u);
        EXPECT_EQ(QString::fromUtf8(info.szCSDVersion), c.csd);
        // Byte 127 must stay NUL, so at most 127 bytes of text fit. 42 three-byte characters fill
        // 126 bytes, and a 43rd would need 129, so the long name is cut between characters.
        EXPECT_EQ(info.szCSDVersion[127], '\0');
        EXPECT_EQ(std::tuple(info.wServicePackMajor, info.wServicePackMinor),
                  std::tuple(c.spMajor, c.spMinor));
        EXPECT_EQ(info.wSuiteMask, 0);
        EXPECT_EQ(info.wProductType, c.ok ? 1 : 0);
        EXPECT_EQ(info.wReserved, 0);
    }

    TOSVersionInfoEx info;
    // The live record must agree with the kernel query and with the release file's pretty name.
    ASSERT_TRUE(GetOSVersionInfo(info));
    EXPECT_EQ(info.dwMajorVersion, quint32(OSGetOSVerinfo()->MajorVersion));
    EXPECT_EQ(QString::fromUtf8(info.szCSDVersion), GetSystemVersion());
}

TEST(GbkCut, NeverEndsInsideACharacter)
{
    // Cuts are counted in GBK bytes: two for each Chinese character here, one for each ASCII
    // letter. "税务abc" cut at 3 keeps "税", because the next character would end at byte 4. "a税" cut
    // at 2 keeps "a", because the character would need bytes 2 and 3.
    struct Case
    {
        const char *text;
        int bytes;
        const char *expected;
    } cases[] = {
        {"abc", 5, "abc"}, {"税务abc", 3, "税"}, {"税务abc", 4, "税务"},
        {"a税", 2, "a"},   {"a税", 0, ""},       {"", 4, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GbkCut(QString::fromUtf8(c.text), c.bytes), QString::fromUtf8(c.expected))
            << c.text << c.bytes;
}

} // namespace
