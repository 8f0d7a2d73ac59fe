// Programs that packages bring, on a real root with the real launcher: where a placed file gets
// execute bits, that a package's command then really runs, and what is logged when one cannot.

#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Process.h"
#include "support/ArgRecorder.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/ZipBytes.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

using namespace halvex::test;
namespace fs = std::filesystem;

namespace {

constexpr fs::perms kRw_r__r__ = fs::perms(0644);
constexpr fs::perms kRwxr_xr_x = fs::perms(0755);

class PackagePrograms : public ::testing::Test
{
protected:
    void SetUp() override { SetLogFolder(QString::fromStdString(logs.str() + "/")); }
    void TearDown() override { SetLogFolder(QString()); }

    static std::string md5(const std::string &bytes)
    {
        return EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
    }

    // A package of one file: plain (compressMode "") under fileName in localPath, or a zip.
    static PackageVersion version(const char *fileName, const char *localPath, const std::string &bytes,
                                  const char *mode)
    {
        PackageVersion v;
        v.packageName = "core";
        v.versionId = 42;
        v.fileName = fileName;
        v.localPath = localPath;
        v.compressMode = mode;
        v.fileMD5 = QString::fromStdString(md5(bytes));
        return v;
    }

    TPackageInstallResult install(const PackageVersion &v, const std::string &bytes)
    {
        writeFile(root / "update" / "in.bin", bytes);
        return HalvexUpdateEngine->InstallPackageFile(
            v, QString::fromStdString((root / "update" / "in.bin").string()));
    }

    // A script that runs the recorder, so that starting it leaves a record.
    static std::string recordingScript() { return "#!/bin/sh\nexec '" + argRecorderPath() + "' \"$@\"\n"; }

    fs::perms mode(const fs::path &file) const { return fs::status(file).permissions() & fs::perms::all; }
    QString log() const
    {
        return GbkDecode(QByteArray::fromStdString(
            fs::exists(logs.path() / "HalvexLog.txt") ? readFile(logs.path() / "HalvexLog.txt") : ""));
    }

    TestDatabase db;
    fs::path root = db.rootPath().toStdString();
    TempDir logs;
    TempDir scratch;
    fs::path recordFile = scratch.path() / "record";
    ScopedEnv recordEnv{"HALVEX_RECORD_FILE", recordFile.string()};
};

// The road of a user whose package brings its setup program: downloaded, installed by the pass the
// loader runs, and started from bin/ with its arguments, whatever bits the package gave it.
TEST_F(PackagePrograms, AProgramAPackageBringsRunsFromBin)
{
    struct Case
    {
        const char *name;
        std::string program;
        bool zip; // else plain
    };
    const Case cases[] = {
        {"plain ELF program", readFile(argRecorderPath()), false},
        {"plain script", recordingScript(), false},
        {"ELF program in a zip entry without Unix bits", readFile(argRecorderPath()), true},
        {"script in a zip entry without Unix bits", recordingScript(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "bin" / "setup");
        fs::remove(recordFile);
        fs::remove(logs.path() / "HalvexLog.txt");
        HalvexPackageVersionHelper->DeletePackageVersion("core");
        const std::string bytes =
            c.zip ? withoutUnixModes(zipOfEntries({{"bin/setup", c.program, 0644}})) : c.program;
        PackageVersion v =
            c.zip ? version("setup.zip", "", bytes, "ZIP") : version("setup", "bin", bytes, "");
        v.shellCommand = "setup.exe /S";
        HalvexPackageVersionHelper->AddPackageVersion(v);
        writeFile(QFile::encodeName(HalvexUpdateEngine->GetPackageFileLocalPath(v)).toStdString(), bytes);

        HalvexUpdateEngine->UpdateAllPackagesFromLocal();
        EXPECT_EQ(mode(root / "bin" / "setup"), kRwxr_xr_x);
        const std::optional<ArgRecord> rec = waitForArgRecord(recordFile);
        ASSERT_TRUE(rec) << log().toStdString();
        EXPECT_EQ(rec->args.back(), "/S");
        EXPECT_EQ(fs::path(rec->workDir), root / "bin");
        EXPECT_TRUE(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'core'").toBool());
        EXPECT_FALSE(log().contains(QStringLiteral("升级包命令"))) << log().toStdString();
    }
}

// A placed file takes the bits of the file it replaces, a new one its entry's execute bits within
// 0755; a program in bin/ is executable for whoever may read it. Nothing else gains execute bits.
TEST_F(PackagePrograms, ExecuteBitsFollowTheRulesOfPlacing)
{
    struct Case
    {
        const char *name;
        const char *mode; // compressMode
        const char *folder;
        std::string bytes;
        int entryMode; // of the zip entry
        int oldMode;   // of the file replaced, 0 when none
        fs::perms expected;
    };
    const std::string script = "#!/bin/sh\nexit 7\n", elf = readFile(argRecorderPath()), text = "notes\n";
    const Case cases[] = {
        {"new zip entry 0755", "ZIP", "bin/tool", script, 0755, 0, kRwxr_xr_x},
        {"new zip entry 0777 is masked", "ZIP", "bin/tool", script, 0777, 0, kRwxr_xr_x},
        {"zip entry 0644 over an old 0755 file", "ZIP", "bin/tool", script, 0644, 0755, kRwxr_xr_x},
        {"plain copy over an old 0755 file", "", "bin/tool", script, 0, 0755, kRwxr_xr_x},
        {"new plain script in bin", "", "bin/tool", script, 0, 0, kRwxr_xr_x},
        {"new plain ELF in bin", "", "bin", elf, 0, 0, kRwxr_xr_x},
        {"script without Unix bits in bin", "ZIP", "bin", script, -1, 0, kRwxr_xr_x},
        {"program over an old 0644 one in bin", "", "bin", script, 0, 0644, kRwxr_xr_x},
        {"program over an old 0700 one in bin", "", "bin", script, 0, 0700, fs::perms(0700)},
        {"program over an old 0600 one in bin", "", "bin", elf, 0, 0600, fs::perms(0700)},
        {"text file in bin", "", "bin", text, 0, 0, kRw_r__r__},
        {"text entry without Unix bits in bin", "ZIP", "bin", text, -1, 0, kRw_r__r__},
        {"plain script outside bin", "", "app", script, 0, 0, kRw_r__r__},
        {"ELF without Unix bits outside bin", "ZIP", "app", elf, -1, 0, kRw_r__r__},
        {"program over an old 0644 one outside bin", "", "app", elf, 0, 0644, kRw_r__r__},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path placed = root / c.folder / "run";
        fs::remove_all(root / c.folder);
        fs::create_directories(root / c.folder);
        if (c.oldMode) {
            writeFile(placed, "old");
            fs::permissions(placed, fs::perms(c.oldMode));
        }
        const bool zip = *c.mode != 0;
        const std::string bytes = !zip ? c.bytes
                                  : c.entryMode >= 0
                                      ? zipOfEntries({{"run", c.bytes, c.entryMode}})
                                      : withoutUnixModes(zipOfEntries({{"run", c.bytes, 0755}}));
        ASSERT_EQ(install(version(zip ? "p.zip" : "run", c.folder, bytes, c.mode), bytes),
                  TPackageInstallResult::Installed);
        EXPECT_EQ(mode(placed), c.expected);
        if (c.bytes == script && (c.expected & fs::perms::owner_exec) != fs::perms::none) {
            const halvex::platform::SpawnResult run =
                halvex::platform::spawnProcess({placed.string()}, "", false);
            ASSERT_GT(run.pid, 0);
            EXPECT_EQ(halvex::platform::waitForExit(run.pid), 7);
        }
    }
}

// Each command that cannot run is logged with its own cause and told in the user's words; the call
// answers false. A package whose command fails keeps its placed files and counts as installed, its
// result telling the failure and naming the command.
TEST_F(PackagePrograms, ACommandThatCannotRunIsLoggedWithItsCause)
{
    const std::string windowsProgram = "MZ\x90" + std::string(61, '\0') + "PE";
    writeFile(root / "bin" / "notes.txt", "notes\n");
    fs::create_directories(root / "bin" / "folder");
    writeFile(root / "bin" / "old.sh", "#!/nonexistent/sh\n");
    writeFile(root / "bin" / "crlf.sh", "#!/bin/sh\r\nexit 0\r\n");
    writeFile(root / "bin" / "setup.exe", windowsProgram);
    writeFile(root / "bin" / "win", windowsProgram);
    writeFile(root / "bin" / "broken", std::string("\x7f"
                                                   "ELF",
                                                   4) +
                                           std::string(60, '\0'));
    for (const char *program : {"old.sh", "crlf.sh", "win", "broken"})
        fs::permissions(root / "bin" / program, kRwxr_xr_x);
    struct Case
    {
        const char *command, *logged, *told;
    };
    const Case cases[] = {
        {"missing.exe /S", "升级包命令的程序不存在，未执行：missing.exe /S", "程序不存在"},
        {"notes.txt", "升级包命令的程序没有执行权限，未执行：notes.txt", "程序没有执行权限"},
        {"folder", "升级包命令不是可执行的程序，未执行：folder", "它不是可执行的程序"},
        {"old.sh", "升级包命令的解释程序不存在（/nonexistent/sh），未执行：old.sh",
         "它的解释程序“/nonexistent/sh”不存在"},
        // A script saved with Windows line ends names "/bin/sh\r", which does not exist.
        {"crlf.sh", "升级包命令的解释程序不存在（/bin/sh\\r：第一行以回车符结尾），未执行：crlf.sh",
         "它的解释程序“/bin/sh”后带有回车符（脚本是Windows格式的换行），这样的解释程序不存在"},
        // A Windows program is none of this system, with or without execute bits.
        {"setup.exe /S", "升级包命令是Windows程序，不是本系统的程序，未执行：setup.exe /S",
         "它是Windows程序，不能在本系统上运行"},
        {"win", "升级包命令是Windows程序，不是本系统的程序，未执行：win",
         "它是Windows程序，不能在本系统上运行"},
        {"broken", "升级包命令无法启动：broken", "系统无法启动它"},
        {"/bin/sh", "升级包命令不在程序目录中，未执行：/bin/sh", "它不在程序目录中"},
        {"..\\x", "升级包命令不在程序目录中，未执行：..\\x", "它不在程序目录中"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(logs.path() / "HalvexLog.txt");
        QStringList notRun;
        EXPECT_FALSE(HalvexUpdateEngine->ExecuteShellCommands(QString::fromUtf8(c.command), &notRun));
        EXPECT_TRUE(log().contains(QString::fromUtf8(c.logged))) << log().toStdString();
        EXPECT_EQ(notRun, QStringList{QStringLiteral("命令“%1”没有执行：%2")
                                          .arg(QString::fromUtf8(c.command), QString::fromUtf8(c.told))});
    }

    fs::remove(logs.path() / "HalvexLog.txt");
    PackageVersion v = version("readme.txt", "bin", "read me\n", "");
    v.displayName = "说明";
    v.versionNo = "1.0";
    v.shellCommand = "readme.txt,old.sh";
    writeFile(root / "update" / "in.bin", "read me\n");
    THalvexPackageFailures failures;
    EXPECT_EQ(HalvexUpdateEngine->InstallPackageFile(
                  v, QString::fromStdString((root / "update" / "in.bin").string()), &failures),
              TPackageInstallResult::InstalledScriptFailed);
    EXPECT_EQ(readFile(root / "bin" / "readme.txt"), "read me\n");
    EXPECT_TRUE(log().contains(QStringLiteral("升级包命令的程序没有执行权限，未执行：readme.txt")))
        << log().toStdString();
    QStringList notRun;
    for (const THalvexPackageFailure &f : failures)
        notRun << f.Line();
    EXPECT_EQ(notRun,
              (QStringList{QStringLiteral("说明（版本: 1.0）：命令“readme.txt”没有执行：程序没有执行权限"),
                           QStringLiteral("说明（版本: 1.0）：命令“old.sh”没有执行：它的解释程序“/"
                                          "nonexistent/sh”不存在")}));
}

} // namespace
