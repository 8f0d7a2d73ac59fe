// Start-up parameters, run at start-up, identity-card numbers and the small machine queries of
// the utility library; the GBK cut of the core's GBK door.
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <tuple>

using namespace halvex::test;

namespace {

TEST(StartupParam, MatchesNamesUpperCasedAndKeepsTheValue)
{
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
    for (const Case &c : cases)
        EXPECT_EQ(GetStartupParam(params, c.name), QString::fromUtf8(c.expected)) << c.name;
}

TEST(IdCard, ChecksLengthCharactersAreaCalendarClockAndCheckDigit)
{
    const THalvexClock previous = SetCoreClock([] { return QDateTime(QDate(2010, 6, 1), QTime(12, 0)); });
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
    for (const Case &c : cases) {
        QString msg;
        EXPECT_EQ(VerifyIDCARD(QString::fromUtf8(c.id), msg), c.code) << c.id;
        if (c.code) {
            EXPECT_EQ(msg, QString::fromUtf8(c.msg)) << c.id;
        }
    }
    SetCoreClock(previous);
}

TEST(IdCard, BirthDateAfterNowIsReportedWhenTheCheckDigitIsRight)
{
    const THalvexClock previous = SetCoreClock([] { return QDateTime(QDate(2010, 6, 1), QTime(12, 0)); });
    QString msg;
    // 11010120110101123 weighted sum -> check character computed by the routine itself.
    static const QString base = QStringLiteral("11010120110101123");
    static const int w[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (base[i].unicode() - u'0') * w[i];
    const QString id = base + QStringLiteral("10X98765432")[sum % 11];
    EXPECT_EQ(VerifyIDCARD(id, msg), 4);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("身份证号码中的出生日期大于系统当前日期")));
    SetCoreClock([] { return QDateTime(QDate(2011, 1, 2), QTime(0, 0)); });
    EXPECT_EQ(VerifyIDCARD(id, msg), 0);
    SetCoreClock(previous);
}

TEST(RunAtStartup, WritesAQuotedAutostartEntryAndRemovesIt)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.str()) + "/autostart";
    SetRunOnOSStartup(true, QStringLiteral("/opt/my app/bin/Halvex\"Loader$"), folder);
    QFile entry(AutostartEntryPath(folder));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    entry.close();
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/my app/bin/Halvex\\\"Loader\\$\"\n")))
        << text.toStdString();
    SetRunOnOSStartup(true, QString(), folder);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains("/HalvexLoader\"\n"))
        << "beside the running program";
    entry.close();
    SetRunOnOSStartup(false, QString(), folder);
    EXPECT_FALSE(QFile::exists(entry.fileName()));
    SetRunOnOSStartup(false, QString(), folder); // absent: nothing happens
}

TEST(MachineQueries, TablesAndConversions)
{
    EXPECT_EQ(GetPrinterPortName(1024), "正在打印");
    EXPECT_EQ(GetPrinterPortName(3), "未知");
    EXPECT_EQ(GetPrinterPortName(4194304), "门开");
    EXPECT_DOUBLE_EQ(HorPiextoMill(96, 96), 25.4);
    EXPECT_DOUBLE_EQ(VerMilltoPiex(25.4, 300), 300.0);
    EXPECT_DOUBLE_EQ(HorPiextoMill(1, 300), 0.0847);
    struct Case
    {
        const char *brand;
        double hz;
    } cases[] = {
        {"Intel(R) Core(TM)2 Duo CPU     E8400  @ 3.00GHz", 3.0 * 1024 * 1024},
        {"Some Processor                       @  800MHz", 800.0 * 1024},
        {"Some Processor                       @ x.yzGHz", 1.0 * 1024 * 1024},
        {"AMD Ryzen 7 5800X 8-Core Processor             ", 0},
        {"short", 0},
    };
    for (const Case &c : cases) {
        QByteArray brand(c.brand);
        brand += '\0'; // the processor's string ends in a NUL
        EXPECT_DOUBLE_EQ(CpuHzFromBrand(brand), c.hz) << c.brand;
    }
    EXPECT_TRUE(GetMemory().endsWith("GB"));
    EXPECT_FALSE(IsWin64());
    QString edition;
    EXPECT_EQ(GetWindowsSystemVersion(edition), WinNone);
}

// The machine queries of the utility library that nothing in the system calls yet: their Linux answers.
TEST(MachineQueries, StandInAnswers)
{
    EXPECT_DOUBLE_EQ(VerPiextoMill(96, 96), 25.4) << "vertical and horizontal pixels are the same size";
    EXPECT_DOUBLE_EQ(VerPiextoMill(1, 300), HorPiextoMill(1, 300));
    EXPECT_GE(GetCPUHZ(), 0.0);
    EXPECT_EQ(GetDefaultPrinterName(), QString());
    EXPECT_TRUE(GetWinPortNames().isEmpty());
    EXPECT_EQ(OSShortToLongPath(QStringLiteral("/opt/长 名/x")), QStringLiteral("/opt/长 名/x"));

    TempDir dir;
    const auto disk = OSGetDiskStat(QString::fromStdString(dir.str()));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->DiskType, 3);
    EXPECT_GT(disk->TotalSpace, 0);
    EXPECT_LE(disk->AvailableSpace, disk->TotalFreeSpace);
    EXPECT_LE(disk->TotalFreeSpace, disk->TotalSpace);
    EXPECT_EQ(OSGetDiskStat(QString::fromStdString(dir.str()) + QStringLiteral("/missing/x")), nullptr);

    QString pretty;
    QFile release(QStringLiteral("/etc/os-release"));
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

// The page file is the commit limit of /proc/meminfo, not the swap size.
TEST(MachineQueries, PageFileIsTheCommitLimit)
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    qint64 commitLimit = -1;
    for (const QByteArray &line : meminfo.readAll().split('\n'))
        if (line.startsWith("CommitLimit:"))
            commitLimit = line.mid(12).trimmed().split(' ').front().toLongLong() * 1024;
    ASSERT_GT(commitLimit, 0);
    const auto status = OSGetMemStat();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->TotalPageFile, commitLimit);
    EXPECT_LE(status->AvailPageFile, status->TotalPageFile);
}

TEST(GbkCut, NeverEndsInsideACharacter)
{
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
