// The main program as a real child process in a temporary root: the single-instance guard of
// the local channel, a lock left behind by a killed program, and what a start maps.
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "support/Guards.h"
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
        core = std::make_unique<halvex::test::CorePackage>();
        db = std::make_unique<TestDatabase>();
        root = db->rootPath();
        // The program and its libraries, linked into the root's bin/ so that the root is theirs.
        const QDir built(QCoreApplication::applicationDirPath());
        for (const char *file : {"Halvex", "Halvex.verinfo", "libhalvex_core.so", "libhalvex_update.so",
                                 "libhalvex_web.so", "libhalvex_main.so"}) {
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
        env.insert("QT_QPA_PLATFORM", "offscreen");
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
    QProcess &start()
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess &p = *processes.back();
        p.setProcessEnvironment(env);
        p.start(root + "bin/Halvex", {});
        return p;
    }
    static bool holds(const QProcess &p)
    {
        return p.processId() > 0 && THalvexLocalChannel::HolderPid(kChannel) == p.processId();
    }

    TempDir runtime;
    std::unique_ptr<halvex::test::CorePackage> core;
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

// The browser package and the web engine are opened when the first browser is made, not at start-up:
// the running program's map has neither once its login window showed and its loop handles messages.
TEST_F(HostProgram, StartsAndShowsTheLoginWindowWithoutTheBrowserPackage)
{
    QProcess &program = start();
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return holds(program); }, 30000))
        << program.readAllStandardError().toStdString();
    ASSERT_TRUE(THalvexLocalChannel::Send(kChannel, halvex::msg::WM_RESTOREREQUEST));
    QByteArray said;
    ASSERT_TRUE(processUntil(
        [&] {
            said += program.readAllStandardError();
            return said.contains("message 26264 received");
        },
        10000))
        << said.toStdString();

    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray map = maps.readAll();
    EXPECT_TRUE(map.contains("libhalvex_main.so")) << "the map is read";
    EXPECT_FALSE(map.contains("libhalvex_web.so"));
    EXPECT_FALSE(map.contains("libQt6WebEngine"));

    EXPECT_TRUE(THalvexLocalChannel::Send(kChannel, halvex::channel::kQuitRequest));
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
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
