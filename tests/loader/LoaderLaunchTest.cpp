// The loader program on a real root: it starts the main program (the argument recorder copied as
// bin/Halvex) with its arguments, restarts a running one on RESET and runs the pending script.
#include "loader/unitLoaderLaunch.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitSystem.h"
#include "loader/LoaderRoot.h"
#include "merrow/MerrowTestSupport.h"
#include "platform/Process.h"
#include "support/ArgRecorder.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/TestDatabase.h"
#include "support/UpdateReplies.h"
#include "support/ZipBytes.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

namespace fs = std::filesystem;
using halvex::test::ArgRecord;

namespace {

// The cases fix how launch plans are read. A first argument that trims to exactly "RESET" means a
// restart, and every argument after it is dropped. In any other case, including lowercase "reset"
// or RESET in a later position, the arguments are trimmed and passed through. No arguments gives
// no restart and no arguments.
TEST(LoaderLaunch, ArgumentsAndRestart)
{
    struct Case
    {
        QStringList in;
        bool reset;
        QStringList out;
    };
    const Case cases[] = {
        {{"RESET"}, true, {}},
        {{" RESET "}, true, {}},
        {{"RESET", "x"}, true, {}},
        {{"reset"}, false, {"reset"}},
        {{" a ", "b"}, false, {"a", "b"}},
        {{"b", "RESET"}, false, {"b", "RESET"}},
        {{}, false, {}},
    };
    for (const Case &c : cases) {
        // The trace joins the input arguments with "|", so blanks and empty lists stay visible in
        // the output.
        SCOPED_TRACE(c.in.join(u'|').toStdString());
        const halvex::loader::TLaunchPlan plan = halvex::loader::LaunchPlanOf(c.in);
        EXPECT_EQ(plan.Reset, c.reset);
        EXPECT_EQ(plan.Arguments, c.out);
    }
}

// MainProgramFile accepts a root with or without a trailing slash, trims the name, drops ".exe"
// and places the file in bin/. Empty or blank names, "..", names with either kind of separator and
// absolute paths all give an empty string.
TEST(LoaderLaunch, TheMainProgramLiesInBin)
{
    const QString root = QStringLiteral("/r/");
    EXPECT_EQ(halvex::loader::MainProgramFile(root, QStringLiteral("Halvex.exe")),
              QStringLiteral("/r/bin/Halvex"));
    EXPECT_EQ(halvex::loader::MainProgramFile(QStringLiteral("/r"), QStringLiteral(" Halvex ")),
              QStringLiteral("/r/bin/Halvex"));
    for (const char *refused : {"", " ", "..", "../Halvex", "sub/Halvex", "..\\Halvex", "/bin/sh"})
        EXPECT_EQ(halvex::loader::MainProgramFile(root, QString::fromLatin1(refused)), QString()) << refused;
}

// A root with the loader and the recorder as the main program; the test's own environment names the
// root's folders, for the main programs it starts itself.
class LoaderProgram : public ::testing::Test
{
protected:
    // Runs the loader to its end (bounded); its exit code. Its standard error goes to errors when
    // that is given.
    int runLoader(const std::vector<std::string> &args, const fs::path &errors = {})
    {
        // LoaderRoot runs the loader in a bounded way and returns its exit code.
        return home.run(args, errors);
    }

    std::optional<ArgRecord> record() { return home.record(); }

    // A service of the test that the loader asks on start-up.
    halvex::test::FakePlatformServer &checkAgainstServer()
    {
        // The server is kept in a member so it outlives every loader run of the test. checkAgainst
        // configures the root so that the loader queries this server at start-up.
        server = halvex::test::makeSupportServer();
        home.checkAgainst(*server);
        return *server;
    }

    halvex::test::CorePackage core;
    halvex::test::LoaderRoot home;
    // These references point into home, which is declared above them and therefore already
    // constructed when they are bound.
    halvex::test::TestDatabase &db = home.db;
    halvex::test::TempDir &scratch = home.scratch;
    const fs::path &recordFile = home.recordFile;
    const std::string &mainProgram = home.mainProgram;
    // Each ScopedEnv sets its variable for the life of the fixture. The recorder writes to
    // recordFile, the runtime, config and registry folders lie under scratch, and Qt runs
    // offscreen.
    halvex::test::ScopedEnv recordEnv{"HALVEX_RECORD_FILE", recordFile.string()};
    halvex::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", scratch.path().string()};
    halvex::test::ScopedEnv configEnv{"XDG_CONFIG_HOME", (scratch.path() / "config").string()};
    halvex::test::ScopedEnv registryEnv{"HALVEX_REGISTRY_DIR", (scratch.path() / "registry").string()};
    halvex::test::ScopedEnv qpaEnv{"QT_QPA_PLATFORM", "offscreen"};
    std::unique_ptr<halvex::test::FakePlatformServer> server;
};

TEST_F(LoaderProgram, PassesItsArgumentsAsAVectorFromBin)
{
    struct Case
    {
        std::vector<std::string> args, expected;
    };
    const Case cases[] = {
        {{" a ", "b"}, {"a", "b"}},
        {{"reset"}, {"reset"}},
        {{"x y", "$(touch z)"}, {"x y", "$(touch z)"}},
    };
    for (const Case &c : cases) {
        // The record from the previous case is removed, so a stale record cannot satisfy this one.
        fs::remove(recordFile);
        EXPECT_EQ(runLoader(c.args), 0);
        const std::optional<ArgRecord> rec = record();
        ASSERT_TRUE(rec);
        ASSERT_FALSE(rec->args.empty());
        // The first argument is mainProgram, the path of bin/Halvex in the root.
        EXPECT_EQ(rec->args.front(), mainProgram);
        // The arguments arrive trimmed, and "$(touch z)" arrives literally, which shows that no
        // shell parsed them on the way.
        EXPECT_EQ(std::vector<std::string>(rec->args.begin() + 1, rec->args.end()), c.expected);
        // The main program starts with the root's bin/ folder as its working folder.
        EXPECT_EQ(fs::path(rec->workDir), fs::path(mainProgram).parent_path());
    }
}

TEST_F(LoaderProgram, ResetStopsTheRunningMainProgramByItsLockAndStartsItBare)
{
    pid_t running;
    {
        // This variable is set only inside this block. The recorder started here keeps running
        // until it is signalled, while the main program that the loader starts later does not
        // inherit the variable.
        halvex::test::ScopedEnv wait("HALVEX_RECORD_WAIT", "1");
        running = halvex::platform::spawnProcess({mainProgram, "old"}, std::string(), false).pid;
    }
    ASSERT_GT(running, 0);
    // The record shows that the old recorder is running before the lock file names its process ID.
    ASSERT_TRUE(record());
    // The lock file holds the process ID, the program name and a host name, each on its own line.
    std::ofstream(halvex::loader::MainProgramLockFile().toStdString()) << running << "\nHalvex\nlocalhost\n";
    // The old record is removed, so only the record of the newly started program can appear.
    fs::remove(recordFile);

    EXPECT_EQ(runLoader({"RESET", "ignored"}), 0);
    // The old one was stopped before the new one started.
    EXPECT_TRUE(halvex::platform::waitForProcessEnd(running, std::chrono::seconds(1)));
    // 128 + SIGTERM is how waitForExit reports a process ended by SIGTERM. With SIGTERM at 15 this
    // is 143.
    EXPECT_EQ(halvex::platform::waitForExit(running), 128 + SIGTERM);
    const std::optional<ArgRecord> rec = record();
    ASSERT_TRUE(rec);
    // The new program gets no arguments: "ignored", which followed RESET, was dropped.
    EXPECT_EQ(rec->args, std::vector<std::string>{mainProgram});
}

TEST_F(LoaderProgram, ResetFindsTheMainProgramWithoutALockFile)
{
    pid_t running;
    {
        halvex::test::ScopedEnv wait("HALVEX_RECORD_WAIT", "1");
        running = halvex::platform::spawnProcess({mainProgram}, std::string(), false).pid;
    }
    ASSERT_TRUE(record());
    fs::remove(recordFile);
    // No lock file is written here, so the loader has to find the running main program by some
    // other means before stopping it.
    EXPECT_EQ(runLoader({"RESET"}), 0);
    EXPECT_EQ(halvex::platform::waitForExit(running), 128 + SIGTERM);
    EXPECT_TRUE(record());
}

TEST_F(LoaderProgram, RunsThePendingDatabaseScriptWithoutACheck)
{
    // A pending script in update/ is run and then deleted. No update check is configured in this
    // test.
    const fs::path script = fs::path(db.rootPath().toStdString()) / "update" / "dbupdate.sql";
    halvex::test::writeFile(script,
                            "insert into CodeTable (Name, Code, Description) values ('LOADER', '1', 'a')\n");
    EXPECT_EQ(runLoader({}), 0);
    EXPECT_FALSE(fs::exists(script));
    // A count of 1 shows that the script ran exactly once.
    EXPECT_EQ(db.scalar("select count(*) from CodeTable where Name = 'LOADER'").toInt(), 1);
    // Nothing was installed, so the login window has nothing to tell.
    EXPECT_NE(db.scalar("select Value from SystemConfig where Name = 'STARTUPINFORMATION'").toString(),
              QStringLiteral("系统已经升级到最新版本。"));
    // The main program still starts after the script has run.
    EXPECT_TRUE(record());
}

// A journal in update/ that this installation did not write is left alone by the loader's recovery,
// whatever its shape: one naming the data folder, one whose staging folder is foreign, and ones in the
// installer's own shape that would put a script in bin/Halvex's place, remove the main program or the
// loader, or, through a link inside the root, remove or replace a file outside it. The database, the
// deployment file and every file named stay, the real main program starts, and one line says why.
TEST_F(LoaderProgram, LeavesAJournalThisInstallationDidNotWriteAlone)
{
    const std::string root = db.rootPath().toStdString();
    const fs::path update = fs::path(root) / "update";
    const fs::path outside = scratch.path() / "outside";
    halvex::test::writeFile(outside / "keep.txt", "outside");
    // A link inside the root points to a folder outside it. The last two journals name this link
    // as their destination.
    fs::create_directory_symlink(outside, fs::path(root) / "outlink");
    // The deployment file, the main program and the loader are read into memory now, to be
    // compared after every run.
    const std::string deployment = halvex::test::readFile(fs::path(root) / "data" / "halvex.deploy");
    const std::string program = halvex::test::readFile(mainProgram);
    const std::string loaderBytes = halvex::test::readFile(home.loader);
    // Five of the journals share this header, whose staging and backup folders lie in update/.
    const std::string staged = "HALVEX-INSTALL 1\nstate placing\nstaging " + root +
                               "update/staging-0123456789AB/\nbackup " + root +
                               "update/staging-0123456789AB.backup/\n";
    // The journals in order: the data folder as destination; a staging folder named x; putting a
    // file in bin/Halvex's place; removing bin/Halvex; removing the loader; and removing or
    // replacing a file through the link.
    const std::string journals[] = {
        staged + "dest " + root + "data/\nfile 0 HalvexDB.db\nfile 0 halvex.deploy\n",
        "HALVEX-INSTALL 1\nstate placing\nstaging " + root + "update/x/\nbackup " + root +
            "update/x.backup/\ndest " + root + "bin/\nfile 1 Halvex\n",
        staged + "dest " + root + "bin/\nfile 1 Halvex\n",
        staged + "dest " + root + "bin/\nfile 0 Halvex\n",
        staged + "dest " + root + "bin/\nfile 0 HalvexLoader\n",
        staged + "dest " + root + "outlink/\nfile 0 keep.txt\n",
        staged + "dest " + root + "outlink/\nfile 1 keep.txt\n",
    };
    // logged counts the expected log lines. The log keeps its lines across runs, so the expected
    // count grows by one with each journal.
    int logged = 0;
    for (const std::string &journal : journals) {
        SCOPED_TRACE(journal);
        fs::remove(recordFile);
        // update/ is rebuilt for each journal, so nothing written by the previous case is carried
        // over.
        fs::remove_all(update);
        halvex::test::writeFile(update / "install.journal", journal);
        // If any run executed the planted script, it would create the file named "planted" in
        // scratch. Both backup folders get a copy of the script and a replacement keep.txt.
        const std::string planted = "#!/bin/sh\ntouch " + (scratch.path() / "planted").string() + "\n";
        for (const char *backup : {"x.backup", "staging-0123456789AB.backup"}) {
            halvex::test::writeFile(update / backup / "Halvex", planted);
            // owner_all makes the planted script executable, so a copy placed in bin/ could
            // actually run.
            fs::permissions(update / backup / "Halvex", fs::perms::owner_all);
            halvex::test::writeFile(update / backup / "keep.txt", "replaced");
        }
        EXPECT_EQ(runLoader({}), 0);
        const std::optional<ArgRecord> rec = record();
        ASSERT_TRUE(rec) << "the real main program started";
        EXPECT_FALSE(fs::exists(scratch.path() / "planted"));
        EXPECT_EQ(halvex::test::readFile(mainProgram), program);
        EXPECT_EQ(halvex::test::readFile(home.loader), loaderBytes);
        EXPECT_EQ(halvex::test::readFile(outside / "keep.txt"), "outside");
        EXPECT_TRUE(fs::exists(fs::path(root) / "data" / "HalvexDB.db"));
        EXPECT_GT(db.scalar("select count(*) from SystemConfig").toInt(), 0);
        EXPECT_EQ(halvex::test::readFile(fs::path(root) / "data" / "halvex.deploy"), deployment);
        EXPECT_EQ(halvex::test::readFile(update / "install.journal"), journal);
        // ++logged requires exactly one new log line for each journal.
        EXPECT_EQ(home.log().count(QStringLiteral("升级安装记录不是本程序所写")), ++logged)
            << home.log().toStdString();
    }
}

// The road an attacker takes: a sealed archive opened by the sealing library of the root (bin/) into the
// root, carrying an install journal of the installer's shape, the backup script it names and a pending
// database script. The library writes none of them, so the next loader start replaces, runs and changes
// nothing.
TEST_F(LoaderProgram, ASealedArchiveOpenedIntoTheRootPlantsNothingTheLoaderActsOn)
{
    const std::string root = db.rootPath().toStdString();
    // TMPDIR points at scratch, so any temporary files the sealing library makes stay in the
    // test's folder.
    const halvex::test::ScopedEnv tmpEnv{"TMPDIR", scratch.str()};
    // The sealing library is loaded from the root's bin/ folder.
    const merrow_test::MerrowLibrary sealing(fs::path(root) / "bin");
    const fs::path files = scratch.path() / "sealing";
    halvex::test::writeFile(files / "public.key", merrow_test::publicKeyFile(merrow_test::kFixedKey));
    halvex::test::writeFile(files / "private.key", merrow_test::privateKeyFile(merrow_test::kFixedKey));
    const std::string journal = "HALVEX-INSTALL 1\nstate placing\nstaging " + root +
                                "update/staging-0123456789AB/\nbackup " + root +
                                "update/staging-0123456789AB.backup/\ndest " + root + "bin/\nfile 1 Halvex\n";
    // The archive holds a journal, an executable backup script at the path that journal names, and
    // a pending database script.
    halvex::test::writeFile(
        files / "case.zip",
        halvex::test::zipOfEntries(
            {{"update/install.journal", journal},
             {"update/staging-0123456789AB.backup/Halvex",
              "#!/bin/sh\ntouch " + (scratch.path() / "planted").string() + "\n", 0755},
             {"update/dbupdate.sql",
              "insert into CodeTable (Name, Code, Description) values ('PLANTED', '1', 'a')\n"}}));
    // TQ_DatFile seals the zip with the public key and must return 0 for the test to go on.
    ASSERT_EQ(sealing.TQ_DatFile((files / "case.zip").string(), (files / "case.tq").string(),
                                 (files / "public.key").string(), "#c"),
              0);
    const std::string program = halvex::test::readFile(mainProgram);

    // Opening the sealed file into the folder root + "x" returns a negative result. The checks
    // that follow show that neither the journal nor the database script appeared in update/.
    EXPECT_LT(sealing.TW_ZipFile((files / "case.tq").string(), root + "x", (files / "private.key").string()),
              0);
    EXPECT_FALSE(fs::exists(fs::path(root) / "update" / "install.journal"));
    EXPECT_FALSE(fs::exists(fs::path(root) / "update" / "dbupdate.sql"));
    // The loader then starts as usual. The planted file is not created, the main program is
    // unchanged and no row named PLANTED exists.
    EXPECT_EQ(runLoader({}), 0);
    const std::optional<ArgRecord> rec = record();
    ASSERT_TRUE(rec) << "the real main program started";
    EXPECT_FALSE(fs::exists(scratch.path() / "planted"));
    EXPECT_EQ(halvex::test::readFile(mainProgram), program);
    EXPECT_EQ(db.scalar("select count(*) from CodeTable where Name = 'PLANTED'").toInt(), 0);
}

TEST_F(LoaderProgram, ChecksTheUpdateServiceFirstWhenConfigured)
{
    halvex::test::FakePlatformServer &server = checkAgainstServer();
    const fs::path script = fs::path(db.rootPath().toStdString()) / "update" / "dbupdate.sql";
    halvex::test::writeFile(script,
                            "insert into CodeTable (Name, Code, Description) values ('LOADER', '1', 'a')\n");

    // Nothing new: the main program starts at once, without the offline install pass.
    EXPECT_EQ(runLoader({"x"}), 0);
    // The loader asks for getRecentUpdate exactly once during start-up.
    int checks = 0;
    for (const halvex::test::FakeRequest &r : server.requests())
        checks += r.action == "getRecentUpdate";
    EXPECT_EQ(checks, 1);
    const std::optional<ArgRecord> rec = record();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->args, (std::vector<std::string>{mainProgram, "x"}));
    // The pending script is still there, because with nothing new announced the offline install
    // pass did not run.
    EXPECT_TRUE(fs::exists(script));
}

TEST_F(LoaderProgram, ChecksDownloadsInstallsRunsTheScriptAndStartsTheMainProgram)
{
    halvex::test::FakePlatformServer &server = checkAgainstServer();
    // Larger than one range, so the download takes several.
    halvex::test::FakeHttpReply file;
    // Numbered lines are appended until the body is at least 300000 bytes long. The test then
    // expects the loader to make exactly two GET requests for the file.
    for (int i = 0; file.body.size() < 300000; ++i)
        file.body += std::to_string(i) + '\n';
    server.serve("/files/forms.dat", file);
    // The announcement carries update version "5" and one package whose digest is taken of the
    // body that the server will serve.
    server.script("halvex.updateService", "getRecentUpdate",
                  halvex::test::packageAnnouncement(
                      "5", {{"packageName", "forms"},
                            {"fileName", "forms.dat"},
                            {"compressMode", "NONE"},
                            {"localPath", "app"},
                            {"fileMD5", EncryptWithMD5(QByteArray::fromStdString(file.body)).toStdString()},
                            {"downloadMode", "1"},
                            {"fileUrl", server.baseUrl() + "/files/forms.dat"},
                            {"sqlCommand",
                             "insert into CodeTable (Name, Code, Description) values ('FORMS', '1', 'a')"},
                            {"versionId", "7"}}));

    // "autoupdate=True" is passed through to the main program unchanged.
    EXPECT_EQ(runLoader({"autoupdate=True"}), 0);
    const fs::path root = db.rootPath().toStdString();
    EXPECT_EQ(halvex::test::readFile(root / "app" / "forms.dat"), file.body);
    EXPECT_EQ(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'forms'").toBool(), true);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM CodeTable WHERE Name = 'FORMS'").toInt(), 1);
    int ranges = 0;
    for (const halvex::test::FakeRequest &r : server.requests())
        ranges += r.path == "/files/forms.dat" && r.method == "GET";
    EXPECT_EQ(ranges, 2);
    const std::optional<ArgRecord> rec = record();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->args, (std::vector<std::string>{mainProgram, "autoupdate=True"}));
}

TEST_F(LoaderProgram, InstallsOnlyVerifiedDownloadsAndSaysSoOnlyAfterAnInstall)
{
    struct Case
    {
        const char *name;
        bool verified;
    };
    for (const Case c : {Case{"verified", true}, Case{"digest differs", false}}) {
        SCOPED_TRACE(c.name);
        const std::string bytes = "new file";
        // The digest is taken of the bytes, or of the bytes with "!" appended, so that the digest
        // check fails in the second case.
        const QString md5 = EncryptWithMD5(QByteArray::fromStdString(c.verified ? bytes : bytes + "!"));
        db.exec("DELETE FROM PackageVersion");
        db.exec("UPDATE SystemConfig SET Value = '' WHERE Name = 'STARTUPINFORMATION'");
        // This row marks the package as downloaded but not installed. The loader finds the file as
        // update/42_core_f.txt, a name made of the version ID, the package name and the file name.
        db.exec("INSERT INTO PackageVersion (PACKAGE_NAME, VERSION_ID, FILE_NAME, FILE_MD5, COMPRESS_MODE, "
                "LOCAL_PATH, DOWNLOAD_MODE, SQL_COMMAND, DOWNLOADED, INSTALLED) VALUES "
                "('core', 42, 'f.txt', ?, '', 'app', 1, "
                "'insert into CodeTable (Name, Code, Description) values (''PKG'', ''1'', ''a'')', 1, 0)",
                {md5});
        const fs::path root = db.rootPath().toStdString();
        fs::remove_all(root / "app");
        // app/ was removed just above, so f.txt can only appear there by being installed in this
        // run.
        halvex::test::writeFile(root / "update" / "42_core_f.txt", bytes);

        EXPECT_EQ(runLoader({}), 0);
        EXPECT_EQ(fs::exists(root / "app" / "f.txt"), c.verified);
        EXPECT_EQ(db.scalar("SELECT INSTALLED FROM PackageVersion").toBool(), c.verified);
        EXPECT_EQ(db.scalar("SELECT count(*) FROM CodeTable WHERE Name = 'PKG'").toInt(), c.verified ? 1 : 0);
        // The startup message is set only when a package was actually installed.
        EXPECT_EQ(db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'STARTUPINFORMATION'").toString() ==
                      QStringLiteral("系统已经升级到最新版本。"),
                  c.verified);
        EXPECT_TRUE(record());
        // The row is deleted so the next case starts with a count of 0.
        db.exec("DELETE FROM CodeTable WHERE Name = 'PKG'");
    }
}

// A package that brings its setup program, installed by the real loader before the main program
// starts: plain, and in a zip entry without Unix bits (as Windows archivers write them), the
// program is executable in bin/ and its command runs there.
TEST_F(LoaderProgram, RunsTheProgramAPackageBrings)
{
    const fs::path root = db.rootPath().toStdString();
    const fs::path setupRecord = scratch.path() / "setup-record";
    // The setup script runs the argument recorder with its own record file, so its run can be told
    // apart from the main program's.
    const std::string setup = "#!/bin/sh\nHALVEX_RECORD_FILE='" + setupRecord.string() + "' exec '" +
                              halvex::test::argRecorderPath() + "' \"$@\"\n";
    struct Case
    {
        const char *name, *fileName, *compressMode, *localPath;
        std::string bytes;
    };
    // One case places the script directly in bin/. The other unpacks bin/setup from a zip entry
    // with mode 0644 and its Unix bits stripped. Both must end up with mode 0755.
    const Case cases[] = {
        {"plain", "setup", "", "bin", setup},
        {"zip entry without Unix bits", "setup.zip", "ZIP", "",
         halvex::test::withoutUnixModes(halvex::test::zipOfEntries({{"bin/setup", setup, 0644}}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "bin" / "setup");
        fs::remove(setupRecord);
        fs::remove(recordFile);
        db.exec("DELETE FROM PackageVersion");
        db.exec("UPDATE SystemConfig SET Value = '' WHERE Name = 'STARTUPINFORMATION'");
        // With the command 'setup.exe /S', the test expects bin/setup to run with "/S" as its last
        // argument and bin/ as its working folder.
        db.exec("INSERT INTO PackageVersion (PACKAGE_NAME, VERSION_ID, FILE_NAME, FILE_MD5, COMPRESS_MODE, "
                "LOCAL_PATH, DOWNLOAD_MODE, SHELL_COMMAND, DOWNLOADED, INSTALLED) VALUES "
                "('setup', 42, ?, ?, ?, ?, 1, 'setup.exe /S', 1, 0)",
                {QString::fromLatin1(c.fileName), EncryptWithMD5(QByteArray::fromStdString(c.bytes)),
                 QString::fromLatin1(c.compressMode), QString::fromLatin1(c.localPath)});
        // The downloaded file is named after the version ID, the package name and the file name,
        // as in 42_setup_setup.zip.
        halvex::test::writeFile(root / "update" / ("42_setup_" + std::string(c.fileName)), c.bytes);

        EXPECT_EQ(runLoader({}), 0);
        // The permission bits must be exactly 0755, whatever mode the source file carried.
        EXPECT_EQ(fs::status(root / "bin" / "setup").permissions() & fs::perms::all, fs::perms(0755));
        const std::optional<ArgRecord> ran = halvex::test::waitForArgRecord(setupRecord);
        ASSERT_TRUE(ran) << "the package's command ran";
        EXPECT_EQ(ran->args.back(), "/S");
        EXPECT_EQ(fs::path(ran->workDir), root / "bin");
        EXPECT_TRUE(db.scalar("SELECT INSTALLED FROM PackageVersion").toBool());
        EXPECT_EQ(db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'STARTUPINFORMATION'").toString(),
                  QStringLiteral("系统已经升级到最新版本。"));
        EXPECT_TRUE(record()) << "the main program started";
    }
}

// A zip package with folders, installed by the real loader: the files land under their folders and
// the package's "update/dbupdate.sql" runs before its "dbupdate.sql".
TEST_F(LoaderProgram, InstallsAZipWithItsFoldersAndRunsBothScriptsInOrder)
{
    halvex::test::FakePlatformServer &server = checkAgainstServer();
    halvex::test::FakeHttpReply file;
    file.body = halvex::test::zipOfEntries({{"bin/x", "#!/bin/sh\n", 0755},
                                            {"images/skin/y", "y"},
                                            {"update/dbupdate.sql", "CREATE TABLE LoaderOrder (N INTEGER)"},
                                            {"dbupdate.sql", "INSERT INTO LoaderOrder VALUES (1)"}});
    server.serve("/files/pkg.zip", file);
    server.script("halvex.updateService", "getRecentUpdate",
                  halvex::test::packageAnnouncement(
                      "5", {{"packageName", "pkg"},
                            {"fileName", "pkg.zip"},
                            {"compressMode", "ZIP"},
                            {"localPath", ""},
                            {"fileMD5", EncryptWithMD5(QByteArray::fromStdString(file.body)).toStdString()},
                            {"downloadMode", "1"},
                            {"fileUrl", server.baseUrl() + "/files/pkg.zip"},
                            {"versionId", "8"}}));

    EXPECT_EQ(runLoader({"autoupdate=True"}), 0);
    const fs::path root = db.rootPath().toStdString();
    EXPECT_EQ(halvex::test::readFile(root / "images" / "skin" / "y"), "y");
    // bin/x keeps its owner execute bit after being unpacked from the zip.
    EXPECT_NE(fs::status(root / "bin" / "x").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM LoaderOrder").toInt(), 1);
    EXPECT_EQ(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'pkg'").toBool(), true);
    EXPECT_TRUE(record());
}

// A package command that cannot run, installed by the real loader: the package counts as installed
// (its SQL ran once and never runs again), and the next login window is told which command did not
// run and why instead of "系统已经升级到最新版本。".
TEST_F(LoaderProgram, ACommandThatCannotRunIsToldToTheNextLogin)
{
    const fs::path root = db.rootPath().toStdString();
    // The same bytes as in the updater test further down, where they are also reported as a
    // Windows program.
    const std::string windowsProgram = "MZ\x90" + std::string(61, '\0') + "PE";
    struct Case
    {
        const char *name, *fileName, *localPath;
        std::string bytes;
        const char *command, *told;
    };
    // Each case gives the file that is placed, the command and the cause expected in the message.
    // The third case's command names a program that does not exist.
    const Case cases[] = {
        {"Windows program", "setup.exe", "bin", windowsProgram, "setup.exe /S",
         "它是Windows程序，不能在本系统上运行"},
        {"script with Windows line ends", "setup", "bin", "#!/bin/sh\r\nexit 0\r\n", "setup",
         "它的解释程序“/bin/sh”后带有回车符（脚本是Windows格式的换行），这样的解释程序不存在"},
        {"no such program", "f.txt", "app", "file", "nosuch.exe", "程序不存在"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec("DELETE FROM PackageVersion");
        db.exec("DELETE FROM CodeTable WHERE Name = 'PKG'");
        db.exec("UPDATE SystemConfig SET Value = '' WHERE Name = 'STARTUPINFORMATION'");
        db.exec("INSERT INTO PackageVersion (PACKAGE_NAME, DISPLAY_NAME, VERSION_NO, VERSION_ID, FILE_NAME, "
                "FILE_MD5, COMPRESS_MODE, LOCAL_PATH, DOWNLOAD_MODE, SQL_COMMAND, SHELL_COMMAND, DOWNLOADED, "
                "INSTALLED) VALUES ('setup', '安装程序', '1.0', 42, ?, ?, '', ?, 1, "
                "'insert into CodeTable (Name, Code, Description) values (''PKG'', ''1'', ''a'')', ?, 1, 0)",
                {QString::fromLatin1(c.fileName), EncryptWithMD5(QByteArray::fromStdString(c.bytes)),
                 QString::fromLatin1(c.localPath), QString::fromLatin1(c.command)});
        halvex::test::writeFile(root / "update" / ("42_setup_" + std::string(c.fileName)), c.bytes);

        // The loader runs twice. The package's SQL must run only in the first run, so the PKG
        // count stays at 1.
        for (int run = 0; run < 2; ++run) {
            fs::remove(recordFile);
            EXPECT_EQ(runLoader({}), 0);
            EXPECT_TRUE(record()) << "the main program started";
        }
        EXPECT_TRUE(db.scalar("SELECT INSTALLED FROM PackageVersion").toBool());
        EXPECT_EQ(db.scalar("SELECT count(*) FROM CodeTable WHERE Name = 'PKG'").toInt(), 1)
            << "the package's SQL ran once";
        // The message template takes the command as %1 and the case's cause as %2.
        EXPECT_EQ(
            db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'STARTUPINFORMATION'").toString(),
            QStringLiteral(
                "系统已经升级，但以下升级包的命令没有执行：\n安装程序（版本: 1.0）：命令“%1”没有执行：%2")
                .arg(QString::fromLatin1(c.command), QString::fromUtf8(c.told)));
    }
}

// The same through the loader's updater after its check: its closing message names the command
// and the cause instead of "选择的项目已经下载和更新完毕，现在进入系统。".
TEST_F(LoaderProgram, TheUpdaterNamesACommandThatDidNotRun)
{
    halvex::test::FakePlatformServer &server = checkAgainstServer();
    halvex::test::FakeHttpReply file;
    file.body = "MZ\x90" + std::string(61, '\0') + "PE";
    server.serve("/files/setup.exe", file);
    server.script("halvex.updateService", "getRecentUpdate",
                  halvex::test::packageAnnouncement(
                      "5", {{"packageName", "setup"},
                            {"displayName", "安装程序"},
                            {"versionNo", "1.0"},
                            {"fileName", "setup.exe"},
                            {"compressMode", "NONE"},
                            {"localPath", "bin"},
                            {"fileMD5", EncryptWithMD5(QByteArray::fromStdString(file.body)).toStdString()},
                            {"downloadMode", "1"},
                            {"fileUrl", server.baseUrl() + "/files/setup.exe"},
                            {"shellCommand", "setup.exe /S"},
                            {"versionId", "7"}}));

    const fs::path errors = scratch.path() / "errors";
    // The loader's standard error goes to errors, which is where the updater's closing message is
    // expected.
    EXPECT_EQ(runLoader({"autoupdate=True"}, errors), 0);
    const QString told = QString::fromStdString(halvex::test::readFile(errors));
    const QString line =
        QStringLiteral("以下升级包的命令没有执行：\n安装程序（版本: 1.0）：命令“setup.exe /S”没有执行："
                       "它是Windows程序，不能在本系统上运行");
    EXPECT_TRUE(told.contains(line)) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("选择的项目已经下载和更新完毕"))) << told.toStdString();
    EXPECT_TRUE(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'setup'").toBool());
    // The startup message is a fixed prefix followed by the same line the updater showed.
    EXPECT_EQ(db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'STARTUPINFORMATION'").toString(),
              QStringLiteral("系统已经升级，但") + line);
    EXPECT_TRUE(record());
}

// A package that does not fit on the disk is told as such to the next login window. The update
// folder is a small file system of the loader's own (a private mount), which the package file fills
// most of before its entry is unpacked there.
TEST_F(LoaderProgram, APackageThatDoesNotFitIsToldAsAFullDisk)
{
    const std::string unshare = QStandardPaths::findExecutable(QStringLiteral("unshare")).toStdString();
    // Runs a shell in a new mount namespace with an 8 MiB tmpfs mounted on $0, the first extra
    // argument, and then runs then. It returns -1 if unshare is missing or the spawn fails, and
    // the child is killed after 60 seconds.
    const auto inPrivateMount = [&](const std::string &then, const std::vector<std::string> &args) {
        if (unshare.empty())
            return -1;
        std::vector<std::string> argv{unshare, "-m", "/bin/sh", "-c",
                                      "mount -t tmpfs -o size=8m tmpfs \"$0\" && " + then};
        argv.insert(argv.end(), args.begin(), args.end());
        const halvex::platform::SpawnResult r = halvex::platform::spawnProcess(argv, std::string(), false);
        if (r.pid <= 0)
            return -1;
        if (!halvex::platform::waitForProcessEnd(r.pid, std::chrono::seconds(60)))
            ::kill(r.pid, SIGKILL);
        return halvex::platform::waitForExit(r.pid);
    };
    const fs::path root = db.rootPath().toStdString();
    // A trial mount on scratch shows whether private mounts work here. The test is skipped if they
    // do not.
    if (inPrivateMount("true", {(scratch.path()).string()}) != 0)
        GTEST_SKIP() << "no private mounts here (unshare -m and mount need the administrator's rights)";

    // The test expects that unpacking this 6 MiB entry into the 8 MiB update folder runs out of
    // space.
    const std::string bytes = halvex::test::zipOfEntries({{"big.dat", std::string(6 * 1024 * 1024, 'x')}});
    // The package is written outside the root, because update/ is only mounted inside the child.
    // It is copied in there after the mount.
    halvex::test::writeFile(scratch.path() / "42_big_big.zip", bytes);
    db.exec("INSERT INTO PackageVersion (PACKAGE_NAME, DISPLAY_NAME, VERSION_NO, VERSION_ID, FILE_NAME, "
            "FILE_MD5, "
            "COMPRESS_MODE, LOCAL_PATH, DOWNLOAD_MODE, DOWNLOADED, INSTALLED) VALUES "
            "('big', '大文件', '1.0', 42, 'big.zip', ?, 'ZIP', 'app', 1, 1, 0)",
            {EncryptWithMD5(QByteArray::fromStdString(bytes))});

    // Inside the namespace, $0 is the update folder that gets mounted, $1 is copied into it, and
    // $2, the loader, is run with exec so that it sees the mount.
    EXPECT_EQ(inPrivateMount(
                  "cp \"$1\" \"$0/\" && exec \"$2\"",
                  {(root / "update").string(), (scratch.path() / "42_big_big.zip").string(), home.loader}),
              0);
    EXPECT_TRUE(record()) << "the main program started";
    EXPECT_FALSE(fs::exists(root / "app" / "big.dat"));
    EXPECT_FALSE(db.scalar("SELECT INSTALLED FROM PackageVersion").toBool());
    // The package is not installed and is retried at the next start, and the startup message names
    // the lack of disk space as the cause.
    EXPECT_EQ(db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'STARTUPINFORMATION'")
                  .toString()
                  .toStdString(),
              "系统没有升级，以下升级包没有安装成功，将在下次启动时再次安装：\n大文件（版本: 1.0）："
              "本机磁盘空间不足，没有安装");
}

// The updater after the loader's own check, with a good package beside one that fails: its closing
// message and the next login window name the one that failed, with its cause, instead of
// "选择的项目已经下载和更新完毕，现在进入系统。". A package not saved is not recorded, nor is the update
// version, so the next check announces it again.
TEST_F(LoaderProgram, TheUpdaterNamesEachPackageThatFailedWithItsCause)
{
    struct Case
    {
        const char *name;
        std::string digestOf; // the bytes the second package's digest is taken of
        const char *sqlCommand;
        bool recorded; // the second package's row, and the update version
        const char *told;
    };
    // Both cases fail the second package. A failing script still records its row and the update
    // version, while a wrong digest records neither.
    const Case cases[] = {
        {"failing database script", "reports", "INSERT INTO NoSuchTable VALUES (1)", true,
         "以下升级包的数据库升级脚本没有执行成功：\n报表（版本: 2.0）："
         "数据库升级脚本执行出错，数据库没有改动，请与系统管理员联系"},
        {"wrong digest", "reports!", "", false,
         "以下升级包没有下载成功，下次检查更新时将重新下载：\n报表（版本: 2.0）："
         "升级包校验失败（下载的内容与升级服务器公布的不一致），没有保存"},
    };
    halvex::test::FakePlatformServer &server = checkAgainstServer();
    const fs::path root = db.rootPath().toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec("DELETE FROM PackageVersion");
        // The startup message and the current update version are cleared, so each case's expected
        // values come only from its own run.
        db.exec("UPDATE SystemConfig SET Value = '' WHERE Name IN ('STARTUPINFORMATION', "
                "'CURRENTUPDATEVERSION')");
        fs::remove_all(root / "app");
        fs::remove(recordFile);
        std::vector<std::vector<std::pair<std::string, std::string>>> packages;
        // "forms" always verifies and has no SQL. "reports" takes its digest source and its SQL
        // from the case.
        for (const auto &[name, label, digestOf, sql] :
             {std::tuple<std::string, std::string, std::string, std::string>{"forms", "表单", "forms", ""},
              {"reports", "报表", c.digestOf, c.sqlCommand}}) {
            halvex::test::FakeHttpReply file;
            // Each body is the package name itself, so a digest taken of "reports!" does not match
            // the body "reports".
            file.body = name;
            server.serve("/files/" + name, file);
            packages.push_back(
                {{"packageName", name},
                 {"displayName", label},
                 {"versionNo", "2.0"},
                 {"fileName", name},
                 {"compressMode", "NONE"},
                 {"localPath", "app"},
                 {"fileMD5", EncryptWithMD5(QByteArray::fromStdString(digestOf)).toStdString()},
                 {"downloadMode", "1"},
                 {"fileUrl", server.baseUrl() + "/files/" + name},
                 {"sqlCommand", sql},
                 {"versionId", name == "forms" ? "7" : "8"}});
        }
        // The server announces both packages under update version "5".
        server.script("halvex.updateService", "getRecentUpdate",
                      halvex::test::packagesAnnouncement("5", packages));

        const fs::path errors = scratch.path() / "errors";
        EXPECT_EQ(runLoader({"autoupdate=True"}, errors), 0);
        const QString box = QString::fromStdString(halvex::test::readFile(errors));
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.told))) << box.toStdString();
        EXPECT_FALSE(box.contains(QStringLiteral("选择的项目已经下载和更新完毕"))) << box.toStdString();
        EXPECT_EQ(db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'STARTUPINFORMATION'").toString(),
                  QStringLiteral("系统已经升级，但") + QString::fromUtf8(c.told));
        EXPECT_EQ(halvex::test::readFile(root / "app" / "forms"), "forms");
        EXPECT_TRUE(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'forms'").toBool());
        // The reports row exists only in the case that records it.
        EXPECT_EQ(db.scalar("SELECT count(*) FROM PackageVersion WHERE PACKAGE_NAME = 'reports'").toInt(),
                  c.recorded ? 1 : 0);
        // The update version is stored as "5" only when every package was saved; otherwise it
        // stays empty, so the next check announces the package again.
        EXPECT_EQ(db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'CURRENTUPDATEVERSION'").toString(),
                  c.recorded ? QStringLiteral("5") : QString());
        EXPECT_TRUE(record()) << "the main program started";
    }
    // After both cases, the failed script from the first case is still kept in update/.
    EXPECT_TRUE(fs::exists(root / "update" / "reports_sqlCommand.sql.failed")) << "the failed script is kept";
}

// A service that announced a wrong digest and mends it at the same update version: the loader's first
// start fails the package and records nothing of it, the next start is announced the mended digest
// and installs it (as the periodic pass does), instead of failing with the digest it kept at every
// start.
TEST_F(LoaderProgram, ADigestMendedAtTheSameVersionInstallsAtTheNextStart)
{
    halvex::test::FakePlatformServer &server = checkAgainstServer();
    halvex::test::FakeHttpReply file;
    file.body = "form templates";
    server.serve("/files/forms.dat", file);
    // Changes the server's reply to announce the same update version "5" with a digest taken of
    // the given text.
    const auto announce = [&](const std::string &digestOf) {
        server.script(
            "halvex.updateService", "getRecentUpdate",
            halvex::test::packageAnnouncement(
                "5", {{"packageName", "forms"},
                      {"displayName", "表单"},
                      {"versionNo", "1.0"},
                      {"fileName", "forms.dat"},
                      {"compressMode", "NONE"},
                      {"localPath", "app"},
                      {"fileMD5", EncryptWithMD5(QByteArray::fromStdString(digestOf)).toStdString()},
                      {"downloadMode", "1"},
                      {"fileUrl", server.baseUrl() + "/files/forms.dat"},
                      {"versionId", "7"}}));
    };
    const fs::path root = db.rootPath().toStdString();
    const fs::path errors = scratch.path() / "errors";

    // The first digest is taken of other text, so the download fails the digest check.
    announce("form templates, the old edition");
    EXPECT_EQ(runLoader({"autoupdate=True"}, errors), 0);
    const QString first = QString::fromStdString(halvex::test::readFile(errors));
    EXPECT_TRUE(first.contains(QStringLiteral("表单（版本: 1.0）：升级包校验失败"))) << first.toStdString();
    EXPECT_FALSE(fs::exists(root / "app" / "forms.dat"));
    // Nothing of the failed package is recorded, so the next start asks for it again.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM PackageVersion").toInt(), 0);
    EXPECT_TRUE(record());

    fs::remove(recordFile);
    // This digest matches the served body, so the second start installs the package and stores the
    // update version "5".
    announce("form templates");
    EXPECT_EQ(runLoader({"autoupdate=True"}, errors), 0);
    const QString second = QString::fromStdString(halvex::test::readFile(errors));
    EXPECT_TRUE(second.contains(QStringLiteral("选择的项目已经下载和更新完毕"))) << second.toStdString();
    EXPECT_EQ(halvex::test::readFile(root / "app" / "forms.dat"), "form templates");
    EXPECT_TRUE(db.scalar("SELECT INSTALLED FROM PackageVersion WHERE PACKAGE_NAME = 'forms'").toBool());
    EXPECT_EQ(db.scalar("SELECT Value FROM SystemConfig WHERE Name = 'CURRENTUPDATEVERSION'").toString(),
              QStringLiteral("5"));
    EXPECT_TRUE(record());
}

} // namespace
