/*
 * Checks launching, waiting for and killing programs, stopping threads and naming the loaded
 * module, using real child processes. Each process test copies an argument-recorder program into a
 * temporary install root. The recorder writes its arguments and work folder to the file named by
 * HALVEX_RECORD_FILE. The tests set HALVEX_RECORD_EXIT to choose its exit code, or
 * HALVEX_RECORD_WAIT to keep it running until it is stopped. Tests that leave a child running stop
 * it themselves before they end.
 */
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Process.h"
#include "support/ArgRecorder.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using halvex::test::argRecorderPath;
using halvex::test::readArgRecord;
using halvex::test::TempDir;
using halvex::test::waitForArgRecord;

namespace {

class SystemProcess : public ::testing::Test
{
protected:
    void SetUp() override { ::setenv("HALVEX_RECORD_FILE", record.c_str(), 1); }
    void TearDown() override
    {
        // The environment is shared by the whole process, so all three settings are cleared after
        // each test to keep one test's exit code or waiting from reaching the next.
        for (const char *v : {"HALVEX_RECORD_FILE", "HALVEX_RECORD_WAIT", "HALVEX_RECORD_EXIT"})
            ::unsetenv(v);
    }
    // The recorder installed as root/bin/name, as an installed program of that root.
    QString install(const std::string &root, const std::string &name)
    {
        const fs::path target = dir.path() / root / "bin" / name;
        fs::create_directories(target.parent_path());
        fs::copy_file(argRecorderPath(), target);
        return QString::fromStdString(target.string());
    }
    QString rootPath(const std::string &root) const
    {
        return QString::fromStdString((dir.path() / root).string()) + "/";
    }

    TempDir dir;
    // record must be declared after dir, because its initializer reads dir's path and members are
    // initialized in declaration order.
    fs::path record = dir.path() / "record";
};

TEST_F(SystemProcess, ExecAndWaitReportsExitCodesAndStartFailures)
{
    const QString program = install("app one", "Tool");
    ::setenv("HALVEX_RECORD_EXIT", "5", 1);
    const QString work = rootPath("app one");
    // A quoted program ending in ".exe" runs the recorder without that suffix, and the quoted "a
    // b" arrives as one argument. The recorded work folder is compared with the trailing "/" that
    // rootPath adds.
    EXPECT_EQ(OSExecAndWait(work, "\"" + program + ".exe\" /s \"a b\" 纳税", 1), 5);
    const auto rec = readArgRecord(record);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->workDir + "/", work.toStdString());
    EXPECT_EQ(rec->args, (std::vector<std::string>{program.toStdString(), "/s", "a b", "纳税"}));

    // A program that cannot start gives -1, not an exit code, and so does a missing work folder.
    EXPECT_EQ(OSExecAndWait(work, rootPath("app one") + "bin/Missing.exe", 1), -1)
        << "a program that cannot start is no success";
    EXPECT_EQ(OSExecAndWait(rootPath("none"), "\"" + program + "\"", 1), -1) << "a missing work folder";
    EXPECT_FALSE(OSCreateProcess("", "C:\\Windows\\notepad.exe", 1));
}

TEST_F(SystemProcess, CreateProcessDoesNotWait)
{
    const QString program = install("root", "Halvex");
    ::setenv("HALVEX_RECORD_WAIT", "1", 1);
    // The call returns while the child is still waiting, so the test must stop that child itself.
    ASSERT_TRUE(OSCreateProcess(rootPath("root") + "bin/", program + " RESET", 1));
    const auto rec = waitForArgRecord(record);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->args.back(), "RESET");
    const auto running = halvex::platform::findProcessesByExecutable(program.toStdString(), ::getuid());
    ASSERT_EQ(running.size(), 1u);
    EXPECT_TRUE(halvex::platform::stopProcess(running[0], program.toStdString()));
}

TEST_F(SystemProcess, KillProcessTouchesOnlyThisInstallationsProgram)
{
    const QString mine = install("root", "Halvex");
    const QString other = install("other", "Halvex");
    ::setenv("HALVEX_RECORD_WAIT", "1", 1);
    ASSERT_TRUE(OSCreateProcess("", mine, 1));
    ASSERT_TRUE(waitForArgRecord(record));
    // The record is removed so the next wait sees the second child's record, not the first one's.
    fs::remove(record);
    ASSERT_TRUE(OSCreateProcess("", other, 1));
    ASSERT_TRUE(waitForArgRecord(record));
    const auto otherPids = halvex::platform::findProcessesByExecutable(other.toStdString(), ::getuid());
    ASSERT_EQ(otherPids.size(), 1u);

    halvex::test::CorePackage core;
    HalvexGlobals->RootPath = rootPath("root");
    // Names resolve under RootPath's bin folder. ".exe" is dropped and letter case is ignored,
    // while a name that climbs out with ".." is refused.
    EXPECT_FALSE(KillProcess("Nothing.exe", true));
    EXPECT_FALSE(KillProcess("../other/bin/Halvex", true)) << "a path outside the root";
    EXPECT_TRUE(KillProcess("HALVEX.exe", false)) << "Windows names match in any letter case";
    EXPECT_TRUE(halvex::platform::findProcessesByExecutable(mine.toStdString(), ::getuid()).empty());
    EXPECT_TRUE(halvex::platform::processAlive(otherPids[0])) << "another installation's program lives on";
    EXPECT_FALSE(KillProcess("Halvex.exe", true)) << "nothing left to match";

    EXPECT_TRUE(halvex::platform::stopProcess(otherPids[0], other.toStdString()));
}

// A worker that takes a lock in every round and stops only when asked.
class LockingWorker : public QThread
{
public:
    explicit LockingWorker(std::mutex &m) : m_mutex(m) {}
    std::atomic<bool> started{false};

protected:
    void run() override
    {
        // The lock is taken and released in every round, so an interruption request is acted on
        // only between rounds, never while the lock is held.
        while (!isInterruptionRequested()) {
            std::scoped_lock lock(m_mutex);
            started = true;
            QThread::usleep(200);
        }
    }

private:
    std::mutex &m_mutex;
};

TEST(SystemThreads, ForceTerminateThreadStopsCooperativelyAndFreesIt)
{
    std::mutex shared;
    auto *worker = new LockingWorker(shared);
    worker->start();
    const QDeadlineTimer deadline(10000);
    while (!worker->started && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_TRUE(worker->started) << "the worker did not start";
    QPointer<QThread> watch(worker);
    QThread *handle = worker;
    // The handle is passed by reference and comes back null once the thread has finished and been
    // freed. The free lock afterwards shows the worker stopped between rounds and was not cut off
    // while holding it.
    ForceTerminateThread(handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(watch.isNull()) << "the finished thread was freed";
    EXPECT_TRUE(shared.try_lock()) << "no lock is left held";
    shared.unlock();

    QThread *loop = new QThread; // runs an event loop until quit
    loop->start();
    // A thread that runs only an event loop must stop too, and a null pointer is accepted.
    ForceTerminateThread(loop);
    EXPECT_EQ(loop, nullptr);
    QThread *none = nullptr;
    ForceTerminateThread(none);
}

TEST(SystemModules, TheCoreIsAPackageLibrary)
{
    EXPECT_FALSE(IsMainApplication());
    // Inside the test program the core is a shared library, so its full name ends with the library
    // file, and the module path is that file's folder with a trailing "/".
    EXPECT_TRUE(GetModuleFullName().endsWith("/libhalvex_core.so")) << GetModuleFullName().toStdString();
    EXPECT_EQ(GetModulePath() + "libhalvex_core.so", GetModuleFullName());
}

} // namespace
