// The host programs as real child processes in a temporary root: the single-instance guard of
// the local channel, a lock left behind by a killed program, and the Vennor host with stand-ins
// for its product packages.
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "packages/halvex_core/HalvexCorePackage.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace halvex::test;
using halvex::channel::THalvexLocalChannel;

namespace {

const QString kChannel = QStringLiteral("THalvexLoginForm");

class HostProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        halvex_core_initialize();
        db = std::make_unique<TestDatabase>();
        root = db->rootPath();
        // The program and its libraries, linked into the root's bin/ so that the root is theirs.
        const QDir built(QCoreApplication::applicationDirPath());
        for (const char *file :
             {"Halvex", "Halvex.verinfo", "Vennor", "Vennor.verinfo", "libhalvex_core.so",
              "libhalvex_update.so", "libhalvex_web.so", "libhalvex_main.so", "libhalvex_automation_rt.so",
              "libhalvex_Vennor.so", "libhalvex_Gorranbase.so"}) {
            const QString from = built.filePath(QString::fromLatin1(file));
            const QString to = root + "bin/" + QString::fromLatin1(file);
            if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
                ASSERT_TRUE(QFile::copy(from, to)) << file;
            }
        }
        const QString home = QString::fromStdString(runtime.str());
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home));
        env = QProcessEnvironment::systemEnvironment();
        // A screen of 1024 pixels: the start-up check has no resolution hint to show.
        QFile screen(home + "/screen.json");
        ASSERT_TRUE(screen.open(QIODevice::WriteOnly));
        screen.write(R"({"screens": [{"name": "pinned", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                     R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        screen.close();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.fileName());
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("XDG_RUNTIME_DIR", home);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("HALVEX_REGISTRY_DIR", home + "/registry");
    }
    void TearDown() override
    {
        for (auto &p : processes)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        qputenv("XDG_RUNTIME_DIR", previousRuntime);
        db.reset();
    }
    QProcess &start(const QString &program = QStringLiteral("Halvex"))
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess &p = *processes.back();
        p.setProcessEnvironment(env);
        p.start(root + "bin/" + program, {});
        return p;
    }
    static bool holds(const QProcess &p, const QString &channel = kChannel)
    {
        return p.processId() > 0 && THalvexLocalChannel::HolderPid(channel) == p.processId();
    }
    // Waits until what the process wrote to standard error so far contains text.
    static bool says(QProcess &p, QByteArray &said, const char *text)
    {
        return processUntil(
            [&] {
                said += p.readAllStandardError();
                return said.contains(text);
            },
            30000);
    }
    void setMainVersionName(const QString &name) const
    {
        db->exec(
            QStringLiteral("UPDATE SystemConfig SET Value = ? WHERE UserID = 0 AND Category = 'SYSTEM' AND "
                           "Name = 'HALVEXMAINVERSIONNAME'"),
            {name});
    }

    TempDir runtime;
    std::unique_ptr<TestDatabase> db;
    QString root;
    QByteArray previousRuntime;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(HostProgram, SecondStartRestoresTheFirstAndAStaleLockDoesNotBlock)
{
    QProcess &first = start();
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return holds(first); }, 30000))
        << first.readAllStandardError().toStdString();

    QProcess &second = start();
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("restore request delivered"));
    QByteArray said;
    EXPECT_TRUE(processUntil(
        [&] {
            said += first.readAllStandardError();
            return said.contains("message 26264 received");
        },
        10000))
        << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first one keeps running";

    // Killed: the lock file stays behind with a PID that no longer runs.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(THalvexLocalChannel::LockFilePath(kChannel)));
    QProcess &third = start();
    ASSERT_TRUE(third.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return holds(third); }, 30000))
        << third.readAllStandardError().toStdString();

    // The quit request travels the same channel.
    EXPECT_TRUE(THalvexLocalChannel::Send(kChannel, halvex::channel::kQuitRequest));
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
}

TEST_F(HostProgram, VennorKeepsOneInstancePerMainVersion)
{
    setMainVersionName(QStringLiteral("V1"));
    QProcess &first = start(QStringLiteral("Vennor"));
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray firstSaid;
    ASSERT_TRUE(says(first, firstSaid, "login window for user 100001")) << firstSaid.toStdString();
    EXPECT_TRUE(firstSaid.contains("halvex_Gorranbase started"));
    EXPECT_TRUE(firstSaid.contains("InitFactory called, ComServer set")) << firstSaid.toStdString();
    ASSERT_TRUE(holds(first, QStringLiteral("THalvexLoginForm_V1")));

    QProcess &second = start(QStringLiteral("Vennor"));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("restore request delivered"));
    EXPECT_TRUE(says(first, firstSaid, "login window received 26264")) << firstSaid.toStdString();

    // Another main version is another instance.
    setMainVersionName(QStringLiteral("V2"));
    QProcess &other = start(QStringLiteral("Vennor"));
    ASSERT_TRUE(other.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return holds(other, QStringLiteral("THalvexLoginForm_V2")); }, 30000))
        << other.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // A quit request that arrives while the host is still starting finds no loop to end: ask until it ends.
    const std::pair<QProcess *, const char *> hosts[] = {{&first, "THalvexLoginForm_V1"},
                                                         {&other, "THalvexLoginForm_V2"}};
    for (const auto &host : hosts) {
        QProcess *p = host.first;
        const char *channel = host.second;
        ASSERT_TRUE(processUntil(
            [&] {
                THalvexLocalChannel::Send(QString::fromLatin1(channel), halvex::channel::kQuitRequest);
                return p->waitForFinished(500);
            },
            30000))
            << p->readAllStandardError().toStdString();
        EXPECT_EQ(p->exitCode(), 0);
    }
}

TEST_F(HostProgram, VennorWithoutItsProductPackageEndsWithAClearMessage)
{
    ASSERT_TRUE(QFile::remove(root + "bin/libhalvex_Vennor.so"));
    QProcess &p = start(QStringLiteral("Vennor"));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray said = p.readAllStandardError();
    EXPECT_TRUE(said.contains("Vennor: the product package halvex_Vennor.bpl cannot be loaded"))
        << said.toStdString();
    EXPECT_FALSE(said.contains("login window")) << "nothing is shown";
    EXPECT_EQ(THalvexLocalChannel::HolderPid(QStringLiteral("THalvexLoginForm_")), 0);
}

TEST(GlobalAtom, IsANamedTokenOfTheRuntimeFolder)
{
    TempDir runtime;
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.str()));
    EXPECT_FALSE(halvex::channel::GlobalFindAtom("HALVEX_PLUG_NOTIFY"));
    EXPECT_TRUE(halvex::channel::GlobalAddAtom("HALVEX_PLUG_NOTIFY"));
    EXPECT_TRUE(halvex::channel::GlobalFindAtom("HALVEX_PLUG_NOTIFY"));
    EXPECT_FALSE(halvex::channel::GlobalFindAtom("../HALVEX_PLUG_NOTIFY"))
        << "a name never leaves the folder";
    halvex::channel::GlobalDeleteAtom("HALVEX_PLUG_NOTIFY");
    EXPECT_FALSE(halvex::channel::GlobalFindAtom("HALVEX_PLUG_NOTIFY"));
    qputenv("XDG_RUNTIME_DIR", previous);
}

} // namespace
