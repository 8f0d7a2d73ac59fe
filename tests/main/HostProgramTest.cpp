// The host programs as real child processes in a temporary root: the single-instance guard of
// the local channel, a lock left behind by a killed program, what a start maps, and the Vennor host with
// stand-ins for its product packages.
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "hosts/vennor/VennorStartFailure.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace halvex::test;
using halvex::channel::THalvexLocalChannel;

namespace {

const QString kChannel = QStringLiteral("THalvexLoginForm");

// This process's environment without a display or a chosen platform.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}
// A program takes the channel before it builds its login window and answers once its loop runs, which
// on a loaded machine can be seconds later than the default wait of a send.
constexpr int kAnswerWaitMs = 30000;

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
        for (const char *file :
             {"Halvex", "Halvex.verinfo", "Vennor", "Vennor.verinfo", "HalvexLoader", "HalvexLoader.verinfo",
              "libhalvex_core.so", "libhalvex_update.so", "libhalvex_web.so", "libhalvex_main.so",
              "libhalvex_automation_rt.so", "libhalvex_Vennor.so", "libhalvex_Gorranbase.so"}) {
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
    QProcess &start(const QString &program = QStringLiteral("Halvex"), const QStringList &arguments = {})
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess &p = *processes.back();
        p.setProcessEnvironment(env);
        p.start(root + "bin/" + program, arguments);
        return p;
    }
    void setConfig(const char *category, const char *name, const QString &value)
    {
        db->exec(QStringLiteral(
                     "UPDATE SystemConfig SET Value = ? WHERE UserID = 0 AND Category = ? AND Name = ?"),
                 {value, QString::fromLatin1(category), QString::fromLatin1(name)});
    }
    // The fake platform server with the deployment's service key; its front page answers the network check.
    static std::unique_ptr<FakePlatformServer> startServer()
    {
        FakeServerOptions options;
        options.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
        auto server = std::make_unique<FakePlatformServer>(options);
        server->serve("/", FakeHttpReply{});
        return server;
    }
    // A registered user whose saved password logs in automatically at the server's address.
    void logInAutomaticallyAt(const FakePlatformServer &server)
    {
        setConfig("SYSTEM", "HALVEXSERVICEURLSECURITY", QString::fromStdString(server.baseUrl()));
        setConfig("LOGIN", "REMENBERPASSWORD", "1");
        setConfig("LOGIN", "AUTOLOGIN", "1");
        setConfig("LOGIN", "LOGINNAME", "zhangsan");
        setConfig("LOGIN", "LOGINPASSWORD", "pw");
        THalvexUserProfile user;
        user.userName = QStringLiteral("zhangsan");
        user.name = QStringLiteral("张三");
        user.password = QStringLiteral("pw");
        user.enabled = true;
        user.RegInServ = true;
        HalvexUserHelper->CreateUser(user);
    }
    static std::vector<std::string> actionsOf(const FakePlatformServer &server)
    {
        std::vector<std::string> seen;
        for (const FakeRequest &r : server.requests())
            if (!r.action.empty())
                seen.push_back(r.action);
        return seen;
    }
    // Waits until the program's CPU time stands still: it waits in its event loop.
    static bool waitsInItsLoop(const QProcess &program)
    {
        const auto cpuTicks = [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(program.processId()));
            if (!stat.open(QIODevice::ReadOnly))
                return -1LL;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1LL;
        };
        long long before = cpuTicks();
        return processUntil(
            [&] {
                QThread::msleep(500);
                const long long now = cpuTicks();
                const bool still = now >= 0 && now == before;
                before = now;
                return still;
            },
            60000);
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
    std::unique_ptr<halvex::test::CorePackage> core;
    std::unique_ptr<TestDatabase> db;
    QString root;
    QByteArray previousRuntime;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
};

// A start while another program holds the channel asks that one to restore its window and ends at
// once; here the test holds the channel and receives the request.
TEST_F(HostProgram, SecondStartAsksTheHolderToRestoreAndEnds)
{
    THalvexLocalChannel holder(kChannel);
    ASSERT_TRUE(holder.Acquire());
    std::vector<quint32> received;
    holder.OnMessage = [&](quint32 msg) { received.push_back(msg); };
    QProcess &second = start();
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_TRUE(processUntil([&] { return !received.empty(); }, 10000));
    EXPECT_EQ(received, std::vector<quint32>{halvex::msg::WM_RESTOREREQUEST});
    EXPECT_EQ(THalvexLocalChannel::HolderPid(kChannel), QCoreApplication::applicationPid())
        << "the channel stays with its holder";
}

TEST_F(HostProgram, SecondStartLeavesTheFirstRunningAndAStaleLockDoesNotBlock)
{
    QProcess &first = start();
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return holds(first); }, 30000))
        << first.readAllStandardError().toStdString();

    QProcess &second = start();
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first one keeps running";
    EXPECT_TRUE(holds(first));

    // Killed: the lock file stays behind with a PID that no longer runs.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(THalvexLocalChannel::LockFilePath(kChannel)));
    QProcess &third = start();
    ASSERT_TRUE(third.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return holds(third); }, 30000))
        << third.readAllStandardError().toStdString();

    // The quit request travels the same channel, once the program waits in its loop (a quit taken before
    // that has no loop to end).
    ASSERT_TRUE(waitsInItsLoop(third));
    EXPECT_TRUE(THalvexLocalChannel::Send(kChannel, halvex::channel::kQuitRequest, kAnswerWaitMs));
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
}

// The browser package and the web engine are opened when the first browser is made, the sound package
// and Qt Multimedia on the first sound, libarchive with the first archive, libssl with the first TLS
// transfer, the code page's converter with the first text that is not ASCII, Qt's image plug-ins with
// the first picture read by guessing its format (a tool bar's extension button, a picture that is no
// PNG) and the print library (Qt's print support, libcups) with the first printer query: the running
// program's map has none of them once its login window showed and its loop handles messages. The
// single-instance channel needs no Qt Network.
TEST_F(HostProgram, StartsAndShowsTheLoginWindowWithoutWhatOnlyLaterWorkNeeds)
{
    // The default skin, whose pictures the login reads.
    writeFile(root.toStdString() + "images/skin/config.ini", "[set]\r\nskin=blue\r\n");
    QProcess seed;
    seed.start(QCoreApplication::applicationDirPath() + QStringLiteral("/halvex_skinseed"),
               {root, root + QStringLiteral("no-theme")});
    ASSERT_TRUE(seed.waitForFinished(60000));
    ASSERT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().toStdString();

    QProcess &program = start();
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return holds(program); }, 30000))
        << program.readAllStandardError().toStdString();
    ASSERT_TRUE(THalvexLocalChannel::Send(kChannel, halvex::msg::WM_RESTOREREQUEST, kAnswerWaitMs));
    // The login window shows before the loop starts; once the program's CPU time stands still it waits
    // in that loop.
    ASSERT_TRUE(waitsInItsLoop(program));

    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray map = maps.readAll();
    EXPECT_TRUE(map.contains("libhalvex_main.so")) << "the map is read";
    EXPECT_FALSE(map.contains("libhalvex_web.so"));
    EXPECT_FALSE(map.contains("libQt6WebEngine"));
    EXPECT_FALSE(map.contains("libhalvex_sound.so"));
    EXPECT_FALSE(map.contains("libQt6Multimedia"));
    for (const char *later :
         {"libQt6Network", "libarchive", "libssl", "libxml2", "gconv/GBK.so", "imageformats/", "libjpeg",
          "libhalvex_print.so", "libQt6PrintSupport", "libcups"})
        EXPECT_FALSE(map.contains(later)) << later;

    EXPECT_TRUE(THalvexLocalChannel::Send(kChannel, halvex::channel::kQuitRequest, kAnswerWaitMs));
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

// quitonshow=True ends at the window's first show without tearing everything down, but what holds data is
// closed first: a value the login window wrote at its start is in the database, no journal is left beside
// it, and the single-instance channel is free for the next start.
TEST_F(HostProgram, QuitOnShowEndsQuicklyWithTheDatabaseAndTheChannelClosed)
{
    setConfig("UI", "STARTUPINFORMATION", QStringLiteral("今天系统维护"));
    QProcess &program = start(QStringLiteral("Halvex"), {QStringLiteral("quitonshow=True")});
    ASSERT_TRUE(processUntil([&] { return program.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    EXPECT_EQ(db->scalar(QStringLiteral("SELECT Value FROM SystemConfig WHERE UserID = 0 AND Category = 'UI' "
                                        "AND Name = 'STARTUPINFORMATION'"))
                  .toString(),
              QStringLiteral("nil"));
    for (const char *beside : {"-journal", "-wal"})
        EXPECT_FALSE(QFile::exists(db->databaseFile() + QLatin1String(beside))) << beside;
    EXPECT_EQ(THalvexLocalChannel::HolderPid(kChannel), 0);
    THalvexLocalChannel next(kChannel);
    EXPECT_TRUE(next.Acquire());
}

// --help prints the options and ends without starting anything (no root, no display needed).
TEST(HostOptions, HelpPrintsTheOptionsAndEnds)
{
    struct Case
    {
        const char *program;
        const char *mentions;
    } cases[] = {{"Halvex", "screenshot=<file>"}, {"HalvexLoader", "Halvex --help"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        p.start(QCoreApplication::applicationDirPath() + "/" + c.program, {"--help"});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_TRUE(out.startsWith("usage: ")) << out.toStdString();
        EXPECT_TRUE(out.contains(c.mentions)) << out.toStdString();
    }
}

// Without a display and a chosen platform every program of the root says so and ends with 1, instead of
// Qt's abort (a core dump); --help still needs no display.
TEST(HostOptions, AStartWithoutADisplaySaysSo)
{
    for (const char *program : {"Halvex", "HalvexLoader", "Vennor"}) {
        SCOPED_TRACE(program);
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        p.start(QCoreApplication::applicationDirPath() + "/" + program);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray said = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(
            said.startsWith(QByteArray(program) + ": no display (neither DISPLAY nor WAYLAND_DISPLAY"))
            << said.toStdString();
        EXPECT_FALSE(said.contains("qt.qpa")) << said.toStdString();
    }
}

// A display that is named but cannot be reached is said as such, with 1, instead of Qt's abort (134).
TEST(HostOptions, AStartOnAnUnreachableDisplaySaysSo)
{
    int number = 99;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    const QByteArray display = ":" + QByteArray::number(number);
    QProcessEnvironment env = withoutDisplay();
    env.insert("DISPLAY", QString::fromLatin1(display));
    env.remove("XDG_SESSION_TYPE");
    for (const char *program : {"Halvex", "HalvexLoader", "Vennor"}) {
        SCOPED_TRACE(program);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + "/" + program);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray said = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << said.toStdString();
        EXPECT_EQ(said, QByteArray(program) + ": cannot open display " + display + "\n");
    }
}

// An automatic online login with dynamic modules on, against the fake platform server: the post-login task
// writes the announced category, the main window shows and the program keeps running. With screenshot= the
// picture waits for that login: the program ends only after the task, having saved the main window.
TEST_F(HostProgram, AutomaticOnlineLoginWithDynamicModulesReachesTheMainWindow)
{
    std::unique_ptr<FakePlatformServer> served = startServer();
    FakePlatformServer &server = *served;
    FakeReply modules;
    modules.bodyXml =
        "<items><item name=\"category\"><items><item name=\"0\"><CategoryName>DC1</CategoryName>"
        "<CategoryType>1</CategoryType><Level>1</Level></item></items></item></items>";
    server.script("halvex.dynamicModule", "getDynamicModules", modules);
    setConfig("SYSTEM", "ISDYNAMICMODULE", "1");
    logInAutomaticallyAt(server);
    const auto actions = [&] { return actionsOf(server); };
    const auto announced = [&] {
        return db->scalar("SELECT count(*) FROM Category WHERE Category = 'DC1'").toInt();
    };

    const QString picture = root + QStringLiteral("shot.png");
    QProcess &pictured = start(QStringLiteral("Halvex"), {QStringLiteral("screenshot=") + picture});
    ASSERT_TRUE(pictured.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return pictured.state() == QProcess::NotRunning; }, 60000));
    const QByteArray said = pictured.readAllStandardError();
    EXPECT_EQ(pictured.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(pictured.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(QFile::exists(picture));
    EXPECT_EQ(actions(), (std::vector<std::string>{"loginCheck", "getDynamicModules"}))
        << "the picture waited for the login and its post-login task";
    EXPECT_EQ(announced(), 1);

    db->exec("DELETE FROM Category WHERE Category = 'DC1'");
    server.clearRequests();
    QProcess &program = start();
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return actions().size() == 2; }, 60000))
        << program.readAllStandardError().toStdString();
    ASSERT_TRUE(waitsInItsLoop(program));
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(THalvexLocalChannel::Send(kChannel, halvex::channel::kQuitRequest, kAnswerWaitMs));
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(announced(), 1);
}

// The system's proxy (type 5) from the environment, on a closed port, with the service's address in its
// bypass list: the automatic login's network check takes the road of the login request, past the proxy,
// and the login reaches the service instead of falling to the offline user.
TEST_F(HostProgram, AutomaticLoginBehindTheSystemsProxyPassesItForABypassedService)
{
    std::unique_ptr<FakePlatformServer> served = startServer();
    logInAutomaticallyAt(*served);
    setConfig("PROXY", "PROXYTYPE", "5");
    env.insert("http_proxy", QStringLiteral("http://127.0.0.1:%1/").arg(unusedLoopbackPort()));
    env.insert("no_proxy", "127.0.0.1");
    env.remove("NO_PROXY");

    QProcess &program = start();
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return !actionsOf(*served).empty(); }, 60000))
        << "no request reached the service: " << program.readAllStandardError().toStdString();
    EXPECT_EQ(actionsOf(*served).front(), "loginCheck");
    ASSERT_TRUE(waitsInItsLoop(program));
    EXPECT_TRUE(THalvexLocalChannel::Send(kChannel, halvex::channel::kQuitRequest, kAnswerWaitMs));
    ASSERT_TRUE(program.waitForFinished(30000));
}

// An automatic login that the server refuses shows a box no one answers in an unattended run: with
// screenshot= the picture shows the box over the login window and the program ends.
TEST_F(HostProgram, ScreenshotOfARefusedAutomaticLoginPicturesTheBoxAndEnds)
{
    std::unique_ptr<FakePlatformServer> served = startServer();
    FakePlatformServer &server = *served;
    FakeReply refused;
    refused.replyCode = "1";
    refused.replyMsg = "用户名或密码错误";
    server.script("halvex.securityService", "loginCheck", refused);
    logInAutomaticallyAt(server);

    const QString picture = root + QStringLiteral("refused.png");
    QProcess &program = start(QStringLiteral("Halvex"), {QStringLiteral("screenshot=") + picture});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(processUntil([&] { return program.state() == QProcess::NotRunning; }, 60000))
        << "the run waits for an answer to its box";
    const QByteArray said = program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(actionsOf(server), std::vector<std::string>{"loginCheck"});
    const QImage shot(picture);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 100);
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
    const QByteArray secondSaid = second.readAllStandardError();
    EXPECT_FALSE(secondSaid.contains("does not answer")) << secondSaid.toStdString();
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

// Without a session runtime folder, another user's plant under the temporary folder's name is no running
// program: the start moves below the home folder, and with no private home folder either it ends saying so,
// with its own exit code.
TEST_F(HostProgram, APlantedRuntimeFolderIsNotTakenForARunningProgram)
{
    TempDir scratch;
    const QString shared = QString::fromStdString(scratch.str()) + "/tmp";
    const QString home = QString::fromStdString(scratch.str()) + "/home";
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(home));
    const QString planted = shared + "/halvex-runtime-" + QString::number(::getuid());
    ASSERT_EQ(::symlink(scratch.str().c_str(), QFile::encodeName(planted).constData()), 0);
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", shared);
    env.insert("HOME", home);
    struct Case
    {
        const char *program;
        mode_t homeMode;
        bool starts;
    } cases[] = {{"Halvex", 0777, false}, {"Vennor", 0777, false}, {"Halvex", 0700, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.starts ? " with a private home" : " without"));
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), c.homeMode), 0);
        QProcess &p = start(QString::fromLatin1(c.program));
        if (!c.starts) {
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 2);
            const QByteArray said = p.readAllStandardError();
            EXPECT_TRUE(said.contains(": no private runtime folder")) << said.toStdString();
            EXPECT_FALSE(said.contains("already running")) << said.toStdString();
            continue;
        }
        const QString lock =
            home + "/.halvex-runtime/halvex-" + kChannel + "-" + QString::number(::getuid()) + ".lock";
        ASSERT_TRUE(processUntil([&] { return QFile::exists(lock); }, 30000))
            << p.readAllStandardError().toStdString();
        p.kill();
        ASSERT_TRUE(p.waitForFinished(10000));
    }
    EXPECT_EQ(QDir(QString::fromStdString(scratch.str())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"home", "tmp"}))
        << "nothing is made through the planted link";
}

// A runtime folder whose socket path is longer than a socket address holds still carries the channel: the
// first start holds it there and a second start reaches it.
TEST_F(HostProgram, ARuntimeFolderOfAnyLengthCarriesTheChannel)
{
    TempDir scratch;
    const QString deep = QString::fromStdString(scratch.str()) + "/" + QString(100, u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_EQ(::chmod(QFile::encodeName(deep).constData(), 0700), 0);
    env.insert("XDG_RUNTIME_DIR", deep);
    QProcess &first = start();
    const QString lock = deep + "/halvex-" + kChannel + "-" + QString::number(::getuid()) + ".lock";
    const auto holderPid = [&lock] {
        QFile file(lock);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    ASSERT_TRUE(processUntil([&] { return holderPid() == first.processId(); }, 30000))
        << first.readAllStandardError().toStdString();
    QProcess &second = start();
    ASSERT_TRUE(second.waitForFinished(kAnswerWaitMs + 10000));
    const QByteArray said = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains("does not answer")) << said.toStdString();
    EXPECT_FALSE(said.contains("longer than the system allows")) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// Only a channel name too long for any socket address (a main version name of 100 characters) is refused:
// the start names the path, says it is too long and ends with the code of a missing runtime folder,
// leaving no lock behind.
TEST_F(HostProgram, AChannelNameTooLongIsToldAsSuch)
{
    setMainVersionName(QString(100, u'v'));
    QProcess &p = start(QStringLiteral("Vennor"));
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray said = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(p.exitCode(), 2) << said.toStdString();
    EXPECT_TRUE(
        said.contains("Vennor: the runtime socket path " + QFile::encodeName(env.value("XDG_RUNTIME_DIR"))))
        << said.toStdString();
    EXPECT_TRUE(said.contains("is longer than the system allows")) << said.toStdString();
    EXPECT_FALSE(said.contains("already running")) << said.toStdString();
    EXPECT_TRUE(QDir(env.value("XDG_RUNTIME_DIR")).entryList({"*.lock", "*.sock"}, QDir::Files).isEmpty());
}

// A start that cannot make its lock in the runtime folder (here a folder stands in the lock file's place;
// a read-only folder or one out of inodes fails the same way) is no running program: it names the folder
// and the error and ends non-zero. The loader finds it before it starts the main program.
TEST_F(HostProgram, AStartThatCannotMakeItsLockSaysWhy)
{
    setMainVersionName(QStringLiteral("V1"));
    const QString folder = env.value("XDG_RUNTIME_DIR");
    const QString uid = QString::number(::getuid());
    for (const char *channel : {"THalvexLoginForm", "THalvexLoginForm_V1"})
        ASSERT_TRUE(QDir().mkpath(folder + "/halvex-" + channel + "-" + uid + ".lock"));
    struct Case
    {
        const char *program;
        int code;
        const char *says;
    } cases[] = {
        {"Halvex", 2, "Halvex: cannot use the runtime folder "},
        {"Vennor", 2, "Vennor: cannot use the runtime folder "},
        {"HalvexLoader", 1, "HalvexLoader: the main program cannot hold its single-instance channel: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        QProcess &p = start(QString::fromLatin1(c.program));
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray said = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(p.exitCode(), c.code) << said.toStdString();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(said.contains(QFile::encodeName(folder))) << said.toStdString();
        EXPECT_TRUE(said.contains(std::strerror(EISDIR))) << said.toStdString();
        EXPECT_FALSE(said.contains("already running")) << said.toStdString();
    }
    EXPECT_TRUE(QDir(folder).entryList({"*.sock"}, QDir::Files).isEmpty());
}

// A damaged database ends every program of the root with 1: the English detail on standard error and in
// the log (the box, in the system's language, needs a desktop).
TEST_F(HostProgram, ADamagedDatabaseIsToldByEveryProgram)
{
    TempDir logs;
    const QString logFolder = QString::fromStdString(logs.str()) + "/";
    env.insert("HALVEX_LOG_DIR", logFolder);
    writeFile(db->databaseFile().toStdString(), std::string(100, 'x'));
    for (const char *program : {"HalvexLoader", "Halvex", "Vennor"}) {
        SCOPED_TRACE(program);
        QProcess &p = start(QString::fromLatin1(program));
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray said = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(QByteArray(program) +
                                  ": the local database cannot be opened: Database file is "
                                  "damaged"))
            << said.toStdString();
    }
    const THalvexLogHelper reader(logFolder, logFolder);
    const std::unique_ptr<QStringList> log = reader.ReadLog(reader.SystemLogFile());
    ASSERT_TRUE(log) << "no log " << reader.SystemLogFile().toStdString();
    for (const char *program : {"HalvexLoader", "Halvex", "Vennor"})
        EXPECT_TRUE(log->join('\n').contains(
            QLatin1String(program) + ": the local database cannot be opened: Database file is damaged"))
            << program << "\n"
            << log->join('\n').toStdString();
}

// The product packages load before the database: the line still reaches the log, whose key the host
// reads for it. Without a desktop no box waits for an answer.
TEST_F(HostProgram, VennorWithoutItsProductPackageEndsWithAClearMessage)
{
    ASSERT_TRUE(QFile::remove(root + "bin/libhalvex_Vennor.so"));
    TempDir logs;
    const QString logFolder = QString::fromStdString(logs.str()) + "/";
    env.insert("HALVEX_LOG_DIR", logFolder);
    QProcess &p = start(QStringLiteral("Vennor"));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray said = p.readAllStandardError();
    EXPECT_TRUE(said.contains("Vennor: the product package halvex_Vennor.bpl cannot be loaded"))
        << said.toStdString();
    EXPECT_FALSE(said.contains("login window")) << "nothing is shown";
    EXPECT_EQ(THalvexLocalChannel::HolderPid(QStringLiteral("THalvexLoginForm_")), 0);

    const THalvexLogHelper reader(logFolder, logFolder);
    const std::unique_ptr<QStringList> log = reader.ReadLog(reader.SystemLogFile());
    ASSERT_TRUE(log) << "no log " << reader.SystemLogFile().toStdString();
    EXPECT_TRUE(log->join('\n').contains("Vennor: the product package halvex_Vennor.bpl cannot be loaded"))
        << log->join('\n').toStdString();
}

// Deployment settings that cannot be read are said beside the line, not dropped.
TEST_F(HostProgram, VennorSaysWhyItsLogCouldNotBeReached)
{
    ASSERT_TRUE(QFile::remove(root + "bin/libhalvex_Vennor.so"));
    writeFile(HalvexDeploymentPath(root).toStdString(), "[Deployment]\nLogKey=\n");
    QProcess &p = start(QStringLiteral("Vennor"));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray said = p.readAllStandardError();
    EXPECT_TRUE(said.contains("Vennor: the product package halvex_Vennor.bpl cannot be loaded"))
        << said.toStdString();
    EXPECT_TRUE(said.contains("Vennor: the deployment settings cannot be read: ")) << said.toStdString();
}

// In a desktop session the user is told through the presenter too.
TEST(VennorStartFailure, IsShownThroughThePresenterWhenThereIsADesktop)
{
    halvex::test::CorePackage core;
    for (const bool desktop : {true, false}) {
        SCOPED_TRACE(desktop);
        ScriptedPresenter presenter;
        EXPECT_EQ(ReportVennorStartFailure(QStringLiteral("the class TVennorDM made no object"),
                                           QStringLiteral("类 TVennorDM 没有创建对象。"), desktop),
                  1);
        ASSERT_EQ(presenter.shown().size(), desktop ? 1U : 0U);
        if (desktop) {
            // The box speaks the system's language only.
            EXPECT_EQ(presenter.last().Kind, TMessageKind::Error);
            EXPECT_EQ(presenter.last().Text, QStringLiteral("程序无法启动：类 TVennorDM 没有创建对象。"));
        }
    }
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
