// The staged install under a kill at every step: a child process places a package's files and
// is killed before each step in turn; the engine's next start must leave either every old file
// or every new file, never a mix, and nothing of the install behind.

#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "update/unitHalvexStagedInstall.h"
#include "update/unitHalvexUpdateEngine.h"

#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QUrl>

#include <gtest/gtest.h>

using namespace halvex::test;
namespace fs = std::filesystem;

namespace {

// A missing file reads as "(absent)", so a c.txt not yet placed matches the third entry of the old
// state instead of failing the read.
std::string contentOrAbsent(const fs::path &file)
{
    return fs::exists(file) ? readFile(file) : std::string("(absent)");
}

// The journal as this installation signs it (or as one with another key would).
QByteArray signedJournal(const QByteArray &text,
                         const QByteArray &key = HalvexDeployment().InstallJournalKey())
{
    // Appends one line "tag " plus the hex HMAC-SHA256 of the whole text under the key, 64 hex
    // digits, so "A\n" becomes "A\ntag <64 digits>\n". Passing another deployment's key gives a
    // well-formed tag that this installation must reject.
    return text + "tag " + QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256).toHex() +
           "\n";
}

// The lines of refusal that a recovery logs.
class RefusalLog
{
public:
    // m_logs is built before this body runs, so the temporary folder already exists when logging
    // is pointed at it.
    RefusalLog() { SetLogFolder(QString::fromStdString(m_logs.str())); }
    // Resetting to an empty folder ends the redirection, so later tests do not log into a deleted
    // folder.
    ~RefusalLog() { SetLogFolder(QString()); }
    // A copy would reset the log folder a second time and share one temporary folder, so copying
    // is removed.
    RefusalLog(const RefusalLog &) = delete;
    RefusalLog &operator=(const RefusalLog &) = delete;
    QString text() const
    {
        const fs::path file = m_logs.path() / "HalvexLog.txt";
        // The log is read as GBK; with no log file the text is empty and refusals() is 0.
        return fs::exists(file) ? GbkDecode(QByteArray::fromStdString(readFile(file))) : QString();
    }
    // Counts every occurrence of the refusal message, so one recovery that logs twice makes the
    // test's expected count of 1 fail.
    qsizetype refusals() const { return text().count(QStringLiteral("升级安装记录不是本程序所写")); }

private:
    TempDir m_logs;
};

} // namespace

// Kills the child before step 0, then 1, then 2 and so on, until a run finishes; after each run
// the engine recovers and the three files must be all old or all new.
TEST(StagedInstall, AKilledInstallIsRolledBackOrCompletedNeverMixed)
{
    TestDatabase db;
    const fs::path root = QFile::encodeName(db.rootPath()).toStdString();
    const fs::path app = root / "app", update = root / "update";
    TempDir source;
    writeFile(source.path() / "a.txt", "new a");
    writeFile(source.path() / "sub" / "b.txt", "new b");
    writeFile(source.path() / "c.txt", "new c");
    // c.txt exists only in the new state, so its presence alone tells which way a recovery went.
    const std::vector<std::string> oldState{"old a", "old b", "(absent)"};
    const std::vector<std::string> newState{"new a", "new b", "new c"};

    bool completed = false;
    int sawOld = 0, sawNew = 0;
    // The 50 is only a bound in case the child never finishes; the loop normally stops at the
    // first step number the child never reaches.
    for (int step = 0; step < 50 && !completed; ++step) {
        // Every run starts from the same old tree, so each kill is judged on its own and not on an
        // earlier recovery's result.
        fs::remove_all(app);
        writeFile(app / "a.txt", "old a");
        writeFile(app / "sub" / "b.txt", "old b");
        const halvex::platform::SpawnResult child = halvex::platform::spawnProcess(
            {HALVEX_STAGED_INSTALL_CHILD, update.string(), source.str(), app.string(), std::to_string(step)},
            std::string(), false);
        ASSERT_GT(child.pid, 0);
        const int exit = halvex::platform::waitForExit(child.pid);
        // A child that reaches its end exits 0; any other result must be death by SIGKILL, which
        // the test expects as 128 + SIGKILL (137 where SIGKILL is 9).
        if (exit == 0)
            completed = true;
        else
            ASSERT_EQ(exit, 128 + SIGKILL) << "step " << step;
        if (fs::exists(update / "install.journal")) {
            const std::string journal = readFile(update / "install.journal");
            EXPECT_NE(journal.find("\ntag "), std::string::npos) << "the child signs its journal";
        }

        // Recovery reports true only when a journal was left. A kill at step 0 comes before any
        // journal is written, and a finished run leaves none, so both expect false.
        EXPECT_EQ(HalvexUpdateEngine->RecoverInterruptedInstall(), !completed && step > 0)
            << "a journal exists from step 1 on";
        const std::vector<std::string> now{contentOrAbsent(app / "a.txt"),
                                           contentOrAbsent(app / "sub" / "b.txt"),
                                           contentOrAbsent(app / "c.txt")};
        EXPECT_TRUE(now == oldState || now == newState)
            << "step " << step << ": " << now[0] << ", " << now[1] << ", " << now[2];
        // The booleans add as 0 or 1, counting how many runs ended in each state.
        sawOld += now == oldState;
        sawNew += now == newState;
        // Recovery must also remove the journal, the staging folder and the backup, whichever way
        // it went.
        EXPECT_TRUE(fs::is_empty(update)) << "step " << step << " left files in update/";
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(sawOld, 0);
    // The finished run gives one new state, so more than one proves that at least one killed run
    // was rolled forward.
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
    // Many files keep the child placing for long enough that the recoveries below run while its
    // install is still going on.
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
        // A wait of 0 ms only polls, so recovery is called again and again for as long as the
        // child is alive.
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
    // Without waiting, a second lock on a held folder is refused at once.
    EXPECT_FALSE(THalvexInstallLock(folder, false).Held());
    // Waiting with a 200 ms limit still fails while the holder lives, so the wait ends instead of
    // blocking the test.
    EXPECT_FALSE(THalvexInstallLock(folder, true, std::chrono::milliseconds(200)).Held());
    holder.reset();
    // Once the holder is destroyed, a waiting lock gets the folder, and a non-waiting one is
    // refused again.
    const THalvexInstallLock waited(folder, true);
    EXPECT_TRUE(waited.Held());
    EXPECT_FALSE(THalvexInstallLock(folder, false).Held());
}

// A journal this installation signed but that names places its installer never writes to (or reaches
// them through a link put in the root since) is logged and left alone: nothing it names is moved,
// replaced or deleted, the update folder included.
TEST(StagedInstall, AJournalTheInstallerCouldNotHaveWrittenIsLeftAlone)
{
    TestDatabase db;
    const std::string root = QFile::encodeName(db.rootPath()).toStdString();
    const fs::path update = fs::path(root) / "update";
    const QByteArray data = QByteArray::fromStdString(root) + "data/";
    writeFile(fs::path(root) / "bin" / "Halvex", "the program");
    TempDir outside;
    writeFile(outside.path() / "keep.txt", "outside");
    // Links inside the root: datalink reaches the data folder; outlink and bin/sub reach a folder
    // outside the root.
    fs::create_directory_symlink(fs::path(root) / "data", fs::path(root) / "datalink");
    fs::create_directory_symlink(outside.path(), fs::path(root) / "outlink");
    fs::create_directory_symlink(outside.path(), fs::path(root) / "bin" / "sub");
    // The bytes before recovery, compared after each case to prove nothing was written to them.
    const std::string database = readFile(fs::path(root) / "data" / "HalvexDB.db");
    const std::string deployment = readFile(fs::path(root) / "data" / "halvex.deploy");
    // Each journal carries this installation's tag, so a refusal here comes from the places it
    // names and not from the tag.
    const auto journal = [&](const QByteArray &staging, const QByteArray &backup, const QByteArray &dest,
                             const QByteArray &files) {
        const QByteArray u = QByteArray::fromStdString(update.string()) + "/";
        return signedJournal(
            "HALVEX-INSTALL 1\nstate placing\nstaging " + QUrl::toPercentEncoding(u + staging) + "\nbackup " +
            QUrl::toPercentEncoding(u + backup) + "\ndest " + QUrl::toPercentEncoding(dest) + "\n" + files);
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
        {"a destination that is a link inside the root to a folder outside",
         journal("staging-0123456789AB/", "staging-0123456789AB.backup/",
                 QByteArray::fromStdString(root) + "outlink/", "file 0 keep.txt\n")},
        {"a file whose folder is a link inside the root to a folder outside",
         journal("staging-0123456789AB/", "staging-0123456789AB.backup/", bin, "file 0 sub/keep.txt\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(update);
        writeFile(update / "install.journal", c.text.toStdString());
        // Seeded backups that a wrongly obeyed journal would copy into bin/; they must still be
        // there afterwards.
        writeFile(update / "evil.backup" / "Halvex", "#!/bin/sh\necho planted\n");
        writeFile(update / "other.backup" / "Halvex", "#!/bin/sh\necho planted\n");
        writeFile(update / "staging-0123456789AB.backup" / "kept.txt", "kept");
        const RefusalLog log;
        // True because a journal was found and handled, even though it was refused.
        EXPECT_TRUE(HalvexUpdateEngine->RecoverInterruptedInstall());
        EXPECT_EQ(log.refusals(), 1) << log.text().toStdString();
        EXPECT_EQ(readFile(fs::path(root) / "data" / "HalvexDB.db"), database);
        EXPECT_EQ(readFile(fs::path(root) / "data" / "halvex.deploy"), deployment);
        EXPECT_EQ(readFile(fs::path(root) / "bin" / "Halvex"), "the program");
        EXPECT_EQ(readFile(outside.path() / "keep.txt"), "outside");
        // The refused journal stays byte for byte, so it is neither deleted nor rewritten.
        EXPECT_EQ(readFile(update / "install.journal"), c.text.toStdString());
        EXPECT_TRUE(fs::exists(update / "evil.backup" / "Halvex"));
        EXPECT_TRUE(fs::exists(update / "staging-0123456789AB.backup" / "kept.txt"));
    }
    // The database still opens after all the cases, so the data folder was not disturbed.
    EXPECT_NO_THROW(db.scalar(QStringLiteral("SELECT count(*) FROM SystemConfig")));
}

// The attack: a journal of the installer's own shape (its staging name, a destination in bin/, a backup
// that is a script) put into update/ by an unpacked archive or a hand. Without this installation's tag
// it is never obeyed: bin/Halvex is neither replaced nor removed, and one line says why.
TEST(StagedInstall, AJournalInTheInstallersOwnShapeIsObeyedOnlyWithThisInstallationsTag)
{
    TestDatabase db;
    const std::string root = QFile::encodeName(db.rootPath()).toStdString();
    const fs::path update = fs::path(root) / "update";
    const QByteArray u = QByteArray::fromStdString(update.string()) + "/";
    const QByteArray text = "HALVEX-INSTALL 1\nstate placing\nstaging " + u +
                            "staging-0123456789AB/\nbackup " + u + "staging-0123456789AB.backup/\ndest " +
                            QByteArray::fromStdString(root) + "bin/\n";
    const QByteArray replace = text + "file 1 Halvex\n", remove = text + "file 0 Halvex\n";
    // The tag is made over "file 1 Other"; replacing that text afterwards leaves a real tag that
    // no longer matches its journal.
    QByteArray edited = signedJournal(text + "file 1 Other\n");
    edited.replace("file 1 Other", "file 1 Halvex");
    const struct
    {
        const char *what;
        QByteArray journal;
    } cases[] = {
        {"no tag: the backup's script would replace the program", replace},
        {"no tag: the program would be removed", remove},
        {"a tag under another deployment's key",
         signedJournal(replace, RandomHalvexDeployment().InstallJournalKey())},
        {"a tag over other text", edited},
        {"a tag line of no tag", replace + "tag 00\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(update);
        writeFile(fs::path(root) / "bin" / "Halvex", "the program");
        writeFile(update / "install.journal", c.journal.toStdString());
        writeFile(update / "staging-0123456789AB.backup" / "Halvex", "#!/bin/sh\necho planted\n");
        const RefusalLog log;
        EXPECT_TRUE(HalvexUpdateEngine->RecoverInterruptedInstall());
        EXPECT_EQ(log.refusals(), 1) << log.text().toStdString();
        EXPECT_EQ(readFile(fs::path(root) / "bin" / "Halvex"), "the program");
        EXPECT_EQ(readFile(update / "install.journal"), c.journal.toStdString());
        EXPECT_EQ(readFile(update / "staging-0123456789AB.backup" / "Halvex"), "#!/bin/sh\necho planted\n");
    }
    // The same journal with this installation's tag is obeyed: the backup goes back in place.
    fs::remove_all(update);
    // With a valid tag, the "file 1" entry sends the backup's Halvex back into bin/, and the
    // update folder ends empty.
    writeFile(update / "install.journal", signedJournal(replace).toStdString());
    writeFile(update / "staging-0123456789AB.backup" / "Halvex", "the old program");
    EXPECT_TRUE(HalvexUpdateEngine->RecoverInterruptedInstall());
    EXPECT_EQ(readFile(fs::path(root) / "bin" / "Halvex"), "the old program");
    EXPECT_TRUE(fs::is_empty(update));
}
