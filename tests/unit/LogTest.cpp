/*
 * Tests two log writers and a text splitter. The plain writer puts GBK lines into files under a
 * settable folder, stamped from a replaceable clock. The PlainLogs fixture points both at a
 * temporary folder and a fixed time, and resets them afterwards. The diagnostic writer,
 * THalvexLogHelper, is built per test over a temporary folder with a fixed clock. It appends
 * records to a dated .Data file, each line encoded under the deployment's log key. It also writes
 * a dated .Log file when LogConfig.INI says so, and filters records by the module list and level
 * in that file.
 */
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "support/TestSupport.h"

#include "unit/CodecTestSupport.h"

#include <QDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

using codec_test::app;
using codec_test::q;

// A log folder of its own and a fixed clock, restored afterwards.
class PlainLogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetLogFolder(q(m_dir.path()));
        // An "H" hour has no leading zero, hence stamps such as "9:07:41".
        SetDateTimeFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("H:mm:ss"));
        setNow(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 41)));
    }
    void TearDown() override
    {
        // Resetting the clock and folder keeps later tests off the fixed time and the removed
        // temporary folder.
        SetLogClock(nullptr);
        SetLogFolder(QString());
    }
    void setNow(const QDateTime &now)
    {
        SetLogClock([now] { return now; });
    }
    TempDir m_dir;
};

TEST_F(PlainLogs, ErrorLogLinesInOrderAndTheMidnightForm)
{
    LogError(QStringLiteral("第一行"));
    // The expected text below shows that a stamp at exactly 0:00:00 carries only the date.
    setNow(QDateTime(QDate(2024, 3, 6), QTime(0, 0, 0)));
    LogError("second");
    // The file holds GBK bytes, so it is decoded before being compared with Unicode text.
    const QString text = GbkDecode(QByteArray::fromStdString(readFile(m_dir.path() / "HalvexLog.txt")));
    EXPECT_EQ(text, QStringLiteral("【2024-03-05 9:07:41】第一行\r\n【2024-03-06】second\r\n"));
}

TEST_F(PlainLogs, ExceptionLogCreatesTheFolderAndTheDaysFile)
{
    ExceptionLog("boom");
    // Raw bytes are compared: the exception log goes into a Log subfolder, created on demand,
    // under a name carrying the clock's date.
    EXPECT_EQ(readFile(m_dir.path() / "Log/HalvexExceptionLog2024-03-05.ExcLog"), "\xA1\xBE"
                                                                                  "2024-03-05 9:07:41"
                                                                                  "\xA1\xBF"
                                                                                  "boom\r\n");
    // A folder that cannot be written loses the line silently.
    SetLogFolder(q(m_dir.path() / "missing/deeper"));
    EXPECT_NO_THROW(ExceptionLog("lost"));
    // LogError likewise drops the line instead of raising.
    EXPECT_NO_THROW(LogError("lost"));
}

TEST_F(PlainLogs, ExpiryKeepsOnlyLogsNewerThanSevenDays)
{
    struct Case
    {
        const char *name;
        bool kept;
    };
    const Case cases[] = {
        {"HalvexExceptionLog2024-02-27.ExcLog", false}, // 7 days before 5 March
        {"HalvexExceptionLog2024-02-28.ExcLog", true},  // 6 days
        {"HalvexExceptionLog2024-02-04.ExcLog", false}, // 30 days
        {"HalvexExceptionLog2024-03-05.ExcLog", true},  // today
        {"notes.ExcLog", false},                        // no date: always goes
        {"HalvexExceptionLog2024-02-01.txt", true},     // other extension
    };
    for (const Case &c : cases)
        writeFile(m_dir.path() / "Log" / c.name, "x");
    // Every file was just written, yet 2024-02-27 goes, so age is counted from the date in the
    // name against the fixed clock, not from file times.
    DelExpireExcLog();
    for (const Case &c : cases)
        EXPECT_EQ(fs::exists(m_dir.path() / "Log" / c.name), c.kept) << c.name;
}

TEST_F(PlainLogs, ErrorListAppendsAndNeverRewrites)
{
    SaveExceptionToErrorLogFile("one");
    EXPECT_EQ(readFile(m_dir.path() / "ErrorLog.txt"), "one\r\n");
    // The file now ends without a line break; the next append must add one first, so that "two"
    // starts its own line.
    writeFile(m_dir.path() / "ErrorLog.txt", "old without break");
    SaveExceptionToErrorLogFile("two");
    EXPECT_EQ(readFile(m_dir.path() / "ErrorLog.txt"), "old without break\r\ntwo\r\n");
    // Unlike the other plain writers, this one raises EHalvexError when its folder is missing.
    SetLogFolder(q(m_dir.path() / "missing"));
    EXPECT_THROW(SaveExceptionToErrorLogFile("x"), EHalvexError);
}

TEST_F(PlainLogs, TwoThreadsNeverInterleaveALine)
{
    // 2 threads × 200 lines = 400 lines. Each line must end in 3000 of one letter and the CR, so
    // no line was split by the other thread.
    const QString a(3000, u'a');
    const QString b(3000, u'b');
    auto writer = [](const QString &text) {
        for (int i = 0; i < 200; ++i)
            LogError(text);
    };
    std::thread t1(writer, a);
    std::thread t2(writer, b);
    t1.join();
    t2.join();
    const QList<QByteArray> lines =
        QByteArray::fromStdString(readFile(m_dir.path() / "HalvexLog.txt")).split('\n');
    ASSERT_EQ(lines.size(), 401); // the last is the empty rest after the final break
    for (int i = 0; i < 400; ++i) {
        const QString line = GbkDecode(lines[i]);
        EXPECT_TRUE(line.endsWith(a + u'\r') || line.endsWith(b + u'\r')) << i;
    }
}

// The diagnostic writer, with its own folders and clock.
class DiagnosticLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        THalvexDeployment d = RandomHalvexDeployment();
        // A fixed key lets the test recompute the encoded form of a line with OSDesEncode.
        d.LogKey = "12345678";
        SetHalvexDeployment(d);
    }
    std::unique_ptr<THalvexLogHelper> make()
    {
        // Both folders are the temporary one; the clock's 250 ms appears as ":250" in each header.
        return std::make_unique<THalvexLogHelper>(q(m_dir.path()), q(m_dir.path()), [] {
            return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 41, 250));
        });
    }
    void config(const std::string &body) { writeFile(m_dir.path() / "LogConfig.INI", body); }
    // File names come from the clock's date, 2024-03-05.
    fs::path dataFile() const { return m_dir.path() / "Log/20240305.Data"; }
    fs::path userFile() const { return m_dir.path() / "Log/20240305.Log"; }
    TempDir m_dir;
};

TEST_F(DiagnosticLog, WithoutSettingsOnlyLevelZeroGoesToTheDataFile)
{
    auto log = make();
    // Level 1 is above the default level 0, so nothing is written.
    log->WriteLog("Mod", "Meth", "high", "CAT", 1);
    EXPECT_FALSE(fs::exists(dataFile()));
    log->WriteLog("Mod", "Meth", QStringLiteral("多行\r\n内容"), "CAT", 0);
    EXPECT_FALSE(fs::exists(userFile()));
    EXPECT_FALSE(fs::exists(m_dir.path() / "LogConfig.INI"));
    auto lines = log->ReadLog(q(dataFile()));
    ASSERT_TRUE(lines);
    // One record reads back as four lines: the header "[time][module][method][level][category]", a
    // 63-dash rule, the text with its inner CR LF kept in one entry, and an empty line.
    ASSERT_EQ(lines->size(), 4);
    EXPECT_EQ((*lines)[0], QStringLiteral("[2024-03-05 09:07:41:250][Mod][Meth][0][CAT]"));
    EXPECT_EQ((*lines)[1], QString(63, u'-'));
    EXPECT_EQ((*lines)[2], QStringLiteral("多行\r\n内容"));
    EXPECT_EQ((*lines)[3], QString());
    // Each line is the counted DES form of its GBK bytes under the log key.
    const std::string raw = readFile(dataFile());
    EXPECT_EQ(
        raw.substr(0, raw.find("\r\n")),
        OSDesEncode("12345678", GbkEncode(QStringLiteral("[2024-03-05 09:07:41:250][Mod][Meth][0][CAT]")))
            .toStdString());
    // A missing file gives an empty result, not an empty list.
    EXPECT_FALSE(log->ReadLog(q(m_dir.path() / "none.Data")));
}

TEST_F(DiagnosticLog, ModuleFiltersAndUserLog)
{
    struct Case
    {
        const char *modules;
        const char *module;
        bool written;
    };
    // Module names match case-insensitively, "*" admits any module, and quotes keep "B C" as one
    // name among space-separated ones.
    const Case cases[] = {
        {"A;B", "a", true}, {"A;B", "B", true},         {"A;B", "C", false},
        {"*;A", "C", true}, {"A \"B C\"", "B C", true}, {"A \"B C\"", "C", false},
    };
    for (const Case &c : cases) {
        // The Log folder is removed per case, so the existence checks reflect only this case.
        fs::remove_all(m_dir.path() / "Log");
        // Level 3 in the settings admits the level-3 write below; SaveToUserLog makes the .Log
        // file appear along with the .Data file.
        config(std::string("[Configuration]\r\nSaveToUserLog=true\r\nExecuteLogLevel=3\r\nExecuteModule=") +
               c.modules + "\r\n");
        auto log = make();
        log->WriteLog(c.module, "", "x", "", 3);
        EXPECT_EQ(fs::exists(dataFile()), c.written) << c.modules << " / " << c.module;
        EXPECT_EQ(fs::exists(userFile()), c.written) << c.modules << " / " << c.module;
    }
}

TEST_F(DiagnosticLog, SettingsDefaultsAreAddedAndABadLevelMeansZero)
{
    // "abc" does not parse, so the level is 0; the missing keys are written back with their
    // defaults, FALSE and "*".
    config("[Configuration]\r\nExecuteLogLevel=abc\r\n");
    auto log = make();
    EXPECT_EQ(log->CurrentLogLevel(), 0);
    EXPECT_FALSE(log->SaveToUserlog());
    EXPECT_EQ(log->CurrentLogModule(), QStringList{"*"});
    const std::string ini = readFile(m_dir.path() / "LogConfig.INI");
    EXPECT_NE(ini.find("SaveToUserLog=FALSE"), std::string::npos);
    EXPECT_NE(ini.find("ExecuteModule=*"), std::string::npos);
}

TEST_F(DiagnosticLog, DamagedLinesAreMarkedAndFileErrorsStayInside)
{
    auto log = make();
    log->WriteLog("M", "", "kept", "", 0);
    std::string raw = readFile(dataFile());
    // The prepended junk reads back as kDamagedLine, followed by the record's four lines, so
    // "kept" lands at index 3.
    writeFile(dataFile(), "garbage line\r\n" + raw);
    auto lines = log->ReadLog(q(dataFile()));
    ASSERT_EQ(lines->size(), 5);
    EXPECT_EQ((*lines)[0], QString::fromUtf8(THalvexLogHelper::kDamagedLine));
    EXPECT_EQ((*lines)[3], QStringLiteral("kept"));

    // "Log" taken by a file: the record is dropped, nothing raises.
    TempDir other;
    writeFile(other.path() / "Log", "a file, not a folder");
    THalvexLogHelper blocked(q(other.path()), q(other.path()));
    EXPECT_NO_THROW(blocked.WriteLog("M", "", "x", "", 0));
}

TEST_F(DiagnosticLog, LogEnabledSwitchesTheLevelAndStoresTheKey)
{
    std::vector<std::pair<QString, QString>> stored;
    // The writer is a static hook capturing stored, so it is cleared below before stored goes
    // away.
    THalvexLogHelper::SetConfigWriter(
        [&](const THalvexConfigKeyName &k, const QString &v) { stored.emplace_back(k.Key(), v); });
    auto log = make();
    EXPECT_FALSE(log->LogEnabled());
    log->SetLogEnabled(false); // no change: nothing stored
    log->SetLogEnabled(true);
    // Enabling raises the level to the largest int and stores it under SYSTEM.HALVEXLOGENABLED;
    // disabling stores "0".
    EXPECT_EQ(log->CurrentLogLevel(), 2147483647);
    log->SetLogEnabled(false);
    THalvexLogHelper::SetConfigWriter(nullptr);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0],
              std::make_pair(QStringLiteral("SYSTEM.HALVEXLOGENABLED"), QStringLiteral("2147483647")));
    EXPECT_EQ(stored[1].second, QStringLiteral("0"));
}

TEST_F(DiagnosticLog, PlatformHookWritesThroughTheWriter)
{
    auto log = make();
    // The global helper is pointed at this writer only while the hook is connected, and cleared
    // before the writer is freed.
    HalvexLogHelper = log.get();
    ConnectPlatformLogToHalvexLog();
    // A failed zip reports through the platform hook of the core (the test's own copy of the
    // platform library has a hook of its own).
    EXPECT_FALSE(AddToZipFile(q(m_dir.path() / "none.txt"), q(m_dir.path() / "no/dir/x.zip"), ""));
    DisconnectPlatformLog();
    HalvexLogHelper = nullptr;
    auto lines = log->ReadLog(q(dataFile()));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 4);
    // The hook writes at level 0 with module "Platform" and category "SYSTEM", so the default
    // settings admit it.
    EXPECT_EQ((*lines)[0], QStringLiteral("[2024-03-05 09:07:41:250][Platform][][0][SYSTEM]"));
    EXPECT_TRUE((*lines)[2].startsWith(QStringLiteral("zip "))) << (*lines)[2].toStdString();
}

TEST(DelimitedText, ClassLibraryRule)
{
    EXPECT_EQ(SplitDelimitedText("A;B", u';'), (QStringList{"A", "B"}));
    // Both spaces and the delimiter split; quotes keep "C D" as one item.
    EXPECT_EQ(SplitDelimitedText("A B;\"C D\";E", u';'), (QStringList{"A", "B", "C D", "E"}));
    EXPECT_EQ(SplitDelimitedText("*", u';'), QStringList{"*"});
}

} // namespace
