/*
 * Tests two limits of the INI file code. updateIniFile loads, edits and writes back a file under a
 * lock, and it removes temporary save files left by killed processes while sparing those whose
 * writer still holds its lock. A file larger than IniFile::kMaxFileBytes is refused by both load
 * and updateIniFile, logged with its path and the limit, and never written over. SavingChild forks
 * a process that imitates a save in progress, and a sink set through setLogSink collects the log
 * text.
 */
#include "platform/IniFile.h"
#include "platform/PlatformLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using halvex::platform::IniFile;
using halvex::platform::updateIniFile;
using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::writeFile;

namespace {

// A child process that made a save's temporary file and holds its lock, as a save does while it
// writes; killing it leaves the file behind the way a killed save does.
class SavingChild
{
public:
    // The parent's read waits until the child reports the temporary created, locked and partly
    // written; if pipe fails, no child is made and ready() stays false.
    explicit SavingChild(const std::string &tempFile)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // O_EXCL refuses an existing name; the exclusive flock lasts only as long as the
            // process, which is what separates the killed save from the running one here.
            const int fd = ::open(tempFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(fd, "[half", 5) == 5)
                (void)!::write(ready[1], "1", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        m_ready = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~SavingChild() { kill(); }
    bool ready() const { return m_ready; }
    void kill()
    {
        // m_pid becomes -1 after the first kill, so the destructor does nothing after an explicit
        // kill.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

std::set<std::string> namesIn(const std::filesystem::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

TEST(IniFileLimits, ASaveUnderTheLockSweepsTheTemporariesOfKilledSavesOnly)
{
    TempDir dir;
    const std::string path = (dir.path() / "HKCU.ini").string();
    writeFile(path, "[a]\nk=1\n");

    // Both temporaries use the file's name plus a suffix; one child is killed at once, leaving its
    // file unlocked, while the other keeps its lock.
    SavingChild killed(path + ".Kd9x2Q");
    SavingChild running(path + ".Rn7y4W");
    ASSERT_TRUE(killed.ready() && running.ready());
    killed.kill();
    // The .bak file and another file's temporary must survive the sweep because they are not
    // temporaries of HKCU.ini.
    writeFile(path + ".bak", "not a temporary name");
    writeFile((dir.path() / "other.ini.Zz1234").string(), "another file's temporary");

    ASSERT_TRUE(updateIniFile(path, [](IniFile &ini, bool existed) {
        ini.writeString("a", "k", "2");
        // The file existed, so this returns true, and the edit is written, as the next check
        // shows.
        return existed;
    }));
    EXPECT_EQ(readFile(path), "[a]\nk=2\n");
    // The lock file that updateIniFile uses stays beside the file after the update.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"HKCU.ini", "HKCU.ini.lock", "HKCU.ini.Rn7y4W",
                                                          "HKCU.ini.bak", "other.ini.Zz1234"}))
        << "the killed save's file goes; the running save's and other names stay";

    running.kill();
    // Even an update that changes nothing sweeps, now that the second child's lock ended with its
    // process.
    ASSERT_TRUE(updateIniFile(path, [](IniFile &, bool) { return true; }));
    EXPECT_FALSE(std::filesystem::exists(path + ".Rn7y4W")) << "swept once its save no longer runs";
}

TEST(IniFileLimits, AFileOverTheLimitIsRefusedAndLeftAsItIs)
{
    TempDir dir;
    const std::string path = (dir.path() / "big.ini").string();
    const std::string head = "[a]\nk=1\n";
    struct Case
    {
        const char *what;
        size_t size;
        bool loads;
    };
    const Case cases[] = {
        {"exactly the limit", IniFile::kMaxFileBytes, true},
        {"one byte over", IniFile::kMaxFileBytes + 1, false},
        {"one long line of 16 MiB", 16u << 20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // head (8 bytes) plus "; " (2) plus the filler plus the newline (1) makes exactly c.size,
        // so the filler is c.size - 11 bytes.
        const std::string bytes = head + "; " + std::string(c.size - head.size() - 3, 'x') + "\n";
        ASSERT_EQ(bytes.size(), c.size);
        writeFile(path, bytes);

        std::vector<std::string> logged;
        // The sink captures the log text of both calls, and the previous sink is put back
        // afterwards.
        auto previous = halvex::platform::setLogSink(
            [&](halvex::platform::LogLevel, const std::string &text) { logged.push_back(text); });
        IniFile ini;
        const bool loaded = ini.load(path);
        const bool updated = updateIniFile(path, [](IniFile &fresh, bool) {
            fresh.writeString("a", "k", "2");
            return true;
        });
        halvex::platform::setLogSink(previous);

        EXPECT_EQ(loaded, c.loads);
        // A refused load sets tooLarge and leaves the object empty, so the read falls back to the
        // empty default.
        EXPECT_EQ(ini.tooLarge(), !c.loads);
        EXPECT_EQ(ini.readString("a", "k"), c.loads ? "1" : "");
        EXPECT_EQ(updated, c.loads);
        if (c.loads) {
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_EQ(std::filesystem::file_size(path), c.size) << "a refused file is never written over";
            ASSERT_FALSE(logged.empty());
            EXPECT_NE(logged.front().find(path), std::string::npos) << logged.front();
            EXPECT_NE(logged.front().find(std::to_string(IniFile::kMaxFileBytes)), std::string::npos)
                << logged.front();
        }
    }
}

} // namespace
