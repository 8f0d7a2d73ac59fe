// The package loader and the deployment's package check, with a real package library.

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexPackage.h"
#include "plugin/PluginTestSupport.h"
#include "support/Guards.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace halvex::test;

namespace {

// Each test gets a fresh database with the test package library installed, and the deployment is
// restored afterwards.
class PackageLoader : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        installLibrary(*db, "libhalvex_testpackage.so", "libhalvex_testpackage.so");
    }
    void TearDown() override
    {
        SetHalvexDeployment(TestDatabase::deployment());
        db.reset();
    }
    // Returns the message of the first EPackageError, or an empty string when every listed package
    // loaded.
    static QString failureOf(const QString &packages)
    {
        try {
            LoadBplPackages(packages);
        } catch (const EPackageError &e) {
            return e.Message();
        }
        return QString();
    }
    std::unique_ptr<TestDatabase> db;
};

TEST_F(PackageLoader, LoadsFromTheProgramFolderOnlyAndNamesWhatFailed)
{
    const struct
    {
        const char *packages;
        const char *named;
    } refused[] = {
        {"../halvex_testpackage.bpl", "../halvex_testpackage.bpl"},
        {"bin/halvex_testpackage.bpl", "bin/halvex_testpackage.bpl"},
        {"/tmp/halvex_testpackage.bpl", "/tmp/halvex_testpackage.bpl"},
        {".hidden.bpl", ".hidden.bpl"},
        {"missing.bpl", "libmissing.so"},
        // the first failure stops the list: the package after it is not loaded
        {"missing.bpl,halvex_testpackage.bpl", "missing.bpl"},
    };
    for (const auto &c : refused) {
        const QString message = failureOf(QString::fromUtf8(c.packages));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.named)))
            << c.packages << ": " << message.toStdString();
    }
    // No case may have loaded the package, not even the one listed after a failure.
    EXPECT_FALSE(HalvexClasses().IsRegistered("TTestPackageFrame"));

    EXPECT_EQ(PackageFilePath("x.bpl"), db->rootPath() + "bin/libx.so");
    // A name with a path part maps to no file at all.
    EXPECT_EQ(PackageFilePath("x/y.bpl"), QString());
}

TEST_F(PackageLoader, PackageRegistersItsClassesAndLoadsOnce)
{
    // An empty list loads nothing and does not throw.
    LoadBplPackages(QString());
    EXPECT_FALSE(HalvexClasses().IsRegistered("TTestPackageFrame"));

    // A worker hands the load to the main thread and waits.
    std::atomic<bool> done{false};
    QString error;
    std::thread worker([&] {
        try {
            LoadBplPackages("halvex_testpackage.bpl, later.bpl");
        } catch (const EPackageError &e) {
            error = e.Message();
        }
        done = true;
    });
    // The load is handed to the main thread, so this thread must keep processing events until the
    // worker ends.
    EXPECT_TRUE(processUntil([&] { return done.load(); }));
    worker.join();
    // In order: the first name loaded before the second failed.
    EXPECT_TRUE(error.contains("liblater.so")) << error.toStdString();

    EXPECT_TRUE(HalvexClasses().IsRegistered("TTestPackageFrame"));
    // TTestPackageStarted is registered by the package's start-up export, which makes it a marker
    // that the export ran.
    EXPECT_TRUE(HalvexClasses().IsRegistered("TTestPackageStarted")) << "the start-up export ran";
    std::unique_ptr<QObject> frame(CreateHalvexObject("TTestPackageFrame"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->inherits("THalvexCustomFrame"));

    // Loaded once: the second load neither fails nor registers again.
    HalvexClasses().UnregisterClass("TTestPackageStarted");
    // After the marker is removed, a second load must neither throw nor register it again, showing
    // that the start-up export did not run twice.
    LoadPackage("halvex_testpackage.bpl");
    EXPECT_FALSE(HalvexClasses().IsRegistered("TTestPackageStarted"));
}

TEST_F(PackageLoader, ProgramWithTheCoreCompiledInLoadsNoPackage)
{
    QProcess probe;
    // The probe has the core compiled in, and it exits with 3 when the load is refused.
    probe.start(QStringLiteral(HALVEX_MAINAPP_PROBE), {db->rootPath(), "halvex_testpackage.bpl"});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitCode(), 3) << output.toStdString();
    EXPECT_TRUE(output.contains("refused: ")) << output.toStdString();
    // The probe counts as the main application, and the package's frame class stays unregistered.
    EXPECT_TRUE(output.contains("main application: 1, frame class: 0")) << output.toStdString();
}

TEST_F(PackageLoader, PackageCheckComparesTheDigestOfTheNamedFile)
{
    const QString file = db->rootPath() + "bin/libhalvex_testpackage.so";
    const QByteArray digest = sha256(fileBytes(file));
    // Without a check section every file fails.
    EXPECT_FALSE(PackageCheckPasses("libhalvex_testpackage.so", file)) << "no section: nothing passes";
    setPackageCheck({{"libhalvex_testpackage.so", digest}});
    EXPECT_TRUE(PackageCheckPasses("libhalvex_testpackage.so", file));
    EXPECT_FALSE(PackageCheckPasses("libother.so", file)) << "a file is checked under its own name only";
    setPackageCheck({{"libhalvex_testpackage.so", sha256("other bytes")}});
    EXPECT_FALSE(PackageCheckPasses("libhalvex_testpackage.so", file));
}

TEST(DeploymentPackageCheck, SectionIsOptionalAndRoundTrips)
{
    TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "halvex.deploy").string());
    // A deployment without a PackageCheck section loads with an empty map.
    EXPECT_TRUE(RandomHalvexDeployment().PackageCheck.isEmpty());

    THalvexDeployment saved = RandomHalvexDeployment();
    saved.PackageCheck.insert("libx.so", sha256("x"));
    saved.PackageCheck.insert("liby.so", sha256("y"));
    SaveHalvexDeployment(saved, path);
    LoadHalvexDeployment(path);
    EXPECT_EQ(HalvexDeployment().PackageCheck, saved.PackageCheck);

    const std::string good = readFile(path.toStdString());
    const struct
    {
        const char *line;
        const char *named;
    } bad[] = {
        {"libz.so=abcd", "libz.so"},
        {"libz.so="
         "zz2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881",
         "libz.so"},
        {"../libz.so=2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881", "../libz.so"},
    };
    for (const auto &c : bad) {
        writeFile(path.toStdString(), good + c.line + "\n");
        chmod(path.toLocal8Bit().constData(), 0600);
        QString message;
        try {
            LoadHalvexDeployment(path);
        } catch (const EHalvexError &e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.contains("[PackageCheck]") && message.contains(c.named)) << message.toStdString();
    }
    // There is no fixture here, so the deployment this test loaded is replaced by hand.
    SetHalvexDeployment(TestDatabase::deployment());
}

} // namespace
