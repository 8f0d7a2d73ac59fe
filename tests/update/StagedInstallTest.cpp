// The staged install under a kill at every step: a child process places a package's files and
// is killed before each step in turn; the engine's next start must leave either every old file
// or every new file, never a mix, and nothing of the install behind.

#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "update/unitHalvexStagedInstall.h"
#include "update/unitHalvexUpdateEngine.h"

#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace halvex::test;
namespace fs = std::filesystem;

namespace {

std::string contentOrAbsent(const fs::path &file)
{
    return fs::exists(file) ? readFile(file) : std::string("(absent)");
}

} // namespace

TEST(StagedInstall, AKilledInstallIsRolledBackOrCompletedNeverMixed)
{
    TestDatabase db;
    const fs::path root = QFile::encodeName(db.rootPath()).toStdString();
    const fs::path app = root / "app", update = root / "update";
    TempDir source;
    writeFile(source.path() / "a.txt", "new a");
    writeFile(source.path() / "sub" / "b.txt", "new b");
    writeFile(source.path() / "c.txt", "new c");
    const std::vector<std::string> oldState{"old a", "old b", "(absent)"};
    const std::vector<std::string> newState{"new a", "new b", "new c"};

    bool completed = false;
    int sawOld = 0, sawNew = 0;
    for (int step = 0; step < 50 && !completed; ++step) {
        fs::remove_all(app);
        writeFile(app / "a.txt", "old a");
        writeFile(app / "sub" / "b.txt", "old b");
        const halvex::platform::SpawnResult child = halvex::platform::spawnProcess(
            {HALVEX_STAGED_INSTALL_CHILD, update.string(), source.str(), app.string(), std::to_string(step)},
            std::string(), false);
        ASSERT_GT(child.pid, 0);
        const int exit = halvex::platform::waitForExit(child.pid);
        if (exit == 0)
            completed = true;
        else
            ASSERT_EQ(exit, 128 + SIGKILL) << "step " << step;

        EXPECT_EQ(HalvexUpdateEngine->RecoverInterruptedInstall(), !completed && step > 0)
            << "a journal exists from step 1 on";
        const std::vector<std::string> now{contentOrAbsent(app / "a.txt"),
                                           contentOrAbsent(app / "sub" / "b.txt"),
                                           contentOrAbsent(app / "c.txt")};
        EXPECT_TRUE(now == oldState || now == newState)
            << "step " << step << ": " << now[0] << ", " << now[1] << ", " << now[2];
        sawOld += now == oldState;
        sawNew += now == newState;
        EXPECT_TRUE(fs::is_empty(update)) << "step " << step << " left files in update/";
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 1) << "a kill after the last file is placed completes the install";
}

// An install in one process and recoveries in another: the recovery never touches files of an
// install under way, so every run ends with all the new files.
TEST(StagedInstall, ARecoveryInAnotherProcessLeavesAnInstallUnderWayAlone)
{
    TestDatabase db;
    const fs::path root = QFile::encodeName(db.rootPath()).toStdString();
    const fs::path app = root / "app", update = root / "update";
    TempDir source;
    const int files = 300;
    for (int i = 0; i < files; ++i)
        writeFile(source.path() / ("f" + std::to_string(i)), "new");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        fs::remove_all(app);
        for (int i = 0; i < files; ++i)
            writeFile(app / ("f" + std::to_string(i)), "old");
        const halvex::platform::SpawnResult child = halvex::platform::spawnProcess(
            {HALVEX_STAGED_INSTALL_CHILD, update.string(), source.str(), app.string(), "-1"}, std::string(),
            false);
        ASSERT_GT(child.pid, 0);
        while (!halvex::platform::waitForProcessEnd(child.pid, std::chrono::milliseconds(0)))
            HalvexUpdateEngine->RecoverInterruptedInstall();
        EXPECT_EQ(halvex::platform::waitForExit(child.pid), 0);
        int fresh = 0;
        for (int i = 0; i < files; ++i)
            fresh += readFile(app / ("f" + std::to_string(i))) == "new";
        EXPECT_EQ(fresh, files);
    }
}

// A waiting lock waits for its holder, but only up to its limit; once the holder leaves it is had.
TEST(InstallLock, AWaitEndsAtItsLimitAndALeftLockIsHad)
{
    TempDir update;
    const QString folder = QString::fromStdString(update.str());
    auto holder = std::make_unique<THalvexInstallLock>(folder, false);
    ASSERT_TRUE(holder->Held());
    EXPECT_FALSE(THalvexInstallLock(folder, false).Held());
    EXPECT_FALSE(THalvexInstallLock(folder, true, std::chrono::milliseconds(200)).Held());
    holder.reset();
    const THalvexInstallLock waited(folder, true);
    EXPECT_TRUE(waited.Held());
    EXPECT_FALSE(THalvexInstallLock(folder, false).Held());
}

// A journal this root's installer could not have written (planted by an unpacked archive or a hand) is
// logged and left alone: nothing it names is moved, replaced or deleted, the update folder included.
TEST(StagedInstall, AJournalTheInstallerCouldNotHaveWrittenIsLeftAlone)
{
    TestDatabase db;
    const std::string root = QFile::encodeName(db.rootPath()).toStdString();
    const fs::path update = fs::path(root) / "update";
    const QByteArray data = QByteArray::fromStdString(root) + "data/";
    writeFile(fs::path(root) / "bin" / "Halvex", "the program");
    TempDir outside;
    writeFile(outside.path() / "keep.txt", "outside");
    fs::create_directory_symlink(fs::path(root) / "data", fs::path(root) / "datalink");
    const std::string database = readFile(fs::path(root) / "data" / "HalvexDB.db");
    const std::string deployment = readFile(fs::path(root) / "data" / "halvex.deploy");
    const auto journal = [&](const QByteArray &staging, const QByteArray &backup, const QByteArray &dest,
                             const QByteArray &files) {
        const QByteArray u = QByteArray::fromStdString(update.string()) + "/";
        return "HALVEX-INSTALL 1\nstate placing\nstaging " + QUrl::toPercentEncoding(u + staging) +
               "\nbackup " + QUrl::toPercentEncoding(u + backup) + "\ndest " + QUrl::toPercentEncoding(dest) +
               "\n" + files;
    };
    const QByteArray bin = QByteArray::fromStdString(root) + "bin/";
    const struct
    {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"a destination in the data folder", journal("staging-0123456789AB/", "staging-0123456789AB.backup/",
                                                     data, "file 0 HalvexDB.db\nfile 0 halvex.deploy\n")},
        {"files that land in the data folder",
         journal("staging-0123456789AB/", "staging-0123456789AB.backup/", QByteArray::fromStdString(root),
                 "file 0 data/HalvexDB.db\n")},
        {"a link to the data folder",
         journal("staging-0123456789AB/", "staging-0123456789AB.backup/",
                 QByteArray::fromStdString(root) + "datalink/", "file 0 HalvexDB.db\n")},
        {"a staging folder of another name", journal("evil/", "evil.backup/", bin, "file 1 Halvex\n")},
        {"a backup folder not beside the staging one",
         journal("staging-0123456789AB/", "other.backup/", bin, "file 1 Halvex\n")},
        {"a destination outside the root",
         journal("staging-0123456789AB/", "staging-0123456789AB.backup/",
                 QByteArray::fromStdString(outside.str()) + "/", "file 0 keep.txt\n")},
        {"a destination that climbs out",
         journal("staging-0123456789AB/", "staging-0123456789AB.backup/", bin + "../../",
                 "file 0 " + QByteArray::fromStdString(outside.path().filename().string()) + "/keep.txt\n")},
        {"a file name that climbs", journal("staging-0123456789AB/", "staging-0123456789AB.backup/", bin,
                                            "file 0 ../data/HalvexDB.db\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(update);
        writeFile(update / "install.journal", c.text.toStdString());
        writeFile(update / "evil.backup" / "Halvex", "#!/bin/sh\necho planted\n");
        writeFile(update / "other.backup" / "Halvex", "#!/bin/sh\necho planted\n");
        writeFile(update / "staging-0123456789AB.backup" / "kept.txt", "kept");
        EXPECT_TRUE(HalvexUpdateEngine->RecoverInterruptedInstall());
        EXPECT_EQ(readFile(fs::path(root) / "data" / "HalvexDB.db"), database);
        EXPECT_EQ(readFile(fs::path(root) / "data" / "halvex.deploy"), deployment);
        EXPECT_EQ(readFile(fs::path(root) / "bin" / "Halvex"), "the program");
        EXPECT_EQ(readFile(outside.path() / "keep.txt"), "outside");
        EXPECT_EQ(readFile(update / "install.journal"), c.text.toStdString());
        EXPECT_TRUE(fs::exists(update / "evil.backup" / "Halvex"));
        EXPECT_TRUE(fs::exists(update / "staging-0123456789AB.backup" / "kept.txt"));
    }
    EXPECT_NO_THROW(db.scalar(QStringLiteral("SELECT count(*) FROM SystemConfig")));
}
