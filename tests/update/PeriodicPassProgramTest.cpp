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

} // namespace
