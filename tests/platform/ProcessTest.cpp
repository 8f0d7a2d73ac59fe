/*
 * Tests the process helpers against a copy of a recorder program that writes its arguments and
 * working folder to the file named in HALVEX_RECORD_FILE. Further HALVEX_RECORD_* variables set
 * its exit code, make it wait, or make it ignore SIGTERM. Children inherit the environment, so
 * each test sets these before it spawns. The tests cover Windows-style command-line splitting and
 * resolution, starting children plain or detached, finding them by executable and user, and
 * stopping them step by step.
 */
#include "platform/Process.h"
#include "support/ArgRecorder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <gnu/libc-version.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace halvex::platform;
using halvex::test::argRecorderPath;
using halvex::test::readArgRecord;
using halvex::test::TempDir;
using halvex::test::waitForArgRecord;

namespace {

class ProcessTest : public ::testing::Test
{
protected:
    // Every test gets its own record file in a fresh folder. The overwrite flag replaces any value
    // left from earlier.
    void SetUp() override
    {
        record = dir.path() / "record";
        ::setenv("HALVEX_RECORD_FILE", record.c_str(), 1);
    }
    // Clears every recorder variable, so a wait, exit code or ignored SIGTERM does not leak into
    // the next test.
    void TearDown() override
    {
        for (const char *v :
             {"HALVEX_RECORD_FILE", "HALVEX_RECORD_WAIT", "HALVEX_RECORD_IGNORE_TERM", "HALVEX_RECORD_EXIT"})
            ::unsetenv(v);
    }
    // A copy of the recorder under a folder with a blank in its name, as an installed program.
    std::string installRecorder(const std::string &relative)
    {
        const fs::path target = dir.path() / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(argRecorderPath(), target);
        return target.string();
    }
    TempDir dir;
    fs::path record;
};

// Backslashes count only before a quote. Three before one give a backslash and a literal quote
// (a\\\"b becomes a\"b). Two give one backslash and leave the quote to open a group (a\\"b c"
// becomes a\b c). A pair of quotes gives an empty argument.
TEST(CommandLine, SplitsTheWindowsWay)
{
    const struct
    {
        const char *line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"C:\\Program Files\\x.exe\" RESET", {"C:\\Program Files\\x.exe", "RESET"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"x\\y\\ z", {"x\\y\\", "z"}},
        {"\"\" b", {"", "b"}},
        {"纳税 \"人 号\"", {"纳税", "人 号"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitCommandLine(c.line), c.args);
    }
}

TEST_F(ProcessTest, ChildGetsItsArgumentsFolderAndExitCode)
{
    const std::string program = installRecorder("my bin/Halvex");
    // The unquoted path holds a blank; it is still resolved to the installed program, whose file
    // has no .exe suffix.
    const auto argv = resolveCommandLine(dir.str() + "/my bin/Halvex.exe RESET \"two words\" 税务", "");
    ASSERT_EQ(argv, (std::vector<std::string>{program, "RESET", "two words", "税务"}))
        << "unquoted blanks in the path and the .exe name are resolved";

    ::setenv("HALVEX_RECORD_EXIT", "7", 1);
    // Not detached here; with true the child gets its own session, as the detached test checks.
    const SpawnResult started = spawnProcess(argv, dir.str() + "/my bin", false);
    ASSERT_GT(started.pid, 0);
    EXPECT_EQ(waitForExit(started.pid), 7);
    const auto rec = readArgRecord(record);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->workDir, dir.str() + "/my bin");
    EXPECT_EQ(rec->args, argv);
}

TEST_F(ProcessTest, StartFailuresAreReportedNotHidden)
{
    // A missing program and a missing working folder both fail with ENOENT and pid -1. No record
    // file shows that no child ran.
    const SpawnResult missing = spawnProcess({dir.str() + "/none"}, "", false);
    EXPECT_EQ(missing.pid, -1);
    EXPECT_EQ(missing.error, ENOENT);
    const SpawnResult badDir = spawnProcess({argRecorderPath()}, dir.str() + "/no/such", true);
    EXPECT_EQ(badDir.pid, -1);
    EXPECT_EQ(badDir.error, ENOENT);
    EXPECT_TRUE(resolveCommandLine("C:\\Windows\\notepad.exe", "").empty());
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(ProcessTest, DetachedChildIsFoundByPathAndStoppedWithEscalation)
{
    const std::string program = installRecorder("root/bin/Halvex");
    ::setenv("HALVEX_RECORD_WAIT", "1", 1);
    ::setenv("HALVEX_RECORD_IGNORE_TERM", "1", 1);
    const SpawnResult started = spawnProcess({program}, "", true);
    ASSERT_GT(started.pid, 0);
    ASSERT_TRUE(waitForArgRecord(record)) << "the child ran";
    EXPECT_NE(::getsid(started.pid), ::getsid(0)) << "a detached child has its own session";

    // Matching is by executable path and by owner, so a user id one higher finds nothing.
    EXPECT_EQ(findProcessesByExecutable(program, ::getuid()), std::vector<pid_t>{started.pid});
    EXPECT_TRUE(findProcessesByExecutable(program, ::getuid() + 1).empty())
        << "another user's are never found";
    EXPECT_EQ(processExecutable(started.pid), program);

    // stopProcess checks the running executable first and refuses when it differs, so the process
    // keeps running.
    EXPECT_FALSE(stopProcess(started.pid, program + "x")) << "an unexpected executable is not touched";
    EXPECT_TRUE(processAlive(started.pid));

    int quitRequests = 0;
    // Replaces the quit request with a counter that claims success. The child still runs, so
    // stopping goes on to SIGTERM after 50 ms and to SIGKILL after a further 100 ms.
    setQuitRequester([&quitRequests](pid_t) {
        ++quitRequests;
        return true;
    });
    StopTimeouts quick;
    quick.afterQuitRequest = std::chrono::milliseconds(50);
    quick.afterTerm = std::chrono::milliseconds(100);
    EXPECT_TRUE(stopProcess(started.pid, program, quick)) << "SIGTERM is ignored, SIGKILL ends it";
    // Puts the default requester back, so later tests are unaffected.
    setQuitRequester({});
    EXPECT_EQ(quitRequests, 1);
    EXPECT_FALSE(processAlive(started.pid));
}

TEST_F(ProcessTest, RunningProgramAndModuleAreKnown)
{
    const std::string exe = currentExecutablePath();
    EXPECT_TRUE(exe.ends_with("/test_platform")) << exe;
    // currentExecutablePath lives in the platform library; its module is the test program itself,
    // since the library is linked into it.
    EXPECT_EQ(modulePathOf(reinterpret_cast<const void *>(&currentExecutablePath)), exe)
        << "the platform library is linked into the program";
    // A C library routine that no sanitizer replaces (they intercept write, malloc and the like).
    EXPECT_TRUE(modulePathOf(reinterpret_cast<const void *>(&::gnu_get_libc_version)).find("libc") !=
                std::string::npos);
}

} // namespace
