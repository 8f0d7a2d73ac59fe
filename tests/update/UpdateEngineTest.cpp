// The update engine against the fake platform server over loopback and a real root with its
// encrypted database: check, download in both modes, verification, staged install, scripts and
// commands, and the refusals of the safe install.

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlParser.h"
#include "support/ArgRecorder.h"
#include "support/ConfigFixture.h"
#include "support/FakePlatformServer.h"
#include "support/Guards.h"
#include "support/LoopbackServers.h"
#include "support/RecordingLauncher.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/ZipBytes.h"
#include "update/unitHalvexPackageVersion.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <thread>

using namespace halvex::test;
namespace fs = std::filesystem;

// GoogleTest prints a failure entry through this overload when an expectation on failures fails,
// for example the TakeUnsavedPackages comparison: the name, the cause's key, then the line the
// user would read.
void PrintTo(const THalvexPackageFailure &Failure, std::ostream *os)
{
    *os << Failure.Name.toStdString() << " " << PackageFailureKey(Failure.Cause).toStdString() << " "
        << Failure.Line().toStdString();
}

namespace {

// One package announcement with defaults for a zip named core placed under app; tests change only
// the fields their case needs before passing it to announce.
struct Package
{
    std::string packageName = "core";
    std::string fileName = "core.zip";
    std::string compressMode = "ZIP";
    std::string localPath = "app";
    std::string md5; // of the file when empty
    // When false and md5 is left empty, the announcement carries an empty digest instead of one
    // computed from the bytes.
    bool announceDigest = true;
    std::string sqlCommand;
    std::string shellCommand;
    // 0 delivers the bytes through the getPackageContent service call, 1 serves them over HTTP at
    // fileUrl.
    int downloadMode = 0;
    std::string fileUrl;
    // "0" means no recorded size; a non-zero size caps what a download may take and makes the
    // download uncancellable.
    std::string fileSize = "0";
};

class UpdateEngine : public ::testing::Test
{
protected:
    // The database comes first, since the configuration is loaded and the server started after it;
    // root is the database's root path in the local file-name encoding, for std::filesystem.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        HalvexSystemConfig->LoadGlobalConfig();
        server = StartServiceServer(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"));
        root = QFile::encodeName(db->rootPath()).toStdString();
    }
    // The engine is a global object shared by every test, so the read timeout and script time
    // limit that some tests shorten are put back here. The server and database are released in the
    // reverse order of their creation.
    void TearDown() override
    {
        SetServiceReadTimeoutMs(readTimeout);
        HalvexUpdateEngine->Installer().ScriptTimeLimit = halvex::db::kUpdateScriptTimeLimit;
        server.reset();
        db.reset();
    }

    // A zip of the given files (bare names), its bytes.
    std::string zipOf(const std::vector<std::pair<std::string, std::string>> &files)
    {
        // The files are written under a temporary "in" folder and the whole folder is zipped; the
        // archive's bytes are read before the temporary folder is removed on return.
        TempDir dir;
        for (const auto &[name, bytes] : files)
            writeFile(dir.path() / "in" / name, bytes);
        const QString zip = QString::fromStdString((dir.path() / "p.zip").string());
        EXPECT_TRUE(AddToZipFile(QString::fromStdString((dir.path() / "in").string()), zip, QByteArray()));
        return readFile(dir.path() / "p.zip");
    }

    // Every announced digest in these tests comes from here, in the case EncryptWithMD5 produces;
    // the digest test shows a lower-case copy of it is refused.
    static std::string md5(const std::string &bytes)
    {
        return EncryptWithMD5(QByteArray::fromStdString(bytes)).toStdString();
    }

    // Only '<' and '&' are escaped, which is what element text needs; prop("fileName", "a&b")
    // gives <prop name="fileName">a&amp;b</prop>. The name is not escaped, so it must be a plain
    // attribute value.
    static std::string prop(const char *name, const std::string &value)
    {
        std::string escaped;
        for (char c : value)
            escaped += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
        return std::string("<prop name=\"") + name + "\">" + escaped + "</prop>";
    }

    // Announces the package (update version 5) and serves its bytes in its download mode.
    void announce(Package p, const std::string &bytes)
    {
        // Fills the digest from the bytes unless the test set one or asked for none.
        if (p.md5.empty() && p.announceDigest)
            p.md5 = md5(bytes);
        // Serves the file over HTTP only when the test gave no URL of its own; a test that points
        // fileUrl at a paced or raw socket server keeps that URL, and the else branch then scripts
        // a content reply that mode 1 does not ask for.
        if (p.downloadMode == 1 && p.fileUrl.empty()) {
            FakeHttpReply file;
            file.body = bytes;
            server->serve("/files/" + p.fileName, file);
            p.fileUrl = server->baseUrl() + "/files/" + p.fileName;
        } else {
            // The content reply carries the digest and the bytes as Base64 under response/items.
            FakeReply content;
            content.bodyXml = "<response><items><packageMD5>" + p.md5 + "</packageMD5><packageContent>" +
                              QByteArray::fromStdString(bytes).toBase64().toStdString() +
                              "</packageContent></items></response>";
            server->script("halvex.updateService", "getPackageContent", content);
        }
        // Announces update version 5 with one package of version id 42, so a saved download is
        // named update/42_<packageName>_<fileName>, for the defaults 42_core_core.zip.
        FakeReply r;
        r.bodyXml = "<response><items><item name=\"UpdateEntity\">" + prop("currentVersion", "5") +
                    "</item><item name=\"PackageVersion_0\">" + prop("packageName", p.packageName) +
                    prop("fileName", p.fileName) + prop("compressMode", p.compressMode) +
                    prop("localPath", p.localPath) + prop("fileMD5", p.md5) +
                    prop("sqlCommand", p.sqlCommand) + prop("shellCommand", p.shellCommand) +
                    prop("downloadMode", std::to_string(p.downloadMode)) + prop("fileUrl", p.fileUrl) +
                    prop("fileSize", p.fileSize) + prop("versionId", "42") + "</item></items></response>";
        server->script("halvex.updateService", "getRecentUpdate", r);
    }

    // Version 42 of "core.zip", served over plain HTTP with these bytes and announced with Digest.
    PackageVersion servedOverHttp(const std::string &Bytes, const std::string &Digest)
    {
        PackageVersion v;
        v.packageName = "core";
        v.fileName = "core.zip";
        v.localPath = "app";
        v.compressMode = "ZIP";
        v.fileMD5 = QString::fromStdString(Digest);
        v.versionId = 42;
        v.downloadMode = 1;
        FakeHttpReply file;
        file.body = Bytes;
        server->serve("/files/core.zip", file);
        v.fileUrl = QString::fromStdString(server->baseUrl() + "/files/core.zip");
        return v;
    }

    // Empty when the package has no row in PackageVersion.
    std::unique_ptr<PackageVersion> row(const char *name = "core")
    {
        return HalvexPackageVersionHelper->GetPackageVersionByName(name);
    }
    // Names in update/, without the downloaded packages.
    std::vector<std::string> updateLeftovers(const std::string &keep = "42_core_core.zip") const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(root / "update"))
            if (e.path().filename() != keep)
                names.push_back(e.path().filename().string());
        return names;
    }
    // Reads one column of the core row as a boolean.
    bool flag(const char *column) const
    {
        return db
            ->scalar(QStringLiteral("SELECT %1 FROM PackageVersion WHERE PACKAGE_NAME = 'core'").arg(column))
            .toBool();
    }
    // Package scripts in these tests insert rows named UPD, so this count shows which scripts ran
    // and which were rolled back.
    int codeRows() const { return db->scalar("SELECT count(*) FROM CodeTable WHERE Name = 'UPD'").toInt(); }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakePlatformServer> server;
    fs::path root;
    // Captured when the fixture is built, before any test changes it, so TearDown can restore it.
    const int readTimeout = ServiceReadTimeoutMs();
    // Both live for the whole test; the engine's message boxes and program launches are read back
    // from them.
    ScriptedPresenter presenter;
    RecordingLauncher launcher;
};

// The loader's revision as far as these tests need it: both package scripts, ranged downloads.
class LoaderLikeVariant : public THalvexUpdateEngineVariant
{
public:
    std::vector<TPackageScriptStep> ScriptOrder() const override
    {
        return {TPackageScriptStep::FolderDBUpdateScript, TPackageScriptStep::DBUpdateScript,
                TPackageScriptStep::SqlCommand, TPackageScriptStep::ShellCommand};
    }
    qint64 DownloadChunkBytes() const override { return 2048; }
};

// A bare record for direct calls to DoPatchFile and InstallPackageFile, without version id or
// download mode; a mode of "" or "plain" makes the file a plain copy instead of an archive.
PackageVersion versionOf(const char *fileName, const char *localPath, const std::string &md5,
                         const char *mode = "ZIP")
{
    PackageVersion v;
    v.packageName = "core";
    v.fileName = fileName;
    v.localPath = localPath;
    v.fileMD5 = QString::fromStdString(md5);
    v.compressMode = mode;
    return v;
}

} // namespace

// Runs the same full pass once for each download mode.
class UpdateEngineFullPass : public UpdateEngine, public ::testing::WithParamInterface<int>
{
};

TEST_P(UpdateEngineFullPass, ChecksDownloadsAndInstalls)
{
    {
        const int mode = GetParam();
        // The shell command names tool.exe, but the program placed is bin/tool and must be
        // executable; the check below shows the .exe suffix is dropped when the name is resolved
        // under bin.
        fs::create_directories(root / "bin");
        writeFile(root / "bin" / "tool", "#!/bin/sh\n");
        fs::permissions(root / "bin" / "tool", fs::perms::owner_all);
        writeFile(root / "app" / "a.txt", "old a");
        Package p;
        p.downloadMode = mode;
        // The SQL text inserts code 1 and the zip's dbupdate.sql inserts code 2, so two UPD rows
        // prove both ran.
        p.sqlCommand = "INSERT INTO CodeTable (Name, Code, Description) VALUES ('UPD', '1', 'x')";
        p.shellCommand = "tool.exe";
        announce(p, zipOf({{"a.txt", "new a"},
                           {"b.txt", "new b"},
                           {"dbupdate.sql",
                            "INSERT INTO CodeTable (Name, Code, Description) VALUES ('UPD', '2', 'y')"}}));

        // The check downloads and records but does not install: the count is 1, the row is
        // DOWNLOADED but not INSTALLED, and the file waits in update/.
        EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), 1);
        EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), 5);
        ASSERT_TRUE(row());
        EXPECT_TRUE(flag("DOWNLOADED"));
        EXPECT_FALSE(flag("INSTALLED"));
        EXPECT_TRUE(fs::exists(root / "update" / "42_core_core.zip"));
        EXPECT_EQ(HalvexUpdateEngine->CountLocalPackages(), 1);

        // Installing from local files places the archive's files, runs both scripts and starts the
        // command.
        HalvexUpdateEngine->UpdateAllPackagesFromLocal();
        EXPECT_TRUE(flag("INSTALLED"));
        EXPECT_EQ(readFile(root / "app" / "a.txt"), "new a");
        EXPECT_EQ(readFile(root / "app" / "b.txt"), "new b");
        EXPECT_FALSE(fs::exists(root / "app" / "dbupdate.sql")) << "the database script is run, not placed";
        EXPECT_EQ(codeRows(), 2) << "the package's script and its SQL text both ran";
        ASSERT_EQ(launcher.launches().size(), 1u);
        // The program is started by its full path under bin with no arguments, in its own folder.
        EXPECT_EQ(launcher.launches()[0].argv,
                  QStringList{QString::fromStdString((root / "bin" / "tool").string())});
        EXPECT_EQ(launcher.launches()[0].workDir, QString::fromStdString((root / "bin").string()));
        EXPECT_TRUE(updateLeftovers("").empty()) << "the installed download is deleted";
        EXPECT_TRUE(presenter.shown().empty());
    }
}

// Instantiates the pass with 0 (content through the service) and 1 (file over HTTP).
INSTANTIATE_TEST_SUITE_P(DownloadModes, UpdateEngineFullPass, ::testing::Values(0, 1));

TEST_F(UpdateEngine, ADigestThatDoesNotMatchWritesNothing)
{
    const std::string bytes = "package bytes";
    // The digest compares exactly: the right one in lower case fails too.
    for (const std::string &digest : {std::string("0123456789ABCDEF0123456789ABCDEF"), std::string(),
                                      QString::fromStdString(md5(bytes)).toLower().toStdString()}) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(digest + " mode " + std::to_string(mode));
            Package p;
            p.downloadMode = mode;
            p.md5 = digest;
            // Keeps the empty digest empty instead of letting announce fill in the right one.
            p.announceDigest = false;
            announce(p, bytes);
            // The row and update version are reset so each iteration sees the update as new.
            HalvexPackageVersionHelper->DeletePackageVersion("core");
            HalvexSystemConfig->SetCurrentUpadteVersion(0);
            // Nothing saved counts nothing, and nothing is recorded: the next check offers it again.
            EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), 0);
            EXPECT_FALSE(row());
            EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), 0);
            // Only the list of packages not saved, for the loader to tell after its install.
            EXPECT_TRUE(updateLeftovers("unsaved-packages.txt").empty());
            // The same single entry, with the Checksum cause, is expected whatever digest or mode
            // failed.
            const THalvexPackageFailures unsaved{{"core", "core", TPackageFailure::Checksum, {}}};
            EXPECT_EQ(HalvexUpdateEngine->TakeUnsavedPackages(), unsaved);
        }
    }
    // A local file with the right bytes but no announced digest does not install either.
    writeFile(root / "x.zip", "package bytes");
    // The bytes match the file, but with no announced digest the plain copy is refused and nothing
    // is placed.
    EXPECT_FALSE(HalvexUpdateEngine->DoPatchFile(versionOf("x.txt", "app", "", "plain"),
                                                 QString::fromStdString((root / "x.zip").string())));
    EXPECT_FALSE(fs::exists(root / "app" / "x.txt"));
}

TEST_F(UpdateEngine, AnArchiveThatFailsLeavesTheOldFileAndNoLeftovers)
{
    writeFile(root / "app" / "a.txt", "old a");
    // Starts with the zip signature but is no valid archive; its digest is announced correctly, so
    // the failure comes from unpacking, not from the check.
    const std::string broken = "PK\x03\x04 this is no zip archive";
    writeFile(root / "update" / "42_core_core.zip", broken);
    const PackageVersion v = versionOf("core.zip", "app", md5(broken));
    EXPECT_EQ(HalvexUpdateEngine->InstallPackageFile(
                  v, QString::fromStdString((root / "update" / "42_core_core.zip").string())),
              TPackageInstallResult::Failed);
    // The old file keeps its content, app/ holds nothing new, and no staging file is left in
    // update/.
    EXPECT_EQ(readFile(root / "app" / "a.txt"), "old a");
    std::vector<std::string> app;
    for (const auto &e : fs::directory_iterator(root / "app"))
        app.push_back(e.path().filename().string());
    EXPECT_EQ(app, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(updateLeftovers().empty());
}

TEST_F(UpdateEngine, PathsAndNamesFromTheServerAreConfined)
{
    const std::string bytes = "plain";
    writeFile(root / "update" / "in.bin", bytes);
    const QString file = QString::fromStdString((root / "update" / "in.bin").string());
    struct Case
    {
        const char *localPath, *fileName;
    } refused[] = {{"/etc", "passwd"}, {"..", "x"}, {"D:\\x", "x"}, {"app", "a/../../b"}, {"app", ".."}};
    for (const Case &c : refused) {
        SCOPED_TRACE(std::string(c.localPath) + " " + c.fileName);
        EXPECT_FALSE(
            HalvexUpdateEngine->DoPatchFile(versionOf(c.fileName, c.localPath, md5(bytes), ""), file));
        // The same record as an HTTP download; only names that IsSafeFileName rejects are tried
        // here, since the cases that differ only in localPath would pass the name check.
        PackageVersion v = versionOf(c.fileName, c.localPath, md5(bytes), "");
        v.downloadMode = 1;
        v.fileUrl = QString::fromStdString(server->baseUrl() + "/x");
        if (!IsSafeFileName(v.fileName)) {
            EXPECT_FALSE(HalvexUpdateEngine->GetAndSavePackageFile(v));
        }
    }
    EXPECT_EQ(server->requestCount(), 0u) << "an unsafe file name is not even downloaded";
    // Nothing was written outside the root, neither a temporary file beside /etc/passwd nor the b
    // that a/../../b points to.
    EXPECT_FALSE(fs::exists("/etc/passwd.tmp"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "b"));

    // Inside the root, "\" separators and a plain copy under the announced name.
    EXPECT_TRUE(HalvexUpdateEngine->DoPatchFile(versionOf("in.txt", "data\\sub", md5(bytes), "rar"), file));
    EXPECT_EQ(readFile(root / "data" / "sub" / "in.txt"), bytes) << "\"rar\" in lower case is a plain file";
}

TEST_F(UpdateEngine, OneCheckRunsAtATime)
{
    FakeReply held;
    held.bodyXml =
        "<response><items><item name=\"UpdateEntity\"><prop name=\"currentVersion\">5</prop></item>"
        "</items></response>";
    // The gate holds the reply on the server, so the first check stays inside its request until it
    // is released.
    held.gate = "check";
    server->script("halvex.updateService", "getRecentUpdate", held);
    int first = -1, second = -1;
    std::thread a([&] { first = HalvexUpdateEngine->CheckUpdateAndGetAllPackages(); });
    // The first check's request has reached the server, so the engine must report itself busy.
    ASSERT_TRUE(server->waitForRequests(1));
    EXPECT_TRUE(HalvexUpdateEngine->Busy());
    std::thread b([&] { second = HalvexUpdateEngine->CheckUpdateAndGetAllPackages(); });
    b.join(); // returns while the first pass still waits for its reply
    // The second call gets 0 without a request of its own, as the single request counted below
    // shows.
    EXPECT_EQ(second, 0);
    server->releaseGate("check");
    a.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(server->requestCount(), 1u);
    EXPECT_FALSE(HalvexUpdateEngine->Busy());
    // The announcement carried version 5 and no packages, so the check still records the update
    // version.
    EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), 5);
}

// The pass the update threads run tells a failed check (-1) from a check that went through (the
// packages saved); a package recorded by an earlier pass is fetched in either case. The loader's
// check records nothing before its package is saved. Without a support address nothing is asked.
TEST_F(UpdateEngine, APassTellsAFailedCheckFromNothingNew)
{
    Package p;
    p.downloadMode = 1;
    announce(p, "zip bytes");
    ASSERT_EQ(HalvexUpdateEngine->CheckUpdateAndRecord(), 1);
    EXPECT_FALSE(row()) << "the loader's check records a version once its package is saved";
    // The announced package is pending although no row exists yet.
    EXPECT_EQ(HalvexUpdateEngine->CountPendingPackages(), 1);
    // A reply code other than success and a SOAP fault both make the check fail with -1.
    FakeReply refused;
    refused.replyCode = "9";
    FakeReply fault;
    fault.answer = FakeAnswer::Fault;
    struct Case
    {
        const char *name;
        std::optional<FakeReply> reply; // the announcement again when none
        int expected;
    } cases[] = {{"nothing new", std::nullopt, 1}, {"error code", refused, -1}, {"fault", fault, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply)
            server->script("halvex.updateService", "getRecentUpdate", *c.reply);
        else
            announce(p, "zip bytes");
        // The download and its flag are cleared before each case, so the case must fetch the
        // package again for DOWNLOADED to be set.
        fs::remove(root / "update" / "42_core_core.zip");
        HalvexPackageVersionHelper->SetPackageVersionDownloaded("core", false);
        // When the check goes through the count of packages saved is returned (1 here); when it
        // fails -1 is returned, but the package recorded earlier is still fetched.
        EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), c.expected);
        EXPECT_TRUE(flag("DOWNLOADED")) << "the package recorded earlier is fetched";
    }

    // With the support address cleared and the configuration reloaded, both kinds of check return
    // -1 at once, send no request and leave the engine idle.
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"), "");
    HalvexSystemConfig->LoadGlobalConfig();
    const size_t requests = server->requestCount();
    EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndRecord(), -1);
    EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), -1);
    EXPECT_EQ(server->requestCount(), requests);
    EXPECT_FALSE(HalvexUpdateEngine->Busy());
}

TEST_F(UpdateEngine, VersionsAreRecordedOnlyForANewerUpdate)
{
    Package p;
    announce(p, "bytes");
    // Same version as the one announced: nothing is handled and no row is written.
    HalvexSystemConfig->SetCurrentUpadteVersion(5);
    std::unique_ptr<UpdateEntity> same = HalvexUpdateEngine->CheckUpdate();
    ASSERT_TRUE(same);
    EXPECT_EQ(HalvexUpdateEngine->HandlerUpdateInfo(same.get()), 0);
    EXPECT_FALSE(row());

    // One version older: one package is recorded and the update version moves to 5.
    HalvexSystemConfig->SetCurrentUpadteVersion(4);
    std::unique_ptr<UpdateEntity> newer = HalvexUpdateEngine->CheckUpdate();
    EXPECT_EQ(HalvexUpdateEngine->HandlerUpdateInfo(newer.get()), 1);
    EXPECT_TRUE(row());
    EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), 5);

    // An update-only version without a row, and a withdrawn one, are not counted.
    ArrayOfPackageVersion versions;
    // An update-only version for a package with no row, then a deleted version; neither is saved,
    // so the count is 0.
    versions.push_back(std::make_unique<PackageVersion>(versionOf("a", "", "")));
    versions.back()->packageName = "other";
    versions.back()->updateOnly = true;
    versions.push_back(std::make_unique<PackageVersion>(versionOf("a", "", "")));
    versions.back()->deleted = true;
    EXPECT_EQ(HalvexUpdateEngine->SavePackageVersions(versions), 0);
    EXPECT_FALSE(row("other"));
    EXPECT_FALSE(row());

    // The report templates record the versions as the update does.
    versions.back()->deleted = false;
    // With the deleted mark removed, the report save records core and still skips the update-only
    // other.
    EXPECT_EQ(HalvexUpdateEngine->SavePackageVersionsReport(versions), 1);
    EXPECT_TRUE(row());
    EXPECT_FALSE(row("other"));
}

TEST_F(UpdateEngine, AVerifiedDownloadIsNotFetchedAgain)
{
    Package p;
    p.downloadMode = 1;
    announce(p, "zip bytes");
    ASSERT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), 1);
    const size_t requests = server->requestCount();
    // The file from the full check is still on disk; with the flag cleared, the next pass finds it
    // there and sets the flag again without any new request.
    HalvexPackageVersionHelper->SetPackageVersionDownloaded("core", false);
    HalvexUpdateEngine->GetAllPackages();
    EXPECT_EQ(server->requestCount(), requests);
    EXPECT_TRUE(flag("DOWNLOADED"));
}

TEST_F(UpdateEngine, TheVariantDownloadsInRanges)
{
    // A 100-byte chunk size, so 250 bytes need three ranges.
    struct Ranged : THalvexUpdateEngineVariant
    {
        qint64 DownloadChunkBytes() const override { return 100; }
    } ranged;
    THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(&ranged);
    std::string bytes;
    // Bytes 0 to 249, each different, so a misplaced range would show in the saved file.
    for (int i = 0; i < 250; ++i)
        bytes += char(i);
    Package p;
    p.downloadMode = 1;
    // No compress mode, so the file is kept as it is and compared byte for byte.
    p.compressMode = "";
    announce(p, bytes);
    EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), 1);
    HalvexUpdateEngine->SetVariant(previous);
    EXPECT_EQ(readFile(root / "update" / "42_core_core.zip"), bytes);
    std::vector<std::string> ranges;
    for (const FakeRequest &r : server->requests())
        if (r.path == "/files/core.zip" && r.method == "GET")
            ranges.push_back(r.header("range"));
    // ceil(250 / 100) = 3 requests; the last asks for 200-299 although only 250 bytes exist, and
    // the saved file still has exactly 250 bytes.
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-99", "bytes=100-199", "bytes=200-299"}));
}

TEST_F(UpdateEngine, AFailingScriptIsKeptAndReportedButTheFilesStay)
{
    const std::string bytes = "new";
    writeFile(root / "update" / "in.bin", bytes);
    PackageVersion v = versionOf("f.txt", "app", md5(bytes), "");
    // The first statement is valid and the second names a missing table, so the script fails as a
    // whole.
    v.sqlCommand = "INSERT INTO CodeTable (Name, Code, Description) VALUES ('UPD', '1', 'x')\nINSERT INTO "
                   "NoSuchTable VALUES (1)";
    // An absolute program path outside bin/, which is not started.
    v.shellCommand = "/bin/sh";
    EXPECT_EQ(HalvexUpdateEngine->InstallPackageFile(
                  v, QString::fromStdString((root / "update" / "in.bin").string())),
              TPackageInstallResult::InstalledScriptFailed);
    // The placed file stays although the script failed; the result reports the script failure
    // separately.
    EXPECT_EQ(readFile(root / "app" / "f.txt"), bytes);
    EXPECT_EQ(codeRows(), 0) << "the script ran in one transaction";
    // The failed SQL text is kept in update/ under <packageName>_sqlCommand.sql.failed.
    EXPECT_TRUE(fs::exists(root / "update" / "core_sqlCommand.sql.failed"));
    EXPECT_TRUE(launcher.launches().empty()) << "a program outside bin/ is never started";
}

TEST_F(UpdateEngine, TheLoaderPassPlacesFilesOnly)
{
    Package p;
    p.sqlCommand = "INSERT INTO CodeTable (Name, Code, Description) VALUES ('UPD', '1', 'x')";
    announce(p, zipOf({{"a.txt", "new a"},
                       {"dbupdate.sql", "INSERT INTO CodeTable (Name, Code) VALUES ('UPD', '2')"}}));
    ASSERT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), 1);
    // The loader's pass places the files only: no script runs, the row stays not installed and the
    // download is kept.
    HalvexUpdateEngine->UpdateHalvexLoaderFromLocal();
    EXPECT_EQ(readFile(root / "app" / "a.txt"), "new a");
    EXPECT_EQ(codeRows(), 0);
    EXPECT_FALSE(flag("INSTALLED"));
    EXPECT_TRUE(fs::exists(root / "update" / "42_core_core.zip")) << "kept for the full install";
    EXPECT_TRUE(updateLeftovers().empty());
}

TEST_F(UpdateEngine, ShellCommandsStartOnlyProgramsOfBin)
{
    fs::create_directories(root / "bin" / "sub");
    // Two programs, one directly in bin and one in a subfolder, both executable.
    for (const char *name : {"setup", "sub/run"}) {
        writeFile(root / "bin" / name, "#!/bin/sh\n");
        fs::permissions(root / "bin" / name, fs::perms::owner_all);
    }
    // Entries are separated by commas. The result is false because three entries (a drive-letter
    // path, /bin/sh and ..\x) are refused, yet the two that resolve under bin still start, in list
    // order.
    EXPECT_FALSE(
        HalvexUpdateEngine->ExecuteShellCommands("setup.exe,D:\\tools\\run.exe,/bin/sh,..\\x,sub\\run.exe"));
    ASSERT_EQ(launcher.launches().size(), 2u);
    EXPECT_EQ(launcher.launches()[0].argv.front(), QString::fromStdString((root / "bin" / "setup").string()));
    EXPECT_EQ(launcher.launches()[1].argv.front(),
              QString::fromStdString((root / "bin" / "sub" / "run").string()));
    // A program in a subfolder runs in that subfolder.
    EXPECT_EQ(launcher.launches()[1].workDir, QString::fromStdString((root / "bin" / "sub").string()));
    // An empty list starts nothing and counts as success.
    EXPECT_TRUE(HalvexUpdateEngine->ExecuteShellCommands(""));
}

TEST_F(UpdateEngine, RealPathsAndDisplayTexts)
{
    const QString r = db->rootPath();
    // "" gives the root itself; a relative path gets a trailing separator, backslashes become
    // slashes and "." parts are dropped; an absolute or drive-letter path gives an empty string.
    for (auto [path, expected] : std::vector<std::pair<QString, QString>>{{"", r},
                                                                          {"bin", r + "bin/"},
                                                                          {"bin\\", r + "bin/"},
                                                                          {"a/./b", r + "a/b/"},
                                                                          {"D:\\x", ""},
                                                                          {"/etc", ""}})
        EXPECT_EQ(HalvexUpdateEngine->GetRealPath(path), expected) << path.toStdString();

    // Below 1 MiB the size is whole KB, truncated (1000 bytes is 0.98 KB, shown "0KB"; 1048575 is
    // "1023KB"). From 1 MiB on it is MB rounded to two decimals with trailing zeros dropped: +5 KB
    // is 1.0049 MB, shown "1MB"; +6 KB is 1.0059 MB, shown "1.01MB"; +1023 KB is 1.999 MB, shown
    // "2MB".
    for (auto [bytes, text] : std::vector<std::pair<qint64, const char *>>{{1000, "0KB"},
                                                                           {1024, "1KB"},
                                                                           {1048575, "1023KB"},
                                                                           {1048576, "1MB"},
                                                                           {1572864, "1.5MB"},
                                                                           {1048576 + 5 * 1024, "1MB"},
                                                                           {1048576 + 6 * 1024, "1.01MB"},
                                                                           {1048576 + 1023 * 1024, "2MB"}})
        EXPECT_EQ(THalvexUpdateEngine::ByteToStr(bytes), text) << bytes;

    PackageVersion v;
    for (auto [type, text] : std::vector<std::pair<const char *, const char *>>{
             {"APPLICATION", "主程序"}, {"BPL", "程序包模块"}, {"OTHER", "其他"}, {"bpl", ""}, {"EXE", ""}}) {
        v.packageType = type;
        EXPECT_EQ(THalvexUpdateEngine::GetVPackTypeStr(v), QString::fromUtf8(text)) << type;
    }
}

TEST_F(UpdateEngine, ReportTemplatesArePlacedUnderTheReportFolder)
{
    Package p;
    p.compressMode = "";
    p.fileName = "t.frx";
    p.localPath = "tpl";
    announce(p, "template");
    // The report check returns 0 even though it placed the template, which lands under
    // qvReport/<localPath>.
    EXPECT_EQ(HalvexUpdateEngine->Report().CheckUpdateAndGetAllPackagesReport(), 0);
    EXPECT_EQ(readFile(root / "qvReport" / "tpl" / "t.frx"), "template");
    ASSERT_GE(server->requestCount(), 1u);
    // The report check asks with its own main version name instead of the program's.
    EXPECT_EQ(server->requests().front().field(
                  "/root/body/request/items/item[@name='params']/prop[@name='mainVersionName']"),
              "qvntaxReport");
    // The report's version number is written into qvReport.ini, not into the program
    // configuration.
    EXPECT_NE(readFile(root / "qvReport" / "qvReport.ini").find("HasVersionNumber=5"), std::string::npos);
    EXPECT_EQ(HalvexSystemConfig->CurrentUpadteVersion(), 0) << "the configuration is not changed";
    EXPECT_FALSE(row()) << "templates are no package rows";

    // A broken template records no version, so it is fetched again.
    fs::remove(root / "qvReport" / "qvReport.ini");
    // A wrong digest for a new file name; the template is neither placed nor gives a version, and
    // the ini is not written again.
    p.md5 = "0123456789ABCDEF0123456789ABCDEF";
    p.fileName = "u.frx";
    announce(p, "template");
    HalvexUpdateEngine->Report().CheckUpdateAndGetAllPackagesReport();
    EXPECT_FALSE(fs::exists(root / "qvReport" / "tpl" / "u.frx"));
    EXPECT_FALSE(fs::exists(root / "qvReport" / "qvReport.ini"));

    // An absolute path is refused for report paths as well.
    EXPECT_EQ(HalvexUpdateEngine->Report().GetRealPathReport("/etc"), QString());
    HalvexSystemConfig->SetMainVersionName("std");
    EXPECT_EQ(HalvexUpdateEngine->Report().GetRealPathReport("x"), db->rootPath() + "x/")
        << "a \"kfd\" report lies in the root";
    // The main version name is reset so later tests use the default report folder.
    HalvexSystemConfig->SetMainVersionName("");
}

TEST_F(UpdateEngine, UpdatePackageFetchesAndInstallsAtOnce)
{
    Package p;
    p.downloadMode = 1;
    p.compressMode = "";
    p.fileName = "one.txt";
    announce(p, "one");
    // Records the row without downloading.
    ASSERT_EQ(HalvexUpdateEngine->HandlerUpdateInfo(HalvexUpdateEngine->CheckUpdate().get()), 1);
    std::unique_ptr<PackageVersion> v = row();
    // Only this in-memory copy gets a wrong digest; the stored row keeps the right one.
    v->fileMD5 = "0123456789ABCDEF0123456789ABCDEF";
    // The download fails its check, so neither flag is set and nothing is placed.
    EXPECT_FALSE(HalvexUpdateEngine->UpdatePackage(*v));
    EXPECT_FALSE(flag("DOWNLOADED") || flag("INSTALLED"));
    EXPECT_FALSE(fs::exists(root / "app" / "one.txt"));

    // Reloading the row brings back the right digest, so fetch and install both succeed in one
    // call.
    v = row();
    EXPECT_TRUE(HalvexUpdateEngine->UpdatePackage(*v));
    EXPECT_TRUE(flag("DOWNLOADED") && flag("INSTALLED"));
    EXPECT_EQ(readFile(root / "app" / "one.txt"), "one");
    // An installed package no longer counts as a local package waiting to install.
    EXPECT_EQ(HalvexUpdateEngine->CountLocalPackages(), 0);
}

TEST_F(UpdateEngine, TheObserverFollowsAPass)
{
    struct Recorder : IHalvexUpdateObserver
    {
        // DownloadWork only keeps its latest call, so the end event shows the last progress
        // reported.
        std::vector<std::string> events;
        void UpdateChange(int Done, int Count) override
        {
            events.push_back("change " + std::to_string(Done) + "/" + std::to_string(Count));
        }
        void DownloadBegin(qint64 Size, bool Uncancellable) override
        {
            events.push_back("begin " + std::to_string(Size) + (Uncancellable ? " fixed" : ""));
        }
        void DownloadWork(const QString &Summary, int Percent, const QString &Text) override
        {
            last = Summary.toStdString() + " " + std::to_string(Percent) + " " + Text.toStdString();
        }
        void DownloadEnd() override { events.push_back("end " + last); }
        std::string last;
    } recorder;
    IHalvexUpdateObserver *previous = HalvexUpdateEngine->SetObserver(&recorder);
    Package p;
    p.downloadMode = 1;
    p.fileSize = "1";
    // 3 * 1024 * 1024 / 2 = 1572864 bytes, shown as 1.5MB.
    announce(p, std::string(3 * 1024 * 1024 / 2, 'x'));
    EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), 1);
    // The begin event reports the real size and "fixed" because fileSize is non-zero; the empty
    // summary leaves two spaces after "end".
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"change 0/1", "begin 1572864 fixed",
                                                         "end  100 已下载：1.5MB/1.5MB", "change 1/1"}));

    // A report template's download is no package's: the status window is told nothing.
    recorder.events.clear();
    HalvexSystemConfig->SetCurrentUpadteVersion(0);
    p.fileName = "t.frx";
    p.compressMode = "";
    announce(p, "template");
    HalvexUpdateEngine->Report().CheckUpdateAndGetAllPackagesReport();
    // The previous observer is put back before the checks, so no expectation below can leave the
    // recorder installed.
    HalvexUpdateEngine->SetObserver(previous);
    EXPECT_EQ(
        readFile(QFile::encodeName(HalvexUpdateEngine->Report().GetRealPathReport("app")).toStdString() +
                 "t.frx"),
        "template");
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(UpdateEngine, CancelStopsOnlyACancellableDownload)
{
    // "0" gives a cancellable download and "1" an uncancellable one.
    for (const char *fileSize : {"0", "1"}) {
        SCOPED_TRACE(fileSize);
        Package p;
        p.downloadMode = 1;
        p.fileSize = fileSize;
        announce(p, "bytes");
        FakeHttpReply held;
        held.body = "bytes";
        // A gate per case holds the file reply, so the cancel arrives while the download waits.
        held.gate = std::string("file") + fileSize;
        server->serve("/files/core.zip", held);
        ASSERT_EQ(HalvexUpdateEngine->HandlerUpdateInfo(HalvexUpdateEngine->CheckUpdate().get()), 1);
        const std::unique_ptr<PackageVersion> v = row();
        server->clearRequests();
        bool saved = false;
        std::thread worker([&] { saved = HalvexUpdateEngine->GetAndSavePackageFile(*v); });
        ASSERT_TRUE(server->waitForRequests(1));
        HalvexUpdateEngine->CancelDownload();
        // For the uncancellable case the gate is released so the download can finish despite the
        // cancel.
        if (*fileSize == '1')
            server->releaseGate(held.gate);
        // For "0" the worker returns while the gate still holds; the release after the join lets
        // the server's handler end.
        worker.join();
        server->releaseGate(held.gate);
        // Saved only when the download could not be cancelled.
        EXPECT_EQ(saved, *fileSize == '1');
        EXPECT_TRUE(presenter.shown().empty()) << "a cancel shows no error";
        // Row and version are reset so the next case records the package anew.
        HalvexSystemConfig->SetCurrentUpadteVersion(0);
        HalvexPackageVersionHelper->DeletePackageVersion("core");
    }
}

// Zip packages keep their folders (confined to the staging folder); the loader's revision runs the
// package's "update/dbupdate.sql" before its "dbupdate.sql"; neither is placed.
TEST_F(UpdateEngine, ZipPackagesKeepTheirFoldersAndTheLoaderRunsBothScriptsInOrder)
{
    LoaderLikeVariant loader;
    THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(&loader);
    // Entries keep their folders, unlike zipOf.
    const std::string zip = zipOfEntries({{"bin/x", "x"},
                                          {"images/skin/y", "y"},
                                          {"update/dbupdate.sql", "CREATE TABLE LoaderOrder (N INTEGER)"},
                                          {"dbupdate.sql", "INSERT INTO LoaderOrder VALUES (1)"}});
    writeFile(root / "update" / "in.zip", zip);
    // An empty localPath places the archive at the root.
    EXPECT_EQ(
        HalvexUpdateEngine->InstallPackageFile(versionOf("core.zip", "", md5(zip)),
                                               QString::fromStdString((root / "update" / "in.zip").string())),
        TPackageInstallResult::Installed);
    HalvexUpdateEngine->SetVariant(previous);
    EXPECT_EQ(readFile(root / "bin" / "x"), "x");
    EXPECT_EQ(readFile(root / "images" / "skin" / "y"), "y");
    // The table is created by update/dbupdate.sql and filled by dbupdate.sql; with the order
    // reversed the insert would fail and the count would not be 1.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM LoaderOrder").toInt(), 1);
    EXPECT_FALSE(fs::exists(root / "update" / "dbupdate.sql"));
    EXPECT_FALSE(fs::exists(root / "dbupdate.sql"));
}

TEST_F(UpdateEngine, PackagesNeverReplaceTheLocalDatabaseOrTheDeployment)
{
    // The database file's bytes before, to show below that it was not touched.
    const std::string before = readFile(root / "data" / "HalvexDB.db");
    const std::string plain = "not a database";
    const std::string zip = zipOfEntries({{"data/halvex.deploy", "key=0"}, {"data/other.txt", "x"}});
    writeFile(root / "update" / "plain.bin", plain);
    writeFile(root / "update" / "zip.bin", zip);
    // A plain package named as the database file under data is refused.
    EXPECT_FALSE(
        HalvexUpdateEngine->DoPatchFile(versionOf("HalvexDB.db", "data", md5(plain), ""),
                                        QString::fromStdString((root / "update" / "plain.bin").string())));
    // The zip carries data/halvex.deploy beside an ordinary file; the whole package is refused, so
    // neither is written.
    EXPECT_FALSE(HalvexUpdateEngine->DoPatchFile(
        versionOf("p.zip", "", md5(zip)), QString::fromStdString((root / "update" / "zip.bin").string())));
    EXPECT_EQ(readFile(root / "data" / "HalvexDB.db"), before);
    EXPECT_NE(readFile(root / "data" / "halvex.deploy"), "key=0");
    EXPECT_FALSE(fs::exists(root / "data" / "other.txt")) << "the package is refused whole";
}

// SQL from the update server runs, but nothing that changes the key or cipher or reaches other files.
TEST_F(UpdateEngine, UpdateScriptsMayNotChangeTheKeyOrAttachFiles)
{
    const std::string bytes = "x";
    writeFile(root / "update" / "in.bin", bytes);
    for (const char *statement :
         {"PRAGMA rekey = 'other'", "PRAGMA key = 'other'", "PRAGMA cipher_page_size = 8192",
          "PRAGMA writable_schema = 1", "ATTACH DATABASE 'other.db' AS other", "DETACH DATABASE main"}) {
        SCOPED_TRACE(statement);
        // Each statement runs as the package's SQL text and must turn the install into
        // InstalledScriptFailed.
        writeFile(root / "update" / "in.bin", bytes);
        PackageVersion v = versionOf("f.txt", "app", md5(bytes), "");
        v.sqlCommand = QString::fromLatin1(statement);
        EXPECT_EQ(HalvexUpdateEngine->InstallPackageFile(
                      v, QString::fromStdString((root / "update" / "in.bin").string())),
                  TPackageInstallResult::InstalledScriptFailed);
        EXPECT_TRUE(fs::exists(root / "update" / "core_sqlCommand.sql.failed"));
        // Removed each round so the existence check is about this statement's failure.
        fs::remove(root / "update" / "core_sqlCommand.sql.failed");
    }
    // The ATTACH case left no new database file in update/.
    EXPECT_FALSE(fs::exists(root / "update" / "other.db"));
    // A fresh connection with the deployment's key still opens and reads the database.
    halvex::db::Connection fresh(db->databaseFile(), TestDatabase::deployment().DatabaseKey());
    EXPECT_NO_THROW(fresh.ExecuteDirect(QStringLiteral("SELECT count(*) FROM SystemConfig")));
}

TEST_F(UpdateEngine, ACommandReachesTheLauncherWithItsArguments)
{
    writeFile(root / "bin" / "setup", "#!/bin/sh\n");
    fs::permissions(root / "bin" / "setup", fs::perms::owner_all);
    // The quoted argument keeps its space, the quotes are removed and .exe is dropped from the
    // program name.
    EXPECT_TRUE(HalvexUpdateEngine->ExecuteShellCommands("setup.exe /S \"/D=a b\""));
    ASSERT_EQ(launcher.launches().size(), 1u);
    EXPECT_EQ(launcher.launches()[0].argv,
              (QStringList{QString::fromStdString((root / "bin" / "setup").string()), "/S", "/D=a b"}));

    // Through the real launcher, the started program receives the vector whole.
    fs::remove(root / "bin" / "setup");
    // A real program that records the arguments it receives takes the place of setup.
    fs::copy_file(argRecorderPath(), root / "bin" / "setup");
    TempDir scratch;
    const fs::path record = scratch.path() / "record";
    // The environment variable tells the recording program where to write.
    ScopedEnv recordEnv("HALVEX_RECORD_FILE", record.string());
    // Passing nullptr selects the real launcher for this call; the recording launcher is put back
    // right after.
    IHalvexLauncher *previous = SetLauncher(nullptr);
    EXPECT_TRUE(HalvexUpdateEngine->ExecuteShellCommands("setup.exe /S \"/D=a b\""));
    SetLauncher(previous);
    // The started program runs on its own, so the record is waited for instead of read at once.
    const std::optional<ArgRecord> got = waitForArgRecord(record);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->args, (std::vector<std::string>{(root / "bin" / "setup").string(), "/S", "/D=a b"}));
}

// The content reply in its three forms, and an empty content that is logged and never installed.
TEST_F(UpdateEngine, TheContentReplyIsReadInEveryForm)
{
    const std::string bytes = "content";
    const std::string digest = md5(bytes), base64 = QByteArray::fromStdString(bytes).toBase64().toStdString();
    const std::string fields =
        "<packageMD5>" + digest + "</packageMD5><packageContent>" + base64 + "</packageContent>";
    for (const std::string &body :
         {"<response><items>" + fields + "</items></response>", "<response>" + fields + "</response>",
          "<response><items><item name=\"PackageContentEntity\">" + fields + "</item></items></response>"}) {
        SCOPED_TRACE(body);
        FakeReply content;
        content.bodyXml = body;
        server->script("halvex.updateService", "getPackageContent", content);
        PackageVersion v = versionOf("f.txt", "app", digest, "");
        std::unique_ptr<QIODevice> got = HalvexUpdateEngine->GetPackageContent(v);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->readAll().toStdString(), bytes);
    }
    FakeReply empty;
    empty.bodyXml = "<response><items><packageMD5>" + digest +
                    "</packageMD5><packageContent></packageContent>"
                    "</items></response>";
    server->script("halvex.updateService", "getPackageContent", empty);
    PackageVersion v = versionOf("f.txt", "app", digest, "");
    // With version id 42 a saved file would be update/42_core_f.txt, which must not appear.
    v.versionId = 42;
    // Empty content is refused although a digest came with it.
    EXPECT_FALSE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    EXPECT_FALSE(fs::exists(root / "update" / "42_core_f.txt"));
}

// A ranged download whose size differs from the recorded one fetches nothing, and the user is told
// both sizes.
TEST_F(UpdateEngine, ARangedDownloadOfTheWrongSizeIsRefusedBeforeFetching)
{
    LoaderLikeVariant loader;
    THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(&loader);
    FakeHttpReply file;
    file.body = std::string(5000, 'x');
    server->serve("/files/big.bin", file);
    PackageVersion v = versionOf("big.bin", "app", md5(file.body), "");
    v.downloadMode = 1;
    v.fileUrl = QString::fromStdString(server->baseUrl() + "/files/big.bin");
    // The recorded size is 4000 while the server holds 5000 bytes.
    v.fileSize = 4000;
    EXPECT_FALSE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    // The size is learnt by a HEAD request, and the mismatch stops before any GET.
    for (const FakeRequest &r : server->requests())
        EXPECT_NE(r.method, "GET") << "only the HEAD request was made";
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_TRUE(presenter.last().Text.contains(QStringLiteral("5000")) &&
                presenter.last().Text.contains(QStringLiteral("4000")))
        << presenter.last().Text.toStdString();
    // With the recorded size matching, the same download succeeds.
    v.fileSize = 5000;
    EXPECT_TRUE(HalvexUpdateEngine->GetAndSavePackageFile(v));
    HalvexUpdateEngine->SetVariant(previous);
}

// A size request that passes a cap fails the download at once, naming that cap, instead of being retried
// as a dropped connection: headers that never end, or a size over what a package may have (the ranges
// would add up past the cap a plain download has).
TEST_F(UpdateEngine, ASizeRequestOverACapFailsNamingTheCap)
{
    LoaderLikeVariant loader;
    THalvexUpdateEngineVariant *previous = HalvexUpdateEngine->SetVariant(&loader);
    struct Case
    {
        const char *what;
        // Each handler answers the raw socket; the cap is the number the box must name.
        RawSocketServer::Handler answer;
        qint64 cap;
    } cases[] = {
        {"endless headers", endlessHeaders(), HttpOptions().MaxHeaderBytes},
        {"a size over the package cap",
         [](int fd) {
             readHead(fd);
             // 3000000000 bytes, above the 2147483648-byte (2 GiB) cap.
             sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\nConnection: close\r\n\r\n");
         },
         2LL * 1024 * 1024 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawSocketServer peer(c.answer);
        PackageVersion v = versionOf("big.bin", "app", md5("x"), "");
        v.downloadMode = 1;
        v.fileUrl = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(peer.port());
        // Counted before the call so the check below sees only this case's box.
        const size_t boxes = presenter.shown().size();
        EXPECT_FALSE(HalvexUpdateEngine->GetAndSavePackageFile(v));
        // The peer saw exactly one connection: passing a cap is not treated as a dropped
        // connection and retried.
        EXPECT_EQ(peer.connections(), 1) << "no retry";
        ASSERT_EQ(presenter.shown().size(), boxes + 1);
        EXPECT_TRUE(presenter.last().Text.contains(QString::number(c.cap)))
            << presenter.last().Text.toStdString();
    }
    HalvexUpdateEngine->SetVariant(previous);
}

// Above libxml2's own 10 MB text limit and the general cap on an expanded reply (16 MiB): a 12 MiB
// package (16 MiB as Base64) arrives through the service and installs.
TEST_F(UpdateEngine, ALargePackageArrivesThroughTheServiceAndInstalls)
{
    std::string bytes(12 * 1024 * 1024, '\0');
    // Multiplying the index by 2654435761 and shifting gives varied bytes, so the content is not
    // one repeated value.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    Package p;
    p.compressMode = "";
    p.fileName = "big.bin";
    announce(p, bytes);
    ASSERT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), 1);
    EXPECT_TRUE(flag("DOWNLOADED"));
    HalvexUpdateEngine->UpdateAllPackagesFromLocal();
    EXPECT_TRUE(flag("INSTALLED"));
    // The comparison runs inside EXPECT_TRUE so a failure does not print two 12 MiB strings.
    EXPECT_TRUE(readFile(root / "app" / "big.bin") == bytes);
}

TEST_F(UpdateEngine, TheReportCheckSendsTheVersionItRead)
{
    // The ini sits at the report root, where the report check reads its version.
    writeFile(QFile::encodeName(HalvexUpdateEngine->Report().GetRealPathReport(QString())).toStdString() +
                  "qvReport.ini",
              "[Update]\nHasVersionNumber=9\n");
    HalvexUpdateEngine->Report().CheckUpdateReport();
    ASSERT_GE(server->requestCount(), 1u);
    EXPECT_EQ(server->lastRequest().field(
                  "/root/body/request/items/item[@name='params']/prop[@name='currentVersion']"),
              "9");
}

// A package larger than a reply can carry fails visibly, in one message form naming the limit it passed:
// the reply document's bound (its Base64 text passes 32 MiB) or the SOAP envelope's cap (from about a
// 48 MiB package on), where reading stops whether or not the reply announces its length. The address
// that answered too much is not asked again elsewhere: a second address of the list gets nothing.
TEST_F(UpdateEngine, AServicePackageTooLargeForAReplyFailsNamingTheLimit)
{
    // A second server with the same service key, listed after the first in the support address.
    FakeServerOptions o;
    o.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
    FakePlatformServer mirror(o);
    // Addresses in the list are separated by ';'.
    HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.HALVEXSERVICEURLSUPPORT"),
                                       QString::fromStdString(server->baseUrl() + ";" + mirror.baseUrl()));
    HalvexSystemConfig->LoadGlobalConfig();
    const size_t envelope = size_t(TSoapClient::MaxEnvelopeBytes);
    struct Case
    {
        const char *what;
        size_t packageBytes;
        size_t oversizedReturnBytes;
        bool streamed;
        qint64 limit;
    } cases[] = {
        {"document bound", 25 * 1024 * 1024, 0, false, THalvexXMLParser::MaxDocumentBytes},
        {"envelope cap, length announced", 1, envelope, false, TSoapClient::MaxEnvelopeBytes},
        {"envelope cap, streamed", 1, envelope, true, TSoapClient::MaxEnvelopeBytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Row and update version are reset so each case announces the package anew.
        HalvexPackageVersionHelper->DeletePackageVersion("core");
        HalvexSystemConfig->SetCurrentUpadteVersion(0);
        TempDir logs;
        // A log folder per case, so the log read below holds only this case's lines; it is cleared
        // again after the call.
        SetLogFolder(QString::fromStdString(logs.str() + "/"));
        Package p;
        p.compressMode = "";
        announce(p, std::string(c.packageBytes, 'a'));
        if (c.oversizedReturnBytes > 0) {
            FakeReply content;
            content.oversizedReturnBytes = c.oversizedReturnBytes;
            content.streamed = c.streamed;
            server->script("halvex.updateService", "getPackageContent", content);
        }
        const size_t boxes = presenter.shown().size();
        // The package fails, so the pass counts nothing saved.
        EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), 0);
        SetLogFolder(QString());
        EXPECT_FALSE(flag("DOWNLOADED"));
        const QString limit = QString::number(c.limit);
        ASSERT_EQ(presenter.shown().size(), boxes + 1);
        const QString box = presenter.last().Text;
        EXPECT_TRUE(box.startsWith(QStringLiteral("下载升级包文件出错\n升级包内容的应答无法读取：")) &&
                    box.contains(limit))
            << box.toStdString();
        // The log file is GBK-encoded and is decoded before the text checks.
        const QString log = GbkDecode(QByteArray::fromStdString(readFile(logs.path() / "HalvexLog.txt")));
        EXPECT_TRUE(log.contains(QStringLiteral("core：")) && log.contains(limit)) << log.toStdString();
        // The mirror gets no request: the failure is not retried at the next address.
        EXPECT_EQ(mirror.requestCount(), 0u);
    }
}

// A download never takes more than the record's size, in either mode, even when the digest would
// have matched; without a recorded size (0) the same bytes arrive.
TEST_F(UpdateEngine, NoDownloadTakesMoreThanTheRecordedSize)
{
    std::string bytes(64 * 1024, 'b');
    for (int mode : {0, 1}) {
        for (const char *fileSize : {"1000", "0"}) {
            SCOPED_TRACE(std::to_string(mode) + " " + fileSize);
            HalvexPackageVersionHelper->DeletePackageVersion("core");
            HalvexSystemConfig->SetCurrentUpadteVersion(0);
            // The previous iteration's download is removed so it cannot be taken for a verified
            // download already on disk.
            fs::remove(root / "update" / "42_core_core.zip");
            Package p;
            p.downloadMode = mode;
            p.fileSize = fileSize;
            announce(p, bytes);
            const size_t boxes = presenter.shown().size();
            // 1000 is below the 65536 bytes served, so that case is capped; "0" records no size
            // and the same bytes arrive whole.
            const bool capped = std::string(fileSize) == "1000";
            EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), capped ? 0 : 1);
            EXPECT_EQ(flag("DOWNLOADED"), !capped);
            ASSERT_EQ(presenter.shown().size(), boxes + (capped ? 1 : 0));
            if (capped) {
                EXPECT_TRUE(presenter.last().Text.contains(QStringLiteral("1000")));
            }
        }
    }
}

// A plain download is hashed beside the transfer in blocks: a file of several blocks and a partial
// last one is kept whole and only under its own digest; one byte changed anywhere is refused.
TEST_F(UpdateEngine, APlainDownloadIsHashedAcrossBlocks)
{
    // 5 * 512 * 1024 + 7 = 2621447 bytes.
    std::string bytes(5 * 512 * 1024 + 7, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    const struct
    {
        const char *name;
        size_t changed; // the byte the announced digest differs in, npos for none
        bool kept;
    } cases[] = {{"same bytes", std::string::npos, true},
                 {"first block", 10, false},
                 {"third block", 2 * 1024 * 1024 + 3, false},
                 {"last byte", bytes.size() - 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "update" / "42_core_core.zip");
        std::string announced = bytes;
        // Only the announced copy changes, by one flipped bit; the served bytes stay the same, so
        // every case but the first must be refused.
        if (c.changed != std::string::npos)
            announced[c.changed] ^= 1;
        const PackageVersion v = servedOverHttp(bytes, md5(announced));
        EXPECT_EQ(HalvexUpdateEngine->GetAndSavePackageFile(v), c.kept);
        if (c.kept) {
            EXPECT_TRUE(readFile(root / "update" / "42_core_core.zip") == bytes);
        }
        // Whether kept or refused, no temporary or partial file stays in update/.
        EXPECT_TRUE(updateLeftovers().empty());
    }
}

// A package file that cannot be written (here: past the process's file size limit) is a download
// error the user is told about, not a cancel, and leaves nothing behind.
TEST_F(UpdateEngine, AFailedWriteIsShownAsADownloadError)
{
    const std::string bytes(2 * 1024 * 1024, 'w');
    const PackageVersion v = servedOverHttp(bytes, md5(bytes));
    QDir().mkpath(QString::fromStdString((root / "update").string()));
    bool saved = true;
    {
        rlimit kept{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
        // Exceeding the file size limit sends SIGXFSZ, which would end the process; ignoring it
        // turns the write into a failed call.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = kept;
        // 512 KiB, a quarter of the 2 MiB file, so the write fails partway.
        small.rlim_cur = 512 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        saved = HalvexUpdateEngine->GetAndSavePackageFile(v);
        ::setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_TRUE(presenter.last().Text.contains(QStringLiteral("无法写入文件")))
        << presenter.last().Text.toStdString();
    // Even the partial file is gone from update/.
    EXPECT_TRUE(updateLeftovers("").empty());
}

// A package body that keeps coming is never cut, however slowly (a byte every 300 ms, longer than the idle
// limit in all); a silence as long as the services' idle limit (short here) ends it, and the box names the
// time and the side that ended the transfer.
TEST_F(UpdateEngine, OnlyASilenceEndsAPackageDownload)
{
    // A one-second idle limit for reads.
    SetServiceReadTimeoutMs(1000);
    struct Case
    {
        const char *name;
        int stallAfter; // bytes before the server falls silent, -1: never
        bool saved;
    };
    for (const Case &c : {Case{"slow", -1, true}, Case{"stalled", 3, false}}) {
        SCOPED_TRACE(c.name);
        db->exec("DELETE FROM PackageVersion");
        fs::remove(root / "update" / "42_core_core.zip");
        HalvexSystemConfig->SetCurrentUpadteVersion(0);
        presenter.clear();
        // Nine bytes, one every 300 ms, about 2.7 s in all, longer than the limit while no single
        // gap reaches it; the stalled case falls silent after 3 bytes.
        const std::unique_ptr<RawSocketServer> paced = makePacedServer(9, 300, c.stallAfter);
        Package p;
        p.downloadMode = 1;
        p.fileUrl = "http://127.0.0.1:" + std::to_string(paced->port()) + "/core.zip";
        announce(p, "xxxxxxxxx");
        EXPECT_EQ(HalvexUpdateEngine->CheckUpdateAndGetAllPackages(), c.saved ? 1 : 0);
        EXPECT_EQ(flag("DOWNLOADED"), c.saved);
        if (c.saved) {
            // The slow download succeeds and shows nothing.
            EXPECT_TRUE(presenter.shown().empty());
            continue;
        }
        ASSERT_EQ(presenter.shown().size(), 1u);
        // The box names the one-second limit and that this side ended the transfer.
        EXPECT_TRUE(presenter.last().Text.contains(QStringLiteral("1秒内没有收到数据，本机结束了传输")))
            << presenter.last().Text.toStdString();
    }
}

// A pass hands back each package it could not save with its cause in the user's words: a transfer
// that stops sending is told as a network time-out, apart from other download errors.
TEST_F(UpdateEngine, APassTellsWhyEachPackageWasNotSaved)
{
    // Sends 16 bytes of 4096, then falls silent.
    const std::unique_ptr<RawSocketServer> stalled = makePacedServer(4096, 1, 16);
    SetServiceReadTimeoutMs(1000);
    struct Case
    {
        const char *name;
        std::string bytes, md5, url;
        const char *told;
    };
    const Case cases[] = {
        {"missing file", "x", "", server->baseUrl() + "/files/missing.zip", "从升级服务器下载失败，没有保存"},
        {"wrong digest", "x", md5("y"), "", "升级包校验失败（下载的内容与升级服务器公布的不一致），没有保存"},
        {"empty content", "", "", "", "升级服务器给出的升级包内容为空，没有保存"},
        {"no data for too long", "x", "", "http://127.0.0.1:" + std::to_string(stalled->port()) + "/core.zip",
         "网络连接超时（长时间没有收到数据），没有保存"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HalvexSystemConfig->SetCurrentUpadteVersion(0);
        Package p;
        p.downloadMode = 1;
        p.md5 = c.md5;
        p.fileUrl = c.url;
        announce(p, c.bytes);
        // The pass returns the count of saved packages and one failure per package not saved.
        const THalvexUpdatePassResult result = HalvexUpdateEngine->AwaitOrRunPass();
        EXPECT_EQ(result.Count, 0);
        ASSERT_EQ(result.Failures.size(), 1);
        // Each line is the package name, a full-width colon, then the cause's text.
        EXPECT_EQ(result.Failures[0].Line(), QStringLiteral("core：") + QString::fromUtf8(c.told));
        EXPECT_FALSE(row());
    }
}

// Server SQL runs only the pragmas of the list: those that would lock the file, stop later writes or
// change how the database is kept are refused; schema questions and the user version still run.
TEST_F(UpdateEngine, UpdateScriptsRunOnlyListedPragmas)
{
    const std::string bytes = "x";
    struct Case
    {
        const char *statement;
        TPackageInstallResult expected;
    } cases[] = {
        {"PRAGMA locking_mode = EXCLUSIVE", TPackageInstallResult::InstalledScriptFailed},
        {"PRAGMA query_only = 1", TPackageInstallResult::InstalledScriptFailed},
        {"PRAGMA journal_mode = OFF", TPackageInstallResult::InstalledScriptFailed},
        {"PRAGMA schema_version = 1", TPackageInstallResult::InstalledScriptFailed},
        {"PRAGMA temp_store_directory = '/tmp'", TPackageInstallResult::InstalledScriptFailed},
        {"PRAGMA foreign_keys = OFF", TPackageInstallResult::InstalledScriptFailed},
        {"PRAGMA user_version = 7", TPackageInstallResult::Installed},
        {"PRAGMA table_info(SystemConfig)", TPackageInstallResult::Installed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        writeFile(root / "update" / "in.bin", bytes);
        PackageVersion v = versionOf("f.txt", "app", md5(bytes), "");
        v.sqlCommand = QString::fromLatin1(c.statement);
        EXPECT_EQ(HalvexUpdateEngine->InstallPackageFile(
                      v, QString::fromStdString((root / "update" / "in.bin").string())),
                  c.expected);
        // A failed script leaves its file; removing it keeps the cases apart.
        fs::remove(root / "update" / "core_sqlCommand.sql.failed");
    }
    EXPECT_EQ(db->scalar("PRAGMA user_version").toInt(), 7);
    // The session still writes, and a fresh connection opens the file.
    EXPECT_NO_THROW(db->exec("INSERT INTO CodeTable (Name, Code, Description) VALUES ('UPD', '1', 'x')"));
    halvex::db::Connection fresh(db->databaseFile(), TestDatabase::deployment().DatabaseKey());
    EXPECT_NO_THROW(fresh.ExecuteDirect(QStringLiteral("SELECT count(*) FROM CodeTable")));
}

// Server SQL changes nothing that outlives it on the program's connection (temp objects would hide or
// guard the real tables for the rest of the run), and a query that never ends is stopped at the time
// limit (shortened here): the script fails, its writes are rolled back and the lock is free again. After
// each case the program's writes reach the real table, which a fresh connection sees.
TEST_F(UpdateEngine, UpdateScriptsLeaveTheConnectionAsTheyFoundIt)
{
    // Shortened so the endless query is stopped quickly; TearDown restores the default.
    HalvexUpdateEngine->Installer().ScriptTimeLimit = std::chrono::milliseconds(300);
    // A recursive query with no bound, which never ends by itself.
    const char *const endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                                "SELECT count(*) FROM r";
    const std::string bytes = "x";
    struct Case
    {
        std::string sql;
        bool allowed;
    } cases[] = {
        {"CREATE TEMP TRIGGER t BEFORE INSERT ON CodeTable BEGIN SELECT RAISE(ABORT, 'no'); END", false},
        {"CREATE TEMP TABLE CodeTable (Name TEXT, Code TEXT, Description TEXT)", false},
        {"CREATE TABLE temp.Shadow (a)", false},
        {"CREATE TEMPORARY VIEW v AS SELECT 1", false},
        {"PRAGMA temp.user_version = 3", false},
        {"PRAGMA temp_store = MEMORY", false},
        {"ATTACH DATABASE ':memory:' AS m", false},
        {"SELECT load_extension('libm.so.6')", false},
        {endless, false},
        {"INSERT INTO CodeTable (Name, Code, Description) VALUES ('SRV', '1', 'x')\n" + std::string(endless),
         false},
        {"CREATE TABLE UpdNew (a)", true},
        {"CREATE TRIGGER UpdNewTrigger AFTER INSERT ON UpdNew BEGIN SELECT 1; END", true},
        {"INSERT INTO CodeTable (Name, Code, Description) VALUES ('SRV', '2', 'y')", true},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000) "
         "SELECT count(*) FROM r",
         true},
        {"PRAGMA temp.table_info(sqlite_temp_master)", true},
    };
    int written = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        writeFile(root / "update" / "in.bin", bytes);
        PackageVersion v = versionOf("f.txt", "app", md5(bytes), "");
        v.sqlCommand = QString::fromStdString(c.sql);
        EXPECT_EQ(HalvexUpdateEngine->InstallPackageFile(
                      v, QString::fromStdString((root / "update" / "in.bin").string())),
                  c.allowed ? TPackageInstallResult::Installed
                            : TPackageInstallResult::InstalledScriptFailed);
        fs::remove(root / "update" / "core_sqlCommand.sql.failed");

        // The database lock is not left held by this thread after a script, failed or not.
        EXPECT_FALSE(halvex::db::HalvexDBLock().HeldByCurrentThread());
        // No temp table, view or trigger remains on the program's connection.
        EXPECT_EQ(db->scalar("SELECT count(*) FROM sqlite_temp_master").toInt(), 0);
        EXPECT_EQ(db->scalar("PRAGMA temp.user_version").toInt(), 0);
        // Nothing stays attached under the name a case used.
        EXPECT_NO_THROW(db->exec("ATTACH DATABASE ':memory:' AS m"));
        EXPECT_NO_THROW(db->exec("DETACH DATABASE m"));
        EXPECT_EQ(db->scalar("SELECT count(*) FROM CodeTable WHERE Name = 'SRV' AND Code = '1'").toInt(), 0);
        // One program write per case, numbered by written, so the count below must always equal
        // written.
        ASSERT_NO_THROW(db->exec("INSERT INTO CodeTable (Name, Code, Description) VALUES ('UPD', ?, 'x')",
                                 {QString::number(++written)}));
        halvex::db::Connection fresh(db->databaseFile(), TestDatabase::deployment().DatabaseKey());
        // A second connection can take the write lock, so the script left the file unlocked.
        EXPECT_NO_THROW(fresh.ExecuteDirect(QStringLiteral("BEGIN IMMEDIATE; ROLLBACK")))
            << "the file is not locked";
        EXPECT_EQ(db->scalar("SELECT count(*) FROM CodeTable WHERE Name = 'UPD'").toInt(), written);
    }
    // The allowed insert and the new table and trigger stay after the loop.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM CodeTable WHERE Name = 'SRV' AND Code = '2'").toInt(), 1);
    EXPECT_EQ(
        db->scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('UpdNew', 'UpdNewTrigger')").toInt(),
        2);
}
