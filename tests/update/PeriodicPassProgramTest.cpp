// The periodic update pass of the real main program in a root of its own, against the fake platform
// server, with the argument recorder as bin/HalvexLoader: a package that never arrives is logged once
// and restarts nothing; a verified one restarts through the loader with "RESET". The pass goes through
// the proxy of the settings from the start.
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Process.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "support/ArgRecorder.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/UpdateReplies.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace halvex::test;

namespace {

struct PassCase
{
    const char *name;
    int downloadMode;
    bool rightDigest;
    const char *logged; // the cause the one log line names; empty: the package arrives
};

void PrintTo(const PassCase &c, std::ostream *os)
{
    *os << c.name;
}

// The main program linked into a root of its own, the fake platform server as its support service.
class MainProgramInItsRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const fs::path bin = root / "bin";
        for (const char *file : {"Halvex", "Halvex.verinfo", "libhalvex_core.so", "libhalvex_update.so",
                                 "libhalvex_web.so", "libhalvex_main.so"}) {
            const fs::path from = fs::path(HALVEX_PROGRAM_DIR) / file;
            if (::link(from.c_str(), (bin / file).c_str()) != 0)
                fs::copy_file(from, bin / file);
        }
        fs::copy_file(argRecorderPath(), bin / "HalvexLoader");

        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"));
        // A restart offer would start the loader at the first tick of the countdown.
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.RESETTIMES"), QStringLiteral("0"));
    }
    void TearDown() override
    {
        if (running > 0) {
            // The quit request over the local channel, then signals (bounded).
            halvex::platform::stopProcess(running, (root / "bin" / "Halvex").string());
            halvex::platform::waitForExit(running);
        }
    }

    void start()
    {
        running =
            halvex::platform::spawnProcess({(root / "bin" / "Halvex").string()}, std::string(), false).pid;
        ASSERT_GT(running, 0);
    }

    QString log() const
    {
        return GbkDecode(QByteArray::fromStdString(readFile(root / "bin" / "HalvexLog.txt")));
    }

    CorePackage core;
    TestDatabase db;
    fs::path root = db.rootPath().toStdString();
    TempDir scratch;
    fs::path recordFile = scratch.path() / "record";
    ScopedEnv recordEnv{"HALVEX_RECORD_FILE", recordFile.string()};
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", scratch.path().string()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", (scratch.path() / "config").string()};
    ScopedEnv registryEnv{"HALVEX_REGISTRY_DIR", (scratch.path() / "registry").string()};
    ScopedEnv qpaEnv{"QT_QPA_PLATFORM", "offscreen"};
    ScopedEnv sandboxEnv{"QTWEBENGINE_DISABLE_SANDBOX", "1"};
    ScopedEnv logEnv{"HALVEX_LOG_DIR", static_cast<const char *>(nullptr)};
    std::unique_ptr<FakePlatformServer> server;
    pid_t running = -1;
};

// An HTTP proxy in the settings carries what the program sends before anyone logs in: the update pass
// reaches the service only through it.
TEST_F(MainProgramInItsRoot, FirstServiceRequestGoesThroughTheConfiguredProxy)
{
    RecordingHttpProxy proxy;
    HalvexProxy->SaveProxySetting(QStringLiteral("4"), QStringLiteral("127.0.0.1"),
                                  QString::number(proxy.port()), QString(), QString(), false);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitUntil([&] { return !server->requests().empty(); }, 60000)) << log().toStdString();
    // The proxy records a request before it forwards it.
    const std::string first =
        server->requests().front().method + " " + server->baseUrl() + server->requests().front().path + " ";
    const std::vector<std::string> proxied = proxy.requests();
    EXPECT_TRUE(std::any_of(proxied.begin(), proxied.end(),
                            [&](const std::string &head) { return head.rfind(first, 0) == 0; }))
        << first << " is not among the " << proxied.size() << " requests the proxy saw";
}

class PeriodicPassProgram : public MainProgramInItsRoot, public ::testing::WithParamInterface<PassCase>
{
protected:
    // Announces update version 5 with the package "forms": its content through the service, and its
    // file at its address only when it is to arrive (else a 404).
    void announce(const PassCase &c)
    {
        const std::string bytes = "form templates";
        const std::string md5 =
            EncryptWithMD5(QByteArray::fromStdString(c.rightDigest ? bytes : bytes + "!")).toStdString();
        server->script("halvex.updateService", "getPackageContent", packageContentReply(md5, bytes));
        if (!*c.logged) {
            FakeHttpReply file;
            file.body = bytes;
            server->serve("/files/forms.dat", file);
        }
        server->script("halvex.updateService", "getRecentUpdate",
                       packageAnnouncement("5", {{"packageName", "forms"},
                                                 {"fileName", "forms.dat"},
                                                 {"compressMode", "NONE"},
                                                 {"localPath", "app"},
                                                 {"fileMD5", md5},
                                                 {"downloadMode", std::to_string(c.downloadMode)},
                                                 {"fileUrl", server->baseUrl() + "/files/forms.dat"},
                                                 {"versionId", "7"}}));
    }
};

TEST_P(PeriodicPassProgram, OnlyAVerifiedPackageRestartsThroughTheLoader)
{
    const PassCase &c = GetParam();
    announce(c);
    ASSERT_NO_FATAL_FAILURE(start());

    if (!*c.logged) {
        const std::optional<ArgRecord> rec = waitForArgRecord(recordFile, std::chrono::seconds(60));
        ASSERT_TRUE(rec) << log().toStdString();
        EXPECT_EQ(rec->args, (std::vector<std::string>{(root / "bin" / "HalvexLoader").string(), "RESET"}));
        EXPECT_EQ(fs::path(rec->workDir), root / "bin");
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return log().contains(QStringLiteral("forms")); }, 60000))
        << "the failed package is logged";
    // A restart offered at the end of the pass would start the loader one second later; a window of
    // several seconds shows that none comes (it cannot fail a sound program, only miss a faulty one).
    EXPECT_FALSE(waitForArgRecord(recordFile, std::chrono::seconds(4))) << "no loader RESET started";
    EXPECT_FALSE(halvex::platform::waitForProcessEnd(running, std::chrono::milliseconds(0)))
        << "the main program keeps running";
    const QString text = log();
    EXPECT_EQ(text.count(QStringLiteral("forms")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.logged))) << text.toStdString();
    // Dated in the system's form, which the program sets at start whatever the locale's.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^【\\d{4}-\\d\\d-\\d\\d \\d{1,2}:\\d\\d:\\d\\d】"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_FALSE(db.scalar("SELECT DOWNLOADED FROM PackageVersion WHERE PACKAGE_NAME = 'forms'").toBool());
}

INSTANTIATE_TEST_SUITE_P(Packages, PeriodicPassProgram,
                         ::testing::Values(PassCase{"MissingFile", 1, true, "HTTP 404"},
                                           PassCase{"WrongDigest", 0, false, "升级包校验失败"},
                                           PassCase{"Verified", 1, true, ""}),
                         [](const ::testing::TestParamInfo<PassCase> &info) { return info.param.name; });

// The second of two packages a pass finds, beside a good one.
struct MixedCase
{
    const char *name;
    std::string bytes;    // served at its address
    std::string digestOf; // the bytes its announced digest is taken of
    const char *compressMode;
    const char *sqlCommand;
    bool recorded, installed; // its row afterwards
    const char *told;         // what the next login window is left
};

void PrintTo(const MixedCase &c, std::ostream *os)
{
    *os << c.name;
}

// The whole road of a pass that finds two packages: the real main program saves what it can and
// offers the restart, the real loader it restarts installs what was saved, and the next login window
// is told each package that did not go in, with its cause. The loader then starts the argument
// recorder as the main program ("SYSTEM.APPNAME"), which leaves the text for the test to read.
class PassThenRestart : public MainProgramInItsRoot, public ::testing::WithParamInterface<MixedCase>
{
protected:
    void SetUp() override
    {
        MainProgramInItsRoot::SetUp();
        fs::remove(root / "bin" / "HalvexLoader");
        fs::copy_file(HALVEX_LOADER_PROGRAM, root / "bin" / "HalvexLoader");
        fs::copy_file(argRecorderPath(), root / "bin" / "HalvexNext");
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.APPNAME"), QStringLiteral("HalvexNext"));
    }

    std::vector<std::pair<std::string, std::string>> package(const char *name, const char *label,
                                                             const std::string &bytes,
                                                             const std::string &digestOf, const char *mode,
                                                             const char *sql, const char *versionId)
    {
        FakeHttpReply file;
        file.body = bytes;
        server->serve(std::string("/files/") + name, file);
        return {{"packageName", name},
                {"displayName", label},
                {"versionNo", "2.0"},
                {"fileName", name},
                {"compressMode", mode},
                {"localPath", "app"},
                {"fileMD5", EncryptWithMD5(QByteArray::fromStdString(digestOf)).toStdString()},
                {"downloadMode", "1"},
                {"fileUrl", server->baseUrl() + "/files/" + name},
                {"sqlCommand", sql},
                {"versionId", versionId}};
    }
};

TEST_P(PassThenRestart, TheNextLoginIsToldEachPackageThatDidNotGoIn)
{
    const MixedCase &c = GetParam();
    server->script(
        "halvex.updateService", "getRecentUpdate",
        packagesAnnouncement(
            "5", {package("forms", "表单", "form templates", "form templates", "NONE", "", "7"),
                  package("reports", "报表", c.bytes, c.digestOf, c.compressMode, c.sqlCommand, "8")}));
    ASSERT_NO_FATAL_FAILURE(start());

    const std::optional<ArgRecord> rec = waitForArgRecord(recordFile, std::chrono::seconds(60));
    ASSERT_TRUE(rec) << "the loader restarted the main program\n" << log().toStdString();
    EXPECT_EQ(rec->args, std::vector<std::string>{(root / "bin" / "HalvexNext").string()});
    EXPECT_EQ(readFile(root / "app" / "forms"), "form templates");
    EXPECT_TRUE(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'forms'").toBool());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM PackageVersion WHERE PACKAGE_NAME = 'reports'").toInt(),
              c.recorded ? 1 : 0);
    EXPECT_EQ(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'reports'").toBool(),
              c.installed);
    EXPECT_EQ(db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'STARTUPINFORMATION'").toString(),
              QString::fromUtf8(c.told));
}

INSTANTIATE_TEST_SUITE_P(
    SecondPackage, PassThenRestart,
    ::testing::Values(
        MixedCase{"Installed", "reports", "reports", "NONE", "", true, true, "系统已经升级到最新版本。"},
        MixedCase{"WrongDigest", "reports", "reports!", "NONE", "", false, false,
                  "系统已经升级，但以下升级包没有下载成功，下次检查更新时将重新下载：\n报表（版本: 2.0）："
                  "升级包校验失败（下载的内容与升级服务器公布的不一致），没有保存"},
        MixedCase{"NoArchive", "PK\x03\x04 this is no zip archive", "PK\x03\x04 this is no zip archive",
                  "ZIP", "", true, false,
                  "系统已经升级，但以下升级包没有安装成功，将在下次启动时再次安装：\n报表（版本: 2.0）："
                  "升级包无法解压（文件已损坏或不是可以识别的压缩格式），没有安装"},
        MixedCase{"FailingScript", "reports", "reports", "NONE", "INSERT INTO NoSuchTable VALUES (1)", true,
                  true,
                  "系统已经升级，但以下升级包的数据库升级脚本没有执行成功：\n报表（版本: 2.0）："
                  "数据库升级脚本执行出错，数据库没有改动，请与系统管理员联系"}),
    [](const ::testing::TestParamInfo<MixedCase> &info) { return info.param.name; });

} // namespace
