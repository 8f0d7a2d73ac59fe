/*
 * Checks that WriteIniFile keeps one INI file whole when several processes write to it at once,
 * and that a write cleans up leftovers of a save that was cut short. In the first test, forked
 * children each write their own keys. The parent waits for every child, then reads the file back
 * with IniFile and expects each key with its value. In the second test, stray files sit beside the
 * INI file. One write must remove those that are the file's name plus a six-character suffix, and
 * keep the other names and the file's existing keys.
 */
#include "framework/core/unit/system/unitSystem.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

// Starts a child process that writes its own keys one by one; returns its process id.
pid_t startWriter(const QString &file, int writer, int keys)
{
    const pid_t pid = ::fork();
    // The child writes keys "w<writer>_k<k>" with value k, so no two writers share a key. ::_exit
    // ends it without running the rest of the test program or its exit handlers.
    if (pid == 0) {
        for (int k = 0; k < keys; ++k)
            WriteIniFile(file, QStringLiteral("S"), QStringLiteral("w%1_k%2").arg(writer).arg(k),
                         QString::number(k));
        ::_exit(0);
    }
    return pid;
}

} // namespace

TEST(IniFileAcrossProcesses, WritersOfDifferentKeysLoseNothing)
{
    struct Case
    {
        int writers;
        int keysEach;
    };
    // The two cases give 2×150 = 300 and 4×60 = 240 keys in one section.
    for (const Case c : {Case{2, 150}, Case{4, 60}}) {
        SCOPED_TRACE(testing::Message() << c.writers << " writers x " << c.keysEach << " keys");
        TempDir dir;
        const QString file = QString::fromStdString((dir.path() / "shared.ini").string());
        std::vector<pid_t> children;
        for (int w = 0; w < c.writers; ++w)
            children.push_back(startWriter(file, w, c.keysEach));
        for (pid_t pid : children) {
            int status = 0;
            // Each child is waited for, and must have exited with 0, before the file is read, so
            // every write has finished.
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        halvex::platform::IniFile ini;
        ASSERT_TRUE(ini.load(file.toStdString()));
        // A write lost to a racing read-modify-write shows up here as fewer than writers×keysEach
        // keys, for example 299 instead of 300.
        EXPECT_EQ(ini.keys("S").size(), size_t(c.writers * c.keysEach));
        for (int w = 0; w < c.writers; ++w)
            for (int k = 0; k < c.keysEach; ++k)
                EXPECT_EQ(ini.readString("S", "w" + std::to_string(w) + "_k" + std::to_string(k)),
                          std::to_string(k));
    }
}

TEST(IniFileAcrossProcesses, TempFileOfAnInterruptedSaveIsSweptOnTheNextWrite)
{
    TempDir dir;
    const auto file = dir.path() / "app.ini";
    writeFile(file, "[A]\r\nx=1\r\n");
    // These names carry a six-character suffix after "app.ini."; the kept names below have a
    // shorter suffix or another base name.
    for (const char *orphan : {"app.ini.Ab3xYz", "app.ini.000000"})
        writeFile(dir.path() / orphan, "[A]\r\nx=");
    for (const char *kept : {"app.ini.bak", "app.ini.lock7", "other.ini.Ab3xYz"})
        writeFile(dir.path() / kept, "keep");

    // A single write must both add y and sweep the orphans.
    WriteIniFile(QString::fromStdString(file.string()), "A", "y", "2");

    EXPECT_EQ(ReadIniFile(QString::fromStdString(file.string()), "A", "x", ""), "1");
    EXPECT_EQ(ReadIniFile(QString::fromStdString(file.string()), "A", "y", ""), "2");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "app.ini.Ab3xYz"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "app.ini.000000"));
    for (const char *kept : {"app.ini.bak", "app.ini.lock7", "other.ini.Ab3xYz"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() / kept)) << kept;
}
